// The window drives itself to a page under Xvfb, takes its own screenshot and
// quits; the pictures are checked for size, for the palette's colours where the
// frame is, and for the difference between the light and dark looks.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "commun/chemins.hpp"
#include "commun/manifeste.hpp"
#include "elements/catalogue.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/migration_attendue.hpp"
#include "kit/profil_windows.hpp"
#include "kit/reseau_prive.hpp"
#include "ui/images.hpp"
#include "ui/theme.hpp"

namespace bv {
namespace {

using essai::DossierEssai;

std::string cite(const std::string& texte) {
    std::string sortie = "'";
    for (char c : texte) {
        if (c == '\'')
            sortie += "'\\''";
        else
            sortie += c;
    }
    return sortie + "'";
}

struct Fenetre {
    int code = -1;
    std::string sortie;
    std::optional<ImageRgba> image;
};

// Runs the window under Xvfb with these variables and reads back its screenshot.
Fenetre lancer_fenetre(const std::map<std::string, std::string>& variables, const fs::path& image) {
    // Nothing of the caller's session: the variables given set what the window reads.
    const essai::DossierEssai session("bv-session");
    std::string commande = essai::prefixe_session(session.chemin()) +
                           "env -u DBUS_SESSION_BUS_ADDRESS -u QMX_WINDOWS -u QMX_THEME -u QMX_AUTO";
    for (const auto& [nom, valeur] : variables) commande += " " + nom + "=" + cite(valeur);
    commande += " QMX_CAPTURE=" + cite(image.string());
    commande += " timeout 120 xvfb-run -a -s '-screen 0 1400x900x24' " + cite(BV_PROGRAMME) + " 2>&1";
    Fenetre f;
    f.sortie = essai::sortie_de(commande, &f.code);
    if (fs::exists(image)) {
        const std::string octets = essai::lire_fichier(image);
        f.image = decoder_png(std::span(reinterpret_cast<const unsigned char*>(octets.data()), octets.size()));
    }
    return f;
}

Couleur pixel(const ImageRgba& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t(y) * image.largeur + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// The frame of every page: the side panel's fill left of its content, the central
// panel's fill in its top margin, and more than a handful of other colours.
void verifier_cadre(const ImageRgba& image, const Palette& palette, const std::string& page) {
    ASSERT_EQ(image.largeur, 1240u) << page;
    ASSERT_EQ(image.hauteur, 800u) << page;
    EXPECT_EQ(pixel(image, 6, 400), palette.couleur(Role::FondLateral)) << page;
    EXPECT_EQ(pixel(image, 250 + 12, 400), palette.couleur(Role::FondPage)) << page;
    EXPECT_EQ(pixel(image, 700, 8), palette.couleur(Role::FondPage)) << page;
    std::set<std::uint32_t> couleurs;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
        couleurs.insert(std::uint32_t(image.pixels[i]) << 16 | std::uint32_t(image.pixels[i + 1]) << 8 |
                        image.pixels[i + 2]);
    EXPECT_GT(couleurs.size(), 20u) << page << " : une image presque unie";
}

class CapturesEcran : public ::testing::Test {
protected:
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
};

TEST_F(CapturesEcran, ChaquePageDeDepartSOuvreEtSePhotographie) {
    const std::pair<std::string, const char*> pages[] = {
        {"", "clair"}, {"", "sombre"}, {"elements", "clair"}, {"destination", "sombre"}, {"nettoyage", "clair"}};
    std::map<std::string, ImageRgba> images;
    for (const auto& [page, theme] : pages) {
        const std::string nom = (page.empty() ? "accueil" : page) + "-" + theme;
        const fs::path chemin = sortie / (nom + ".png");
        const Fenetre f = lancer_fenetre(variables(page, theme), chemin);
        EXPECT_EQ(f.code, 0) << nom << "\n" << f.sortie;
        ASSERT_TRUE(f.image.has_value()) << nom << "\n" << f.sortie;
        verifier_cadre(*f.image, palette_du_theme(std::string(theme) == "sombre"), nom);
        images[nom] = *f.image;
        if (const char* garder = std::getenv("BV_GARDER_CAPTURES")) fs::copy_file(chemin, fs::path(garder) / (nom + ".png"), fs::copy_options::overwrite_existing);
    }
    EXPECT_NE(images["accueil-clair"].pixels, images["accueil-sombre"].pixels);
    EXPECT_NE(pixel(images["accueil-clair"], 6, 400), pixel(images["accueil-sombre"], 6, 400));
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
    DossierEssai destination{"bv-dest"};
    auto v = variables("destination", "clair");
    v["QMX_AUTO"] = "capture";
    v["QMX_DEST"] = destination.chemin().string();
    v["QMX_CAPTURE_IMAGE"] = "250";
    const fs::path chemin = sortie / "capture.png";
    const Fenetre f = lancer_fenetre(v, chemin);
    EXPECT_EQ(f.code, 0) << f.sortie;
    ASSERT_TRUE(f.image.has_value()) << f.sortie;
    verifier_cadre(*f.image, palette_claire(), "capture");
    if (const char* garder = std::getenv("BV_GARDER_CAPTURES"))
        fs::copy_file(chemin, fs::path(garder) / "capture.png", fs::copy_options::overwrite_existing);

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

TEST_F(CapturesEcran, AuReposLaFenetreNeCalculeRien) {
    // CPU time (clock ticks) of the window over 2 seconds without input, once its page
    // has settled: the least of three windows, so that a start slowed by a loaded
    // machine does not count.
    const std::string mesure =
        "p=$!; sleep 5; m=999; for i in 1 2 3; do a=$(awk '{print $14+$15}' /proc/$p/stat); sleep 2; "
        "b=$(awk '{print $14+$15}' /proc/$p/stat); d=$((b-a)); [ $d -lt $m ] && m=$d; done; echo $m; "
        "kill $p; wait $p";
    for (const std::string page : {"", "elements", "destination", "nettoyage"}) {
        std::string commande = essai::prefixe_session(profil.chemin()) +
                               "env -u DBUS_SESSION_BUS_ADDRESS -u QMX_CAPTURE HOME=" + cite(profil.chemin().string()) +
                               " XDG_CONFIG_HOME=" + cite(config.chemin().string()) + " QMX_CAPTURE_PAGE=" + cite(page) +
                               " timeout 60 xvfb-run -a -s '-screen 0 1400x900x24' sh -c " +
                               cite(cite(BV_PROGRAMME) + " & " + mesure);
        const std::string sortie = essai::sortie_de(commande);
        const long tops = std::atol(sortie.c_str());
        EXPECT_FALSE(sortie.empty()) << page;
        EXPECT_LE(tops, 10) << (page.empty() ? "accueil" : page) << " : " << sortie;
    }
}

// The new PC's pages: the reception page in a private network, the restore choice
// of a migration folder, and a restoration the window runs by itself.
TEST_F(CapturesEcran, PagesDeRestauration) {
    BV_RESEAU_PRIVE();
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
    };
    const Cas cas[] = {
        {"attente", "attente", "sombre", {}},
        {"restaurer", "restaurer", "clair", {{"QMX_PAQUET", migration.string()}}},
        {"restaurer-sombre", "restaurer", "sombre", {{"QMX_PAQUET", migration.string()}}},
        {"rapport",
         "restaurer",
         "clair",
         {{"QMX_PAQUET", migration.string()},
          {"QMX_AUTO", "restauration"},
          {"QMX_CIBLE", cible.chemin().string()},
          {"QMX_CAPTURE_IMAGE", "200"}}},
    };
    for (const auto& c : cas) {
        auto v = variables(c.page, c.theme.c_str());
        v["QMX_SANS_LOGICIELS"] = "1";
        for (const auto& [nom, valeur] : c.autres) v[nom] = valeur;
        const fs::path chemin = sortie / (c.nom + ".png");
        const Fenetre f = lancer_fenetre(v, chemin);
        EXPECT_EQ(f.code, 0) << c.nom << "\n" << f.sortie;
        ASSERT_TRUE(f.image.has_value()) << c.nom << "\n" << f.sortie;
        verifier_cadre(*f.image, palette_du_theme(c.theme == "sombre"), c.nom);
        if (const char* garder = std::getenv("BV_GARDER_CAPTURES"))
            fs::copy_file(chemin, fs::path(garder) / (c.nom + ".png"), fs::copy_options::overwrite_existing);
    }
    // The restoration started by the window put the captured documents back.
    EXPECT_EQ(essai::lire_fichier(cible / "Documents/Factures/2023.pdf"), "%PDF-1.4 facture 2023\n");
}

}  // namespace
}  // namespace bv
