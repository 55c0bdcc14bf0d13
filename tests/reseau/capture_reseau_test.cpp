#include "reseau/capture_reseau.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/reseau_prive.hpp"
#include "reseau/reception.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using namespace std::chrono_literals;

// The network worker against a reception of this process: the result is in the
// slot before the job concludes, a refused code leaves no work folder behind,
// and a cancel stops the send.
TEST(FilCaptureReseau, RangeLeResultatAvantDeConclure) {
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    DossierEssai racine;
    essai::VariableEnv tmpdir("TMPDIR", (racine / "tmp").c_str());
    fs::create_directories(racine / "tmp");
    ecrire_fichier(racine / "source/a.txt", "a");

    struct Cas {
        const char* nom;
        bool bon_code;
        bool annuler;
        std::optional<std::string> message;
    };
    const Cas cas[] = {
        {"code refusé", false, false, "Code refusé par le nouveau PC. Vérifie les 6 chiffres affichés sur son écran."},
        {"envoi complet", true, false, std::nullopt},
        {"annulé", true, true, "Transfert annulé."},
    };
    for (const auto& [nom, bon_code, annuler, message] : cas) {
        SCOPED_TRACE(nom);
        auto reception_progression = std::make_shared<Progression>();
        const fs::path recu = racine / "recu" / nom;
        Taches taches;
        auto reception = demarrer_reception(recu, reception_progression, taches);
        ASSERT_TRUE(reception) << reception.erreur();
        const std::string code = reception->etat->code_appairage();

        OptionsCapture options;
        Element e = nouvel_element("fichiers.Documents", "Fichiers", "Documents");
        e.sources.push_back({racine / "source", "fichiers/Documents"});
        options.elements.push_back(e);
        auto progression = std::make_shared<Progression>();
        progression->annuler = annuler;
        auto emplacement = std::make_shared<EmplacementCapture>();
        std::thread(fil_capture_reseau, "127.0.0.1", bon_code ? code : (code == "000000" ? "000001" : "000000"),
                    options, progression, emplacement, 7, false)
            .join();

        EXPECT_TRUE(progression->termine.load());
        EXPECT_EQ(progression->message_final(), message);
        auto resultat = emplacement->prendre();
        ASSERT_TRUE(resultat.has_value());
        EXPECT_TRUE(fs::is_empty(racine / "tmp"));
        if (message) {
            EXPECT_EQ(resultat->erreur(), *message);
        } else {
            ASSERT_TRUE(resultat->ok()) << resultat->erreur();
            EXPECT_EQ((*resultat)->manifeste.elements.size(), 1u);
            EXPECT_TRUE((*resultat)->abimes.empty());
            EXPECT_EQ(essai::lire_fichier(recu / "fichiers/Documents/a.txt"), "a");
            EXPECT_TRUE(fs::exists(recu / "manifest.json"));
            ASSERT_TRUE(essai::attendre_que([&] { return reception_progression->termine.load(); }));
            EXPECT_EQ(reception_progression->message_final(), std::nullopt);
            // The total announced, grown with the manifest and control table that came past it.
            EXPECT_GT(reception_progression->total.load(), 7u);
            EXPECT_EQ(reception_progression->fait.load(), reception_progression->total.load());
        }
        if (annuler) {
            // Cancelled before the connection: the new PC never pairs and keeps waiting.
            EXPECT_EQ(reception->etat->resume(), std::nullopt);
            EXPECT_FALSE(reception_progression->termine.load());
            EXPECT_FALSE(fs::exists(recu));
        }
        // The next reception takes the port at once.
        reception->etat->arreter();
    }
}

}  // namespace
}  // namespace bv
