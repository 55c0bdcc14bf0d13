#include "reseau/capture_reseau.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "aide_reseau.hpp"
#include "nouveau_pc_sans_recu.hpp"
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

// A Documents folder holding a.txt and the capture of it, the capture's work
// folder under a folder of the test.
struct DocumentsAEnvoyer {
    essai::FauxProgrammes faux;
    DossierEssai racine;
    essai::VariableEnv tmpdir{"TMPDIR", (racine / "tmp").c_str()};
    OptionsCapture options;

    DocumentsAEnvoyer() {
        // The keep-awake guard must not reach this machine's session.
        faux.ajouter("systemd-inhibit");
        fs::create_directories(racine / "tmp");
        ecrire_fichier(racine / "source/a.txt", "a");
        Element e = nouvel_element("fichiers.Documents", "Fichiers", "Documents");
        e.sources.push_back({racine / "source", "fichiers/Documents"});
        options.elements.push_back(e);
    }
};

// The network worker against a reception of this process: the result is in the
// slot before the job concludes, a refused code leaves no work folder behind,
// and a cancel stops the send.
TEST(FilCaptureReseau, RangeLeResultatAvantDeConclure) {
    BV_RESEAU_PRIVE();
    const DocumentsAEnvoyer documents;
    const DossierEssai& racine = documents.racine;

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

        auto progression = std::make_shared<Progression>();
        progression->annuler = annuler;
        auto emplacement = std::make_shared<EmplacementCapture>();
        std::thread(fil_capture_reseau, "127.0.0.1", bon_code ? code : (code == "000000" ? "000001" : "000000"),
                    documents.options, progression, emplacement, 7, false)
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

using essai::NouveauPcSansRecu;

// "Annuler" while the old PC waits for a receipt that never comes, once the new
// PC has taken in every byte: the page said what it waited for, and the send
// ends as what it is, every file sent, the receipt not waited for (the new PC,
// which still holds the connection, checks and keeps everything).
TEST(FilCaptureReseau, AnnulerPendantLAttenteDuRecuLaisseLEnvoiEntier) {
    BV_RESEAU_PRIVE();
    const DocumentsAEnvoyer documents;
    NouveauPcSansRecu nouveau_pc;
    auto progression = std::make_shared<Progression>();
    auto emplacement = std::make_shared<EmplacementCapture>();
    std::thread envoi(fil_capture_reseau, "127.0.0.1", "123456", documents.options, progression, emplacement, 0,
                      false);
    EXPECT_TRUE(essai::attendre_que([&] { return nouveau_pc.fin_lue.load(); }, 240));
    const bool en_attente = essai::attendre_que(
        [&] { return progression->etape() == "En attente de la confirmation du nouveau PC…"; }, 60);
    EXPECT_TRUE(en_attente) << progression->etape();
    EXPECT_TRUE(progression->en_attente.load());
    progression->annuler = true;
    // The send waits up to ten minutes for the receipt: only a wait deaf to the
    // cancel is still running at this limit.
    const bool finie = essai::attendre_que([&] { return progression->termine.load(); }, 120);
    const bool ancien_parti = nouveau_pc.laisser_partir();
    envoi.join();
    EXPECT_TRUE(finie);
    EXPECT_TRUE(ancien_parti);
    EXPECT_EQ(progression->message_final(), std::nullopt);
    const auto resultat = emplacement->prendre();
    ASSERT_TRUE(resultat.has_value());
    ASSERT_TRUE(resultat->ok()) << resultat->erreur();
    EXPECT_FALSE(resultat->valeur().recu_confirme);
    EXPECT_EQ(resultat->valeur().abimes, std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(documents.racine / "tmp"));
}

// "Annuler" in the same wait while the new PC has not taken in every byte (it
// reads nothing, its window too small for what was sent): a cancel, and the
// connection is cut short, so that the new PC never reads "fin" and never
// takes the transfer for a whole one.
TEST(FilCaptureReseau, AnnulerAvantQueLeNouveauPcAitToutPrisCoupeLaConnexion) {
    BV_RESEAU_PRIVE();
    DocumentsAEnvoyer documents;
    // More than the new PC's window holds, far less than what this end queues.
    ecrire_fichier(documents.racine / "source/b.bin", std::string(256 << 10, 'b'));
    NouveauPcSansRecu nouveau_pc(false);
    auto progression = std::make_shared<Progression>();
    auto emplacement = std::make_shared<EmplacementCapture>();
    std::thread envoi(fil_capture_reseau, "127.0.0.1", "123456", documents.options, progression, emplacement, 0,
                      false);
    const bool en_attente = essai::attendre_que(
        [&] { return progression->etape() == "En attente de la confirmation du nouveau PC…"; }, 120);
    EXPECT_TRUE(en_attente) << progression->etape();
    progression->annuler = true;
    const bool finie = essai::attendre_que([&] { return progression->termine.load(); }, 120);
    (void)nouveau_pc.laisser_partir();
    envoi.join();
    EXPECT_TRUE(finie);
    EXPECT_TRUE(nouveau_pc.apparie.load());
    EXPECT_FALSE(nouveau_pc.fin_lue.load());
    EXPECT_EQ(progression->message_final(), "Transfert annulé.");
    const auto resultat = emplacement->prendre();
    ASSERT_TRUE(resultat.has_value());
    EXPECT_EQ(resultat->erreur(), "Transfert annulé.");
}

}  // namespace
}  // namespace bv
