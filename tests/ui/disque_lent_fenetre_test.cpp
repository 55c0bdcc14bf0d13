// The real window under Xvfb in front of a disk that stops answering, as a
// network share does: a preloaded library holds every look at a path under a
// folder of the test until the test lets it go. The page says that it checks,
// the window keeps drawing and answering, going back abandons the check for
// good, and once the disk answers again the same clicks lead where they always did.

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/dossier_essai.hpp"
#include "kit/profil_windows.hpp"
#include "pilote_fenetre.hpp"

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
    essai::ecrire_fichier(profil / "Documents/lettre.txt", "Bonjour\n");
    const fs::path migration = maison / "migration";
    int statut = -1;
    const std::string capture =
        essai::sortie_de(std::string(BV_PROGRAMME) + " --essai-capture " + essai::cite(profil.chemin().string()) + " " +
                             essai::cite(migration.string()) + " ABCD-2345 2>&1",
                         &statut);
    ASSERT_EQ(statut, 0) << capture;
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
    // From the source page, in the chooser drawn in the window.
    const auto choisir_la_migration = [&] {
        ASSERT_TRUE(fenetre.attendre_texte("Choisir le dossier…"));
        ASSERT_TRUE(fenetre.cliquer("Choisir le dossier…"));
        ASSERT_TRUE(fenetre.attendre_texte("migration", "liste")) << fenetre.erreurs();
        ASSERT_TRUE(fenetre.taper("migration"));
        ASSERT_TRUE(fenetre.touche("Return"));
    };

    ASSERT_TRUE(fenetre.attendre_texte("Commencer")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Commencer", "bouton", 2));
    ASSERT_NO_FATAL_FAILURE(choisir_la_migration());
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
    ASSERT_NO_FATAL_FAILURE(choisir_la_migration());
    EXPECT_TRUE(fenetre.attendre([](const essai::TrameVue& t) { return t.trouver("Restaurer") && !t.trouver("Choisir"); }))
        << fenetre.erreurs();
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

}  // namespace
}  // namespace bv
