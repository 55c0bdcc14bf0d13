#include "reseau/decouverte.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "aide_reseau.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/reseau_prive.hpp"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Pcs = std::vector<PcTrouve>;

// Sends datagrams to the discovery port of this host.
void envoyer_au_port(const std::vector<std::string>& datagrammes) {
    Descripteur fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adresse.sin_port = htons(port_decouverte);
    for (const auto& d : datagrammes)
        ::sendto(fd.fd(), d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
}

TEST(Decouverte, FormeDeLAnnonce) {
    EXPECT_EQ(datagramme_annonce("NOUVEAU-PC"), R"({"app":"qmx-migration-3","nom":"NOUVEAU-PC","port":47290})");
}

// A search running on its own thread, and the moment it listens.
std::future<Pcs> rechercher_pendant(std::chrono::milliseconds duree) {
    auto recherche = std::async(std::launch::async, [duree] { return chercher_nouveaux_pc(duree); });
    EXPECT_TRUE(essai::attendre_que([] { return essai::port_udp_lie(port_decouverte); }));
    return recherche;
}

TEST(Decouverte, LAnnonceurEstTrouveUneFoisPuisSArrete) {
    BV_RESEAU_PRIVE();
    auto arret = std::make_shared<std::atomic<bool>>(false);
    // Long enough for the announcer, every 1.5 s, to speak several times.
    auto recherche = rechercher_pendant(5s);
    std::thread annonceur(fil_annonce, "NOUVEAU-PC", arret, [] { return false; });
    EXPECT_EQ(recherche.get(), (Pcs{{"127.0.0.1", "NOUVEAU-PC"}}));
    *arret = true;
    annonceur.join();
}

TEST(Decouverte, UnePaireFormeeFaitTaireLAnnonceur) {
    BV_RESEAU_PRIVE();
    Descripteur ecoute(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(port_decouverte);
    ASSERT_EQ(::bind(ecoute.fd(), reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
    fixer_delai_lecture(ecoute.fd(), 60s);
    std::atomic<bool> appaire{false};
    std::thread annonceur(fil_annonce, "NOUVEAU-PC", std::make_shared<std::atomic<bool>>(false),
                          [&] { return appaire.load(); });
    // It announces, then ends (so says no more) once a sender has paired.
    char tampon[2048];
    const ssize_t recu = ::recv(ecoute.fd(), tampon, sizeof tampon, 0);
    appaire = true;
    annonceur.join();
    EXPECT_GT(recu, 0);
}

TEST(Decouverte, DatagrammesTriesEtNomParDefaut) {
    BV_RESEAU_PRIVE();
    auto recherche = rechercher_pendant(3s);
    envoyer_au_port({R"({"app":"qmx-migration-2","nom":"ANCIENNE-VERSION"})", "pas du JSON", R"(["qmx-migration-3"])",
                     R"({"app":"qmx-migration-3","nom":7,"port":47290})",
                     R"({"app":"qmx-migration-3","nom":"DEUXIEME"})"});
    EXPECT_EQ(recherche.get(), (Pcs{{"127.0.0.1", "?"}}));
}

TEST(Decouverte, PortDejaPrisDonneUneListeVide) {
    BV_RESEAU_PRIVE();
    Descripteur occupe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(port_decouverte);
    ASSERT_EQ(::bind(occupe.fd(), reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
    // A search that could listen would take ten minutes; one refused the port ends at once.
    auto recherche = std::async(std::launch::async, [] { return chercher_nouveaux_pc(10min); });
    ASSERT_EQ(recherche.wait_for(2min), std::future_status::ready);
    EXPECT_EQ(recherche.get(), Pcs{});
    // The window's slot gets the empty list.
    auto resultat = std::make_shared<ResultatDecouverte>();
    fil_decouverte(resultat);
    std::lock_guard verrou(resultat->verrou);
    EXPECT_EQ(resultat->liste, Pcs{});
}

// Two PCs joined by a cable, without a default route: the limited broadcast goes
// nowhere, the interface's broadcast address reaches the other side. The
// announcer speaks until the search is over, so whenever the search starts
// listening it hears it.
TEST(Decouverte, DeuxPcReliesParUnCable) {
    essai::ReseauxRelies reseaux;
    if (reseaux.erreur()) BV_IMPOSSIBLE_ICI(*reseaux.erreur());
    auto arret = std::make_shared<std::atomic<bool>>(false);
    auto resultat = std::make_shared<ResultatDecouverte>();
    std::thread recherche = reseaux.lancer(1, [resultat] { fil_decouverte(resultat); });
    std::thread annonceur = reseaux.lancer(0, [arret] { fil_annonce("NOUVEAU-PC", arret, {}); });
    recherche.join();
    *arret = true;
    annonceur.join();
    EXPECT_EQ(reseaux.entrees_ratees(), 0);
    std::lock_guard verrou(resultat->verrou);
    EXPECT_EQ(resultat->liste, (Pcs{{essai::ReseauxRelies::adresse(0), "NOUVEAU-PC"}}));
}

}  // namespace
}  // namespace bv
