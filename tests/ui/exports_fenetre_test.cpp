// The site-password exports as a person meets them in the real window: only an
// export can be joined, and to one browser only; the element page names the
// exports it will not copy, whatever their names; a blank protection code keeps
// the capture from starting, and the end page says what was sealed and wiped
// and what stayed on the old PC.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "capture/session.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/migration_attendue.hpp"
#include "pilote_fenetre.hpp"
#include "restauration/rapport.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
using essai::garder;
using essai::montre;
using essai::textes_vus;
using essai::TrameVue;
using essai::un_message;
namespace fs = std::filesystem;

// The lines of a comma-separated text, cut by tabs instead.
std::string tabule(std::string texte) {
    std::replace(texte.begin(), texte.end(), ',', '\t');
    return texte;
}

// Joins `fichier` to the password row `rang` through the chooser drawn in the
// window, and waits for the message that answers.
std::optional<TrameVue> joindre(FenetrePilotee& fenetre, const fs::path& fichier, std::size_t rang = 0) {
    // The chooser opens on the profile's downloads, its path field showing them,
    // under a title that names every kind of file it lists.
    const fs::path telechargements = fichier.parent_path().parent_path() / "Downloads";
    if (!fenetre.cliquer("Joindre le fichier…", "bouton", rang)) return std::nullopt;
    const auto ouvert = fenetre.attendre([&](const TrameVue& t) {
        return t.trouver("Choisir") && t.trouver(telechargements.string(), "champ") &&
               t.trouver("Fichier des mots de passe exporté (.csv, .txt ou .tsv)");
    });
    if (!ouvert) return std::nullopt;
    garder(fenetre, "selecteur-export");
    const essai::TexteVu champ = *ouvert->trouver(telechargements.string(), "champ");
    if (!fenetre.saisir(champ, fichier.string(),
                        [&](const TrameVue& t) { return t.trouver(fichier.string(), "champ") != nullptr; }) ||
        !fenetre.cliquer("Choisir"))
        return std::nullopt;
    return fenetre.attendre(un_message);
}

// From the element page to the destination page, whose folder field (its first)
// is given `cible`.
bool vers_la_destination(FenetrePilotee& fenetre, const fs::path& cible) {
    if (!fenetre.cliquer("Continuer")) return false;
    const auto page = fenetre.attendre_texte("Démarrer la capture");
    if (!page) return false;
    const auto dossier = std::find_if(page->textes.begin(), page->textes.end(),
                                      [](const essai::TexteVu& t) { return t.genre == "champ"; });
    if (dossier == page->textes.end()) return false;
    const std::string texte = cible.string();
    return fenetre.saisir(*dossier, texte, [&](const TrameVue& t) { return t.trouver(texte, "champ") != nullptr; });
}

// "OK" under a message, then a frame without it: a click sent while it still
// shows would fall on the dimmed window left behind it for one more frame.
bool fermer_message(FenetrePilotee& fenetre) {
    return fenetre.cliquer("OK") && fenetre.attendre([](const TrameVue& t) { return !un_message(t); });
}

TEST(ExportsFenetre, SeulLExportJointEstChiffreEtEffaceEtLaFinLeDit) {
    BV_FENETRE_PILOTEE(false);
    const std::string mots_de_passe = "Banque,https://banque.example.ca/connexion,ana.tremblay,Hx7-tRuite-Qc-2291\n"
                                      "Courriel,https://courriel.example.ca,ana,Pw-9k2-Xq7-zz-rien\n";
    const std::string autres = "Impots,https://impots.example.ca,ana,Mdp-4471-autre-export\n";
    for (const auto& [taille, theme] : {std::pair{"1000x640", "sombre"}, std::pair{"1240x800", "clair"}}) {
        SCOPED_TRACE(std::string(taille) + " " + theme);
        DossierEssai profil("bv-profil"), destination("bv-dest");
        fs::create_directories(profil / "AppData/Local/Google/Chrome/User Data");
        fs::create_directories(profil / "AppData/Local/Microsoft/Edge/User Data");
        const fs::path export_joint = profil / "Downloads/Chrome Passwords.csv";
        const fs::path second_export = profil / "Downloads/Chrome Passwords (1).csv";
        // Saved again by a spreadsheet as its Unicode text.
        const fs::path export_tableur = profil / "Documents/mots de passe (Excel).txt";
        const std::string tableur =
            "\xFF\xFE" + utf16_depuis_utf8("name\turl\tusername\tpassword\r\n" + tabule(autres), false);
        essai::ecrire_fichier(export_joint, "name,url,username,password,note\n" + mots_de_passe);
        essai::ecrire_fichier(second_export, "name,url,username,password,note\n" + autres);
        essai::ecrire_fichier(export_tableur, tableur);
        essai::ecrire_fichier(profil / "Documents/Budget.csv", "date,montant\n2024-01-03,1250.00\n");
        FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                                {"XDG_CONFIG_HOME", (destination / ".config").string()},
                                {"QMX_TAILLE", taille},
                                {"QMX_THEME", theme},
                                {"QMX_CAPTURE_PAGE", "elements"}});
        ASSERT_TRUE(fenetre.attendre_texte("Joindre le fichier…")) << fenetre.erreurs();

        // A CSV that is no export is not joined.
        auto message = joindre(fenetre, profil / "Documents/Budget.csv");
        ASSERT_TRUE(message) << fenetre.erreurs();
        EXPECT_TRUE(montre(*message, "« Budget.csv » n'est pas un export de mots de passe : rien n'est joint."));
        garder(fenetre, std::string("refus-") + theme);
        ASSERT_TRUE(fermer_message(fenetre));
        ASSERT_TRUE(fenetre.attendre_texte("non exporté"));

        message = joindre(fenetre, export_joint);
        ASSERT_TRUE(message) << fenetre.erreurs();
        EXPECT_TRUE(montre(*message, "Le fichier sera chiffré dans la migration et effacé de Téléchargements."));
        garder(fenetre, std::string("joint-") + theme);
        ASSERT_TRUE(fermer_message(fenetre));
        ASSERT_TRUE(fenetre.attendre_texte("joint : Chrome Passwords.csv"));

        // The same file joined for Edge is refused: it is Chrome's export.
        message = joindre(fenetre, export_joint, 1);
        ASSERT_TRUE(message) << fenetre.erreurs();
        EXPECT_TRUE(montre(*message, "« Chrome Passwords.csv » est déjà joint pour Google Chrome : rien n'est joint "
                                     "pour Microsoft Edge."));
        garder(fenetre, std::string("deja-joint-") + theme);
        ASSERT_TRUE(fermer_message(fenetre));
        ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) {
            return t.trouver("joint : Chrome Passwords.csv") && t.trouver("non exporté") && !un_message(t);
        }));

        // The other exports, once the measure has met them, are named so that they can be joined.
        const std::vector<std::string> nommes = {
            "« Chrome Passwords (1).csv » (Téléchargements) est un export de mots de passe : il ne sera pas copié. Le "
            "joindre ci-dessus pour qu'il parte chiffré.",
            "« mots de passe (Excel).txt » (" + (profil / "Documents").string() +
                ") est un export de mots de passe : il ne sera pas copié. Le joindre ci-dessus pour qu'il parte "
                "chiffré."};
        for (const auto& ligne : nommes)
            ASSERT_TRUE(fenetre.attendre_texte(ligne)) << ligne;
        ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) {
            for (const auto& texte : t.textes)
                if (texte.texte.find(" élément(s) — ") != std::string::npos)
                    return texte.texte.find("calcul en cours") == std::string::npos;
            return false;
        }));
        garder(fenetre, std::string("elements-") + taille + "-" + theme);

        ASSERT_TRUE(vers_la_destination(fenetre, destination.chemin()));
        // The code emptied: the line says why (the button's state is checked without a display).
        const auto est_code = [](const essai::TexteVu& t) {
            return t.visible && t.genre == "champ" && t.texte.size() == 9 && t.texte[4] == '-';
        };
        const auto code = fenetre.attendre(
            [&](const TrameVue& t) { return std::any_of(t.textes.begin(), t.textes.end(), est_code); });
        ASSERT_TRUE(code);
        const essai::TexteVu champ = *std::find_if(code->textes.begin(), code->textes.end(), est_code);
        const std::string pourquoi = "Seules les lettres A à Z (sans accent) et les chiffres comptent dans le code : "
                                     "il en faut au moins un, ou clique sur « Nouveau code ».";
        ASSERT_TRUE(fenetre.saisir(champ, "", [&](const TrameVue& t) { return t.trouver(pourquoi) != nullptr; }));
        garder(fenetre, std::string("code-vide-") + taille + "-" + theme);
        ASSERT_TRUE(fenetre.cliquer("Nouveau code"));
        ASSERT_TRUE(fenetre.attendre_texte("Il est demandé à la restauration et imprimé sur la fiche : à noter sur le "
                                           "bon de travail."));
        ASSERT_TRUE(fenetre.cliquer("Démarrer la capture"));

        const auto fin = fenetre.attendre_texte("Capture terminée");
        ASSERT_TRUE(fin) << fenetre.erreurs();
        EXPECT_TRUE(fenetre.attendre_texte(
            "•  Google Chrome : le fichier est chiffré dans la migration et effacé de Téléchargements."));
        EXPECT_TRUE(fenetre.attendre_texte("2 export(s) de mots de passe laissé(s) sur ce PC"));
        EXPECT_TRUE(fenetre.attendre_texte(second_export.string()));
        EXPECT_TRUE(fenetre.attendre_texte(export_tableur.string()));
        garder(fenetre, std::string("fin-") + taille + "-" + theme);
        ASSERT_TRUE(fenetre.demander_fermeture());
        EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();

        EXPECT_FALSE(fs::exists(export_joint));
        EXPECT_EQ(essai::lire_fichier(second_export), "name,url,username,password,note\n" + autres);
        EXPECT_EQ(essai::lire_fichier(export_tableur), tableur);
        EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), tableur.substr(tableur.size() / 2)),
                  std::vector<std::string>{});
        EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), mots_de_passe), std::vector<std::string>{});
        EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), autres), std::vector<std::string>{});
    }
}

// An export Firefox wrote, met on the element page, gets Firefox's row and is
// joined there; the attach chooser lists the text and tab-separated saves the
// page names. The capture seals it for Firefox.
TEST(ExportsFenetre, UnExportDeFirefoxSeJointSurLaLigneDeFirefox) {
    BV_FENETRE_PILOTEE(false);
    const std::string firefox =
        "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
        "\"timeLastUsed\",\"timePasswordChanged\"\r\n\"https://courriel.example.ca\",\"ana\",\"Pw-9k2-Xq7-zz-rien\",,"
        "\"https://courriel.example.ca\",\"{0d1f}\",\"1700000000000\",\"1700000000000\",\"1700000000000\"\r\n";
    for (const auto& [taille, theme] : {std::pair{"1000x640", "sombre"}, std::pair{"1240x800", "clair"}}) {
        SCOPED_TRACE(std::string(taille) + " " + theme);
        DossierEssai profil("bv-profil"), destination("bv-dest");
        fs::create_directories(profil / "AppData/Local/Google/Chrome/User Data");
        fs::create_directories(profil / "AppData/Roaming/Mozilla/Firefox");
        const fs::path logins = profil / "Downloads/logins.csv";
        // Saved again by a spreadsheet: a title row, then the header.
        essai::ecrire_fichier(logins, "Mes mots de passe;;;\r\n" + firefox);
        const fs::path tableur = profil / "Downloads/Chrome (tableur).tsv";
        essai::ecrire_fichier(tableur, "sep=\t\nname\turl\tusername\tpassword\nBanque\thttps://b.ca\tana\tHx7-tRuite\n");
        essai::ecrire_fichier(profil / "Downloads/notes.txt", "rien\n");
        essai::ecrire_fichier(profil / "Downloads/photo.jpg", "jpeg");
        FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                                {"XDG_CONFIG_HOME", (destination / ".config").string()},
                                {"QMX_TAILLE", taille},
                                {"QMX_THEME", theme},
                                {"QMX_CAPTURE_PAGE", "elements"}});
        const std::string ligne_firefox =
            "« logins.csv » (Téléchargements) est un export de mots de passe de Firefox : il ne sera pas copié. Le "
            "joindre sur la ligne Mozilla Firefox ci-dessus pour qu'il parte chiffré.";
        const auto page = fenetre.attendre([&](const TrameVue& t) {
            return t.trouver(ligne_firefox) && t.trouver("Mozilla Firefox") && t.compter("Joindre le fichier…") == 2;
        });
        ASSERT_TRUE(page) << fenetre.erreurs() << textes_vus(fenetre);
        EXPECT_TRUE(page->trouver("« Chrome (tableur).tsv » (Téléchargements) est un export de mots de passe : il ne "
                                  "sera pas copié. Le joindre ci-dessus pour qu'il parte chiffré."));
        garder(fenetre, std::string("firefox-ligne-") + taille + "-" + theme);

        // The chooser of Firefox's row lists the exports a spreadsheet saved as text, not the photo.
        ASSERT_TRUE(fenetre.cliquer("Joindre le fichier…", "bouton", 1));
        const auto choix = fenetre.attendre([](const TrameVue& t) { return t.trouver("logins.csv", "liste"); });
        ASSERT_TRUE(choix) << fenetre.erreurs();
        EXPECT_TRUE(choix->trouver("Chrome (tableur).tsv", "liste"));
        EXPECT_TRUE(choix->trouver("notes.txt", "liste"));
        EXPECT_FALSE(choix->trouver("photo.jpg", "liste"));
        garder(fenetre, std::string("firefox-selecteur-") + taille + "-" + theme);
        ASSERT_TRUE(fenetre.cliquer("logins.csv", "liste"));
        ASSERT_TRUE(fenetre.cliquer("Choisir"));
        const auto message = fenetre.attendre(un_message);
        ASSERT_TRUE(message) << fenetre.erreurs();
        EXPECT_TRUE(montre(*message, "« logins.csv » est joint pour Mozilla Firefox."));
        ASSERT_TRUE(fermer_message(fenetre));
        ASSERT_TRUE(fenetre.attendre([&](const TrameVue& t) {
            return t.trouver("joint : logins.csv") && !t.trouver(ligne_firefox);
        }));
        garder(fenetre, std::string("firefox-joint-") + taille + "-" + theme);

        ASSERT_TRUE(vers_la_destination(fenetre, destination.chemin()));
        ASSERT_TRUE(fenetre.cliquer("Démarrer la capture"));
        ASSERT_TRUE(fenetre.attendre_texte("Capture terminée")) << fenetre.erreurs() << textes_vus(fenetre);
        EXPECT_TRUE(fenetre.attendre_texte(
            "•  Mozilla Firefox : le fichier est chiffré dans la migration et effacé de Téléchargements."));
        garder(fenetre, std::string("firefox-fin-") + taille + "-" + theme);
        ASSERT_TRUE(fenetre.demander_fermeture());
        EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
        EXPECT_FALSE(fs::exists(logins));
        EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), firefox), std::vector<std::string>{});
        std::vector<fs::path> scelles;
        for (const auto& e : fs::recursive_directory_iterator(destination.chemin()))
            if (e.path().filename() == "firefox.csv.chiffre") scelles.push_back(e.path());
        EXPECT_EQ(scelles.size(), 1u);
    }
}

// On the new PC, "Ouvrir l'import" of a Chrome export on a Linux without Chrome
// says so (and opens no other browser); once the files are wiped the to-do no
// longer asks to import them. The to-do's "⋯" is drawn as itself.
TEST(ExportsFenetre, LImportDitQuandLeNavigateurManqueEtLEffacementRetireLAFaire) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai source("bv-source"), migration("bv-migration"), maison("bv-maison");
    essai::ecrire_fichier(source / "Documents/lettre.txt", "Bonjour\n");
    essai::ecrire_fichier(source / "Downloads/Chrome Passwords.csv",
                          "name,url,username,password\nBanque,https://banque.example.ca,ana,Hx7-tRuite-Qc\n");
    OptionsCapture options;
    Element documents = nouvel_element("fichiers.Documents", "Fichiers", "Documents");
    documents.sources.push_back({source / "Documents", "fichiers/Documents"});
    options.elements = {documents};
    options.dossier_profil = source.chemin();
    options.code = "ABCD-2345";
    options.fichiers_mots_de_passe = {{"chrome", (source / "Downloads/Chrome Passwords.csv").string()}};
    Progression progression;
    const auto capture = capturer_vers_dossier(options, progression, migration.chemin());
    ASSERT_TRUE(capture.ok()) << capture.erreur();

    // On PATH, the fakes and the few tools they run: neither Chrome nor Firefox.
    essai::FauxProgrammes faux;
    faux.ajouter("xdg-open");
    DossierEssai outils("bv-outils");
    for (const std::string outil : {"cat", "date", "env", "mv"}) {
        std::string chemin = essai::sortie_de("command -v " + outil);
        chemin.erase(chemin.find_last_not_of('\n') + 1);
        fs::create_symlink(chemin, outils / outil);
    }
    for (const auto& [taille, theme] : {std::pair{"1000x640", "sombre"}, std::pair{"1240x800", "clair"}}) {
        SCOPED_TRACE(std::string(taille) + " " + theme);
        FenetrePilotee fenetre({{"HOME", maison.chemin().string()},
                                {"XDG_CONFIG_HOME", (maison / ".config").string()},
                                {"PATH", (faux.dossier() / "bin").string() + ":" + outils.chemin().string()},
                                {"QMX_TAILLE", taille},
                                {"QMX_THEME", theme},
                                {"QMX_SANS_LOGICIELS", "1"},
                                {"QMX_CAPTURE_PAGE", "restaurer"},
                                {"QMX_PAQUET", migration.chemin().string()}});
        const auto choix = fenetre.attendre_texte("Code de protection");
        ASSERT_TRUE(choix) << fenetre.erreurs();
        // The code's field is the last empty one of the identity card.
        const essai::TexteVu* champ = nullptr;
        for (const auto& t : choix->textes)
            if (t.visible && t.genre == "champ" && t.texte.empty()) champ = &t;
        ASSERT_TRUE(champ);
        ASSERT_TRUE(fenetre.saisir(*champ, "ABCD-2345",
                                   [](const TrameVue& t) { return t.trouver("ABCD-2345", "champ") != nullptr; }));
        ASSERT_TRUE(fenetre.cliquer("Restaurer"));
        ASSERT_TRUE(fenetre.attendre_texte("Vodezevur terminée")) << fenetre.erreurs();
        // The bullet is drawn apart from its text.
        const std::string a_faire(a_faire_import_linux);
        ASSERT_TRUE(fenetre.attendre_texte(a_faire));
        garder(fenetre, std::string("rapport-") + taille + "-" + theme);

        ASSERT_TRUE(fenetre.cliquer("Ouvrir l'import"));
        const auto message = fenetre.attendre(un_message);
        ASSERT_TRUE(message) << fenetre.erreurs();
        EXPECT_TRUE(montre(*message, "Google Chrome n'est pas installé sur ce PC : l'installer, ou importer le "
                                     "fichier dans un autre navigateur (Firefox : about:logins > ⋯ > Importer depuis "
                                     "un fichier)."));
        garder(fenetre, std::string("import-") + taille + "-" + theme);
        ASSERT_TRUE(fermer_message(fenetre));

        ASSERT_TRUE(fenetre.cliquer("Effacer les fichiers de mots de passe"));
        ASSERT_TRUE(fenetre.attendre([&](const TrameVue& t) {
            return !t.trouver("Mots de passe des sites à importer") && !t.trouver(a_faire);
        }, 30)) << textes_vus(fenetre);
        garder(fenetre, std::string("efface-") + taille + "-" + theme);
        ASSERT_TRUE(fenetre.demander_fermeture());
        EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
    }
}

// "Ouvrir l'export" for a browser whose program is nowhere to be found: the
// message says, in the page's own register, where to go by hand.
TEST(ExportsFenetre, SansLeNavigateurLeMessageDitOuAllerALaMain) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai profil{"bv-profil"}, config{"bv-config"};
    fs::create_directories(profil / "AppData/Local/Google/Chrome/User Data");
    essai::ecrire_fichier(profil / "Documents/lettre.txt", "Bonjour\n");
    FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                            {"XDG_CONFIG_HOME", config.chemin().string()},
                            {"QMX_CAPTURE_PAGE", "elements"}});
    ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) {
        return t.trouver("Ouvrir l'export") && t.trouver("Documents", "case") && !t.trouver("(calcul en cours…)");
    })) << fenetre.erreurs();
    const std::string message =
        "Ouvrez Google Chrome et tapez cette adresse : chrome://password-manager/passwords\n\nPuis « Exporter les "
        "mots de passe », et « Joindre le fichier… » ici.";
    // The page's bar is placed a frame after it is measured: the button may move under the first click.
    ASSERT_TRUE(fenetre.cliquer_jusqua("Ouvrir l'export", [&](const TrameVue& t) { return montre(t, message); }))
        << textes_vus(fenetre);
    essai::voir_puis_fermer(fenetre, message, "export-sans-navigateur");
}

}  // namespace
}  // namespace bv
