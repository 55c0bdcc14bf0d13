// Choosing a folder or a file: the desktop's chooser (zenity stands in for it
// here, the session bus being absent), and the chooser drawn in the window when
// the desktop has none, driven through the pages that ask for one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "aide_ui.hpp"
#include "capture/mots_de_passe.hpp"
#include "commun/chemins.hpp"
#include "commun/systeme.hpp"
#include "kit/bus_prive.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "pilote_fenetre.hpp"
#include "ui/appli.hpp"
#include "ui/pages.hpp"

namespace {

using namespace bv;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

TEST(Selecteur, CheminsDesAdressesDeFichier) {
    const std::pair<const char*, std::optional<fs::path>> cas[] = {
        {"file:///home/ana/T%C3%A9l%C3%A9chargements/mots%20de%20passe.csv",
         fs::path("/home/ana/Téléchargements/mots de passe.csv")},
        {"file://localhost/tmp/a.csv", fs::path("/tmp/a.csv")},
        {"file:///tmp/100%", fs::path("/tmp/100%")},
        {"file://autre-pc/tmp/a.csv", std::nullopt},
        {"https://exemple/a.csv", std::nullopt},
        {"file:", std::nullopt},
    };
    for (const auto& [uri, attendu] : cas) EXPECT_EQ(chemin_depuis_uri(uri), attendu) << uri;
}

TEST(Selecteur, CheminsTapesDansLeChamp) {
    essai::VariableEnv home("HOME", "/home/ana");
    const fs::path courant = "/mnt/disque/Users";
    const std::pair<const char*, fs::path> cas[] = {
        {"  /media/ana/CLE/  ", "/media/ana/CLE"},
        {"file:///media/ana/Cl%C3%A9", "/media/ana/Clé"},
        {"~", "/home/ana"},
        {"~/Documents", "/home/ana/Documents"},
        {"Jean/Documents", "/mnt/disque/Users/Jean/Documents"},
        {"..", "/mnt/disque"},
        {"/a/./b/../c", "/a/c"},
        {"/", "/"},
    };
    for (const auto& [saisie, attendu] : cas) EXPECT_EQ(chemin_saisi(saisie, courant), attendu) << saisie;
}

TEST(Selecteur, CeQueLeSelecteurDessineMontreDUnDossier) {
    essai::DossierEssai d("bv-selecteur");
    for (const char* dossier : {"b-dossier", "A-dossier", ".cache", "Z"}) fs::create_directories(d / dossier);
    for (const char* fichier : {"mots.csv", "AUTRES.CSV", "note.txt", ".cache.csv", "csv"})
        essai::ecrire_fichier(d / fichier, "x");
    fs::create_directory_symlink(d / "Z", d / "lien-vers-Z");
    auto noms = [&](const DemandeChoix& demande) {
        const Examen examen = examiner_chemin(d.chemin(), demande);
        EXPECT_EQ(examen.genre, Examen::Genre::Dossier);
        std::vector<std::string> vus;
        for (const auto& e : examen.entrees) vus.push_back(e.nom + (e.dossier ? "/" : ""));
        return vus;
    };
    // Folders (links to folders too) before files, by name whatever the case; hidden ones left out.
    EXPECT_EQ(noms({"t", true, {}, {}, {}}),
              (std::vector<std::string>{"A-dossier/", "b-dossier/", "lien-vers-Z/", "Z/"}));
    EXPECT_EQ(noms({"t", false, "Fichier CSV", {"*.csv"}, {}}),
              (std::vector<std::string>{"A-dossier/", "b-dossier/", "lien-vers-Z/", "Z/", "AUTRES.CSV", "mots.csv"}));

    // The globs of a password export, any case: text and tab-separated saves too.
    EXPECT_EQ(noms({"t", false, "Fichier CSV ou texte", {"*.csv*", "*.txt", "*.tsv"}, {}}),
              (std::vector<std::string>{"A-dossier/", "b-dossier/", "lien-vers-Z/", "Z/", "AUTRES.CSV", "mots.csv",
                                        "note.txt"}));

    const DemandeChoix dossier{"t", true, {}, {}, {}}, fichier{"t", false, "Fichier CSV", {"*.csv"}, {}};
    EXPECT_EQ(examiner_chemin(d / "mots.csv", fichier).genre, Examen::Genre::Fichier);
    const Examen pas_un_dossier = examiner_chemin(d / "mots.csv", dossier);
    EXPECT_EQ(pas_un_dossier.genre, Examen::Genre::Illisible);
    EXPECT_EQ(pas_un_dossier.erreur, "N'est pas un dossier");
    EXPECT_EQ(examiner_chemin(d / "absent", dossier).erreur, "Aucun fichier ou dossier de ce nom");

    // Opening on a folder that is gone: its nearest parent that is still there.
    EXPECT_EQ(dossier_d_ouverture(d / "A-dossier/parti/loin"), d / "A-dossier");
    essai::VariableEnv home("HOME", d.chemin().c_str());
    EXPECT_EQ(dossier_d_ouverture({}), d.chemin());
}

// No session bus: the portal cannot answer, zenity (a fake) does or does not.
TEST(Selecteur, LeChoixDuBureauVientDeZenity) {
    essai::VariableEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    essai::FauxProgrammes faux;
    const DemandeChoix demande{"Fichier des mots de passe exporté (.csv, .txt ou .tsv)", false, "Fichier CSV ou texte",
                               {"*.csv*", "*.txt", "*.tsv"}, "/home/ana/Downloads"};
    const std::atomic<bool> jamais{false};
    struct Cas {
        const char* nom;
        essai::Comportement zenity;
        std::optional<std::optional<fs::path>> attendu;
    };
    const Cas cas[] = {
        {"choisi", {.sortie = "/tmp/Chrome Passwords.csv\n"}, std::optional<fs::path>("/tmp/Chrome Passwords.csv")},
        {"annulé", {.code = 1}, std::optional<fs::path>()},
        // zenity that cannot show itself (no display) answers nothing: the window draws its own.
        {"en échec", {.erreur = "cannot open display\n", .code = 255}, std::nullopt},
    };
    for (const auto& c : cas) {
        faux.ajouter("zenity", c.zenity);
        EXPECT_EQ(choisir_par_le_bureau(demande, jamais), c.attendu) << c.nom;
    }
    const auto appels = faux.appels("zenity");
    ASSERT_FALSE(appels.empty());
    const std::vector<std::string> attendus = {"--file-selection",
                                               "--title=Fichier des mots de passe exporté (.csv, .txt ou .tsv)",
                                               "--filename=/home/ana/Downloads/",
                                               "--file-filter=Fichier CSV ou texte | *.csv* *.txt *.tsv"};
    EXPECT_EQ(appels.back().arguments, attendus);
}

// The desktop portal gets the title, the filter with each of its globs and the
// folder to open on, and its answer is the file chosen.
TEST(Selecteur, LePortailRecoitLeFiltreEtSesMotifs) {
    essai::BusPrive bus;
    if (bus.adresse().empty()) BV_IMPOSSIBLE_ICI("dbus-daemon ne démarre pas");
    essai::DossierEssai traces("bv-portail");
    const fs::path trace = traces / "trace.json";
    ProcessusEnfant::Options options;
    options.sortie = options.erreur = ProcessusEnfant::Flux::Nul;
    options.environnement = {{"DBUS_SESSION_BUS_ADDRESS", bus.adresse()}};
    // Killed with its group when the test ends.
    const ProcessusEnfant portail =
        ProcessusEnfant::lancer({"/usr/bin/python3", std::string(BV_ESSAIS) + "/portail_faux.py", trace.string(),
                                 "file:///home/ana/Downloads/mots%20de%20passe.txt"},
                                options);
    ASSERT_TRUE(portail.demarre());
    essai::VariableEnv adresse("DBUS_SESSION_BUS_ADDRESS", bus.adresse().c_str());
    ASSERT_TRUE(essai::attendre_que([&] {
        int code = 1;
        essai::sortie_de("gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m "
                         "org.freedesktop.DBus.GetNameOwner org.freedesktop.portal.Desktop >/dev/null 2>&1",
                         &code);
        return code == 0;
    }));
    const DemandeChoix demande{"Fichier des mots de passe exporté (.csv, .txt ou .tsv)", false, "Fichier CSV ou texte",
                               {"*.csv*", "*.txt", "*.tsv"}, "/home/ana/Downloads"};
    const std::atomic<bool> jamais{false};
    EXPECT_EQ(choisir_par_le_bureau(demande, jamais),
              std::optional<std::optional<fs::path>>(fs::path("/home/ana/Downloads/mots de passe.txt")));
    EXPECT_EQ(essai::lire_fichier(trace),
              "{\"titre\": \"Fichier des mots de passe export\\u00e9 (.csv, .txt ou .tsv)\", \"filtres\": "
              "[[\"Fichier CSV ou texte\", [[0, \"*.csv*\"], [0, \"*.txt\"], [0, \"*.tsv\"]]]], "
              "\"dossier\": \"/home/ana/Downloads\"}");
}

TEST(Selecteur, FermerLaFenetreFermeLeSelecteurDuBureau) {
    essai::VariableEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    essai::FauxProgrammes faux;
    faux.ajouter("zenity", {.attente = 600});
    std::atomic<bool> annule{false};
    std::optional<std::optional<fs::path>> reponse;
    std::thread fil([&] { reponse = choisir_par_le_bureau({"Dossier", true, {}, {}, {}}, annule); });
    ASSERT_TRUE(essai::attendre_que([&] { return !faux.appels("zenity").empty(); }));
    annule = true;
    fil.join();
    EXPECT_EQ(reponse, std::optional<std::optional<fs::path>>(std::optional<fs::path>()));
    EXPECT_TRUE(essai::processus_disparu(faux.dossier().string()));
}

// The pages' choosers with neither the portal nor zenity: the one drawn in the window.
class SelecteurDansLaFenetre : public ::testing::Test {
protected:
    essai::VariableEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    essai::FauxProgrammes faux;
    essai::DossierEssai profil{"bv-profil"};
    essai::VariableEnv home{"HOME", profil.chemin().c_str()};
    essai::ImGuiSansEcran imgui{false};
    essai::ContexteFaux contexte;
    EtatAppli appli;

    void SetUp() override {
        faux.ajouter("zenity", {.erreur = "cannot open display\n", .code = 255});
        appli.cache_icones.contexte = &contexte;
        appli.dossier_profil = profil.chemin().string();
    }
    void corps() { mise_a_jour_trame(appli, contexte); }
    std::vector<RectangleBouton> trame() {
        return imgui.trame([&] { corps(); });
    }
    // A click once the layout has settled (bottom bars are placed a frame after they are measured).
    bool cliquer(const std::string& libelle) {
        for (int i = 0; i < 3; ++i) trame();
        return imgui.cliquer(libelle, [&] { corps(); });
    }
    // Frames until a line or button of that label is drawn (a folder being read shows none).
    bool attendre_bouton(const std::string& libelle) {
        return essai::attendre_que([&] {
            for (const auto& b : trame())
                if (b.libelle == libelle) return true;
            return false;
        }, 120);
    }
    // Frames until the chooser has answered the page.
    bool attendre_fermeture() {
        return essai::attendre_que([&] {
            trame();
            return !appli.choix.has_value();
        }, 120);
    }
};

// One file is one browser's export: once joined for Chrome, it is refused for
// Edge under any name that leads to it, and the message names both browsers.
TEST_F(SelecteurDansLaFenetre, UnFichierNeSeJointQuAUnNavigateur) {
    const fs::path export_chrome = profil / "Downloads/Chrome Passwords.csv";
    essai::ecrire_fichier(export_chrome, "name,url,username,password\nBanque,https://banque.example.ca,ana,Secret-1\n");
    fs::create_directories(profil / "Documents");
    fs::create_hard_link(export_chrome, profil / "Documents/copie.csv");
    const auto examine = examiner_export(export_chrome);
    ASSERT_TRUE(examine.ok()) << examine.erreur();
    appli.parcours = Parcours::ParcoursMigration;
    appli.etape = Etape::PageChoixElements;
    for (const fs::path& choisi : {export_chrome, profil / "Documents/copie.csv"}) {
        appli.exports_mdp = {
            ExportMotsDePasse{export_chrome, "chrome", "Google Chrome", "chrome://password-manager", examine->identite},
            ExportMotsDePasse{std::nullopt, "edge", "Microsoft Edge", "edge://wallet/passwords"}};
        appli.dialogue = AucunDialogue{};
        appli.choisir_export_mots_de_passe(1);
        // The folder read and shown first: only then is the field there to type into.
        ASSERT_TRUE(attendre_bouton("Chrome Passwords.csv")) << choisi;
        trame();
        ImGui::GetIO().AddInputCharactersUTF8(choisi.c_str());
        ASSERT_TRUE(cliquer("Choisir")) << choisi;
        ASSERT_TRUE(attendre_fermeture()) << choisi;
        ASSERT_TRUE(essai::attendre_que([&] {
            trame();
            return std::holds_alternative<DialogueMessage>(appli.dialogue);
        }, 120)) << choisi;
        EXPECT_EQ(std::get<DialogueMessage>(appli.dialogue).texte,
                  "« " + choisi.filename().string() +
                      " » est déjà joint pour Google Chrome : rien n'est joint pour Microsoft Edge.\n\nChaque "
                      "navigateur a son propre export : « Ouvrir l'export » sur sa ligne.")
            << choisi;
        EXPECT_FALSE(appli.exports_mdp[1].fichier) << choisi;
        EXPECT_FALSE(appli.exports_mdp[1].identite) << choisi;
        EXPECT_EQ(appli.exports_mdp[0].fichier, export_chrome) << choisi;
    }
}

TEST_F(SelecteurDansLaFenetre, AjouterUnDossierEnDescendantPuisEnRemontant) {
    fs::create_directories(profil / "Projets/2024");
    fs::create_directories(profil / "Musique");
    appli.parcours = Parcours::ParcoursMigration;
    appli.etape = Etape::PageChoixElements;
    const std::size_t avant = appli.elements.size();

    ASSERT_TRUE(cliquer("Ajouter un dossier…"));
    // It opens on the profile, the folder the page passes.
    ASSERT_TRUE(attendre_bouton("Projets"));
    ASSERT_TRUE(appli.choix && appli.choix->dessine);
    EXPECT_EQ(appli.choix->dessine->courant, profil.chemin());
    // The page behind waits: its own button no longer answers.
    cliquer("Continuer");
    EXPECT_EQ(appli.etape, Etape::PageChoixElements);

    ASSERT_TRUE(cliquer("Projets"));
    ASSERT_TRUE(attendre_bouton("2024"));
    EXPECT_EQ(appli.choix->dessine->saisie, (profil / "Projets").string());
    ASSERT_TRUE(cliquer("Dossier parent"));
    ASSERT_TRUE(attendre_bouton("Musique"));
    ASSERT_TRUE(cliquer("Projets"));
    ASSERT_TRUE(attendre_bouton("2024"));
    ASSERT_TRUE(cliquer("Choisir"));
    ASSERT_TRUE(attendre_fermeture());

    ASSERT_EQ(appli.elements.size(), avant + 1);
    ASSERT_EQ(appli.elements.back().sources.size(), 1u);
    EXPECT_EQ(appli.elements.back().sources[0].chemin, profil / "Projets");
    EXPECT_EQ(appli.elements_coches.back(), true);
}

TEST_F(SelecteurDansLaFenetre, UnCheminTapeEstVerifieAvantDEtreChoisi) {
    fs::create_directories(profil / "Destination");
    appli.parcours = Parcours::ParcoursMigration;
    appli.etape = Etape::PageDestination;
    ASSERT_TRUE(cliquer("Parcourir…"));
    ASSERT_TRUE(attendre_bouton("Destination"));
    // The field takes the keyboard, its text selected: typing replaces it.
    trame();
    ImGui::GetIO().AddInputCharactersUTF8((profil / "absent").c_str());
    trame();
    ASSERT_TRUE(cliquer("Choisir"));
    ASSERT_TRUE(essai::attendre_que([&] {
        trame();
        return appli.choix && !appli.choix->dessine->erreur.empty();
    }, 120));
    EXPECT_EQ(appli.choix->dessine->erreur,
              "Impossible d'ouvrir " + (profil / "absent").string() + " : Aucun fichier ou dossier de ce nom");
    EXPECT_EQ(appli.dossier_destination, "");

    appli.choix->dessine->saisie = (profil / "Destination/").string();
    ASSERT_TRUE(cliquer("Choisir"));
    ASSERT_TRUE(attendre_fermeture());
    EXPECT_EQ(appli.dossier_destination, (profil / "Destination").string());
}

TEST_F(SelecteurDansLaFenetre, LeFichierDesMotsDePasseSeChoisitParSonFiltre) {
    essai::ecrire_fichier(profil / "Downloads/Chrome Passwords.CSV", "url,username,password\n");
    essai::ecrire_fichier(profil / "Downloads/facture.pdf", "%PDF");
    appli.exports_mdp = {ExportMotsDePasse{std::nullopt, "chrome", "Google Chrome", "chrome://password-manager"}};
    appli.choisir_export_mots_de_passe(0);
    ASSERT_TRUE(attendre_bouton("Chrome Passwords.CSV"));
    for (const auto& b : trame()) EXPECT_NE(b.libelle, "facture.pdf");
    // A double click takes the file.
    std::vector<RectangleBouton> boutons = trame();
    const auto ligne = std::find_if(boutons.begin(), boutons.end(),
                                    [](const RectangleBouton& b) { return b.libelle == "Chrome Passwords.CSV"; });
    ASSERT_NE(ligne, boutons.end());
    const ImVec2 centre((ligne->x0 + ligne->x1) * 0.5f, (ligne->y0 + ligne->y1) * 0.5f);
    imgui.cliquer_en(centre, [&] { corps(); });
    imgui.cliquer_en(centre, [&] { corps(); });
    ASSERT_TRUE(attendre_fermeture());
    // Joined once its first line is read, on a task.
    ASSERT_TRUE(essai::attendre_que([&] {
        trame();
        return appli.exports_mdp[0].fichier.has_value();
    }, 120));
    EXPECT_EQ(appli.exports_mdp[0].fichier, profil / "Downloads/Chrome Passwords.CSV");
}

// Only a browser's password export is joined, and by the file a link leads to;
// the message names the folder it will be wiped from, or says why nothing was
// joined.
TEST_F(SelecteurDansLaFenetre, SeulUnExportDeMotsDePasseSeJointEtLeMessageDitDOu) {
    const std::string export_chrome = "name,url,username,password\nBanque,https://banque.example.ca,ana,Secret-1\n";
    essai::ecrire_fichier(profil / "Downloads/Chrome Passwords.csv", export_chrome);
    essai::ecrire_fichier(profil / "Documents/Chrome Passwords.csv", export_chrome);
    essai::ecrire_fichier(profil / "Documents/Budget.csv", "date,montant\n2024-01-03,1250.00\n");
    fs::create_directories(profil / "Desktop");
    fs::create_symlink(profil / "Downloads/Chrome Passwords.csv", profil / "Desktop/raccourci.csv");
    const struct {
        fs::path choisi;
        std::optional<fs::path> joint;
        std::string message;
    } cas[] = {
        {profil / "Desktop/raccourci.csv", profil / "Downloads/Chrome Passwords.csv",
         "« Chrome Passwords.csv » est joint pour Google Chrome.\n\nLe fichier sera chiffré dans la migration et effacé "
         "de Téléchargements."},
        {profil / "Documents/Chrome Passwords.csv", profil / "Documents/Chrome Passwords.csv",
         "« Chrome Passwords.csv » est joint pour Google Chrome.\n\nLe fichier sera chiffré dans la migration et effacé "
         "du dossier " +
             (profil / "Documents").string() + "."},
        {profil / "Documents/Budget.csv", std::nullopt,
         "« Budget.csv » n'est pas un export de mots de passe : rien n'est joint.\n\nLe fichier à joindre est celui que "
         "le navigateur enregistre avec « Exporter les mots de passe »."},
    };
    appli.parcours = Parcours::ParcoursMigration;
    appli.etape = Etape::PageChoixElements;
    for (const auto& c : cas) {
        appli.exports_mdp = {ExportMotsDePasse{std::nullopt, "chrome", "Google Chrome", "chrome://password-manager"}};
        appli.dialogue = AucunDialogue{};
        appli.choisir_export_mots_de_passe(0);
        // Once the downloads are listed, the field holds the keyboard, its text
        // selected: typing replaces it. Typed before, what the listing puts in
        // the field would take the keyboard back from what was typed.
        ASSERT_TRUE(attendre_bouton("Chrome Passwords.csv")) << c.choisi;
        trame();
        ImGui::GetIO().AddInputCharactersUTF8(c.choisi.c_str());
        ASSERT_TRUE(cliquer("Choisir")) << c.choisi;
        ASSERT_TRUE(attendre_fermeture()) << c.choisi;
        ASSERT_TRUE(essai::attendre_que([&] {
            trame();
            return std::holds_alternative<DialogueMessage>(appli.dialogue);
        }, 120)) << c.choisi;
        EXPECT_EQ(std::get<DialogueMessage>(appli.dialogue).texte, c.message) << c.choisi;
        EXPECT_EQ(appli.exports_mdp[0].fichier, c.joint) << c.choisi;
        EXPECT_EQ(appli.exports_mdp[0].identite.has_value(), c.joint.has_value()) << c.choisi;
    }
}

// A path typed while the chooser still reads its first folder is not overwritten
// by that folder when it arrives.
TEST_F(SelecteurDansLaFenetre, CeQuiEstTapePendantLaLectureResteDansLeChamp) {
    fs::create_directories(profil / "Destination");
    appli.parcours = Parcours::ParcoursMigration;
    appli.etape = Etape::PageDestination;
    auto ouvert = std::make_shared<std::atomic<bool>>(false);
    appli.choisir_chemin({"Dossier où enregistrer la migration", true, {}, {}, {}},
                         [](EtatAppli& a, fs::path dossier) { a.dossier_destination = texte_chemin(dossier); });
    ASSERT_TRUE(attendre_bouton("Choisir"));
    // The first look held back until the text is typed.
    bv::SelecteurDessine& s = *appli.choix->dessine;
    s.examen = appli.taches.calculer<Examen>([ouvert, demande = appli.choix->demande](const std::atomic<bool>&) {
        essai::attendre_que([&] { return ouvert->load(); }, 120);
        return examiner_chemin(dossier_d_ouverture({}), demande);
    });
    s.focus = true;
    trame();
    const std::string tape = (profil / "Destination").string();
    ImGui::GetIO().AddInputCharactersUTF8(tape.c_str());
    trame();
    *ouvert = true;
    ASSERT_TRUE(appli.taches.attendre(2min));
    trame();
    ASSERT_TRUE(appli.choix);
    EXPECT_EQ(appli.choix->dessine->courant, profil.chemin());
    EXPECT_EQ(appli.choix->dessine->saisie, tape);
    ASSERT_TRUE(cliquer("Choisir"));
    ASSERT_TRUE(attendre_fermeture());
    EXPECT_EQ(appli.dossier_destination, tape);
}

// On a slow disk the first folder is listed only after the path field took the
// keyboard: the field then shows that folder, and "Choisir" takes it.
TEST_F(SelecteurDansLaFenetre, SurUnDisqueLentLeChampMontreLeDossierListe) {
    fs::create_directories(profil / "Destination");
    appli.parcours = Parcours::ParcoursMigration;
    appli.etape = Etape::PageDestination;
    appli.choix = ChoixEnCours{{"Dossier où enregistrer la migration", true, {}, {}, {}},
                               [](EtatAppli& a, fs::path dossier) { a.dossier_destination = texte_chemin(dossier); },
                               {},
                               std::nullopt};
    ouvrir_selecteur_dessine(appli);
    // Its first look held, as a disk that does not answer holds it.
    auto ouvert = std::make_shared<std::atomic<bool>>(false);
    bv::SelecteurDessine& s = *appli.choix->dessine;
    s.examen = appli.taches.calculer<Examen>([ouvert, demande = appli.choix->demande](const std::atomic<bool>&) {
        essai::attendre_que([&] { return ouvert->load(); }, 120);
        return examiner_chemin(dossier_d_ouverture({}), demande);
    });
    for (int i = 0; i < 4; ++i) trame();
    *ouvert = true;
    ASSERT_TRUE(attendre_bouton("Destination"));
    trame();
    EXPECT_EQ(appli.choix->dessine->saisie, profil.chemin().string());
    ASSERT_TRUE(cliquer("Choisir"));
    ASSERT_TRUE(attendre_fermeture());
    EXPECT_EQ(appli.dossier_destination, profil.chemin().string());
}

// The destination as the person left it in the page's field (spaces around it,
// "~", a disk since unplugged): both choosers open on the folder it names, or
// its nearest parent still there, never the program's working folder.
TEST_F(SelecteurDansLaFenetre, LesSelecteursSOuvrentSurLaDestinationDejaSaisie) {
    fs::create_directories(profil / "Sauvegardes/Clients");
    appli.parcours = Parcours::ParcoursMigration;
    appli.etape = Etape::PageDestination;
    const std::pair<std::string, fs::path> cas[] = {
        {"  ~/Sauvegardes/Clients  ", profil / "Sauvegardes/Clients"},
        {(profil / "Sauvegardes/").string(), profil / "Sauvegardes"},
        {(profil / "Sauvegardes/CLE débranchée/Ana").string(), profil / "Sauvegardes"},
        {"E:\\Sauvegardes", profil.chemin()},
        {"", profil.chemin()},
    };
    for (const auto& [saisie, attendu] : cas) {
        SCOPED_TRACE(saisie);
        appli.dossier_destination = saisie;
        const std::size_t appels = faux.appels("zenity").size();
        ASSERT_TRUE(cliquer("Parcourir…"));
        ASSERT_TRUE(essai::attendre_que([&] {
            trame();
            return appli.choix && appli.choix->dessine && !appli.choix->dessine->examen.en_cours() &&
                   !appli.choix->dessine->courant.empty();
        }, 120));
        EXPECT_EQ(appli.choix->dessine->courant, attendu);
        const auto zenity = faux.appels("zenity");
        ASSERT_EQ(zenity.size(), appels + 1);
        if (saisie.empty())
            EXPECT_THAT(zenity.back().arguments, Not(Contains(StartsWith("--filename="))));
        else
            EXPECT_THAT(zenity.back().arguments, Contains("--filename=" + attendu.string() + "/"));
        ASSERT_TRUE(cliquer("Annuler"));
        ASSERT_TRUE(attendre_fermeture());
        EXPECT_EQ(appli.dossier_destination, saisie);
    }
}

// Hidden folders on request; the disks the desktop mounted, and /mnt when it
// holds anything, beside the list; a new folder made where the destination goes.
TEST_F(SelecteurDansLaFenetre, CachesDisquesEtNouveauDossierPourLaDestination) {
    essai::DossierEssai racines("bv-racines");
    for (const char* d : {"media/ana/CLE_ANA/Sauvegardes", "media/ana/Photos", "media/ana/.Trash-1000", "mnt/vieux-disque",
                          "vide"})
        fs::create_directories(racines / d);
    fs::create_directories(profil / ".config/brenvik");
    fs::create_directories(profil / "Visible");
    appli.racines_disques = {{racines / "media/ana", racines / "run/media/ana"}, {racines / "mnt", racines / "vide"}};
    appli.parcours = Parcours::ParcoursMigration;
    appli.etape = Etape::PageDestination;
    ASSERT_TRUE(cliquer("Parcourir…"));
    ASSERT_TRUE(attendre_bouton("Visible"));
    ASSERT_TRUE(attendre_bouton("CLE_ANA"));
    std::vector<std::string> libelles;
    for (const auto& b : trame()) libelles.push_back(b.libelle);
    auto montre = [&](const std::string& l) { return std::find(libelles.begin(), libelles.end(), l) != libelles.end(); };
    EXPECT_TRUE(montre("Dossier personnel"));
    EXPECT_TRUE(montre("Photos"));
    EXPECT_TRUE(montre((racines / "mnt").string()));
    EXPECT_FALSE(montre(".Trash-1000"));
    EXPECT_FALSE(montre((racines / "vide").string()));
    EXPECT_FALSE(montre(".config"));

    ASSERT_TRUE(cliquer("Afficher les dossiers cachés"));
    ASSERT_TRUE(attendre_bouton(".config"));
    ASSERT_TRUE(cliquer("Afficher les dossiers cachés"));
    ASSERT_TRUE(essai::attendre_que([&] {
        for (const auto& b : trame())
            if (b.libelle == ".config") return false;
        return !appli.choix->dessine->examen.en_cours();
    }, 120));

    // A name that is not one folder's is refused, and nothing is made.
    ASSERT_TRUE(cliquer("CLE_ANA"));
    ASSERT_TRUE(attendre_bouton("Sauvegardes"));
    const fs::path cle = racines / "media/ana/CLE_ANA";
    for (const char* nom : {"2024/Ana", ".."}) {
        ASSERT_TRUE(cliquer("Nouveau dossier"));
        trame();
        ImGui::GetIO().AddInputCharactersUTF8(nom);
        trame();
        ASSERT_TRUE(cliquer("Créer"));
        ASSERT_TRUE(essai::attendre_que([&] {
            trame();
            return !appli.choix->dessine->creation.en_cours() && !appli.choix->dessine->erreur.empty();
        }, 120));
        EXPECT_EQ(appli.choix->dessine->erreur, std::string("Nom de dossier impossible : « ") + nom + " ».");
        // Escape closes the name's row, not the chooser.
        ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 2;
        ImGui::GetIO().KeysDown[2] = true;
        trame();
        ImGui::GetIO().KeysDown[2] = false;
        trame();
        ASSERT_TRUE(appli.choix);
        EXPECT_FALSE(appli.choix->dessine->nom_nouveau);
    }
    EXPECT_FALSE(fs::exists(racines / "media/ana/CLE_ANA/2024"));

    ASSERT_TRUE(cliquer("Nouveau dossier"));
    trame();
    ImGui::GetIO().AddInputCharactersUTF8("Migration_Ana");
    trame();
    ASSERT_TRUE(cliquer("Créer"));
    // The new folder is opened, so that "Choisir" takes it.
    ASSERT_TRUE(essai::attendre_que([&] {
        trame();
        return appli.choix->dessine->courant == cle / "Migration_Ana" && !appli.choix->dessine->examen.en_cours();
    }, 120));
    EXPECT_TRUE(fs::is_directory(cle / "Migration_Ana"));
    ASSERT_TRUE(cliquer("Choisir"));
    ASSERT_TRUE(attendre_fermeture());
    EXPECT_EQ(appli.dossier_destination, (cle / "Migration_Ana").string());

    // A migration folder to open is chosen, not made.
    appli.etape = Etape::PageSource;
    ASSERT_TRUE(cliquer("Choisir le dossier…"));
    ASSERT_TRUE(attendre_bouton("Visible"));
    for (const auto& b : trame()) EXPECT_NE(b.libelle, "Nouveau dossier");
}

// A read of the disk that answers as a button is pressed gives the path field
// the keyboard: the click is the person's all the same, on "Annuler" as on a
// line of the list.
TEST_F(SelecteurDansLaFenetre, UnClicAuMomentOuLaLectureRepondNEstPasPerdu) {
    fs::create_directories(profil / "Visible");
    appli.parcours = Parcours::ParcoursRestauration;
    appli.etape = Etape::PageSource;
    const std::pair<const char*, std::function<bool()>> cas[] = {
        {"Annuler", [&] { return !appli.choix.has_value(); }},
        {"Visible",
         [&] {
             return appli.choix && appli.choix->dessine->courant == profil / "Visible" &&
                    !appli.choix->dessine->examen.en_cours();
         }},
    };
    for (const auto& [libelle, fait] : cas) {
        SCOPED_TRACE(libelle);
        ASSERT_TRUE(cliquer("Choisir le dossier…"));
        ASSERT_TRUE(attendre_bouton("Visible"));
        std::optional<RectangleBouton> cible = essai::bouton(trame(), libelle);
        ASSERT_TRUE(cible);
        // A look at the folder listed, held back until the pointer is on the target.
        auto ouvert = std::make_shared<std::atomic<bool>>(false);
        bv::SelecteurDessine& s = *appli.choix->dessine;
        s.examen = appli.taches.calculer<Examen>([ouvert, courant = s.courant, demande = appli.choix->demande](
                                                     const std::atomic<bool>&) {
            essai::attendre_que([&] { return ouvert->load(); }, 120);
            return examiner_chemin(courant, demande);
        });
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((cible->x0 + cible->x1) * 0.5f, (cible->y0 + cible->y1) * 0.5f);
        trame();
        *ouvert = true;
        ASSERT_TRUE(appli.taches.attendre(2min));
        // The answer is taken in the frame of the press.
        io.MouseDown[0] = true;
        trame();
        io.MouseDown[0] = false;
        trame();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        EXPECT_TRUE(essai::attendre_que([&] {
            trame();
            return fait();
        }, 120));
        if (appli.choix) {
            ASSERT_TRUE(cliquer("Annuler"));
            ASSERT_TRUE(attendre_fermeture());
        }
    }
}

// The texts a frame drew.
std::vector<TexteDessine>& textes_vus() {
    static std::vector<TexteDessine> textes;
    return textes;
}
void noter_texte_vu(const TexteDessine& t) { textes_vus().push_back(t); }
// The texts drawn are noted in `textes_vus` while it lives.
struct ObservationTextes {
    ObservationTextes() { observer_textes(noter_texte_vu); }
    ~ObservationTextes() { observer_textes(nullptr); }
    ObservationTextes(const ObservationTextes&) = delete;
    ObservationTextes& operator=(const ObservationTextes&) = delete;
};
// The text drawn in a frame that begins with `debut`, if any.
std::optional<std::string> texte_commencant_par(const std::vector<TexteDessine>& textes, std::string_view debut) {
    for (const auto& t : textes)
        if (t.visible && t.texte.starts_with(debut)) return t.texte;
    return std::nullopt;
}

// What the chooser says stays true: a refused name's message goes once the
// name changes; an error about a very long name keeps its reason in sight;
// while a typed path is read, neither the folder listed before nor what was
// said of an earlier path is shown as if it were that path's.
TEST_F(SelecteurDansLaFenetre, CeQueDitLeSelecteurResteVrai) {
    fs::create_directories(profil / "Visible");
    fs::create_directories(profil / "Destination");
    appli.parcours = Parcours::ParcoursMigration;
    appli.etape = Etape::PageDestination;
    const ObservationTextes observation;
    const auto dessine = [&] {
        textes_vus().clear();
        trame();
        return textes_vus();
    };
    const auto escape = [&] {
        ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 2;
        ImGui::GetIO().KeysDown[2] = true;
        trame();
        ImGui::GetIO().KeysDown[2] = false;
        trame();
    };
    ASSERT_TRUE(cliquer("Parcourir…"));
    ASSERT_TRUE(attendre_bouton("Visible"));
    const auto creer = [&](const std::string& nom) {
        EXPECT_TRUE(cliquer("Nouveau dossier"));
        trame();
        ImGui::GetIO().AddInputCharactersUTF8(nom.c_str());
        trame();
        EXPECT_TRUE(cliquer("Créer"));
        return essai::attendre_que([&] {
            trame();
            return !appli.choix->dessine->creation.en_cours() && !appli.choix->dessine->erreur.empty();
        }, 120);
    };

    ASSERT_TRUE(creer("2024/Ana"));
    EXPECT_TRUE(texte_commencant_par(dessine(), "Nom de dossier impossible : « 2024/Ana »."));
    // Back in the name's field (drawn after the path's), one more letter.
    std::optional<RectangleBouton> champ_nom;
    for (const auto& b : trame())
        if (b.champ) champ_nom = b;
    ASSERT_TRUE(champ_nom);
    imgui.cliquer_en(ImVec2((champ_nom->x0 + champ_nom->x1) * 0.5f, (champ_nom->y0 + champ_nom->y1) * 0.5f),
                     [&] { corps(); });
    ImGui::GetIO().AddInputCharactersUTF8("s");
    trame();
    EXPECT_FALSE(texte_commencant_par(dessine(), "Nom de dossier impossible"));
    escape();

    const std::string long_nom(300, 'n');
    ASSERT_TRUE(creer(long_nom));
    EXPECT_EQ(appli.choix->dessine->erreur,
              "Impossible de créer " + (profil / long_nom).string() + " : " + texte_errno(ENAMETOOLONG));
    const auto montre = texte_commencant_par(dessine(), "Impossible de créer " + profil.chemin().string());
    ASSERT_TRUE(montre);
    EXPECT_TRUE(montre->ends_with("n : " + texte_errno(ENAMETOOLONG))) << *montre;
    escape();

    appli.choix->dessine->saisie = (profil / "absent").string();
    ASSERT_TRUE(cliquer("Choisir"));
    ASSERT_TRUE(essai::attendre_que([&] {
        trame();
        return !appli.choix->dessine->examen.en_cours() && !appli.choix->dessine->erreur.empty();
    }, 120));
    EXPECT_TRUE(texte_commencant_par(dessine(), "Impossible d'ouvrir"));
    // Another path typed and asked for; its read is held back as a slow disk holds it.
    appli.choix->dessine->saisie = (profil / "Destination").string();
    const std::optional<RectangleBouton> choisir = essai::bouton(trame(), "Choisir");
    ASSERT_TRUE(choisir);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((choisir->x0 + choisir->x1) * 0.5f, (choisir->y0 + choisir->y1) * 0.5f);
    trame();
    io.MouseDown[0] = true;
    trame();
    io.MouseDown[0] = false;
    trame();
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    ASSERT_TRUE(appli.choix && appli.choix->dessine->examen.en_cours());
    auto ouvert = std::make_shared<std::atomic<bool>>(false);
    appli.choix->dessine->examen = appli.taches.calculer<Examen>(
        [ouvert, chemin = profil / "Destination", demande = appli.choix->demande](const std::atomic<bool>&) {
            essai::attendre_que([&] { return ouvert->load(); }, 120);
            return examiner_chemin(chemin, demande);
        });
    const std::vector<TexteDessine> pendant = dessine();
    *ouvert = true;
    EXPECT_TRUE(texte_commencant_par(pendant, "Lecture du dossier…"));
    EXPECT_FALSE(texte_commencant_par(pendant, "Impossible d'ouvrir"));
    EXPECT_FALSE(texte_commencant_par(pendant, "Visible"));
    ASSERT_TRUE(attendre_fermeture());
    EXPECT_EQ(appli.dossier_destination, (profil / "Destination").string());
}

// A typed path that cannot be opened: what is said of it stands under the
// field that still names it, above the folder listed before, not under that
// folder's list as if it were about it.
TEST_F(SelecteurDansLaFenetre, LErreurDUnCheminTapeSeLitSousLeChamp) {
    fs::create_directories(profil / "Visible");
    appli.parcours = Parcours::ParcoursMigration;
    appli.etape = Etape::PageDestination;
    const ObservationTextes observation;
    ASSERT_TRUE(cliquer("Parcourir…"));
    ASSERT_TRUE(attendre_bouton("Visible"));
    // The field has the keyboard, its text selected: typing replaces it.
    const std::string tape = (profil / "absent").string();
    trame();
    ImGui::GetIO().AddInputCharactersUTF8(tape.c_str());
    trame();
    ASSERT_TRUE(cliquer("Choisir"));
    ASSERT_TRUE(essai::attendre_que([&] {
        trame();
        return !appli.choix->dessine->examen.en_cours() && !appli.choix->dessine->erreur.empty();
    }, 120));
    textes_vus().clear();
    trame();
    const auto vu = [&](std::string_view debut, std::string_view genre) -> std::optional<TexteDessine> {
        for (const auto& t : textes_vus())
            if (t.visible && t.genre == genre && t.texte.starts_with(debut)) return t;
        return std::nullopt;
    };
    const auto champ = vu(tape, "champ");
    const auto erreur = vu("Impossible d'ouvrir " + tape, "texte");
    const auto ligne = vu("Visible", "liste");
    ASSERT_TRUE(champ && erreur && ligne);
    EXPECT_GE(erreur->y0, champ->y1);
    EXPECT_LE(erreur->y1, ligne->y0);
}

TEST_F(SelecteurDansLaFenetre, AnnulerNeChangeRien) {
    appli.parcours = Parcours::ParcoursRestauration;
    appli.etape = Etape::PageSource;
    ASSERT_TRUE(cliquer("Choisir le dossier…"));
    ASSERT_TRUE(attendre_bouton("Annuler"));
    ASSERT_TRUE(cliquer("Annuler"));
    ASSERT_TRUE(attendre_fermeture());
    EXPECT_EQ(appli.etape, Etape::PageSource);
    EXPECT_TRUE(std::holds_alternative<AucunDialogue>(appli.dialogue));
}

}  // namespace
