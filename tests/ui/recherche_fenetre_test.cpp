// The network search a person starts from the destination page, in a private
// network where a real receiver ("--essai-recevoir") announces itself, or where
// nobody does.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "commun/descripteur.hpp"
#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/profil_windows.hpp"
#include "kit/reseau_prive.hpp"
#include "pilote_fenetre.hpp"
#include "reseau/canal.hpp"
#include "reseau/nouveau_pc_sans_recu.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
using essai::TrameVue;

// The first line a child writes, read within a minute.
std::string premiere_ligne(int fd) {
    std::string ligne;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < fin) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        ligne += c;
    }
    return ligne;
}

TEST(RechercheFenetre, ChercherDepuisLaDestinationRempliLAdresseOuDitQuePersonneNeRepond) {
    BV_RESEAU_PRIVE();
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    for (const bool avec_recepteur : {true, false}) {
        SCOPED_TRACE(avec_recepteur ? "un récepteur" : "personne");
        DossierEssai maison("bv-maison");
        ProcessusEnfant recepteur;
        if (avec_recepteur) {
            // The new PC, listening and announcing itself under its name.
            ProcessusEnfant::Options options;
            options.erreur = ProcessusEnfant::Flux::Nul;
            options.environnement = {{"COMPUTERNAME", "Salon"}};
            recepteur = ProcessusEnfant::lancer(
                {BV_PROGRAMME, "--essai-recevoir", (maison / "Reception").string()}, options);
            ASSERT_TRUE(recepteur.demarre());
            // It announces from the moment it shows its code.
            const std::string premiere = premiere_ligne(recepteur.fd_sortie());
            ASSERT_EQ(premiere.rfind("CODE ", 0), 0u) << premiere;
        }
        FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                                {"XDG_CONFIG_HOME", (maison / ".config").string()},
                                {"QMX_CAPTURE_PAGE", "destination"}});
        ASSERT_TRUE(fenetre.attendre_texte("Directement au nouveau PC (réseau)", "case")) << fenetre.erreurs();
        ASSERT_TRUE(fenetre.cliquer("Directement au nouveau PC (réseau)", "case"));
        // The network chosen, the protection-code row goes and "Chercher" is enabled.
        ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) {
            return t.trouver("Code de protection (mots de passe Wi-Fi et des sites) :") == nullptr;
        }));
        ASSERT_TRUE(fenetre.cliquer("Chercher"));
        ASSERT_TRUE(fenetre.attendre_texte("Recherche…", "bouton")) << fenetre.erreurs();
        const auto fin = fenetre.attendre([](const TrameVue& t) { return t.trouver("Chercher", "bouton") != nullptr; });
        ASSERT_TRUE(fin) << fenetre.erreurs();
        if (avec_recepteur) {
            // The first receiver fills the empty address field and names itself in the list.
            EXPECT_TRUE(fin->trouver("127.0.0.1", "champ"));
            EXPECT_TRUE(fin->trouver("Salon — 127.0.0.1", "liste"));
        } else {
            const auto message = fenetre.attendre([](const TrameVue& t) {
                return t.trouver("Aucun nouveau PC trouvé.\n\nSur le nouveau PC : Restaurer > « Recevoir par le "
                                 "réseau ». Tu peux aussi taper son adresse IP.") != nullptr;
            });
            EXPECT_TRUE(message) << fenetre.erreurs();
            EXPECT_FALSE(message && message->trouver("127.0.0.1", "champ"));
        }
        ASSERT_TRUE(fenetre.demander_fermeture());
        EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
    }
}

// The field drawn on the same line as the label `libelle`, to its right.
const essai::TexteVu* champ_de(const TrameVue& trame, std::string_view libelle) {
    const auto* etiquette = trame.trouver(libelle);
    if (!etiquette) return nullptr;
    for (const auto& t : trame.textes)
        if (t.visible && t.genre == "champ" && t.x0 >= etiquette->x1 && t.y0 < etiquette->y1 && t.y1 > etiquette->y0)
            return &t;
    return nullptr;
}

// A new PC on the reception port that greets, answers the pairing on
// "123456" and goes before it has read "bonjour".
struct NouveauPcQuiPart {
    Descripteur ecoute{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::thread fil;

    NouveauPcQuiPart() {
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        adresse.sin_port = htons(port_reception);
        const int un = 1;
        ::setsockopt(ecoute.fd(), SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
        if (::bind(ecoute.fd(), reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0 ||
            ::listen(ecoute.fd(), 1) != 0)
            throw std::runtime_error("écoute impossible");
        fil = std::thread([fd_ecoute = ecoute.fd()] {
            Descripteur fd(::accept4(fd_ecoute, nullptr, nullptr, SOCK_CLOEXEC));
            fixer_delai_lecture(fd.fd(), std::chrono::seconds(120));
            if (!ecrire_trame(fd.fd(), corps_salut("NOUVEAU-PC"))) return;
            auto message = lire_trame(fd.fd());
            if (!message) return;
            auto etat = demarrer_appairage("123456");
            (void)ecrire_trame(fd.fd(), etat.message_texte());
        });
    }
    // An accept still waiting ends at once.
    ~NouveauPcQuiPart() {
        ::shutdown(ecoute.fd(), SHUT_RDWR);
        fil.join();
    }
};

// From the destination page: the network chosen, the new PC's address and the
// code typed, then "Envoyer au nouveau PC".
void envoyer_au_nouveau_pc(FenetrePilotee& fenetre, const std::string& adresse, const std::string& code) {
    ASSERT_TRUE(fenetre.attendre_texte("Directement au nouveau PC (réseau)", "case")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Directement au nouveau PC (réseau)", "case"));
    const auto page = fenetre.attendre([](const TrameVue& t) {
        return champ_de(t, "Nouveau PC :") && champ_de(t, "Code affiché sur le nouveau PC :") &&
               t.trouver("Code de protection (mots de passe Wi-Fi et des sites) :") == nullptr;
    });
    ASSERT_TRUE(page) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.saisir(*champ_de(*page, "Nouveau PC :"), adresse, [&](const TrameVue& t) {
        const auto* champ = champ_de(t, "Nouveau PC :");
        return champ && champ->texte == adresse;
    }));
    const auto saisie = fenetre.derniere_trame();
    ASSERT_TRUE(saisie);
    ASSERT_TRUE(fenetre.saisir(*champ_de(*saisie, "Code affiché sur le nouveau PC :"), code, [&](const TrameVue& t) {
        const auto* champ = champ_de(t, "Code affiché sur le nouveau PC :");
        return champ && champ->texte == code;
    }));
    ASSERT_TRUE(fenetre.cliquer("Envoyer au nouveau PC"));
}

// A send started from the destination page to a new PC that greets, pairs and
// then closes the connection before it has judged the code (as one pushed by a
// flood does): the end page says the connection was cut, not that the code was
// refused, in both looks.
TEST(RechercheFenetre, UnNouveauPcQuiFermeAvantDeVerifierLeCodeNeLeRefusePas) {
    BV_RESEAU_PRIVE();
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    const std::string coupee = "Connexion refusée : le nouveau PC a fermé la connexion avant d'avoir vérifié le code.";
    for (const char* theme : {"clair", "sombre"}) {
        SCOPED_TRACE(theme);
        DossierEssai maison("bv-maison");
        NouveauPcQuiPart nouveau_pc;
        FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                                {"XDG_CONFIG_HOME", (maison / ".config").string()},
                                {"QMX_THEME", theme},
                                {"QMX_CAPTURE_PAGE", "destination"}});
        ASSERT_NO_FATAL_FAILURE(envoyer_au_nouveau_pc(fenetre, "127.0.0.1", "123456"));
        essai::voir_puis_fermer(fenetre, coupee, std::string("envoi-coupe-") + theme);
    }
}

// A send to a new PC that takes in everything and never confirms it: the
// progress page says what it waits for, with neither a rate nor a time left;
// "Annuler" there ends on the end page of a capture whose every file was sent,
// which says that the new PC's confirmation was not waited for.
TEST(RechercheFenetre, LaDerniereAttenteDitCeQuElleAttendEtAnnulerNeDefaitRien) {
    BV_RESEAU_PRIVE();
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    DossierEssai maison("bv-maison");
    essai::NouveauPcSansRecu nouveau_pc;
    FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                            {"XDG_CONFIG_HOME", (maison / ".config").string()},
                            {"QMX_CAPTURE_PAGE", "destination"}});
    ASSERT_NO_FATAL_FAILURE(envoyer_au_nouveau_pc(fenetre, "127.0.0.1", "123456"));
    const std::string etape = "En attente de la confirmation du nouveau PC…";
    const auto attente = fenetre.attendre([&](const TrameVue& t) { return t.trouver(etape) && t.trouver("Annuler"); });
    ASSERT_TRUE(attente) << essai::textes_vus(fenetre);
    EXPECT_TRUE(nouveau_pc.fin_lue.load());
    for (const auto& t : attente->textes)
        EXPECT_TRUE(t.texte.find("o/s") == std::string::npos && t.texte.find("restantes") == std::string::npos)
            << t.texte;
    const auto image = fenetre.photographier();
    ASSERT_TRUE(image);
    EXPECT_TRUE(essai::se_voit(*image, *attente->trouver(etape)));
    essai::garder(fenetre, "envoi-attente-confirmation");
    ASSERT_TRUE(fenetre.cliquer("Annuler"));
    const auto fin = fenetre.attendre_texte("Confirmation du nouveau PC non attendue");
    ASSERT_TRUE(fin) << essai::textes_vus(fenetre);
    EXPECT_TRUE(fin->trouver("Capture terminée"));
    EXPECT_FALSE(essai::montre(*fin, "Transfert annulé."));
    essai::voir_puis_fermer(fenetre, "Confirmation du nouveau PC non attendue", "envoi-sans-confirmation");
}

}  // namespace
}  // namespace bv
