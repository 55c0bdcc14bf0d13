#include "reseau/capture_reseau.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "aide_reseau.hpp"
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

// A new PC on the reception port that pairs on "123456", takes everything the
// old PC sends, and never sends its receipt: once it has read "fin" it holds
// the connection open until it is let go.
class NouveauPcSansRecu {
public:
    NouveauPcSansRecu() : fil_([this] { servir(); }) {}
    ~NouveauPcSansRecu() { (void)laisser_partir(); }

    // Closes the connection: whether the old PC had closed its end first, while
    // this one still held it.
    bool laisser_partir() {
        libre_ = true;
        libre_.notify_all();
        // An accept still waiting ends at once.
        ::shutdown(ecoute_.fd(), SHUT_RDWR);
        if (fil_.joinable()) fil_.join();
        return ancien_parti_;
    }

    std::atomic<bool> fin_lue{false};

private:
    void servir() {
        Descripteur fd(::accept4(ecoute_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.valide()) return;
        fixer_delai_lecture(fd.fd(), 120s);
        if (!ecrire_trame(fd.fd(), corps_salut("SANS-RECU"))) return;
        auto message = lire_trame(fd.fd());
        if (!message) return;
        auto etat = demarrer_appairage("123456");
        if (!ecrire_trame(fd.fd(), etat.message_texte())) return;
        auto cle = etat.terminer(message.valeur());
        if (!cle) return;
        Canal canal(fd.liberer(), *cle, CoteCanal::nouveau_pc);
        if (!canal.recevoir_message() || !canal.envoyer_message(message_ok())) return;
        for (;;) {
            auto trame = canal.recevoir_trame_chiffree();
            if (!trame) return;
            if (trame->type == static_cast<std::uint8_t>(TypeTrame::Message) &&
                genre_message(nlohmann::json::parse(trame->charge, nullptr, false)) == "fin")
                break;
        }
        fin_lue = true;
        libre_.wait(false);
        pollfd depart{canal.socket(), POLLRDHUP, 0};
        ancien_parti_ = ::poll(&depart, 1, 0) == 1 && (depart.revents & POLLRDHUP) != 0;
    }

    Descripteur ecoute_ = essai::ecouter_port_reception();
    std::atomic<bool> libre_{false};
    bool ancien_parti_ = false;
    std::thread fil_;
};

// "Annuler" while the old PC waits for a receipt that never comes: the send
// ends as a cancel, while the new PC still holds the connection open.
TEST(FilCaptureReseau, AnnulerPendantLAttenteDuRecuArreteLEnvoi) {
    BV_RESEAU_PRIVE();
    const DocumentsAEnvoyer documents;
    NouveauPcSansRecu nouveau_pc;
    auto progression = std::make_shared<Progression>();
    auto emplacement = std::make_shared<EmplacementCapture>();
    std::thread envoi(fil_capture_reseau, "127.0.0.1", "123456", documents.options, progression, emplacement, 0,
                      false);
    EXPECT_TRUE(essai::attendre_que([&] { return nouveau_pc.fin_lue.load(); }, 240));
    progression->annuler = true;
    // The send waits up to ten minutes for the receipt: only a wait deaf to the
    // cancel is still running at this limit.
    const bool finie = essai::attendre_que([&] { return progression->termine.load(); }, 120);
    const bool ancien_parti = nouveau_pc.laisser_partir();
    envoi.join();
    EXPECT_TRUE(finie);
    EXPECT_TRUE(ancien_parti);
    EXPECT_EQ(progression->message_final(), "Transfert annulé.");
    const auto resultat = emplacement->prendre();
    ASSERT_TRUE(resultat.has_value());
    EXPECT_EQ(resultat->erreur(), "Transfert annulé.");
    EXPECT_TRUE(fs::is_empty(documents.racine / "tmp"));
}

}  // namespace
}  // namespace bv
