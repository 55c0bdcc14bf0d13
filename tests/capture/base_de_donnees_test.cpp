#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "capture/session.hpp"
#include "elements/catalogue.hpp"
#include "kit/avant_ouverture.hpp"
#include "kit/base_sqlite.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/migration_attendue.hpp"
#include "modele/empreinte.hpp"
#include "modele/manifeste.hpp"
#include "destination_espion.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;
using essai::BaseOuverte;
using essai::DossierEssai;
using Rythme = BaseOuverte::Rythme;

const std::vector<std::string> base_et_journaux{"places.sqlite", "places.sqlite-wal", "places.sqlite-shm"};

OptionsCapture options_sur(const DossierEssai& source) {
    OptionsCapture options;
    options.elements.push_back(essai::element_dossier("fichiers.Documents", source.chemin(), "fichiers/Documents"));
    options.dossier_profil = "/home/ana";
    return options;
}

std::string ligne_modifie(const std::string& nom) {
    return "fichiers/Documents/" + nom +
           " : modifié pendant la copie (fermez le programme qui l'utilise, puis relancez la capture)";
}

// A browser left open during the capture: its database and the WAL beside it are
// stored from one moment, copied again when the browser checkpoints meanwhile,
// or left out together while it never stops writing.
TEST(CaptureBase, UneBaseEtSesJournauxSontStockesDUnMemeMoment) {
    struct Cas {
        const char* nom;
        Rythme rythme;
    };
    for (const auto& [nom, rythme] : {Cas{"point de contrôle pendant la copie", Rythme::UneFois},
                                      Cas{"écrite à chaque lecture", Rythme::SansCesse}}) {
        SCOPED_TRACE(nom);
        DossierEssai source, destination, aparte;
        essai::ecrire_fichier(source / "voisin.txt", "stable");
        BaseOuverte base(source / "places.sqlite");
        if (!base.erreur()) base.surveiller(rythme);
        if (base.erreur()) BV_IMPOSSIBLE_ICI(*base.erreur());
        Progression progression;
        const auto rapport = capturer_vers_dossier(options_sur(source), progression, destination.chemin());
        base.arreter();
        ASSERT_TRUE(rapport.ok()) << rapport.erreur();
        const fs::path stockes = destination / "fichiers/Documents";
        const Controle controle = essai::controle_stocke(destination.chemin());
        EXPECT_EQ(controle.at("fichiers/Documents/voisin.txt"), blake3_hex("stable"));
        EXPECT_LE(progression.fait.load(), progression.total.load());
        if (rythme == Rythme::SansCesse) {
            std::vector<std::string> attendues;
            for (const auto& n : base_et_journaux) {
                EXPECT_FALSE(controle.contains("fichiers/Documents/" + n)) << n;
                attendues.push_back(ligne_modifie(n));
            }
            // Nothing half-stored, not even under a temporary name.
            std::vector<std::string> restes;
            for (const auto& e : fs::directory_iterator(stockes)) restes.push_back(e.path().filename());
            EXPECT_EQ(restes, std::vector<std::string>{"voisin.txt"});
            EXPECT_EQ(rapport->manifeste.erreurs, attendues);
            EXPECT_EQ(progression.fait.load(), 6u);
            continue;
        }
        EXPECT_EQ(rapport->manifeste.erreurs, std::vector<std::string>{});
        EXPECT_EQ(BaseOuverte::verifier(stockes, "places.sqlite", aparte.chemin()),
                  "ok " + std::to_string(essai::lignes_avant_capture + essai::lignes_changees));
        for (const auto& n : base_et_journaux) {
            if (!fs::exists(stockes / n)) continue;
            EXPECT_EQ(controle.at("fichiers/Documents/" + n), blake3_hex(essai::lire_fichier(stockes / n))) << n;
        }
    }
}

// A journal that may not travel (a password export saved under its name) keeps
// its database out with it: neither is stored, each says why.
TEST(CaptureBase, UnJournalRefuseLaisseSaBaseDeCoteAvecLui) {
    DossierEssai source, destination;
    essai::ecrire_fichier(source / "voisin.txt", "stable");
    essai::ecrire_fichier(source / "notes.sqlite", std::string("SQLite format 3\0", 16) + std::string(4080, 'b'));
    essai::ecrire_fichier(source / "notes.sqlite-journal", "name,url,username,password\nsite,https://a.example,ana,x\n");
    Progression progression;
    const auto rapport = capturer_vers_dossier(options_sur(source), progression, destination.chemin());
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();
    EXPECT_EQ(rapport->manifeste.erreurs,
              (std::vector<std::string>{
                  "fichiers/Documents/notes.sqlite : non copié : une base de données et ses journaux se copient "
                  "ensemble, et fichiers/Documents/notes.sqlite-journal ne l'a pas été",
                  "fichiers/Documents/notes.sqlite-journal : non copié : export de mots de passe, qui ne voyage que "
                  "chiffré"}));
    const Controle controle = essai::controle_stocke(destination.chemin());
    EXPECT_EQ(controle, (Controle{{"fichiers/Documents/voisin.txt", blake3_hex("stable")}}));
    for (const char* n : {"notes.sqlite", "notes.sqlite-journal"})
        EXPECT_FALSE(fs::exists(destination / "fichiers/Documents" / n)) << n;
    EXPECT_LE(progression.fait.load(), progression.total.load());
}

// A transaction that ends while the capture runs (its journal listed by the walk
// is gone when the group is copied, its database unchanged), or a journal that
// comes meanwhile: each copy lists the group again from its folder, so the
// database is stored alone, or with the journal come since; neither is a change.
TEST(CaptureBase, UnJournalQuiFinitOuQuiVientNEstPasUnChangement) {
    const std::string base = std::string("SQLite format 3\0", 16) + std::string(4080, 'b');
    struct Cas {
        const char* nom;
        std::vector<std::string> journaux;  // beside the database when the walk lists the folder
        std::function<void(const fs::path&)> pendant;  // when the capture opens the database
        std::vector<std::string> stockes;
    };
    const Cas cas[] = {
        {"journal fini", {"notes.sqlite-journal"}, [](const fs::path& d) { fs::remove(d / "notes.sqlite-journal"); },
         {"notes.sqlite"}},
        {"journal venu", {"notes.sqlite-wal"},
         [](const fs::path& d) { essai::ecrire_fichier(d / "notes.sqlite-shm", "index du journal"); },
         {"notes.sqlite", "notes.sqlite-shm", "notes.sqlite-wal"}},
    };
    for (const auto& [nom, journaux, pendant, stockes] : cas) {
        SCOPED_TRACE(nom);
        DossierEssai source, destination;
        essai::ecrire_fichier(source / "voisin.txt", "stable");
        essai::ecrire_fichier(source / "notes.sqlite", base);
        for (const auto& journal : journaux) essai::ecrire_fichier(source / journal, "pages d'avant");
        essai::AvantOuverture ouverture(source / "notes.sqlite", [&] { pendant(source.chemin()); });
        if (ouverture.erreur) BV_IMPOSSIBLE_ICI(*ouverture.erreur);
        Progression progression;
        const auto rapport = capturer_vers_dossier(options_sur(source), progression, destination.chemin());
        ASSERT_TRUE(rapport.ok()) << rapport.erreur();
        EXPECT_TRUE(ouverture.vu());
        EXPECT_EQ(rapport->manifeste.erreurs, std::vector<std::string>{});
        Controle attendu{{"fichiers/Documents/voisin.txt", blake3_hex("stable")}};
        for (const auto& n : stockes)
            attendu["fichiers/Documents/" + n] = blake3_hex(essai::lire_fichier(source / n));
        EXPECT_EQ(essai::controle_stocke(destination.chemin()), attendu);
        for (const auto& [relatif, empreinte] : attendu)
            EXPECT_EQ(blake3_hex(essai::lire_fichier(destination / relatif)), empreinte) << relatif;
        EXPECT_FALSE(fs::exists(destination / "fichiers/Documents/notes.sqlite-journal"));
        EXPECT_LE(progression.fait.load(), progression.total.load());
    }
}

// A database larger than the temporary folder (a mail index against a /tmp in
// memory): stored through the destination's own temporaries, whole, without
// room or a copy anywhere else.
TEST(CaptureBase, UneBasePlusGrandeQueLeDossierTemporaireEstStockee) {
    DossierEssai source, destination, temporaire("bv-tmp");
    essai::ecrire_fichier(source / "voisin.txt", "stable");
    std::string base = std::string("SQLite format 3\0", 16);
    for (int i = 0; base.size() < (3u << 20); ++i) base += "page " + std::to_string(i) + std::string(4000, 'p');
    essai::ecrire_fichier(source / "index.sqlite", base);
    essai::ecrire_fichier(source / "index.sqlite-journal", std::string(64 * 1024, 'j'));
    std::optional<ResultatCapture> rapport;
    Progression progression;
    const auto raison = essai::sur_petit_disque(temporaire.chemin(), 1u << 20, [&] {
        essai::VariableEnv tmpdir("TMPDIR", temporaire.chemin().c_str());
        rapport = capturer_vers_dossier(options_sur(source), progression, destination.chemin());
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(rapport && rapport->ok()) << (rapport ? rapport->erreur() : "");
    EXPECT_EQ((*rapport)->manifeste.erreurs, std::vector<std::string>{});
    Controle attendu{{"fichiers/Documents/voisin.txt", blake3_hex("stable")}};
    for (const std::string n : {"index.sqlite", "index.sqlite-journal"}) {
        attendu["fichiers/Documents/" + n] = blake3_hex(essai::lire_fichier(source / n));
        EXPECT_EQ(essai::lire_fichier(destination / "fichiers/Documents" / n), essai::lire_fichier(source / n)) << n;
    }
    EXPECT_EQ(essai::controle_stocke(destination.chemin()), attendu);
    EXPECT_LE(progression.fait.load(), progression.total.load());
}

// A capture resumed in its folder keeps a database and its journals of one
// moment: all kept when none moved, all copied again when one did, and the
// journals it stored earlier go once the database no longer has them.
TEST(CaptureBase, UneCaptureRepriseGardeLaBaseEtSesJournauxEnsemble) {
    DossierEssai source, destination, aparte;
    BaseOuverte base(source / "places.sqlite");
    if (base.erreur()) BV_IMPOSSIBLE_ICI(*base.erreur());
    const auto options = options_sur(source);
    const fs::path stockes = destination / "fichiers/Documents";
    const auto verifier = [&] { return BaseOuverte::verifier(stockes, "places.sqlite", aparte.chemin()); };

    Progression premiere;
    ASSERT_TRUE(capturer_vers_dossier(options, premiere, destination.chemin()).ok());
    EXPECT_EQ(verifier(), "ok " + std::to_string(essai::lignes_avant_capture));

    // Written since, and checkpointed while the capture resumes.
    base.executer({"ecrire", "f"});
    base.surveiller(Rythme::UneFois);
    if (base.erreur()) BV_IMPOSSIBLE_ICI(*base.erreur());
    Progression seconde;
    const auto reprise = capturer_vers_dossier(options, seconde, destination.chemin());
    base.arreter();
    ASSERT_TRUE(reprise.ok()) << reprise.erreur();
    EXPECT_EQ(reprise->manifeste.erreurs, std::vector<std::string>{});
    const int lignes = essai::lignes_avant_capture + 300 + essai::lignes_changees;
    EXPECT_EQ(verifier(), "ok " + std::to_string(lignes));

    // Closed since: its WAL went into its file and is gone.
    base.fermer();
    ASSERT_FALSE(fs::exists(source / "places.sqlite-wal"));
    Progression troisieme;
    ASSERT_TRUE(capturer_vers_dossier(options, troisieme, destination.chemin()).ok());
    EXPECT_FALSE(fs::exists(stockes / "places.sqlite-wal"));
    EXPECT_FALSE(fs::exists(stockes / "places.sqlite-shm"));
    EXPECT_EQ(verifier(), "ok " + std::to_string(lignes));
}

}  // namespace
}  // namespace bv
