#include <gtest/gtest.h>

#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "kit/dossier_essai.hpp"
#include "ui/calculs_pages.hpp"

namespace bv {
namespace {

using namespace std::chrono_literals;
using essai::DossierEssai;

TEST(PageCopie, LaLigneDeProgressionSuitLesCompteurs) {
    struct Cas {
        std::uint64_t fait, total;
        bool programmes;
        std::optional<double> debit;
        std::size_t non_copies;
        std::string attendu;
        std::uint64_t echecs = 0;
    };
    const Cas cas[] = {
        // Nothing measured to do (a password awaited), or the measure passed
        // while the job goes on: neither a share nor a time left.
        {0, 0, false, 0, 0, "0 o — 0 o/s"},
        {2048, 1024, false, 0, 0, "2,0 Ko — 0 o/s"},
        {500 * 1024, 500 * 1024, false, 2048, 1, "500,0 Ko — 2,0 Ko/s — 1 non copié(s)"},
        {0, 125 * 1024, false, 1024, 0, "0 o sur 125,0 Ko (0 %) — 1,0 Ko/s — environ 2 min 05 s restantes"},
        {3, 12, true, 5, 2, "3 sur 12 logiciel(s) — 2 non copié(s)"},
        {1, 200, false, 0, 2, "1 o sur 200 o (0 %) — 0 o/s — 2 non copié(s)"},
        // An exact half goes to the even neighbour.
        {1, 8, false, 0, 0, "1 o sur 8 o (12 %) — 0 o/s"},
        {5, 8, false, 0, 0, "5 o sur 8 o (62 %) — 0 o/s"},
        // Software that failed is said as such, not as a count that reached its total.
        {5, 5, true, 0, 0, "5 sur 5 logiciel(s) — 5 en échec", 5},
        {2, 5, true, 0, 1, "2 sur 5 logiciel(s) — 1 en échec — 1 non copié(s)", 1},
        {1, 8, false, 0, 0, "1 o sur 8 o (12 %) — 0 o/s", 3},
        // While the job waits for an answer (a password, the new PC's receipt):
        // no rate, and so no time left, whatever came before.
        {1 << 20, 3 << 19, false, std::nullopt, 0, "1,0 Mo sur 1,5 Mo (67 %)"},
        {3 << 19, 3 << 19, false, std::nullopt, 1, "1,5 Mo — 1 non copié(s)"},
        {0, 0, false, std::nullopt, 0, "0 o"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(ligne_progression(c.fait, c.total, c.programmes, c.debit, c.non_copies, c.echecs), c.attendu);
}

// The cleaning's end counts what it freed, and says when an item freed a size
// it could not tell (flatpak's listing failed, or its run was cut short).
TEST(PageNettoyage, LaFinDuNettoyageDitLesTaillesInconnues) {
    const auto article = [](std::optional<std::uint64_t> octets) {
        ResultatArticle r;
        r.octets = octets;
        return r;
    };
    struct Cas {
        BilanNettoyage bilan;
        std::string attendu;
    };
    const Cas cas[] = {
        {{{article(1 << 20), article(0)}, 1 << 20, false}, "Nettoyage terminé : 1,0 Mo libérés."},
        {{{article(0), article(std::nullopt)}, 0, false}, "Nettoyage terminé : 0 o libérés (plus une taille inconnue)."},
        {{{article(std::nullopt), article(1 << 20), article(std::nullopt)}, 1 << 20, true},
         "Nettoyage annulé : 1,0 Mo déjà libérés (plus 2 tailles inconnues)."},
    };
    for (const auto& c : cas) EXPECT_EQ(ligne_bilan_nettoyage(c.bilan), c.attendu);
}

// Under the code field the line shows only for a code weaker than it looks:
// letter case, dashes and blanks weaken nothing.
TEST(PageDestination, LeCodeNeCompteAutrementQuePourPlusQueLaCasse) {
    const std::pair<std::string, std::optional<std::string>> cas[] = {
        {"zrr6-3rce", std::nullopt}, {"ZRR6 3RCE", std::nullopt}, {"ab\tcd", std::nullopt},
        {"Été-à1", "T1"},            {"AB\uff11\uff12", "AB"},    {"a_b", "AB"},
    };
    for (const auto& [code, attendu] : cas) EXPECT_EQ(compte_different(code), attendu) << code;
}

TEST(PageCopie, LeDebitSeCalculeSurLesHuitDernieresSecondes) {
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    std::vector<Echantillon> e;
    ajouter_echantillon(e, {t0, 0});
    EXPECT_EQ(debit_echantillons(e), 0);  // one sample: no rate
    ajouter_echantillon(e, {t0 + 2s, 2000});
    EXPECT_DOUBLE_EQ(debit_echantillons(e), 1000);
    ajouter_echantillon(e, {t0 + 8s, 2000});
    ajouter_echantillon(e, {t0 + 8s + 1ns, 2000});
    ASSERT_EQ(e.size(), 3u);  // exactly 8 s is kept, a nanosecond more is not
    EXPECT_EQ(e.front().instant, t0 + 2s);
    // Stalled past the window: only equal counters remain, the rate drops to 0.
    ajouter_echantillon(e, {t0 + 20s, 2000});
    EXPECT_EQ(e.size(), 2u);
    EXPECT_EQ(debit_echantillons(e), 0);
    // A clock going backwards and a counter going down count as no progress over 0.1 s.
    std::vector<Echantillon> arriere{{t0, 100}, {t0 - 1s, 50}};
    EXPECT_EQ(debit_echantillons(arriere), 0);
    std::vector<Echantillon> proches{{t0, 0}, {t0 + 1ms, 10}};
    EXPECT_DOUBLE_EQ(debit_echantillons(proches), 100);
}

TEST(PageCopie, LeDetailGardeSesDerniersCaracteresEntiers) {
    EXPECT_EQ(fin_de_texte(std::string(200, 'a') + "fin", 150), std::string(147, 'a') + "fin");
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "é";
    const std::string fin = fin_de_texte(accents, 150);
    EXPECT_EQ(fin.size(), 300u);
    EXPECT_EQ(fin.substr(0, 2), "é");
    EXPECT_EQ(fin_de_texte("court", 150), "court");
}

TEST(PageFinCopie, NombresEtAudit) {
    EXPECT_EQ(grouper_milliers(1234567), "1 234 567");
    EXPECT_EQ(grouper_milliers(12345), "12 345");
    EXPECT_EQ(grouper_milliers(999), "999");
    EXPECT_EQ(grouper_milliers(0), "0");
    EXPECT_EQ(resume_audit(0, 2, 0, std::nullopt), "0 point(s) bloquant(s), 2 à surveiller");
    EXPECT_EQ(resume_audit(1, 0, 3, std::string("Linux Mint")),
              "1 point(s) bloquant(s), 0 à surveiller ; 3 logiciel(s) sans équivalent. Conseillé : Linux Mint");
    EXPECT_EQ(phrase_verdict("warn"), "Passage à Linux possible, avec des points d'attention.");
    EXPECT_EQ(phrase_verdict("block"), phrase_verdict("autre chose"));
    EXPECT_EQ(en_majuscules("Réglages Windows"), "RÉGLAGES WINDOWS");
}

TEST(PageElements, LibelleDuProfil) {
    DossierEssai maison;
    essai::VariableEnv home("HOME", (maison.chemin().string() + "/").c_str());
    EXPECT_EQ(libelle_profil(maison.chemin()), maison.chemin().filename().string() + " — session actuelle");
    EXPECT_EQ(libelle_profil("/mnt/E/Users/Jean"), "Jean  (/mnt/E/Users/Jean)");
}

TEST(FermerProgrammes, SeulsLesProgrammesOuvertsSontGardesTelsQuEcrits) {
    Element a = nouvel_element("a", "Courriel", "A");
    a.programmes = {"OUTLOOK.EXE", "thunderbird.exe", "outlook.exe"};
    Element b = nouvel_element("b", "Navigateurs", "B");
    b.programmes = {"Chrome.exe"};
    const std::set<std::string> ouverts{"outlook.exe", "chrome.exe"};
    EXPECT_EQ(aplatir_groupes({a, b}, ouverts), (std::vector<std::string>{"OUTLOOK.EXE", "outlook.exe", "Chrome.exe"}));
    EXPECT_TRUE(aplatir_groupes({a, b}, {}).empty());
}

TEST(QmxCaptureImage, EntierNonSigneSinon70) {
    EXPECT_EQ(trame_de_capture("+12"), 12u);
    EXPECT_EQ(trame_de_capture("12"), 12u);
    EXPECT_EQ(trame_de_capture("0"), 0u);
    EXPECT_EQ(trame_de_capture("18446744073709551615"), 18446744073709551615u);
    for (const char* invalide : {"-12", "12a", "", "+", " 12", "18446744073709551616"})
        EXPECT_EQ(trame_de_capture(invalide), 70u) << invalide;
    EXPECT_EQ(trame_de_capture(nullptr), 70u);
}

TEST(QmxCapture, SeuleLExtensionPngEcrit) {
    EXPECT_TRUE(extension_png("/tmp/a.png"));
    EXPECT_TRUE(extension_png("/tmp/a.PNG"));
    EXPECT_FALSE(extension_png("/tmp/a.jpg"));
    EXPECT_FALSE(extension_png("/tmp/png"));
    EXPECT_FALSE(extension_png("/tmp.png/a"));
}

class DepartDestination : public ::testing::Test {
protected:
    DossierEssai racine;
    std::vector<Element> choisis;
    std::uint64_t libre = 0;
    std::set<std::string> ouverts;
    int demandes_processus = 0;

    DemandeDepart demande() {
        DemandeDepart d;
        d.choisis = &choisis;
        d.dossier_destination = (racine / "disque").string();
        d.dossier_profil = racine / "Users/Client";
        return d;
    }
    DecisionDepart verifier(const DemandeDepart& d) {
        return verifier_depart(
            d, [this](const fs::path&) { return libre; },
            [this] {
                ++demandes_processus;
                return ouverts;
            });
    }
    std::string refus(const DemandeDepart& d) { return verifier(d).refus.value_or("accepté"); }

    void SetUp() override {
        fs::create_directories(racine / "disque");
        fs::create_directories(racine / "Users/Client/Documents/Sauvegarde");
        fs::create_directories(racine / "Users/Client/Documents2");
        essai::ecrire_fichier(racine / "fichier", "x");
        Element documents = nouvel_element("fichiers.documents", "Fichiers", "Documents");
        documents.sources = {{racine / "Users/Client/Documents", "fichiers/Documents"}};
        documents.programmes = {"WINWORD.EXE"};
        choisis.push_back(documents);
    }
};

TEST_F(DepartDestination, ChoixVideEtReseau) {
    auto d = demande();
    const auto tous = choisis;
    choisis.clear();
    EXPECT_EQ(refus(d), "Coche au moins un élément.");
    d.export_joint = true;  // a joined export alone lets the start through
    EXPECT_EQ(refus(d), "accepté");
    choisis = tous;

    d.vers_reseau = true;
    d.dossier_destination.clear();  // not looked at on the network road
    d.adresse = "   ";
    EXPECT_EQ(refus(d), "Choisis le nouveau PC (bouton Chercher) ou tape son adresse IP.");
    d.adresse = "192.168.1.20";
    for (const char* code : {"123 456", "ab123456cd"}) {
        d.code_saisi = code;
        EXPECT_EQ(refus(d), "accepté") << code;
    }
    for (const char* code : {"12345", "1234567", ""}) {
        d.code_saisi = code;
        EXPECT_EQ(refus(d), "Entre le code à 6 chiffres affiché sur le nouveau PC.") << code;
    }
}

TEST_F(DepartDestination, DossierDeDestination) {
    const std::string mauvais = "Choisis le dossier de destination (disque externe, clé USB, NAS…).";
    const std::string dedans = "La destination ne peut pas être dans un dossier qu'on copie.";
    // A folder typed that is not there is named as missing.
    const auto absent = [](const fs::path& chemin) {
        return "Le dossier de destination n'existe pas : " + chemin.string() +
               "\n\nVérifie le chemin tapé, ou branche le disque, ou choisis un dossier avec « Parcourir… ».";
    };
    struct Cas {
        std::string destination;
        std::string attendu;
    };
    const Cas cas[] = {
        {"", mauvais},
        {"   ", mauvais},
        {(racine / "fichier").string(), mauvais},
        {(racine / "absent").string(), absent(racine / "absent")},
        {" " + (racine / "absent/plus/loin").string() + " ", absent(racine / "absent/plus/loin")},
        {(racine / "fichier/dessous").string(), absent(racine / "fichier/dessous")},
        {"  " + (racine / "disque").string() + "  ", "accepté"},
        {(racine / "Users/Client/Documents").string(), dedans},
        {(racine / "Users/Client/Documents/Sauvegarde/").string(), dedans},
        {(racine / "Users/Client/Documents2").string(), dedans},  // inside the profile itself
        {(racine / "Users").string(), "accepté"},
    };
    for (const auto& c : cas) {
        auto d = demande();
        d.dossier_destination = c.destination;
        if (c.destination.find("Documents2") == std::string::npos) d.dossier_profil = racine / "ailleurs";
        EXPECT_EQ(refus(d), c.attendu) << c.destination;
    }
    // A source differing only by case is another folder.
    auto d = demande();
    d.dossier_profil = racine / "ailleurs";
    fs::create_directories(racine / "Users/Client/documents");
    d.dossier_destination = (racine / "Users/Client/documents").string();
    EXPECT_EQ(refus(d), "accepté");
}

// A destination is inside a copied folder name by name as this system reads a
// path: a "\\" is a character of a name here, and ".." leads out.
TEST_F(DepartDestination, DansUnDossierCopieNomParNom) {
    const std::string dedans = "La destination ne peut pas être dans un dossier qu'on copie.";
    fs::create_directories(racine / "Users/Client\\Sauvegarde");
    fs::create_directories(racine / "Users/Client/Documents\\Copie");
    const std::pair<fs::path, std::string> cas[] = {
        {racine / "Users/Client\\Sauvegarde", "accepté"},
        {racine / "Users/Client/Documents\\Copie", dedans},
        {racine / "Users/Client/Documents/../../../disque", "accepté"},
        {racine / "Users/Client/./Documents/Sauvegarde", dedans},
    };
    for (const auto& [destination, attendu] : cas) {
        auto d = demande();
        d.dossier_destination = destination.string();
        EXPECT_EQ(refus(d), attendu) << destination;
    }
    // The copied folder itself, not only the profile, is read the same way.
    auto d = demande();
    d.dossier_profil = racine / "ailleurs";
    d.dossier_destination = (racine / "Users/Client/Documents\\Copie").string();
    EXPECT_EQ(refus(d), "accepté");
}

TEST_F(DepartDestination, EspaceLibreAvecMargeDeDeuxPourCent) {
    choisis[0].taille_estimee = 100000000;
    Element sans_taille = nouvel_element("x", "Fichiers", "X");
    choisis.push_back(sans_taille);  // not measured: counts 0
    auto d = demande();
    libre = 101999999;
    EXPECT_EQ(refus(d), "Pas assez d'espace : 95,4 Mo nécessaires, 97,3 Mo libres.");
    libre = 102000000;
    EXPECT_EQ(refus(d), "accepté");
    libre = 0;  // unknown free space lets the start go on
    EXPECT_EQ(refus(d), "accepté");
}

TEST_F(DepartDestination, ProgrammesOuverts) {
    Element courriel = nouvel_element("courriel.outlook", "Courriel", "Outlook");
    courriel.programmes = {"outlook.exe", "WINWORD.EXE"};
    choisis.push_back(courriel);
    ouverts = {"winword.exe", "outlook.exe", "chrome.exe"};
    auto d = demande();
    d.session_actuelle = true;
    auto decision = verifier(d);
    ASSERT_TRUE(decision.programmes.has_value());
    EXPECT_FALSE(decision.refus);
    EXPECT_EQ(decision.programmes->texte,
              "Ces programmes doivent être fermés : WINWORD.EXE, outlook.exe.\n\n"
              "Les fermer maintenant ? (les travaux non enregistrés seront perdus)");
    EXPECT_FALSE(decision.programmes->avec_second_bouton);
    d.cliche_windows = true;
    decision = verifier(d);
    ASSERT_TRUE(decision.programmes.has_value());
    EXPECT_TRUE(decision.programmes->avec_second_bouton);
    EXPECT_EQ(decision.programmes->texte.substr(0, 62), "Ces programmes sont ouverts : WINWORD.EXE, outlook.exe.\n\nLeurs");
    // Another disk's profile: running programs are not even looked at.
    d.session_actuelle = false;
    demandes_processus = 0;
    decision = verifier(d);
    EXPECT_FALSE(decision.programmes || decision.refus);
    EXPECT_EQ(demandes_processus, 0);
}

}  // namespace
}  // namespace bv
