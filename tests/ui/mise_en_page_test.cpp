// Pages laid out as a person sees them, at the window's minimum and default
// sizes: the home page's cards, the destination page's fields and the report
// page's buttons, measured through the frames the pages really draw; every text
// of every page whole, and lists that start at the top when they list anew.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "aide_ui.hpp"
#include "kit/dossier_essai.hpp"
#include "ui/appli.hpp"
#include "ui/mise_a_jour.hpp"
#include "ui/pages.hpp"
#include "ui/polices.hpp"

namespace bv {
namespace {

// The width `page_ecrans` gets in a window of that width: the side panel (250)
// and the central panel's margins (32 on each side) taken off.
float largeur_centrale(float fenetre) { return fenetre - 250 - 64; }

// The two window widths under test, the minimum and the default. Through largeur_centrale they
// give central widths of 1000 - 250 - 64 = 686 and 1240 - 314 = 926.
constexpr float largeurs_fenetre[] = {1000, 1240};

// A record on that page, its icons drawn through `contexte`.
std::unique_ptr<EtatAppli> appli_sur(essai::ContexteFaux& contexte, Etape etape) {
    // Each call builds a fresh record, so nothing one loop pass sets (platform, network mode,
    // typed code) leaks into the next. Only the fake icon context is shared.
    auto appli = std::make_unique<EtatAppli>();
    appli->cache_icones.contexte = &contexte;
    appli->etape = etape;
    return appli;
}

// Keeps, in draw order, every rectangle whose label matches exactly. When nothing matches, the
// result is empty, so callers check its size before indexing.
std::vector<RectangleBouton> boutons_nommes(const std::vector<RectangleBouton>& boutons, const std::string& libelle) {
    std::vector<RectangleBouton> trouves;
    std::copy_if(boutons.begin(), boutons.end(), std::back_inserter(trouves),
                 [&](const RectangleBouton& b) { return b.libelle == libelle; });
    return trouves;
}

// For both platforms and both widths, the home page must draw exactly three "Commencer" buttons on
// one row, left to right, with no two touching.
TEST(MiseEnPage, AccueilLesTroisBoutonsCommencerSurUneLigne) {
    essai::ImGuiSansEcran imgui;
    essai::ContexteFaux contexte;
    for (bool sur_linux : {true, false})
        for (float fenetre : largeurs_fenetre) {
            auto appli = appli_sur(contexte, Etape::PageAccueil);
            appli->sur_linux = sur_linux;
            // Only page_ecrans is drawn, at the central width, so the measures are those of the
            // cards alone and not of the whole window.
            const auto boutons = boutons_nommes(
                imgui.trame([&] { page_ecrans(largeur_centrale(fenetre), Etape::PageAccueil, *appli); }), "Commencer");
            ASSERT_EQ(boutons.size(), 3u) << fenetre;
            // Equal tops put all three buttons on one line. The two checks after it require a
            // strict gap between neighbours, so buttons that touch or overlap fail.
            for (const auto& b : boutons) EXPECT_EQ(b.y0, boutons.front().y0) << fenetre << " linux " << sur_linux;
            EXPECT_LT(boutons[0].x1, boutons[1].x0);
            EXPECT_LT(boutons[1].x1, boutons[2].x0);
        }
}

// For both destination modes and both widths, each field must have its expected width (within half
// a pixel), a field meant only for folder mode must vanish in network mode, and the typed code
// must fit its field.
TEST(MiseEnPage, DestinationChaqueChampALaLargeurPrevueEtSaValeurTient) {
    essai::ImGuiSansEcran imgui;
    essai::ContexteFaux contexte;
    for (bool vers_reseau : {false, true})
        for (float fenetre : largeurs_fenetre) {
            auto appli = appli_sur(contexte, Etape::PageDestination);
            appli->vers_reseau = vers_reseau;
            // Values near the longest a person types, so a field that is too narrow shows up as a
            // failed fit rather than passing on short text.
            appli->code_saisi = "123 456";
            appli->adresse_saisie = "192.168.100.200";
            appli->code_protection = "ABCD-2345";
            // Worked example for the folder field below. At 1000 the column is 686 - 12 = 674, and
            // 674 - 32 - 190 = 452 lies inside [160, 500]. At 1240 the column is 914, and 914 -
            // 222 = 692 is clamped down to 500.
            const float colonne = largeur_centrale(fenetre) - 12;
            std::vector<RectangleBouton> champs;
            float largeur_code = 0;
            // The code's width is measured during the same frame the page draws in. Only
            // rectangles flagged as fields are kept, so a button whose label equals a hint cannot
            // be mistaken for a field.
            for (const auto& b : imgui.trame([&] {
                     page_ecrans(largeur_centrale(fenetre), Etape::PageDestination, *appli);
                     largeur_code =
                         largeur_texte(TexteRiche{appli->code_saisi, Famille::Monospace, 16.0f, std::nullopt});
                 }))
                if (b.champ) champs.push_back(b);
            // One expected field, found by its hint text. montre says whether the field must be
            // drawn at all in the current mode.
            struct Attendu {
                std::string indice;
                float largeur;
                bool montre;
            };
            // The folder field: the card's width less its margins and 190, within 160 and 500.
            const Attendu attendus[] = {
                {"E:\\  ou  \\\\NAS\\Sauvegardes", std::min(std::max(colonne - 32 - 190, 160.0f), 500.0f), true},
                {"", 110, !vers_reseau},
                {"ou adresse IP", 130, true},
                {"000000", 80, true},
            };
            // The field with the empty hint is expected only in folder mode. In network mode,
            // finding it makes the ASSERT stop this pass.
            for (const Attendu& a : attendus) {
                const auto champ = std::find_if(champs.begin(), champs.end(),
                                                [&](const RectangleBouton& c) { return c.libelle == a.indice; });
                ASSERT_EQ(champ != champs.end(), a.montre) << a.indice;
                if (champ != champs.end()) {
                    EXPECT_NEAR(champ->x1 - champ->x0, a.largeur, 0.5f) << a.indice << fenetre;
                }
            }
            // The code field, found by its "000000" hint, must be at least as wide as "123 456"
            // measured in monospace at 16, so the whole value shows.
            const auto code = std::find_if(champs.begin(), champs.end(),
                                           [](const RectangleBouton& c) { return c.libelle == "000000"; });
            ASSERT_NE(code, champs.end());
            EXPECT_GE(code->x1 - code->x0, largeur_code) << "« 123 456 » tient dans son champ";
        }
}

// The report page's two buttons must share a row. With few lines they sit high in the window; with
// many lines the cards scroll and the buttons stay in the window near its bottom.
TEST(MiseEnPage, RapportLesBoutonsSuiventLesCartesEtLesLonguesDefilent) {
    essai::ImGuiSansEcran imgui;
    essai::ContexteFaux contexte;
    // The display height the headless context was given. Both cases bound the button's position
    // against it.
    const float bas = ImGui::GetIO().DisplaySize.y;
    struct Cas {
        const char* nom;
        int lignes;
        float accueil_min, accueil_max;
    };
    // A few lines: the buttons stand under them, far above the bottom. Many
    // lines: the cards scroll and the buttons stay in the window, near its bottom.
    const Cas cas[] = {
        {"court", 3, 0, bas / 2},
        {"long", 200, bas - 120, bas},
    };
    // Each case starts from a new record holding a report with that many identical lines.
    for (const Cas& c : cas) {
        auto appli = appli_sur(contexte, Etape::PageRapport);
        FinRestauration fin;
        for (int i = 0; i < c.lignes; ++i)
            fin.rapport.lignes.push_back({"Fichiers — Documents", std::to_string(i) + " fichier(s) copié(s)"});
        appli->rapport_restauration = Resultat<FinRestauration>(std::move(fin));
        std::vector<RectangleBouton> boutons;
        // Three frames are drawn and only the last one's rectangles are kept, so positions
        // measured in one frame and applied in the next have settled.
        for (int trame = 0; trame < 3; ++trame) boutons = imgui.trame([&] { panneau_central(*appli); });
        const auto accueil = boutons_nommes(boutons, "Accueil");
        ASSERT_EQ(accueil.size(), 1u) << c.nom;
        // Worked bounds: "court" needs top ≥ 0 and bottom ≤ bas / 2. "long" needs top ≥ bas - 120
        // and bottom ≤ bas.
        EXPECT_GE(accueil[0].y0, c.accueil_min) << c.nom;
        EXPECT_LE(accueil[0].y1, c.accueil_max) << c.nom;
        // at(0) throws if the print button was not drawn, which gtest reports as a failure.
        // Otherwise its top must equal the home button's top.
        EXPECT_EQ(boutons_nommes(boutons, "Voir / imprimer le rapport").at(0).y0, accueil[0].y0) << c.nom;
    }
}


// The whole window drawn without a display at that size, as a person sees it
// once its layout has settled (bars are measured in one frame and placed in the
// next): the texts of its last frame. Between calls the record may change, as
// a person's clicks change it; the toolkit keeps what it keeps (scroll positions).
class FenetreSansEcran {
public:
    // The display size is set only after the imgui_ member has been built. The text observer is a
    // single global hook, so only one such window should exist at a time; the destructor unhooks
    // it.
    explicit FenetreSansEcran(ImVec2 taille) : imgui_(false) {
        ImGui::GetIO().DisplaySize = taille;
        observer_textes(noter);
    }
    ~FenetreSansEcran() { observer_textes(nullptr); }

    // The collected texts are cleared before every frame, so the result holds only the last
    // frame's texts. The record's icons are redirected to this window's fake context on each call.
    std::vector<TexteDessine> dessiner(EtatAppli& appli, int trames = 6) {
        appli.cache_icones.contexte = &contexte_;
        for (int i = 0; i < trames; ++i) {
            vus().clear();
            imgui_.trame([&] { mise_a_jour_trame(appli, contexte_); });
        }
        return vus();
    }
    // One frame with the wheel turned over that point.
    void defiler(EtatAppli& appli, ImVec2 point, float crans) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = point;
        io.MouseWheel = crans;
        imgui_.trame([&] { mise_a_jour_trame(appli, contexte_); });
        io.MouseWheel = 0;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }

private:
    // A function-local static, so the static noter can reach the store without an object. Every
    // window in the process shares it.
    static std::vector<TexteDessine>& vus() {
        static std::vector<TexteDessine> textes;
        return textes;
    }
    static void noter(const TexteDessine& t) { vus().push_back(t); }

    essai::ImGuiSansEcran imgui_;
    essai::ContexteFaux contexte_;
};

// Returns the first text, in draw order, that starts with debut, as a pointer into textes, or null
// when none does. An empty debut matches the first text.
const TexteDessine* texte_vu(const std::vector<TexteDessine>& textes, std::string_view debut) {
    for (const auto& t : textes)
        if (t.texte.starts_with(debut)) return &t;
    return nullptr;
}

// A record element with an empty first argument to nouvel_element. The note is set afterwards and
// stays empty by default.
Element element(std::string cat, std::string nom, std::string note = {}) {
    Element e = nouvel_element("", std::move(cat), std::move(nom));
    e.note = std::move(note);
    return e;
}

// A manifest element with its file count fixed at 3. Its size is given by the caller.
ManElement man_element(std::string id, std::string cat, std::string nom, std::uint64_t taille) {
    ManElement e;
    e.id = std::move(id);
    e.cat = std::move(cat);
    e.nom = std::move(nom);
    e.fichiers = 3;
    e.taille = taille;
    return e;
}

// Builds a manifest with a fixed identity and a given number of elements. Each element with i % 4
// == 1 gets the same browser id, so ids repeat. Categories run in four equal-ish blocks through i
// * 4 / elements: with 12 elements, 0–2, 3–5, 6–8 and 9–11. Sizes are 0, 1000, 2000… With zero
// elements the loop never divides.
Manifeste manifeste_essai(std::size_t elements) {
    Manifeste m;
    m.mode = "migration";
    m.utilisateur = "Ana";
    m.pc = "VIEUX-PC";
    m.date = "2024-03-05T10:11:12";
    m.client = "Ana Tremblay";
    m.tech = "Marc-André Gagnon";
    m.temoin = "t";
    m.mots_de_passe = {"chrome"};
    const char* categories[] = {"Fichiers", "Navigateurs", "Courriel", "Réglages Windows"};
    for (std::size_t i = 0; i < elements; ++i)
        m.elements.push_back(man_element(i % 4 == 1 ? "nav.firefox" : "fichiers." + std::to_string(i),
                                         categories[i * 4 / elements], "Élément " + std::to_string(i), 1000 * i));
    return m;
}

// A plan with two native packages and one flatpak. This is why the tests assign two paquets_coches
// and one flatpaks_coches. It also has one row in each of the publisher, not-in-repositories and
// no-equivalent lists, and long source names to test wrapping.
PlanLinux plan_essai() {
    PlanLinux plan;
    plan.distribution = {"Debian GNU/Linux 12 (bookworm)", "debian", true};
    plan.natifs = {{"vlc", "vlc", "VLC", "VLC media player"},
                   {"gimp", "gimp", "GIMP", "Adobe Photoshop Elements 2023"}};
    plan.flatpaks = {{"org.onlyoffice.desktopeditors", "", "ONLYOFFICE", "Microsoft Office Professionnel Plus 2019"}};
    plan.editeur = {{"", "", "Zoom", "Zoom Workplace"}};
    plan.absents_depots = {{"", "firefox", "Firefox", "Mozilla Firefox (x64 fr)"}};
    plan.sans_equivalent = {{"", "", "", "Logiciel comptable Acomba 2023 édition entreprise avec paie"}};
    return plan;
}

// Exports the measure met: one in Downloads, one deep in another folder, and
// the one the Edge row has joined (drawn nowhere: it leaves encrypted).
std::vector<ExportTrouve> exports_trouves_essai() {
    // The identity pairs matter. The second password row in pages() carries identity {1, 2}, the
    // same as the third path, and that is how the element page knows this export is joined and
    // leaves it out of the "stays" notices.
    return {{"/home/ana/Downloads/Chrome Passwords (1).csv", {1, 1}},
            {"/home/ana/Documents/Papiers importants de la maison/Sauvegardes/mots de passe de la famille.csv", {1, 3}},
            {"/home/ana/Téléchargements/Mots de passe Edge.csv", {1, 2}}};
}

// A long obstacle text. The plan test finds it by its opening words, so those must stay as they
// are.
const std::string obstacle_essai =
    "pkexec absent : les paquets ne peuvent pas être installés automatiquement ; installer « pkexec » avant de les "
    "cocher, ou les installer à la main.";

// A cleaning's end as the cleaning page shows it: an item cleaned with a link
// left aside, one whose administrator command failed with a long line, one
// skipped while its program runs, and, when cancelled, one never reached.
void bilan_nettoyage_essai(EtatAppli& a, bool annule) {
    // Marks the analysis as finished and lists four items in two groups. Each item's id equals its
    // label, and every item is checked.
    a.etape = Etape::PageNettoyage;
    *a.analyse_finie = true;
    const std::pair<const char*, const char*> articles[] = {
        {"Système", "Cache des miniatures"},
        {"Système (mot de passe admin)", "Cache des paquets téléchargés par le gestionnaire de logiciels"},
        {"Navigateurs", "Firefox : cache"},
        {"Navigateurs", "Chromium : cache"}};
    for (const auto& [groupe, libelle] : articles) {
        ArticleNettoyage article;
        article.id = libelle;
        article.groupe = groupe;
        article.libelle = libelle;
        a.articles_nettoyage.push_back(article);
    }
    a.articles_coches.assign(a.articles_nettoyage.size(), true);
    BilanNettoyage bilan;
    bilan.resultats = {
        {12, 1717986918, "Nettoyé — 2 liens laissés de côté", {"2 liens laissés de côté"}, EtatArticle::Avertissement,
         "Cache des miniatures"},
        {std::nullopt, 0, "Terminé avec avertissements",
         {"la commande a échoué (code 100) : E: Could not get lock /var/cache/apt/archives/lock. It is held by process "
          "4242 (apt-get)"},
         EtatArticle::Avertissement, "Cache des paquets téléchargés par le gestionnaire de logiciels"},
        {std::nullopt, 0, "Ignoré — fermez Firefox", {"Firefox"}, EtatArticle::Avertissement, "Firefox : cache"}};
    // Only a finished cleaning gives the fourth item a result. A cancelled one leaves it with
    // none, so the page must show it as never reached.
    if (!annule)
        bilan.resultats.push_back({3, 4096, "Nettoyé", {}, EtatArticle::Fait, "Chromium : cache"});
    // The finished total is the sum of the results' sizes: 1717986918 + 4096 = 1717991014. The
    // bilan test expects both totals to read as 1,6 Go.
    bilan.liberes = annule ? 1717986918 : 1717991014;
    bilan.annule = annule;
    a.bilan_nettoyage = std::move(bilan);
}

// Every page of both flows, filled as a long migration fills it.
struct Page {
    // Both the failure trace and the lookups in the tests below use the name, so each name must
    // stay unique and match those strings exactly.
    const char* nom;
    std::function<void(EtatAppli&)> preparer;
};

std::vector<Page> pages() {
    // Twelve elements in three categories of four. Only the first of each category has a note. The
    // checks and size estimates are sized to match.
    const auto elements = [](EtatAppli& a) {
        a.parcours = Parcours::ParcoursMigration;
        a.etape = Etape::PageChoixElements;
        a.dossier_profil = "/home/ana";
        a.profils_source = {"/home/ana", "/media/ana/VIEUX-DISQUE/Users/Ana"};
        a.profil_de_ce_pc = false;
        a.client = "Ana Tremblay";
        a.technicien = "Marc-André Gagnon";
        const std::string note = "Une note qui explique ce que l'élément emporte avec lui.";
        for (const char* cat : {"Fichiers", "Navigateurs", "Réglages Windows"})
            for (int i = 0; i < 4; ++i)
                a.elements.push_back(element(
                    cat, std::string(cat) + " — un élément au nom assez long numéro " + std::to_string(i),
                    i == 0 ? note : ""));
        a.elements_coches.assign(a.elements.size(), true);
        a.estimation_tailles->tailles.assign(a.elements.size(), Mesure{123456789, 12});
        // Two password rows. The first has no file; the second has joined the export whose
        // identity is {1, 2}, so the element page reports only the other two found exports as
        // staying.
        a.exports_mdp = {{std::nullopt, "chrome", "Google Chrome", "chrome://password-manager/passwords"},
                         {std::filesystem::path("/home/ana/Téléchargements/Mots de passe Edge.csv"), "edge",
                          "Microsoft Edge", "edge://wallet/passwords", IdentiteFichier{1, 2}}};
        a.estimation_tailles->exports = exports_trouves_essai();
    };
    // A capture end with a 12-element manifest, five locked-file errors and two sealed notices.
    // All three found exports are listed as left behind, which gives the expected "3 export(s)"
    // line and the first path.
    const auto fin_capture = [](EtatAppli& a) {
        a.parcours = Parcours::ParcoursMigration;
        a.etape = Etape::PageFinCopie;
        a.dossier_capture = "/media/ana/DISQUE/Migration_VIEUX-PC_Ana_2024-03-05";
        a.libelle_destination = *a.dossier_capture;
        RapportCapture rapport;
        rapport.manifeste = manifeste_essai(12);
        rapport.manifeste.nb_en_ligne = 3;
        for (int i = 0; i < 5; ++i)
            rapport.manifeste.erreurs.push_back("Documents/Un dossier/fichier verrouillé " + std::to_string(i) +
                                                ".docx : accès refusé");
        rapport.copies_par_cliche = 2;
        rapport.exports.scelles = {
            "Google Chrome : le fichier est chiffré dans la migration et effacé de Téléchargements.",
            "Microsoft Edge : le fichier est chiffré dans la migration et effacé du dossier /home/ana/Documents/Papiers "
            "importants de la maison/Sauvegardes."};
        for (const auto& trouve : exports_trouves_essai()) rapport.exports.laisses.push_back(trouve.chemin.string());
        a.fin_capture = ResultatCapture(std::move(rapport));
        Audit audit;
        audit.verdict = "warn";
        audit.constats = {{"gpu.nvidia", "warn"}, {"disque.bitlocker", "block"}};
        audit.distributions = {{"Linux Mint 21.3 (Cinnamon)", ""}};
        a.audit_capture = audit;
    };
    // A restore choice with a 16-element manifest, all checked. The client and technician are
    // copied from the manifest, as the restore flow shows them.
    const auto restauration = [](EtatAppli& a) {
        a.parcours = Parcours::ParcoursRestauration;
        a.etape = Etape::PageChoixRestauration;
        a.dossier_migration = "/media/ana/DISQUE/Migration_VIEUX-PC_Ana_2024-03-05";
        a.manifeste = manifeste_essai(16);
        a.elements_restaurer_coches.assign(a.manifeste.elements.size(), true);
        a.profils_cible = {"/home/ana"};
        a.client = a.manifeste.client;
        a.technicien = a.manifeste.tech;
        a.numero_bon = "2024-0315";
        a.code_restauration = "ABCD-2345";
    };
    return {
        {"accueil", [](EtatAppli&) {}},
        {"accueil Windows", [](EtatAppli& a) { a.sur_linux = false; }},
        {"nettoyage",
         [](EtatAppli& a) {
             // Three identical items, only the first of which has a left-aside line. That is why
             // the left-aside test expects the line between the first and second check boxes.
             a.etape = Etape::PageNettoyage;
             ArticleNettoyage article;
             article.groupe = "Système";
             article.libelle = "Cache des paquets téléchargés par le gestionnaire de logiciels";
             article.note = "1 version gardée";
             a.articles_nettoyage.assign(3, article);
             a.articles_coches.assign(3, true);
             a.resultats_analyse->tailles.assign(3, 1717986918);
             a.resultats_analyse->laisses = {
                 {"lien laissé de côté : /home/ana/.var/app/org.mozilla.firefox/cache/mozilla/firefox/"
                  "k3x9q2v1.default-release-1700000000000/cache2"},
                 {},
                 {}};
             *a.analyse_finie = true;
         }},
        {"nettoyage terminé", [](EtatAppli& a) { bilan_nettoyage_essai(a, false); }},
        {"nettoyage annulé", [](EtatAppli& a) { bilan_nettoyage_essai(a, true); }},
        {"éléments", elements},
        {"éléments, ancien disque sans navigateur",
         [&](EtatAppli& a) {
             // With no password rows, nothing is joined. The expected notice then says the export
             // stays on this PC, and names only the first export.
             elements(a);
             a.exports_mdp.clear();
         }},
        {"éléments, sauvegarde",
         [&](EtatAppli& a) {
             elements(a);
             // The same element page, switched to the backup flow for this PC's profile outside
             // the current session.
             a.parcours = Parcours::ParcoursSauvegarde;
             a.profil_de_ce_pc = true;
             a.session_actuelle = false;
         }},
        {"destination, dossier",
         [](EtatAppli& a) {
             a.etape = Etape::PageDestination;
             a.dossier_destination = "/media/ana/DISQUE EXTERNE/Sauvegardes/Migration_VIEUX-PC_Ana";
             a.code_protection = "ABCD-2345";
         }},
        {"destination, code vide",
         [](EtatAppli& a) {
             a.etape = Etape::PageDestination;
             a.dossier_destination = "/media/ana/DISQUE EXTERNE/Sauvegardes/Migration_VIEUX-PC_Ana";
             // An empty code is expected to bring the notice that at least one letter or digit is
             // needed.
             a.code_protection = "";
         }},
        {"destination, réseau",
         [](EtatAppli& a) {
             a.etape = Etape::PageDestination;
             a.vers_reseau = true;
             a.pcs_trouves = {{"192.168.100.200", "NOUVEAU-PC-DU-SALON"}};
             a.adresse_saisie = "192.168.100.200";
             a.code_saisi = "123 456";
         }},
        {"copie",
         [](EtatAppli& a) {
             // A 5,000,000,000-byte job with 1,234,567,890 done, a bit under a quarter, and a long
             // detail path to test truncation.
             auto progression = std::make_shared<Progression>(5'000'000'000);
             progression->fait = 1'234'567'890;
             progression->definir_etape("Vidéos");
             progression->definir_detail(
                 "fichiers/Vidéos/Vacances 2023/Une très longue vidéo de la fête de famille.mp4");
             a.afficher_progression(progression, "Capture en cours",
                                    "Vers : /media/ana/DISQUE EXTERNE/Sauvegardes/Migration_VIEUX-PC_Ana_2024-03-05",
                                    TravailFini::FiniCapture);
         }},
        {"fin de capture", fin_capture},
        {"fin de capture, réseau",
         [&](EtatAppli& a) {
             fin_capture(a);
             // The network variant drops the capture folder and audit. The destination becomes a
             // PC name with its address.
             a.dossier_capture.reset();
             a.audit_capture.reset();
             a.libelle_destination = "NOUVEAU-PC-DU-SALON (192.168.100.200)";
         }},
        {"échec de capture",
         [](EtatAppli& a) {
             a.etape = Etape::PageFinCopie;
             a.dossier_capture = "/media/ana/DISQUE/Migration_VIEUX-PC_Ana_2024-03-05";
             // A failed capture with a long two-sentence error. Only the folder and the failure
             // are set.
             a.fin_capture = ResultatCapture(
                 echec("Le disque de destination est plein : il manque 12,4 Go pour copier « Vidéos ». Libère de la "
                       "place ou choisis un autre disque."));
         }},
        {"source", [](EtatAppli& a) {
             a.parcours = Parcours::ParcoursRestauration;
             a.etape = Etape::PageSource;
         }},
        {"réception",
         [](EtatAppli& a) {
             a.parcours = Parcours::ParcoursRestauration;
             a.etape = Etape::PageReception;
             a.reception = Reception{"/home/ana/Brenvik-Vodezevur/Reception_2024-03-05_1011",
                                     std::make_shared<EtatReception>("123456")};
         }},
        {"restauration, Linux",
         [&](EtatAppli& a) {
             restauration(a);
             a.plan_linux = plan_essai();
             // The check counts match plan_essai: two native packages and one flatpak. Two
             // packages are already installed.
             a.paquets_coches.assign(2, true);
             a.flatpaks_coches.assign(1, true);
             a.deja_installes = {"libreoffice", "thunderbird"};
         }},
        {"restauration, Linux sans pkexec",
         [&](EtatAppli& a) {
             restauration(a);
             a.plan_linux = plan_essai();
             a.obstacle_plan = obstacle_essai;
             // With the obstacle set, the native packages start unchecked while the flatpak stays
             // checked.
             a.paquets_coches.assign(2, false);
             a.flatpaks_coches.assign(1, true);
         }},
        {"restauration, Windows",
         [&](EtatAppli& a) {
             restauration(a);
             a.sur_linux = false;
             // Two target profiles, and two software rows copied into the restore list, both
             // checked.
             a.profils_cible = {"C:\\Users\\Ana", "C:\\Users\\Marc-André"};
             a.inventaire.winget = {{"Mozilla Firefox (x64 fr)", "Mozilla.Firefox"},
                                    {"VLC media player", "VideoLAN.VLC"}};
             a.logiciels_restaurer = a.inventaire.winget;
             a.logiciels_coches.assign(2, true);
         }},
        {"rapport",
         [](EtatAppli& a) {
             a.parcours = Parcours::ParcoursRestauration;
             a.etape = Etape::PageRapport;
             FinRestauration fin;
             // Eight report lines, one to-do and one password file: enough to fill the page at the
             // minimum size.
             for (int i = 0; i < 8; ++i)
                 fin.rapport.lignes.push_back({"Fichiers — Documents", std::to_string(i) + " fichier(s) copié(s)"});
             fin.rapport.a_faire = {"Ouvrir Thunderbird une première fois pour qu'il reprenne les comptes de "
                                    "courriel de l'ancien PC, puis vérifier les mots de passe."};
             fin.rapport.fichiers_mots_de_passe = {{"chrome", "/home/ana/Mots de passe/chrome.csv"}};
             a.rapport_restauration = Resultat<FinRestauration>(std::move(fin));
         }},
        {"rapport, logiciels en échec",
         [](EtatAppli& a) {
             a.parcours = Parcours::ParcoursRestauration;
             a.etape = Etape::PageRapport;
             FinRestauration fin;
             // Two failures with messages far longer than a line, and one success with no message.
             // The wrapping test reads the first failure.
             fin.installations_linux = {
                 {"LibreOffice", "libreoffice", "apt", StatutInstallation::Echec,
                  "le gestionnaire de paquets a refusé — E: Unable to acquire the dpkg frontend lock "
                  "(/var/lib/dpkg/lock-frontend), is another process using"},
                 {"ONLYOFFICE", "org.onlyoffice.desktopeditors", "flatpak", StatutInstallation::Echec,
                  "délai dépassé : installation Flatpak arrêtée au bout de 30 minutes, relancer la restauration pour "
                  "la finir — Downloading org.onlyoffice.desktopeditors 412,5 Mo sur 1,2 Go"},
                 {"VLC", "vlc", "apt", StatutInstallation::Installe, ""},
             };
             fin.rapport.lignes.push_back({"Polices", "3 police(s) installée(s) ; 5 fichier(s) écarté(s) (pas des "
                                                      "polices)"});
             fin.rapport.a_faire = {"Wi-Fi dont le profil n'a pas pu être lu, à configurer à la main : Wi-Fi-Maison, "
                                    "Wi-Fi-Chalet, Wi-Fi-Bureau-Invités, Wi-Fi-Garage, Wi-Fi-Salle-de-réception."};
             a.rapport_restauration = Resultat<FinRestauration>(std::move(fin));
         }},
        {"à propos", [](EtatAppli& a) { a.dialogue = DialogueAPropos{}; }},
        {"message",
         [](EtatAppli& a) {
             // A message with line breaks and a long path that must wrap rather than be cut.
             a.dialogue = DialogueMessage{
                 "Fiche enregistrée, mais elle n'a pas pu s'ouvrir :\n/media/ana/DISQUE/Migration_VIEUX-PC_Ana_2024-"
                 "03-05/Fiche-de-sauvegarde.html\n\nOuvre ce fichier dans un navigateur pour l'imprimer."};
         }},
    };
}

// Each page drawn at the window's minimum and default sizes, handed with the
// texts of its last frame.
void pour_chaque_page(const std::function<void(const Page&, const std::vector<TexteDessine>&)>& verifier) {
    // For every page and both sizes, a fresh record and a fresh window are made, so no scroll
    // position or state carries over. The trace names the page and width in any failure.
    for (const auto& page : pages())
        for (const ImVec2 taille : {ImVec2(1000, 640), ImVec2(1240, 800)}) {
            SCOPED_TRACE(std::string(page.nom) + " " + std::to_string(int(taille.x)));
            EtatAppli appli;
            page.preparer(appli);
            // The window is built after the page is prepared; dessiner then draws six frames.
            FenetreSansEcran fenetre(taille);
            verifier(page, fenetre.dessiner(appli));
        }
}

TEST(MiseEnPage, AucunTexteNEstCoupeSurAucunePage) {
    // Having more than 8 texts shows the page really drew. Every text drawn must also carry no cut
    // flag.
    pour_chaque_page([](const Page&, const std::vector<TexteDessine>& textes) {
        EXPECT_GT(textes.size(), 8u);
        for (const auto& t : textes)
            EXPECT_FALSE(t.coupe) << "« " << t.texte << " » (" << t.genre << ") de " << t.x0 << " à " << t.x1;
    });
}

// Where the password exports stay and what was sealed is said where a person
// looks: on the element page (the ones not joined), under the protection code
// when it is blank, and on the end page.
TEST(MiseEnPage, LesExportsEtLeCodeSontDitsOuOnLesAttend) {
    // Expected texts, keyed by page name. Pages missing from the map are skipped, and each listed
    // text must appear as a whole drawn text, compared for exact equality.
    const std::map<std::string, std::vector<std::string>> attendus = {
        {"éléments",
         {"« Chrome Passwords (1).csv » (Téléchargements) est un export de mots de passe : il ne sera pas copié. Le "
          "joindre ci-dessus pour qu'il parte chiffré.",
          "« mots de passe de la famille.csv » (/home/ana/Documents/Papiers importants de la maison/Sauvegardes) est un "
          "export de mots de passe : il ne sera pas copié. Le joindre ci-dessus pour qu'il parte chiffré."}},
        {"éléments, ancien disque sans navigateur",
         {"« Chrome Passwords (1).csv » (Téléchargements) est un export de mots de passe : il ne sera pas copié et "
          "reste sur ce PC."}},
        {"destination, code vide",
         {"Seules les lettres A à Z (sans accent) et les chiffres comptent dans le code : il en faut au moins un, ou "
          "clique sur « Nouveau code »."}},
        {"fin de capture",
         {"•  Google Chrome : le fichier est chiffré dans la migration et effacé de Téléchargements.",
          "3 export(s) de mots de passe laissé(s) sur ce PC", "/home/ana/Downloads/Chrome Passwords (1).csv"}},
    };
    pour_chaque_page([&](const Page& page, const std::vector<TexteDessine>& textes) {
        const auto attendu = attendus.find(page.nom);
        if (attendu == attendus.end()) return;
        for (const auto& texte : attendu->second)
            EXPECT_TRUE(std::any_of(textes.begin(), textes.end(), [&](const TexteDessine& t) { return t.texte == texte; }))
                << texte;
        // The export the Edge row joined leaves encrypted: it is not among those said to stay.
        if (page.nom == std::string("éléments")) {
            // No drawn text may name the joined export in the "stays" wording.
            for (const auto& t : textes) EXPECT_EQ(t.texte.find("« Mots de passe Edge.csv »"), std::string::npos);
        }
    });
}

// Under the code field, what counts, and what was typed when the field cannot
// draw it: each digit a person may type in another script is either drawn by
// the field's font (a system font has it) or named by its number.
TEST(MiseEnPage, SousLeChampDuCodeCeQuiCompteEtCeQuiEstTapeSeLisent) {
    // A code typed into the field, and what the line under it must say.
    struct Cas {
        std::string code;
        std::optional<std::string> compte;  // what the line says the code counts as; none: no line
        std::vector<unsigned> autres;      // the characters typed that must be legible
    };
    // "zrr6-3rce" expects no line at all. "Été-à1" loses its accented letters and reads "T1". The
    // last two lose their non-ASCII digits, giving "AB34D" and "AB34CD".
    const Cas cas[] = {
        {"zrr6-3rce", std::nullopt, {}},
        {"Été-à1", "T1", {}},
        {"AB\u0661\u0662-34\u06f1D", "AB34D", {0x0661, 0x0662, 0x06F1}},
        {"AB\uff11\uff12-34CD", "AB34CD", {0xFF11, 0xFF12}},
    };
    // Asks fontconfig's fc-list for the fonts covering that code point. Any output means an
    // installed font has it, so the expected answer follows the machine's fonts.
    const auto police_systeme = [](unsigned point) {
        char motif[64];
        std::snprintf(motif, sizeof motif, "fc-list ':charset=%x' file", point);
        return !essai::sortie_de(motif).empty();
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.code);
        EtatAppli appli;
        appli.etape = Etape::PageDestination;
        appli.dossier_destination = "/media/ana/DISQUE EXTERNE/Sauvegardes";
        appli.code_protection = c.code;
        FenetreSansEcran fenetre(ImVec2(1240, 800));
        const auto textes = fenetre.dessiner(appli);
        const TexteDessine* ligne = texte_vu(textes, "Ce code compte comme");
        ASSERT_EQ(ligne != nullptr, c.compte.has_value());
        if (!ligne) continue;
        EXPECT_TRUE(ligne->texte.starts_with("Ce code compte comme « " + *c.compte +
                                             " » : seules les lettres A à Z (sans accent, minuscule ou majuscule "
                                             "pareil) et les chiffres comptent."))
            << ligne->texte;
        EXPECT_FALSE(ligne->coupe);
        // The same family and size the code field uses. If it is missing, the glyph checks cannot
        // run.
        const ImFont* champ = police(Famille::Monospace, 16.0f);
        ASSERT_TRUE(champ);
        for (const unsigned point : c.autres) {
            char numero[16];
            // Formats the point as the line would name it, for example 0x661 as "[U+0661]" and
            // 0xFF11 as "[U+FF11]".
            std::snprintf(numero, sizeof numero, "[U+%04X]", point);
            // Dear ImGui returns null when the glyph is absent, without substituting its fallback
            // glyph.
            const bool dessine = champ->FindGlyphNoFallback(static_cast<ImWchar>(point)) != nullptr;
            EXPECT_EQ(dessine, police_systeme(point)) << numero;
            // The number must appear in the line exactly when the field cannot draw the character.
            EXPECT_EQ(ligne->texte.find(numero) == std::string::npos, dessine) << ligne->texte;
        }
    }
}

// The receiving PC speaks of Windows' firewall only where it runs Windows.
TEST(MiseEnPage, LaReceptionNeParleDuPareFeuDeWindowsQueSousWindows) {
    // The reception page is drawn on each platform. The own-PC line must always show; the firewall
    // hint must show only when not on Linux.
    const auto toutes = pages();
    const auto page = std::ranges::find_if(toutes, [](const Page& p) { return std::string_view(p.nom) == "réception"; });
    ASSERT_NE(page, toutes.end());
    for (const bool sur_linux : {true, false}) {
        EtatAppli appli;
        page->preparer(appli);
        // The platform is set after preparation, so the page's setup cannot override it.
        appli.sur_linux = sur_linux;
        FenetreSansEcran fenetre(ImVec2(1240, 800));
        const auto textes = fenetre.dessiner(appli);
        EXPECT_TRUE(texte_vu(textes, "Ce PC : ")) << sur_linux;
        EXPECT_EQ(texte_vu(textes, "Si Windows demande l'autorisation du pare-feu") != nullptr, !sur_linux);
    }
}

// On the report page, a failure or a to-do too long for one line goes on under
// its own text, not back under its mark, at both sizes.
TEST(MiseEnPage, RapportLesLonguesLignesSeReplientSousLeurTexte) {
    // At both sizes, a failure and a to-do must wrap to the right of their marks.
    const auto toutes = pages();
    const auto page = std::ranges::find_if(toutes, [](const Page& p) {
        return std::string_view(p.nom) == "rapport, logiciels en échec";
    });
    ASSERT_NE(page, toutes.end());
    for (const ImVec2 taille : {ImVec2(1000, 640), ImVec2(1240, 800)}) {
        SCOPED_TRACE(taille.x);
        EtatAppli appli;
        page->preparer(appli);
        FenetreSansEcran fenetre(taille);
        const auto textes = fenetre.dessiner(appli);
        // The failure mark is found with its leading spaces, and the to-do by its bullet. Each is
        // paired with the start of its text.
        const std::pair<const char*, const char*> lignes[] = {
            {"      ✘", "LibreOffice — le gestionnaire de paquets a refusé"},
            {"•", "Wi-Fi dont le profil n'a pas pu être lu"},
        };
        for (const auto& [marque, debut] : lignes) {
            const TexteDessine* m = texte_vu(textes, marque);
            const TexteDessine* t = texte_vu(textes, debut);
            ASSERT_TRUE(m && t) << debut;
            EXPECT_GE(t->x0, m->x1 - 0.5f) << debut;
            // Several lines, all to the right of the mark.
            EXPECT_GT(t->y1 - t->y0, 2 * (m->y1 - m->y0) - 1) << debut;
        }
    }
}

// What the cleaner's analysis left aside is read under the item it belongs to,
// below its check box and above the next item, at both sizes.
TEST(MiseEnPage, NettoyageCeQuiEstLaisseDeCoteSeLitSousSonArticle) {
    const auto toutes = pages();
    const auto page = std::ranges::find_if(toutes, [](const Page& p) { return std::string_view(p.nom) == "nettoyage"; });
    ASSERT_NE(page, toutes.end());
    for (const ImVec2 taille : {ImVec2(1000, 640), ImVec2(1240, 800)}) {
        SCOPED_TRACE(taille.x);
        EtatAppli appli;
        page->preparer(appli);
        FenetreSansEcran fenetre(taille);
        const auto textes = fenetre.dessiner(appli);
        std::vector<TexteDessine> cases;
        // Texts of genre "case" are the check boxes, one per item, so three are expected.
        std::ranges::copy_if(textes, std::back_inserter(cases), [](const TexteDessine& t) { return t.genre == "case"; });
        ASSERT_EQ(cases.size(), 3u);
        const TexteDessine* ligne = texte_vu(textes, "lien laissé de côté : /home/ana/");
        ASSERT_TRUE(ligne);
        EXPECT_TRUE(ligne->visible);
        // Half-pixel tolerance on both sides: the line must sit between the first box's bottom and
        // the second box's top.
        EXPECT_GE(ligne->y0, cases[0].y1 - 0.5f);
        EXPECT_LE(ligne->y1, cases[1].y0 + 0.5f);
        // Under the label, right of the box.
        EXPECT_GE(ligne->x0, cases[0].x0 + 20);
    }
}

// After a cleaning each item says how it ended under its own name, the reason
// of a failure and what was left aside below it, above the next item; a
// cancelled cleaning says so, and which item it never reached.
TEST(MiseEnPage, NettoyageLeBilanDitChaqueArticleSousSonNom) {
    // Checks both the finished and the cancelled bilan at both sizes.
    const auto toutes = pages();
    for (const bool annule : {false, true}) {
        const auto page = std::ranges::find_if(toutes, [&](const Page& p) {
            return std::string_view(p.nom) == (annule ? "nettoyage annulé" : "nettoyage terminé");
        });
        ASSERT_NE(page, toutes.end());
        for (const ImVec2 taille : {ImVec2(1000, 640), ImVec2(1240, 800)}) {
            SCOPED_TRACE(std::to_string(taille.x) + (annule ? " annulé" : ""));
            EtatAppli appli;
            page->preparer(appli);
            FenetreSansEcran fenetre(taille);
            const auto textes = fenetre.dessiner(appli);
            const TexteDessine* paquets = texte_vu(textes, "Cache des paquets téléchargés");
            const TexteDessine* raison = texte_vu(textes, "la commande a échoué (code 100) : E: Could not get lock");
            const TexteDessine* suivant = texte_vu(textes, "Firefox : cache");
            ASSERT_TRUE(paquets && raison && suivant);
            EXPECT_TRUE(raison->visible);
            // The reason must lie below its item's name, above the next item, and not start left
            // of the name.
            EXPECT_GE(raison->y0, paquets->y1 - 0.5f);
            EXPECT_LE(raison->y1, suivant->y0 + 0.5f);
            EXPECT_GE(raison->x0, paquets->x0 - 0.5f);
            EXPECT_TRUE(texte_vu(textes, "Nettoyé — 2 liens laissés de côté"));
            EXPECT_TRUE(texte_vu(textes, "Ignoré — fermez Firefox"));
            // A line its text already holds is not said twice.
            EXPECT_FALSE(texte_vu(textes, "2 liens laissés de côté"));
            // The never-reached line must appear only when cancelled, because only then does the
            // fourth item lack a result.
            EXPECT_EQ(texte_vu(textes, "Non traité : nettoyage annulé avant cet élément") != nullptr, annule);
            EXPECT_TRUE(texte_vu(textes, annule ? "Nettoyage annulé : 1,6 Go déjà libérés."
                                                : "Nettoyage terminé : 1,6 Go libérés."));
            // After a cleaning, the button only continues; the button that would clean again is
            // gone.
            EXPECT_TRUE(texte_vu(textes, "Continuer"));
            EXPECT_FALSE(texte_vu(textes, "Nettoyer et continuer"));
        }
    }
}

// Packages that cannot be installed here are said beside the plan, where the
// one password request would be promised otherwise.
TEST(MiseEnPage, LePlanDitQueLesPaquetsNePeuventPasEtreInstalles) {
    // A four-element restore at the minimum size, drawn with and without the obstacle.
    for (const bool obstacle : {false, true}) {
        EtatAppli appli;
        appli.parcours = Parcours::ParcoursRestauration;
        appli.etape = Etape::PageChoixRestauration;
        appli.manifeste = manifeste_essai(4);
        appli.elements_restaurer_coches.assign(4, true);
        appli.profils_cible = {"/home/ana"};
        appli.plan_linux = plan_essai();
        if (obstacle) appli.obstacle_plan = obstacle_essai;
        // Packages are checked only when nothing blocks their installation.
        appli.paquets_coches.assign(2, !obstacle);
        appli.flatpaks_coches.assign(1, true);
        FenetreSansEcran fenetre(ImVec2(1000, 640));
        const auto textes = fenetre.dessiner(appli);
        const TexteDessine* dit = texte_vu(textes, "pkexec absent");
        EXPECT_EQ(dit != nullptr, obstacle);
        if (dit) {
            EXPECT_TRUE(dit->visible);
            // Under the heading, above the packages.
            const TexteDessine* vlc = texte_vu(textes, "VLC");
            ASSERT_TRUE(vlc);
            // The obstacle text must sit above the first package row.
            EXPECT_LT(dit->y0, vlc->y0);
        }
        // The single password request is promised only when there is no obstacle.
        EXPECT_EQ(texte_vu(textes, "Une seule demande du mot de passe administrateur") != nullptr, !obstacle);
    }
}

// A list scrolled down by the person, then a new list in its place (another
// migration folder, another profile, another page): the new one shows its top.
TEST(MiseEnPage, UneNouvelleListeCommenceEnHaut) {
    // premiere fills the first list and seconde the one that replaces it. haut is the first text
    // of the list.
    struct Cas {
        const char* nom;
        std::function<void(EtatAppli&)> premiere, seconde;
        std::string haut;  // the first text of the list, that the second shows
    };
    // Each folder gives its own setup: a 40-element manifest with the Linux plan, everything
    // checked, so the list is long enough to scroll at 1000×640.
    const auto choix = [](const char* dossier) {
        return [dossier](EtatAppli& a) {
            a.parcours = Parcours::ParcoursRestauration;
            a.etape = Etape::PageChoixRestauration;
            a.dossier_migration = dossier;
            a.manifeste = manifeste_essai(40);
            a.elements_restaurer_coches.assign(a.manifeste.elements.size(), true);
            a.plan_linux = plan_essai();
            a.paquets_coches.assign(2, true);
            a.flatpaks_coches.assign(1, true);
        };
    };
    // Clears the elements first, because the second setup runs on the same record. It then builds
    // 40 elements, 20 per category.
    const auto profil = [](const char* dossier) {
        return [dossier](EtatAppli& a) {
            a.etape = Etape::PageChoixElements;
            a.dossier_profil = dossier;
            a.elements.clear();
            for (int i = 0; i < 40; ++i)
                a.elements.push_back(element(i < 20 ? "Fichiers" : "Navigateurs", "Élément"));
            a.elements_coches.assign(a.elements.size(), true);
            a.estimation_tailles->tailles.assign(a.elements.size(), Mesure{1, 1});
        };
    };
    // Reopening the same folder must also start at the top, not just opening a different one.
    const Cas cas[] = {
        {"deuxième dossier de migration", choix("/media/a/Migration_A"), choix("/media/b/Migration_B"),
         "LOGICIELS POUR DEBIAN"},
        {"même dossier rouvert", choix("/media/a/Migration_A"), choix("/media/a/Migration_A"),
         "LOGICIELS POUR DEBIAN"},
        {"autre profil", profil("/home/ana"), profil("/media/ana/VIEUX-DISQUE/Users/Ana"), "FICHIERS"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EtatAppli appli;
        FenetreSansEcran fenetre(ImVec2(1000, 640));
        c.premiere(appli);
        const auto avant = fenetre.dessiner(appli);
        const TexteDessine* haut = texte_vu(avant, c.haut);
        ASSERT_TRUE(haut && haut->visible);
        // The wheel is turned 200 notches down over the list, 40 pixels below the heading, so the
        // list itself scrolls.
        fenetre.defiler(appli, ImVec2((haut->x0 + haut->x1) / 2, haut->y1 + 40), -200);
        // A single frame is enough to see the heading scrolled out of view.
        const TexteDessine* cache = texte_vu(fenetre.dessiner(appli, 1), c.haut);
        ASSERT_TRUE(cache && !cache->visible) << "la liste n'a pas défilé";
        // The person goes elsewhere (home, the source page), then comes to the new list.
        appli.etape = Etape::PageAccueil;
        // One frame on the home page, so the list is not drawn while the record changes.
        fenetre.dessiner(appli, 1);
        c.seconde(appli);
        // A full six-frame draw, so the new list's layout has settled before its top is checked.
        const TexteDessine* apres = texte_vu(fenetre.dessiner(appli), c.haut);
        ASSERT_TRUE(apres);
        EXPECT_TRUE(apres->visible);
    }
}

}  // namespace
}  // namespace bv
