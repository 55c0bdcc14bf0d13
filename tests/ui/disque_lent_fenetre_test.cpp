// The real window under Xvfb in front of a disk that stops answering, as a
// network share does: a preloaded library holds every look at a path under a
// folder of the test until the test lets it go. The page says that it checks,
// the window keeps drawing and answering, going back abandons the check for
// good, and once the disk answers again the same clicks lead where they always did.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "kit/bac_a_sable.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/migration_attendue.hpp"
#include "kit/profil_windows.hpp"
#include "kit/reseau_prive.hpp"
#include "pilote_fenetre.hpp"
#include "ui/images.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
namespace fs = std::filesystem;

// The held folder, and the files through which the library tells that a call is
// held and the test lets it go. The disk answers again when the test ends, however it ends.
class DisqueBloque {
public:
    explicit DisqueBloque(fs::path bloque) : bloque_(std::move(bloque)) {}
    ~DisqueBloque() { liberer(); }
    DisqueBloque(const DisqueBloque&) = delete;
    DisqueBloque& operator=(const DisqueBloque&) = delete;

    // The program's variables.
    std::map<std::string, std::string> variables() const {
        return {{"LD_PRELOAD", BV_DISQUE_BLOQUE},
                {"BV_BLOCAGE_CHEMIN", bloque_.string()},
                {"BV_BLOCAGE_LIBERATION", (d_ / "liberation").string()},
                {"BV_BLOCAGE_ATTEINT", (d_ / "atteint").string()}};
    }
    // How many calls have been held so far.
    std::size_t lignes() const {
        if (!fs::exists(d_ / "atteint")) return 0;
        const std::string texte = essai::lire_fichier(d_ / "atteint");
        return std::size_t(std::count(texte.begin(), texte.end(), '\n'));
    }
    void liberer() const { essai::ecrire_fichier(d_ / "liberation", ""); }

private:
    fs::path bloque_;
    DossierEssai d_{"bv-blocage"};
};

// Frames drawn since `depuis` (the whole output read again).
bool jamais_vu(const FenetrePilotee& fenetre, std::uint64_t depuis, std::string_view texte) {
    for (const auto& trame : essai::lire_trames(fenetre.sortie()))
        if (trame.numero > depuis && trame.trouver(texte)) return false;
    return true;
}

// A migration folder written by the program's own capture of a profile holding one document.
fs::path capturer_lettre(const DossierEssai& profil, const fs::path& migration) {
    essai::ecrire_fichier(profil / "Documents/lettre.txt", "Bonjour\n");
    int statut = -1;
    const std::string capture =
        essai::sortie_de(std::string(BV_PROGRAMME) + " --essai-capture " + essai::cite(profil.chemin().string()) + " " +
                             essai::cite(migration.string()) + " ABCD-2345 2>&1",
                         &statut);
    EXPECT_EQ(statut, 0) << capture;
    return migration;
}

// A migration folder of that one document in a home folder of its own, and an
// empty folder there to restore it into.
struct MigrationDUneLettre {
    DossierEssai profil{"bv-profil"}, maison{"bv-maison"};
    fs::path migration = capturer_lettre(profil, maison / "migration");
    fs::path cible = maison / "cible";
    MigrationDUneLettre() { fs::create_directories(cible); }
};

// From the source page, "Choisir le dossier…" in the chooser drawn in the
// window (neither portal nor zenity), the migration folder lying in the home folder.
void choisir_la_migration(FenetrePilotee& fenetre) {
    ASSERT_TRUE(fenetre.attendre_texte("Choisir le dossier…"));
    ASSERT_TRUE(fenetre.cliquer("Choisir le dossier…"));
    ASSERT_TRUE(fenetre.attendre_texte("migration", "liste")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.taper("migration"));
    ASSERT_TRUE(fenetre.touche("Return"));
}

// Still held, the person goes home (by the "Accueil" of that kind); then the
// disk answers, and the `abandonnes` checks left behind end.
void partir_puis_liberer(FenetrePilotee& fenetre, const DisqueBloque& disque, std::string_view genre, int abandonnes) {
    const auto fils = fenetre.fils();
    ASSERT_TRUE(fils);
    ASSERT_TRUE(fenetre.cliquer("Accueil", genre));
    ASSERT_TRUE(fenetre.attendre_texte("Que veux-tu faire sur cet ordinateur ?", "texte", 60));
    disque.liberer();
    ASSERT_TRUE(essai::attendre_que([&] { return fenetre.fils().value_or(*fils) <= *fils - abandonnes; }, 120));
}

// From the home page, the migration folder opened again (once `pret` shows) restores as it always did.
void restaurer_a_nouveau(FenetrePilotee& fenetre, const std::function<bool(const essai::TrameVue&)>& pret) {
    ASSERT_TRUE(fenetre.cliquer("Commencer", "bouton", 2));
    ASSERT_NO_FATAL_FAILURE(choisir_la_migration(fenetre));
    ASSERT_TRUE(fenetre.attendre(pret)) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Restaurer"));
    ASSERT_TRUE(fenetre.attendre_texte("Vodezevur terminée")) << fenetre.erreurs();
}

// The start button checks a destination whose folder does not answer.
TEST(DisqueLent, LaDestinationSeVerifiePendantQueLaFenetreDessine) {
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    DossierEssai partages{"bv-partages"}, config{"bv-config"};
    const fs::path partage = partages / "NAS";
    fs::create_directories(partage);
    DisqueBloque disque(partage);
    auto variables = disque.variables();
    variables.insert({{"HOME", profil.chemin().string()},
                      {"XDG_CONFIG_HOME", config.chemin().string()},
                      {"QMX_CAPTURE_PAGE", "destination"}});
    FenetrePilotee fenetre(variables);

    ASSERT_TRUE(fenetre.attendre_texte("Démarrer la capture")) << fenetre.erreurs();
    // The folder field is the page's first field, empty.
    ASSERT_TRUE(fenetre.cliquer("", "champ"));
    ASSERT_TRUE(fenetre.taper(partage.string()));
    ASSERT_TRUE(fenetre.attendre_texte(partage.string(), "champ"));
    ASSERT_TRUE(fenetre.cliquer("Démarrer la capture"));

    // The check is held in the folder, and the page says that it checks.
    const auto verification = fenetre.attendre_texte("Vérification de la destination…", "texte", 60);
    ASSERT_TRUE(verification) << fenetre.erreurs();
    ASSERT_TRUE(essai::attendre_que([&] { return disque.lignes() == 1; }));
    // Still held, the destination is changed: that check no longer counts.
    ASSERT_TRUE(fenetre.cliquer(partage.string(), "champ"));
    ASSERT_TRUE(fenetre.touche("End"));
    ASSERT_TRUE(fenetre.taper("2"));
    ASSERT_TRUE(fenetre.attendre([&](const essai::TrameVue& t) {
        return t.trouver(partage.string() + "2", "champ") && !t.trouver("Vérification de la destination…");
    }, 60));
    ASSERT_TRUE(fenetre.touche("BackSpace"));
    ASSERT_TRUE(fenetre.attendre_texte(partage.string(), "champ", 60));
    ASSERT_TRUE(fenetre.cliquer("Démarrer la capture"));
    ASSERT_TRUE(fenetre.attendre_texte("Vérification de la destination…", "texte", 60));
    ASSERT_TRUE(essai::attendre_que([&] { return disque.lignes() == 2; }));
    const auto fils = fenetre.fils();
    ASSERT_TRUE(fils);
    // Still held, the page goes back.
    ASSERT_TRUE(fenetre.cliquer("Retour"));
    ASSERT_TRUE(fenetre.attendre_texte("Étape 2 : quoi copier", "texte", 60));

    // The disk answers; both abandoned checks end without a trace.
    disque.liberer();
    ASSERT_TRUE(essai::attendre_que([&] { return fenetre.fils().value_or(*fils) <= *fils - 2; }, 120));
    ASSERT_TRUE(fenetre.cliquer("Continuer"));
    const auto retour = fenetre.attendre([](const essai::TrameVue& t) {
        return t.trouver("Démarrer la capture") && !t.trouver("Vérification de la destination…");
    });
    ASSERT_TRUE(retour);
    // Neither the capture they would have started nor a message of theirs.
    EXPECT_TRUE(jamais_vu(fenetre, verification->numero, "Capture en cours"));
    EXPECT_TRUE(jamais_vu(fenetre, verification->numero, "OK"));

    // Pressed again, the start goes through the same checks to the same capture.
    ASSERT_TRUE(fenetre.cliquer("Démarrer la capture"));
    ASSERT_TRUE(fenetre.attendre_texte("Capture terminée")) << fenetre.erreurs();
    std::size_t migrations = 0;
    for (const auto& e : fs::directory_iterator(partage)) migrations += e.path().filename().string().starts_with("Migration_");
    EXPECT_EQ(migrations, 1u);
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// "Choisir le dossier…" opens a migration folder whose manifest does not answer.
TEST(DisqueLent, UnDossierDeMigrationSeLitPendantQueLaFenetreDessine) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai profil{"bv-profil"}, maison{"bv-maison"};
    const fs::path migration = capturer_lettre(profil, maison / "migration");
    ASSERT_FALSE(HasFailure());
    fs::create_directories(maison / "cible");
    DisqueBloque disque(migration / "manifest.json");
    auto variables = disque.variables();
    variables.insert({{"HOME", maison.chemin().string()},
                      {"XDG_CONFIG_HOME", (maison / ".config").string()},
                      // Neither portal nor zenity: the chooser drawn in the window.
                      {"PATH", "/usr/bin:/bin"},
                      {"QMX_CIBLE", (maison / "cible").string()},
                      {"QMX_SANS_LOGICIELS", "1"}});
    FenetrePilotee fenetre(variables);

    ASSERT_TRUE(fenetre.attendre_texte("Commencer")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Commencer", "bouton", 2));
    ASSERT_NO_FATAL_FAILURE(choisir_la_migration(fenetre));
    const std::string lecture = "Lecture de " + migration.string() + "…";
    const auto attente = fenetre.attendre_texte(lecture, "texte", 60);
    ASSERT_TRUE(attente) << fenetre.erreurs();
    ASSERT_TRUE(essai::attendre_que([&] { return disque.lignes() == 1; }));
    const auto fils = fenetre.fils();
    ASSERT_TRUE(fils);
    // Still held, the way home answers.
    ASSERT_TRUE(fenetre.cliquer("Accueil", "entree"));
    ASSERT_TRUE(fenetre.attendre_texte("Que veux-tu faire sur cet ordinateur ?", "texte", 60));

    disque.liberer();
    ASSERT_TRUE(essai::attendre_que([&] { return fenetre.fils().value_or(*fils) < *fils; }, 120));
    ASSERT_TRUE(fenetre.cliquer("Commencer", "bouton", 2));
    const auto source = fenetre.attendre([&](const essai::TrameVue& t) {
        return t.trouver("Choisir le dossier…") && !t.trouver(lecture);
    });
    ASSERT_TRUE(source);
    EXPECT_TRUE(jamais_vu(fenetre, attente->numero, "Choisir quoi restaurer"));
    EXPECT_TRUE(jamais_vu(fenetre, attente->numero, "OK"));

    // Chosen again, the folder opens for the restore choice.
    ASSERT_NO_FATAL_FAILURE(choisir_la_migration(fenetre));
    EXPECT_TRUE(fenetre.attendre([](const essai::TrameVue& t) { return t.trouver("Restaurer") && !t.trouver("Choisir"); }))
        << fenetre.erreurs();
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// The program's variables for the restore choice of `migration` into `cible`,
// from the home folder `maison`, with `disque` held and no software.
std::map<std::string, std::string> restaurer_dans(const DisqueBloque& disque, const DossierEssai& maison,
                                                  const fs::path& migration, const fs::path& cible) {
    auto variables = disque.variables();
    variables.insert({{"HOME", maison.chemin().string()},
                      {"XDG_CONFIG_HOME", (maison / ".config").string()},
                      {"PATH", "/usr/bin:/bin"},
                      {"QMX_CAPTURE_PAGE", "restaurer"},
                      {"QMX_PAQUET", migration.string()},
                      {"QMX_CIBLE", cible.string()},
                      {"QMX_SANS_LOGICIELS", "1"}});
    return variables;
}

// "Restaurer" measures what it restores in a migration folder that does not answer.
TEST(DisqueLent, LaTailleARestaurerSeMesurePendantQueLaFenetreDessine) {
    BV_FENETRE_PILOTEE(false);
    const MigrationDUneLettre lettre;
    ASSERT_FALSE(HasFailure());
    const DossierEssai& maison = lettre.maison;
    const fs::path &migration = lettre.migration, &cible = lettre.cible;
    DisqueBloque disque(migration / "fichiers");
    FenetrePilotee fenetre(restaurer_dans(disque, maison, migration, cible));
    const std::string preparation = "Préparation de la restauration…";
    // "Restaurer" waits for the Linux plan.
    const auto plan_arrive = [](const essai::TrameVue& t) { return t.commencant_par("LOGICIELS POUR ") != nullptr; };
    ASSERT_TRUE(fenetre.attendre(plan_arrive)) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Restaurer"));

    // The measure is held in the folder, and the page says that it prepares.
    const auto attente = fenetre.attendre_texte(preparation, "texte", 60);
    ASSERT_TRUE(attente) << fenetre.erreurs();
    ASSERT_TRUE(essai::attendre_que([&] { return disque.lignes() == 1; }));
    // Still held, what is restored changes: that measure no longer counts.
    ASSERT_TRUE(fenetre.cliquer("Documents", "case"));
    ASSERT_TRUE(fenetre.attendre([&](const essai::TrameVue& t) { return !t.trouver(preparation); }, 60));
    ASSERT_TRUE(fenetre.cliquer("Documents", "case"));
    ASSERT_TRUE(fenetre.cliquer("Restaurer"));
    ASSERT_TRUE(fenetre.attendre_texte(preparation, "texte", 60));
    ASSERT_TRUE(essai::attendre_que([&] { return disque.lignes() == 2; }));
    // Still held, the way home answers; once the folder answers, both abandoned
    // measures end without a trace.
    ASSERT_NO_FATAL_FAILURE(partir_puis_liberer(fenetre, disque, "entree", 2));
    EXPECT_TRUE(jamais_vu(fenetre, attente->numero, "Restauration en cours"));
    EXPECT_FALSE(fs::exists(cible / "Documents"));

    ASSERT_NO_FATAL_FAILURE(restaurer_a_nouveau(fenetre, plan_arrive));
    EXPECT_EQ(essai::lire_fichier(cible / "Documents/lettre.txt"), "Bonjour\n");
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// On Windows, "Restaurer" looks for the folders of the old PC that a restoration
// would add to; here one lies on a share that does not answer, mounted where
// this machine's disks are (only there is a folder outside the profile written
// in place, so only there is it looked at).
TEST(DisqueLent, LesDossiersDeLAncienPcSeCherchentPendantQueLaFenetreDessine) {
    BV_FENETRE_PILOTEE(false);
    if (!fs::is_directory("/media")) BV_IMPOSSIBLE_ICI("pas de dossier /media où monter un disque");
    DossierEssai profil{"bv-profil"}, maison{"bv-maison"};
    const fs::path migration = capturer_lettre(profil, maison / "migration");
    ASSERT_FALSE(HasFailure());
    // A folder of the old PC kept with the capture, which came from the share.
    const fs::path partage = "/media/NAS";
    essai::ajouter_dossier_autre(migration, partage / "Archives");

    const auto raison = essai::sur_petit_disque("/media", 1 << 20, [&] {
        fs::create_directories(partage);
        DisqueBloque disque(partage);
        auto variables = disque.variables();
        variables.insert({{"HOME", maison.chemin().string()},
                          {"XDG_CONFIG_HOME", (maison / ".config").string()},
                          {"PATH", "/usr/bin:/bin"},
                          {"QMX_WINDOWS", "1"},
                          {"QMX_CAPTURE_PAGE", "restaurer"},
                          {"QMX_PAQUET", migration.string()}});
        FenetrePilotee fenetre(variables);
        const std::string preparation = "Préparation de la restauration…";
        const auto archives = [](const essai::TrameVue& t) { return t.trouver("Archives", "case") != nullptr; };
        ASSERT_TRUE(fenetre.attendre(archives)) << fenetre.erreurs();
        ASSERT_TRUE(fenetre.cliquer("Restaurer"));

        const auto attente = fenetre.attendre_texte(preparation, "texte", 60);
        ASSERT_TRUE(attente) << fenetre.erreurs();
        ASSERT_TRUE(essai::attendre_que([&] { return disque.lignes() == 1; }));
        ASSERT_NO_FATAL_FAILURE(partir_puis_liberer(fenetre, disque, "entree", 1));
        EXPECT_TRUE(jamais_vu(fenetre, attente->numero, "Dossiers existants"));
        EXPECT_TRUE(jamais_vu(fenetre, attente->numero, "Restauration en cours"));

        ASSERT_NO_FATAL_FAILURE(restaurer_a_nouveau(fenetre, archives));
        EXPECT_EQ(essai::lire_fichier(maison / "Documents/lettre.txt"), "Bonjour\n");
        ASSERT_TRUE(fenetre.demander_fermeture());
        EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
}

// The end of a capture reads back the Linux audit it wrote, from a folder that
// has stopped answering. "Commencer" runs the cleaner's analysis: in its sandbox.
TEST(DisqueLent, LAuditDeLaCaptureSeLitPendantQueLaFenetreDessine) {
    BV_FENETRE_PILOTEE(false);
    BV_BAC_A_SABLE();
    essai::ProfilWindows profil;
    DossierEssai partages{"bv-partages"}, config{"bv-config"};
    const fs::path partage = partages / "NAS";
    fs::create_directories(partage);
    // The folder the capture writes, named as the program names it.
    const auto migration = [&] {
        return partage / slugifier(remplir("Migration_{}_{}_{}", {"ESSAI", nom_de_fichier(profil.chemin()),
                                                                   date_locale("%Y-%m-%d")}));
    };
    const fs::path ecrite = migration();
    DisqueBloque disque(ecrite / "reglages/audit-linux.json");
    auto variables = disque.variables();
    variables.insert({{"HOME", profil.chemin().string()},
                      {"XDG_CONFIG_HOME", config.chemin().string()},
                      {"COMPUTERNAME", "ESSAI"},
                      {"QMX_CAPTURE_PAGE", "elements"}});
    FenetrePilotee fenetre(variables);
    const std::string lecture = "Lecture de l'audit Linux…";

    // The audit is ticked, far down the list of elements.
    const auto liste = fenetre.attendre_texte("Documents", "case");
    ASSERT_TRUE(liste) << fenetre.erreurs();
    const auto documents = liste->trouver("Documents", "case");
    // One notch at a time, each waiting for the frame it moved.
    auto vue = liste;
    for (int cran = 0; cran < 60 && !vue->trouver("Audit de passage à Linux", "case"); ++cran) {
        ASSERT_TRUE(fenetre.defiler((documents->x0 + documents->x1) / 2, (documents->y0 + documents->y1) / 2, 1));
        const std::uint64_t avant = vue->numero;
        vue = fenetre.attendre([&](const essai::TrameVue& t) { return t.numero > avant; }, 60);
        ASSERT_TRUE(vue);
    }
    ASSERT_TRUE(fenetre.cliquer("Audit de passage à Linux", "case"));
    ASSERT_TRUE(fenetre.attendre([&](const essai::TrameVue& t) { return t.numero > vue->numero; }, 60));
    ASSERT_TRUE(fenetre.attendre([](const essai::TrameVue& t) { return !t.trouver("(calcul en cours…)"); }));
    ASSERT_TRUE(fenetre.cliquer("Continuer"));
    ASSERT_TRUE(fenetre.attendre_texte("Démarrer la capture")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("", "champ"));
    ASSERT_TRUE(fenetre.taper(partage.string()));
    ASSERT_TRUE(fenetre.attendre_texte(partage.string(), "champ"));
    ASSERT_TRUE(fenetre.cliquer("Démarrer la capture"));

    // The capture has ended; its page shows, and says that it reads the audit.
    const auto attente = fenetre.attendre([&](const essai::TrameVue& t) {
        return t.trouver("Capture terminée") && t.trouver(lecture);
    });
    if (!attente && migration() != ecrite) BV_IMPOSSIBLE_ICI("la date a changé pendant la capture");
    ASSERT_TRUE(attente) << fenetre.erreurs();
    ASSERT_TRUE(essai::attendre_que([&] { return disque.lignes() == 1; }));
    // Still held, the page's own way home answers.
    ASSERT_NO_FATAL_FAILURE(partir_puis_liberer(fenetre, disque, "bouton", 1));
    EXPECT_TRUE(jamais_vu(fenetre, attente->numero, "Audit Linux : "));

    // The same capture again: its page shows the audit it read.
    ASSERT_TRUE(fenetre.cliquer("Commencer"));
    ASSERT_TRUE(fenetre.attendre_texte("Passer cette étape")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Passer cette étape"));
    ASSERT_TRUE(fenetre.attendre([](const essai::TrameVue& t) {
        return t.trouver("Continuer") && !t.trouver("(calcul en cours…)");
    }));
    ASSERT_TRUE(fenetre.cliquer("Continuer"));
    ASSERT_TRUE(fenetre.attendre_texte("Démarrer la capture")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Démarrer la capture"));
    EXPECT_TRUE(fenetre.attendre([](const essai::TrameVue& t) {
        return t.trouver("Capture terminée") && t.commencant_par("Audit Linux : ");
    })) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// The window shows what `montre` looks for while the disk holds a call; the
// picture is kept as `nom` for a person to look at when BV_GARDER_CAPTURES names a folder.
void voir_la_lecture_tenue(FenetrePilotee& fenetre, const DisqueBloque& disque, const std::string& nom,
                           const std::function<bool(const essai::TrameVue&)>& montre) {
    ASSERT_TRUE(fenetre.attendre(montre, 60)) << fenetre.erreurs();
    ASSERT_TRUE(essai::attendre_que([&] { return disque.lignes() >= 1; }));
    if (const char* dossier = std::getenv("BV_GARDER_CAPTURES"))
        if (const auto image = fenetre.photographier()) (void)ecrire_png(fs::path(dossier) / (nom + ".png"), *image);
}

// The summary of the ticked elements on the element page.
std::string resume(const essai::TrameVue& t) {
    for (const auto& texte : t.textes)
        if (texte.visible && texte.texte.find(" élément(s) — ") != std::string::npos) return texte.texte;
    return {};
}

// "Restaurer" first looks at the running programs (a Firefox whose profile the
// restoration replaces); here reading one process does not answer, as when its
// memory is locked. The page says that it prepares and keeps drawing; past the
// list's limit no program counts as open and the restoration goes on.
TEST(DisqueLent, LaListeDesProgrammesSeLitPendantQueLaFenetreDessine) {
    BV_FENETRE_PILOTEE(false);
    const MigrationDUneLettre lettre;
    ASSERT_FALSE(HasFailure());
    const DossierEssai& maison = lettre.maison;
    const fs::path &migration = lettre.migration, &cible = lettre.cible;
    auto dormeur = ProcessusEnfant::lancer({"sleep", "600"});
    ASSERT_TRUE(dormeur.demarre());
    DisqueBloque disque(fs::path("/proc") / std::to_string(dormeur.pid()));
    FenetrePilotee fenetre(restaurer_dans(disque, maison, migration, cible));
    ASSERT_TRUE(fenetre.attendre([](const essai::TrameVue& t) { return t.commencant_par("LOGICIELS POUR ") != nullptr; }))
        << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Restaurer"));

    ASSERT_NO_FATAL_FAILURE(voir_la_lecture_tenue(fenetre, disque, "programmes-attente", [](const essai::TrameVue& t) {
        return t.trouver("Préparation de la restauration…", "texte") && t.trouver("Restaurer");
    }));
    // Still held, the restoration goes on once the list's limit has passed.
    ASSERT_TRUE(fenetre.attendre_texte("Vodezevur terminée")) << fenetre.erreurs();
    EXPECT_EQ(disque.lignes(), 1u);
    EXPECT_EQ(essai::lire_fichier(cible / "Documents/lettre.txt"), "Bonjour\n");
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// "Parcourir…" with a destination typed on a share that does not answer: the
// chooser opens on that folder, so it is looked at first. The window says so
// over the page, "Annuler" gives the page back at once, and once the share
// answers the same button opens the chooser there.
TEST(DisqueLent, ParcourirVersUnDossierQuiNeRepondPasSeLaisseAnnuler) {
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    DossierEssai partages{"bv-partages"}, config{"bv-config"};
    const fs::path partage = partages / "NAS", sauvegardes = partage / "Sauvegardes";
    fs::create_directories(sauvegardes);
    DisqueBloque disque(partage);
    auto variables = disque.variables();
    variables.insert({{"HOME", profil.chemin().string()},
                      {"XDG_CONFIG_HOME", config.chemin().string()},
                      // Neither portal nor zenity: the chooser drawn in the window.
                      {"PATH", "/usr/bin:/bin"},
                      {"QMX_CAPTURE_PAGE", "destination"}});
    FenetrePilotee fenetre(variables);
    const auto page = fenetre.attendre_texte("Démarrer la capture");
    ASSERT_TRUE(page) << fenetre.erreurs();
    // The folder field is the page's first, empty.
    ASSERT_TRUE(fenetre.saisir(*page->trouver("", "champ"), sauvegardes.string(), [&](const essai::TrameVue& t) {
        return t.trouver(sauvegardes.string(), "champ") != nullptr;
    }));
    ASSERT_TRUE(fenetre.cliquer("Parcourir…"));

    // Held in the share, the window says what it reads, under the chooser's title.
    const std::string lecture = "Lecture de " + sauvegardes.string() + "…";
    ASSERT_NO_FATAL_FAILURE(voir_la_lecture_tenue(fenetre, disque, "parcourir-attente", [&](const essai::TrameVue& t) {
        return t.trouver(lecture, "texte") && t.trouver("Dossier où enregistrer la migration") && t.trouver("Annuler");
    }));
    const auto fils = fenetre.fils();
    ASSERT_TRUE(fils);

    // Still held, "Annuler" gives the page back, which answers.
    ASSERT_TRUE(fenetre.cliquer("Annuler"));
    const auto rendue = fenetre.attendre([&](const essai::TrameVue& t) {
        return t.trouver("Parcourir…") && !t.trouver(lecture) && !t.trouver("Annuler");
    }, 60);
    ASSERT_TRUE(rendue) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Retour"));
    ASSERT_TRUE(fenetre.attendre_texte("Étape 2 : quoi copier", "texte", 60));

    // The share answers: the abandoned look ends without a trace.
    disque.liberer();
    ASSERT_TRUE(essai::attendre_que([&] { return fenetre.fils().value_or(*fils) < *fils; }, 120));
    ASSERT_TRUE(fenetre.attendre([](const essai::TrameVue& t) { return !t.trouver("(calcul en cours…)"); }));
    ASSERT_TRUE(fenetre.cliquer("Continuer"));
    ASSERT_TRUE(fenetre.attendre_texte("Démarrer la capture"));
    EXPECT_TRUE(jamais_vu(fenetre, rendue->numero, "Choisir"));
    EXPECT_TRUE(jamais_vu(fenetre, rendue->numero, lecture));

    // Pressed again, the chooser opens on the folder typed, and takes it.
    ASSERT_TRUE(fenetre.cliquer("Parcourir…"));
    ASSERT_TRUE(fenetre.attendre([&](const essai::TrameVue& t) {
        return t.trouver("Choisir") && t.trouver(sauvegardes.string(), "champ");
    })) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Choisir"));
    EXPECT_TRUE(fenetre.attendre([&](const essai::TrameVue& t) {
        return !t.trouver("Choisir") && t.trouver(sauvegardes.string(), "champ");
    })) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// "Passer cette étape" reads the profile of the session for the element list,
// here with a folder that does not answer: the page says so in the place of the
// list, "Annuler" gives the page back with a way to read again and no way on,
// and once the folder answers the same steps list the profile. The cleaner's
// analysis runs too: in its sandbox.
TEST(DisqueLent, PasserLEtapeLitLeProfilPendantQueLaFenetreDessine) {
    BV_FENETRE_PILOTEE(false);
    BV_BAC_A_SABLE();
    const fs::path maison = essai::maison_bac;
    essai::ecrire_fichier(maison / "Documents/lettre.txt", "Bonjour\n");
    essai::ecrire_fichier(maison / "AppData/Roaming/Exemple/reglages.ini", "[x]\n");
    DossierEssai config{"bv-config"};
    DisqueBloque disque(maison / "AppData");
    auto variables = disque.variables();
    variables.insert({{"HOME", maison.string()},
                      {"XDG_CONFIG_HOME", config.chemin().string()},
                      {"QMX_CAPTURE_PAGE", "nettoyage"}});
    FenetrePilotee fenetre(variables);
    ASSERT_TRUE(fenetre.attendre_texte("Passer cette étape")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Passer cette étape"));

    const std::string lecture = "Lecture de " + maison.string() + "…";
    ASSERT_NO_FATAL_FAILURE(voir_la_lecture_tenue(fenetre, disque, "profil-attente", [&](const essai::TrameVue& t) {
        return t.trouver("Étape 2 : quoi copier") && t.trouver(lecture, "texte") && t.trouver("Annuler");
    }));
    const auto fils = fenetre.fils();
    ASSERT_TRUE(fils);

    // Still held, "Annuler" gives the page back without a list: it says what was
    // not read and offers to read it again, and nothing goes on without a list.
    ASSERT_TRUE(fenetre.cliquer("Annuler"));
    const std::string annulee =
        "Lecture de " + maison.string() + " annulée : la liste de ce qui peut être copié n'est pas lue.";
    const auto rendue = fenetre.attendre([&](const essai::TrameVue& t) {
        return t.trouver(annulee, "texte") && t.trouver("Lire à nouveau") && t.trouver("0 élément(s) — 0 o") &&
               t.trouver("Continuer") && !t.trouver(lecture);
    }, 60);
    ASSERT_TRUE(rendue) << fenetre.erreurs();
    if (const char* dossier = std::getenv("BV_GARDER_CAPTURES"))
        if (const auto image = fenetre.photographier()) (void)ecrire_png(fs::path(dossier) / "profil-annule.png", *image);
    ASSERT_TRUE(fenetre.cliquer("Continuer"));
    // Read again, still held: the page waits for it as before.
    ASSERT_TRUE(fenetre.cliquer("Lire à nouveau"));
    ASSERT_TRUE(fenetre.attendre([&](const essai::TrameVue& t) { return t.trouver(lecture, "texte") && !t.trouver(annulee); },
                                 60))
        << fenetre.erreurs();
    ASSERT_TRUE(essai::attendre_que([&] { return disque.lignes() >= 2; }));
    EXPECT_TRUE(jamais_vu(fenetre, rendue->numero, "Étape 3 : destination"));
    ASSERT_NO_FATAL_FAILURE(partir_puis_liberer(fenetre, disque, "entree", 2));
    EXPECT_TRUE(jamais_vu(fenetre, rendue->numero, "Documents"));

    // The same steps again list the profile.
    ASSERT_TRUE(fenetre.cliquer("Commencer"));
    ASSERT_TRUE(fenetre.attendre_texte("Passer cette étape")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Passer cette étape"));
    EXPECT_TRUE(fenetre.attendre([](const essai::TrameVue& t) {
        return t.trouver("Documents", "case") && t.trouver("Continuer") && !t.trouver("(calcul en cours…)");
    })) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// Whether a frame since `depuis` showed a text holding `morceau` (a message is one text of several lines).
bool jamais_vu_dans(const FenetrePilotee& fenetre, std::uint64_t depuis, std::string_view morceau) {
    for (const auto& trame : essai::lire_trames(fenetre.sortie()))
        if (trame.numero > depuis)
            for (const auto& texte : trame.textes)
                if (texte.visible && texte.texte.find(morceau) != std::string::npos) return false;
    return true;
}

// "Commencer" of a capture flow lists the cleaner's items from the caches of the
// home folder, here on a disk that does not answer: the cleaning page waits as
// for its analysis, the way home answers, and once the disk answers the same
// click lists and measures the items. The analysis runs in the cleaner's sandbox.
TEST(DisqueLent, CommencerLitLesCachesPendantQueLaFenetreDessine) {
    BV_FENETRE_PILOTEE(false);
    BV_BAC_A_SABLE();
    const fs::path maison = essai::maison_bac;
    essai::ecrire_fichier(maison / ".cache/thumbnails/normal/a.png", std::string(3 << 20, 'x'));
    DossierEssai config{"bv-config"};
    DisqueBloque disque(maison / ".cache");
    auto variables = disque.variables();
    variables.insert({{"HOME", maison.string()}, {"XDG_CONFIG_HOME", config.chemin().string()}});
    FenetrePilotee fenetre(variables);
    ASSERT_TRUE(fenetre.attendre_texte("Commencer")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Commencer"));

    // Held in the caches, the page shows no item and its one waiting line.
    ASSERT_NO_FATAL_FAILURE(voir_la_lecture_tenue(fenetre, disque, "nettoyage-attente", [](const essai::TrameVue& t) {
        return t.trouver("Étape 1 : nettoyage (facultatif)") && t.trouver("Analyse en cours…", "texte") &&
               t.trouver("Passer cette étape") && !t.trouver("Corbeille", "case");
    }));
    const auto attente = fenetre.derniere_trame();
    ASSERT_TRUE(attente);
    // Still held, the way home answers; once the disk answers, the abandoned read ends.
    ASSERT_NO_FATAL_FAILURE(partir_puis_liberer(fenetre, disque, "entree", 1));
    EXPECT_TRUE(jamais_vu(fenetre, attente->numero, "Corbeille"));

    // The same click lists the items and measures them.
    ASSERT_TRUE(fenetre.cliquer("Commencer"));
    EXPECT_TRUE(fenetre.attendre([](const essai::TrameVue& t) {
        return t.trouver("Corbeille", "case") && t.trouver("Cache des miniatures", "case") &&
               t.trouver("Espace récupérable sélectionné : 3,0 Mo") && t.trouver("Nettoyer et continuer");
    })) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// "Recevoir" looks in the home folder for a free reception folder, here on a
// disk that does not answer: the source page says what it reads, the way home
// answers and no reception starts from the abandoned look; once the disk
// answers the same click waits for the old PC. The reception listens in a
// network of its own.
TEST(DisqueLent, RecevoirChercheSonDossierPendantQueLaFenetreDessine) {
    BV_RESEAU_PRIVE();
    BV_FENETRE_PILOTEE(false);
    DossierEssai maison{"bv-maison"};
    const fs::path base = maison / "Brenvik-Vodezevur";
    DisqueBloque disque(base);
    auto variables = disque.variables();
    variables.insert({{"HOME", maison.chemin().string()}, {"XDG_CONFIG_HOME", (maison / ".config").string()}});
    FenetrePilotee fenetre(variables);
    ASSERT_TRUE(fenetre.attendre_texte("Commencer")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Commencer", "bouton", 2));
    ASSERT_TRUE(fenetre.attendre_texte("Recevoir")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Recevoir"));

    const std::string lecture = "Lecture de " + base.string() + "…";
    ASSERT_NO_FATAL_FAILURE(voir_la_lecture_tenue(fenetre, disque, "reception-attente", [&](const essai::TrameVue& t) {
        return t.trouver("D'où viennent les données ?") && t.trouver(lecture, "texte");
    }));
    const auto attente = fenetre.derniere_trame();
    ASSERT_TRUE(attente);
    ASSERT_NO_FATAL_FAILURE(partir_puis_liberer(fenetre, disque, "entree", 1));
    EXPECT_TRUE(jamais_vu(fenetre, attente->numero, "En attente de l'ancien PC…"));

    ASSERT_TRUE(fenetre.cliquer("Commencer", "bouton", 2));
    ASSERT_TRUE(fenetre.attendre_texte("Recevoir")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Recevoir"));
    const std::string dossier = "Les données reçues seront enregistrées dans " + (base / "Reception_").string();
    EXPECT_TRUE(fenetre.attendre([&](const essai::TrameVue& t) {
        return t.trouver("En attente de l'ancien PC…") && t.commencant_par(dossier) && !t.trouver(lecture);
    })) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// "Ouvrir l'export" looks for the browser's program in the program folders,
// here on a disk that does not answer: the password card says what it looks
// for, the page answers and can be left, and no browser starts from the
// abandoned look; once the disk answers the same click starts the browser on
// its password page.
TEST(DisqueLent, OuvrirLExportChercheLeNavigateurPendantQueLaFenetreDessine) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai profil{"bv-profil"}, programmes{"bv-programmes"}, traces{"bv-traces"};
    fs::create_directories(profil / "AppData/Local/Google/Chrome/User Data");
    essai::ecrire_fichier(profil / "Documents/lettre.txt", "Bonjour\n");
    // The browser writes down what it was started with.
    const fs::path chrome = programmes / "Google/Chrome/Application/chrome.exe";
    const fs::path lancement = traces / "chrome-lance";
    essai::ecrire_fichier(chrome, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + essai::cite(lancement.string()) + "\n");
    fs::permissions(chrome, fs::perms::owner_all);
    DisqueBloque disque(programmes.chemin());
    auto variables = disque.variables();
    variables.insert({{"HOME", profil.chemin().string()},
                      {"XDG_CONFIG_HOME", (traces / ".config").string()},
                      {"ProgramFiles", programmes.chemin().string()},
                      {"QMX_CAPTURE_PAGE", "elements"}});
    FenetrePilotee fenetre(variables);
    ASSERT_TRUE(fenetre.attendre([](const essai::TrameVue& t) {
        return t.trouver("Ouvrir l'export") && t.trouver("Documents", "case") && !t.trouver("(calcul en cours…)");
    })) << fenetre.erreurs();
    const std::string recherche = "Recherche de Google Chrome…";
    ASSERT_TRUE(fenetre.cliquer_jusqua("Ouvrir l'export",
                                       [&](const essai::TrameVue& t) { return t.trouver(recherche, "texte"); }))
        << fenetre.erreurs();

    ASSERT_NO_FATAL_FAILURE(voir_la_lecture_tenue(fenetre, disque, "export-attente", [&](const essai::TrameVue& t) {
        return t.trouver(recherche, "texte") && t.trouver("Continuer");
    }));
    const auto attente = fenetre.derniere_trame();
    ASSERT_TRUE(attente);
    // Still held, the page answers: a tick changes the summary, and "Continuer" leaves.
    const std::string avant = resume(*attente);
    ASSERT_FALSE(avant.empty());
    ASSERT_TRUE(fenetre.cliquer("Documents", "case"));
    ASSERT_TRUE(fenetre.attendre([&](const essai::TrameVue& t) {
        return t.trouver(recherche, "texte") && !resume(t).empty() && resume(t) != avant;
    }, 60)) << avant;
    ASSERT_TRUE(fenetre.cliquer("Continuer"));
    ASSERT_TRUE(fenetre.attendre_texte("Démarrer la capture", "bouton", 60)) << fenetre.erreurs();
    const auto fils = fenetre.fils();
    ASSERT_TRUE(fils);
    disque.liberer();
    ASSERT_TRUE(essai::attendre_que([&] { return fenetre.fils().value_or(*fils) < *fils; }, 120));
    ASSERT_TRUE(fenetre.cliquer("Retour"));
    ASSERT_TRUE(fenetre.attendre_texte("Ouvrir l'export", "bouton", 60));
    EXPECT_TRUE(jamais_vu_dans(fenetre, attente->numero, "s'ouvre sur la page des mots de passe."));
    EXPECT_TRUE(jamais_vu_dans(fenetre, attente->numero, "tapez cette adresse"));
    EXPECT_FALSE(fs::exists(lancement));

    // Back on the page, its bar is placed a frame after it is measured: the
    // button may move under the first click.
    ASSERT_TRUE(fenetre.cliquer_jusqua("Ouvrir l'export", [](const essai::TrameVue& t) {
        for (const auto& texte : t.textes)
            if (texte.visible && texte.texte.starts_with("Google Chrome s'ouvre sur la page des mots de passe.")) return true;
        return false;
    })) << fenetre.erreurs();
    ASSERT_TRUE(essai::attendre_que([&] { return fs::exists(lancement) && !essai::lire_fichier(lancement).empty(); }));
    EXPECT_EQ(essai::lire_fichier(lancement), "chrome://password-manager/passwords\n");
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// A folder of Documents that stops answering (a share mounted there) holds
// the measure of Documents: unticked, its size is said unknown at once and it
// no longer holds the others nor "Continuer"; ticked again, it holds nothing
// back and the summary counts it unknown; once the share answers, it comes.
TEST(DisqueLent, UneMesureQuiNeRepondPlusLaissePasserLaPersonne) {
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    const fs::path partage = profil.chemin() / "Documents/Partage du bureau";
    essai::ecrire_fichier(partage / "plan.odg", std::string(1 << 20, 'p'));
    DossierEssai config{"bv-config"};
    DisqueBloque disque(partage);
    auto variables = disque.variables();
    variables.insert({{"HOME", profil.chemin().string()},
                      {"XDG_CONFIG_HOME", config.chemin().string()},
                      {"QMX_CAPTURE_PAGE", "elements"}});
    FenetrePilotee fenetre(variables);
    const auto en_calcul = [](const essai::TrameVue& t) {
        return resume(t).find("(calcul en cours…)") != std::string::npos;
    };

    // Held in the share: Documents and what comes after it wait.
    ASSERT_TRUE(fenetre.attendre([&](const essai::TrameVue& t) { return t.trouver("Documents", "case") && en_calcul(t); }))
        << fenetre.erreurs();
    ASSERT_TRUE(essai::attendre_que([&] { return disque.lignes() >= 1; })) << fenetre.erreurs();
    const auto tenue = fenetre.derniere_trame();
    ASSERT_TRUE(tenue);
    EXPECT_GT(tenue->compter("…", "texte"), 1u);

    // Unticked, it holds nothing: in the frame where every other size has come,
    // its own reads unknown (not counted), and "Continuer" leads on.
    ASSERT_TRUE(fenetre.cliquer("Documents", "case"));
    const auto libre = fenetre.attendre([&](const essai::TrameVue& t) { return !resume(t).empty() && !en_calcul(t); });
    ASSERT_TRUE(libre) << essai::textes_vus(fenetre);
    EXPECT_TRUE(libre->trouver("taille inconnue", "texte")) << essai::textes_vus(fenetre);
    EXPECT_EQ(libre->compter("…", "texte"), 0u);
    EXPECT_EQ(resume(*libre).find("inconnue"), std::string::npos) << resume(*libre);
    essai::garder(fenetre, "mesure-tenue-decochee");
    ASSERT_TRUE(fenetre.cliquer("Continuer"));
    ASSERT_TRUE(fenetre.attendre_texte("Démarrer la capture", "bouton", 60)) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Retour"));

    // Ticked again, still held: its size is unknown, and the summary says so.
    ASSERT_TRUE(fenetre.cliquer("Documents", "case"));
    const auto inconnue = fenetre.attendre([&](const essai::TrameVue& t) {
        return t.trouver("taille inconnue", "texte") && !en_calcul(t) &&
               resume(t).ends_with(" (plus une taille inconnue)");
    });
    ASSERT_TRUE(inconnue) << essai::textes_vus(fenetre);
    const auto image = fenetre.photographier();
    ASSERT_TRUE(image);
    EXPECT_TRUE(essai::se_voit(*image, *inconnue->trouver("taille inconnue", "texte")));
    essai::garder(fenetre, "mesure-tenue-inconnue");
    ASSERT_TRUE(fenetre.cliquer("Continuer"));
    ASSERT_TRUE(fenetre.attendre_texte("Démarrer la capture", "bouton", 60)) << fenetre.erreurs();

    // The share answers: its size comes after all.
    disque.liberer();
    ASSERT_TRUE(fenetre.cliquer("Retour"));
    ASSERT_TRUE(fenetre.attendre([&](const essai::TrameVue& t) {
        return t.trouver("Documents", "case") && !t.trouver("taille inconnue", "texte") && !en_calcul(t) &&
               t.compter("…", "texte") == 0 && resume(t).find("inconnue") == std::string::npos;
    })) << essai::textes_vus(fenetre);
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

}  // namespace
}  // namespace bv
