// The window drives itself to a page under Xvfb, takes its own screenshot and
// quits; the pictures are checked for size, for the palette's colours where the
// frame is, for the difference between the light and dark looks, and for what
// each page must show: the automation prints the texts each frame drew, and the
// page's title and buttons must be among them, on screen, and drawn in the picture.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "commun/chemins.hpp"
#include "elements/catalogue.hpp"
#include "kit/bac_a_sable.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/migration_attendue.hpp"
#include "kit/profil_windows.hpp"
#include "kit/reseau_prive.hpp"
#include "modele/manifeste.hpp"
#include "pilote_fenetre.hpp"
#include "ui/images.hpp"
#include "ui/theme.hpp"

namespace bv {
namespace {

using essai::cite;
using essai::DossierEssai;

struct Fenetre {
    int code = -1;
    std::string sortie;  // and error output
    std::optional<ImageRgba> image;
    // What the screenshot's frame drew.
    std::optional<essai::TrameVue> trame;
};

// Runs the window under Xvfb with these variables and reads back its screenshot
// and the texts of the frame it shows (QMX_CAPTURE_IMAGE, 70 when not given).
Fenetre lancer_fenetre(const std::map<std::string, std::string>& variables, const fs::path& image) {
    // Nothing of the caller's session: the variables given set what the window reads.
    const essai::DossierEssai session("bv-session");
    std::string commande = essai::prefixe_session(session.chemin()) +
                           "env -u DBUS_SESSION_BUS_ADDRESS -u QMX_WINDOWS -u QMX_THEME -u QMX_AUTO";
    for (const auto& [nom, valeur] : variables) commande += " " + nom + "=" + cite(valeur);
    commande += " QMX_CAPTURE=" + cite(image.string());
    const fs::path erreurs = image.string() + ".erreurs";
    commande += " timeout 120 " + cite(BV_XVFB_LIBRE) + " '-screen 0 1400x900x24' " + cite(BV_PROGRAMME) + " 2>" + cite(erreurs.string());
    Fenetre f;
    const std::string sortie = essai::sortie_de(commande, &f.code);
    f.sortie = sortie + (fs::exists(erreurs) ? essai::lire_fichier(erreurs) : "");
    if (fs::exists(image)) {
        const std::string octets = essai::lire_fichier(image);
        f.image = decoder_png(std::span(reinterpret_cast<const unsigned char*>(octets.data()), octets.size()));
    }
    const auto numero = variables.count("QMX_CAPTURE_IMAGE") ? std::stoull(variables.at("QMX_CAPTURE_IMAGE")) : 70;
    f.trame = essai::trame_a(essai::lire_trames(sortie), numero);
    return f;
}

Couleur pixel(const ImageRgba& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t(y) * image.largeur + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// A text a page must show: `nombre` times, of that kind.
struct Attendu {
    std::string texte;
    std::string genre;
    std::size_t nombre = 1;
};

// Every page has the side panel's way home and about box.
std::vector<Attendu> avec_panneau(std::vector<Attendu> attendus) {
    attendus.push_back({"Accueil", "entree"});
    attendus.push_back({"À propos", "entree"});
    return attendus;
}

// Each expected text is drawn the expected number of times, inside the window,
// and its rectangle in the picture holds more than its background: a glyph or a
// button's label shows there.
void verifier_textes(const ImageRgba& image, const essai::TrameVue& trame, const std::vector<Attendu>& attendus,
                     const std::string& page) {
    for (const auto& a : attendus) {
        std::size_t vus = 0;
        for (const auto& t : trame.textes) {
            if (!t.visible || t.texte != a.texte || t.genre != a.genre) continue;
            ++vus;
            EXPECT_TRUE(t.x0 >= 0 && t.y0 >= 0 && t.x1 <= int(image.largeur) && t.y1 <= int(image.hauteur) &&
                        t.x0 < t.x1 && t.y0 < t.y1)
                << page << " : « " << a.texte << " » hors de la fenêtre (" << t.x0 << "," << t.y0 << ")-(" << t.x1
                << "," << t.y1 << ")";
            EXPECT_TRUE(essai::se_voit(image, t)) << page << " : « " << a.texte << " » ne se voit pas sur l'image";
        }
        EXPECT_EQ(vus, a.nombre) << page << " : « " << a.texte << " » (" << a.genre << ")";
    }
}

// The frame of every page: the side panel's fill left of its content and the
// central panel's fill in its top margin.
void verifier_cadre(const ImageRgba& image, const Palette& palette, const std::string& page) {
    ASSERT_EQ(image.largeur, 1240u) << page;
    ASSERT_EQ(image.hauteur, 800u) << page;
    EXPECT_EQ(pixel(image, 6, 400), palette.couleur(Role::FondLateral)) << page;
    EXPECT_EQ(pixel(image, 250 + 12, 400), palette.couleur(Role::FondPage)) << page;
    EXPECT_EQ(pixel(image, 700, 8), palette.couleur(Role::FondPage)) << page;
}

// A job the automation starts ends when it ends, not at a frame: the window is
// read until `titre` shows, then photographed and checked, then closed.
void verifier_fin_de_travail(std::map<std::string, std::string> variables, const std::string& titre,
                             const std::vector<Attendu>& attendus, const std::string& nom) {
    variables.erase("QMX_CAPTURE_IMAGE");
    essai::FenetrePilotee fenetre(std::move(variables));
    const auto trame = fenetre.attendre_texte(titre);
    ASSERT_TRUE(trame) << fenetre.erreurs();
    const auto image = fenetre.photographier();
    ASSERT_TRUE(image);
    verifier_cadre(*image, palette_claire(), nom);
    verifier_textes(*image, *trame, attendus, nom);
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

void garder(const fs::path& chemin, const std::string& nom) {
    if (const char* dossier = std::getenv("BV_GARDER_CAPTURES"))
        fs::copy_file(chemin, fs::path(dossier) / (nom + ".png"), fs::copy_options::overwrite_existing);
}

// A profile, a folder for the pictures and one for the configuration, all made
// by the test, and the start of every page's photograph.
struct PagesPhotographiees {
    essai::ProfilWindows profil;
    DossierEssai sortie{"bv-captures"};
    DossierEssai config{"bv-config"};

    std::map<std::string, std::string> variables(const std::string& page, const char* theme) {
        std::map<std::string, std::string> v{{"HOME", profil.chemin().string()},
                                             {"XDG_CONFIG_HOME", config.chemin().string()},
                                             {"QMX_THEME", theme},
                                             {"QMX_CAPTURE_IMAGE", "40"}};
        if (!page.empty()) v["QMX_CAPTURE_PAGE"] = page;
        return v;
    }

    // The start page in that look, photographed, framed and showing `attendus`.
    std::optional<ImageRgba> photographier(const std::string& page, const char* theme,
                                           const std::vector<Attendu>& attendus) {
        const std::string nom = (page.empty() ? "accueil" : page) + "-" + theme;
        const fs::path chemin = sortie / (nom + ".png");
        const Fenetre f = lancer_fenetre(variables(page, theme), chemin);
        EXPECT_EQ(f.code, 0) << nom << "\n" << f.sortie;
        EXPECT_TRUE(f.image.has_value()) << nom << "\n" << f.sortie;
        EXPECT_TRUE(f.trame.has_value()) << nom << "\n" << f.sortie;
        if (!f.image || !f.trame) return std::nullopt;
        verifier_cadre(*f.image, palette_du_theme(std::string(theme) == "sombre"), nom);
        verifier_textes(*f.image, *f.trame, attendus, nom);
        garder(chemin, nom);
        return f.image;
    }
};

class CapturesEcran : public ::testing::Test, protected PagesPhotographiees {};

TEST_F(CapturesEcran, ChaquePageDeDepartSOuvreEtSePhotographie) {
    const std::vector<Attendu> accueil = avec_panneau({{"Que veux-tu faire sur cet ordinateur ?", "texte"},
                                                       {"Ancien PC vers nouveau PC", "texte"},
                                                       {"Sauvegarde avant formatage", "texte"},
                                                       {"Restaurer sur ce PC Linux", "texte"},
                                                       {"Commencer", "bouton", 3}});
    struct Cas {
        std::string page;
        const char* theme;
        std::vector<Attendu> attendus;
    };
    const Cas pages[] = {
        {"", "clair", accueil},
        {"", "sombre", accueil},
        {"elements",
         "clair",
         avec_panneau({{"Étape 2 : quoi copier", "texte"}, {"Continuer", "bouton"}, {"Ajouter un dossier…", "bouton"}})},
        {"destination",
         "sombre",
         avec_panneau({{"Étape 3 : destination", "texte"},
                       {"Parcourir…", "bouton"},
                       {"Chercher", "bouton"},
                       {"Retour", "bouton"},
                       {"Démarrer la capture", "bouton"}})},
    };
    std::map<std::string, ImageRgba> images;
    for (const auto& [page, theme, attendus] : pages) {
        const auto image = photographier(page, theme, attendus);
        ASSERT_TRUE(image);
        images[(page.empty() ? "accueil" : page) + "-" + theme] = *image;
    }
    EXPECT_NE(images["accueil-clair"].pixels, images["accueil-sombre"].pixels);
    EXPECT_NE(pixel(images["accueil-clair"], 6, 400), pixel(images["accueil-sombre"], 6, 400));
}

// The cleaning page starts the cleaner's analysis of this PC's temporary folders,
// caches and trash: the window runs in the cleaner's sandbox, where they hold only
// what the test made.
TEST(CapturesEcranNettoyage, LaPageDeNettoyageSOuvreEtSePhotographie) {
    BV_BAC_A_SABLE();
    PagesPhotographiees pages;
    EXPECT_TRUE(pages.photographier("nettoyage", "clair",
                                    avec_panneau({{"Étape 1 : nettoyage (facultatif)", "texte"},
                                                  {"Nettoyer et continuer", "bouton"},
                                                  {"Passer cette étape", "bouton"}})));
}

TEST_F(CapturesEcran, AutresExtensionsNEcriventRienEtLaFenetreSeFermeQuandMeme) {
    for (const char* nom : {"image.jpg", "sans_extension"}) {
        const Fenetre f = lancer_fenetre(variables("", "clair"), sortie / nom);
        EXPECT_EQ(f.code, 0) << f.sortie;
        EXPECT_FALSE(fs::exists(sortie / nom)) << nom;
    }
    const Fenetre majuscules = lancer_fenetre(variables("", "clair"), sortie / "IMAGE.PNG");
    EXPECT_TRUE(majuscules.image.has_value()) << majuscules.sortie;
}

TEST_F(CapturesEcran, CaptureAutomatiqueVersUnDossier) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai destination{"bv-dest"};
    auto v = variables("destination", "clair");
    v["QMX_AUTO"] = "capture";
    v["QMX_DEST"] = destination.chemin().string();
    verifier_fin_de_travail(v, "Capture terminée",
                            avec_panneau({{"Capture terminée", "texte"},
                                          {"Imprimer la fiche", "bouton"},
                                          {"Ouvrir le dossier", "bouton"},
                                          {"Accueil", "bouton"}}),
                            "capture");

    std::vector<fs::path> migrations;
    for (const auto& e : fs::directory_iterator(destination.chemin())) migrations.push_back(e.path());
    ASSERT_EQ(migrations.size(), 1u);
    EXPECT_EQ(migrations[0].filename().string().rfind("Migration_", 0), 0u) << migrations[0];
    std::set<std::string> stockages;
    for (const auto& e : catalogue_elements(profil.chemin(), true))
        if (e.coche)
            for (const auto& s : e.sources) stockages.insert(s.stockage);
    std::vector<std::string> ecarts;
    // The settings steps write files of their own under "reglages/": not the copy checked here.
    for (auto& ecart : essai::ecarts_migration(migrations[0], profil, stockages))
        if (ecart.find("reglages/") == std::string::npos) ecarts.push_back(ecart);
    EXPECT_EQ(ecarts, std::vector<std::string>{});
    const auto manifeste = lire_manifeste(migrations[0]);
    ASSERT_TRUE(manifeste.ok()) << manifeste.erreur();
    EXPECT_EQ(manifeste->mode, "migration");
    EXPECT_TRUE(manifeste->temoin.has_value());
}

// Once its page has settled (start-up work and the size estimate done), the
// window uses no processor time without input. Pages that read nothing of this
// machine: the cleaning page measures the machine's own folders, as long as they take.
TEST_F(CapturesEcran, AuReposLaFenetreNeCalculeRien) {
    BV_FENETRE_PILOTEE(false);
    // The threads of a window at rest: the home page starts no job.
    std::optional<int> fils_au_repos;
    for (const std::string page : {"", "elements", "destination"}) {
        const std::string nom = page.empty() ? "accueil" : page;
        // Without the automation, which draws a frame every 30 ms.
        essai::FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                                       {"XDG_CONFIG_HOME", config.chemin().string()},
                                       {"QMX_CAPTURE", ""},
                                       {"QMX_CAPTURE_PAGE", page}});
        ASSERT_TRUE(fenetre.attendre_repos(fils_au_repos)) << nom << " : " << fenetre.erreurs();
        if (!fils_au_repos) fils_au_repos = fenetre.fils();
        // Clock ticks over two seconds without input.
        const long tops = fenetre.cout_au_repos(2, 5);
        EXPECT_GE(tops, 0) << nom;
        EXPECT_LE(tops, 5) << nom;
    }
}

// The new PC's pages: the reception page in a private network, the restore choice
// of a migration folder, and a restoration the window runs by itself.
TEST_F(CapturesEcran, PagesDeRestauration) {
    BV_RESEAU_PRIVE();
    BV_FENETRE_PILOTEE(false);
    const fs::path migration = sortie / "migration";
    int statut = -1;
    const std::string capture = essai::sortie_de(cite(BV_PROGRAMME) + " --essai-capture " +
                                                     cite(profil.chemin().string()) + " " +
                                                     cite(migration.string()) + " ABCD-2345 2>&1",
                                                 &statut);
    ASSERT_EQ(statut, 0) << capture;
    DossierEssai cible{"bv-cible"};
    struct Cas {
        std::string nom, page, theme;
        std::map<std::string, std::string> autres;
        std::vector<Attendu> attendus;
    };
    const std::vector<Attendu> choix =
        avec_panneau({{"Choisir quoi restaurer", "texte"}, {"Restaurer", "bouton"}});
    const Cas cas[] = {
        {"attente",
         "attente",
         "sombre",
         {},
         avec_panneau({{"En attente de l'ancien PC…", "texte"}, {"Annuler", "bouton"}})},
        {"restaurer", "restaurer", "clair", {{"QMX_PAQUET", migration.string()}}, choix},
        {"restaurer-sombre", "restaurer", "sombre", {{"QMX_PAQUET", migration.string()}}, choix},
    };
    for (const auto& c : cas) {
        auto v = variables(c.page, c.theme.c_str());
        v["QMX_SANS_LOGICIELS"] = "1";
        for (const auto& [nom, valeur] : c.autres) v[nom] = valeur;
        const fs::path chemin = sortie / (c.nom + ".png");
        const Fenetre f = lancer_fenetre(v, chemin);
        EXPECT_EQ(f.code, 0) << c.nom << "\n" << f.sortie;
        ASSERT_TRUE(f.image.has_value()) << c.nom << "\n" << f.sortie;
        ASSERT_TRUE(f.trame.has_value()) << c.nom << "\n" << f.sortie;
        verifier_cadre(*f.image, palette_du_theme(c.theme == "sombre"), c.nom);
        verifier_textes(*f.image, *f.trame, c.attendus, c.nom);
        garder(chemin, c.nom);
    }

    // A restoration the automation starts, read until its report shows.
    auto v = variables("restaurer", "clair");
    v["QMX_SANS_LOGICIELS"] = "1";
    v["QMX_PAQUET"] = migration.string();
    v["QMX_AUTO"] = "restauration";
    v["QMX_CIBLE"] = cible.chemin().string();
    verifier_fin_de_travail(v, "Vodezevur terminée",
                            avec_panneau({{"Vodezevur terminée", "texte"},
                                          {"Voir / imprimer le rapport", "bouton"},
                                          {"Accueil", "bouton"}}),
                            "rapport");
    // The restoration started by the window put the captured documents back.
    EXPECT_EQ(essai::lire_fichier(cible / "Documents/Factures/2023.pdf"), "%PDF-1.4 facture 2023\n");
}

}  // namespace
}  // namespace bv
