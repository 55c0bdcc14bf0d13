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
#include "kit/reseau_prive.hpp"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Pcs = std::vector<PcTrouve>;

// Sends datagrams to the discovery port of this host.
void envoyer_au_port(const std::vector<std::string>& datagrammes) {
    essai::Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adresse.sin_port = htons(port_decouverte);
    for (const auto& d : datagrammes)
        ::sendto(fd.get(), d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
}

TEST(Decouverte, FormeDeLAnnonce) {
    EXPECT_EQ(datagramme_annonce("NOUVEAU-PC"), R"({"app":"qmx-migration-3","nom":"NOUVEAU-PC","port":47290})");
}

TEST(Decouverte, LAnnonceurEstTrouveUneFoisPuisSArrete) {
    BV_RESEAU_PRIVE();
    auto arret = std::make_shared<std::atomic<bool>>(false);
    auto recherche = std::async(std::launch::async, [] { return chercher_nouveaux_pc(2500ms); });
    std::this_thread::sleep_for(200ms);  // the search holds the port before the first announcement
    std::thread annonceur(fil_annonce, "NOUVEAU-PC", arret, [] { return false; });
    // Two announcements at least arrive within the window; one entry is listed.
    EXPECT_EQ(recherche.get(), (Pcs{{"127.0.0.1", "NOUVEAU-PC"}}));

    const auto debut = std::chrono::steady_clock::now();
    *arret = true;
    annonceur.join();
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 1s);
}

TEST(Decouverte, UnePaireFormeeFaitTaireLAnnonceur) {
    BV_RESEAU_PRIVE();
    std::atomic<bool> appaire{false};
    std::thread annonceur(fil_annonce, "NOUVEAU-PC", std::make_shared<std::atomic<bool>>(false),
                          [&] { return appaire.load(); });
    std::this_thread::sleep_for(100ms);
    appaire = true;
    annonceur.join();
    EXPECT_EQ(chercher_nouveaux_pc(1600ms), Pcs{});
}

TEST(Decouverte, DatagrammesTriesEtNomParDefaut) {
    BV_RESEAU_PRIVE();
    auto recherche = std::async(std::launch::async, [] { return chercher_nouveaux_pc(1000ms); });
    std::this_thread::sleep_for(200ms);
    envoyer_au_port({R"({"app":"qmx-migration-2","nom":"ANCIENNE-VERSION"})", "pas du JSON", R"(["qmx-migration-3"])",
                     R"({"app":"qmx-migration-3","nom":7,"port":47290})",
                     R"({"app":"qmx-migration-3","nom":"DEUXIEME"})"});
    EXPECT_EQ(recherche.get(), (Pcs{{"127.0.0.1", "?"}}));
}

TEST(Decouverte, PortDejaPrisDonneUneListeVide) {
    BV_RESEAU_PRIVE();
    auto resultat = std::make_shared<ResultatDecouverte>();
    {
        essai::Fd occupe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_port = htons(port_decouverte);
        ASSERT_EQ(::bind(occupe.get(), reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
        const auto debut = std::chrono::steady_clock::now();
        fil_decouverte(resultat);
        EXPECT_LT(std::chrono::steady_clock::now() - debut, 1s);
    }
    std::lock_guard verrou(resultat->verrou);
    EXPECT_EQ(resultat->liste, Pcs{});
}

// Two PCs joined by a cable, without a default route: the limited broadcast goes
// nowhere, the interface's broadcast address reaches the other side.
TEST(Decouverte, DeuxPcReliesParUnCable) {
    essai::ReseauxRelies reseaux;
    if (reseaux.erreur()) BV_IMPOSSIBLE_ICI(*reseaux.erreur());
    auto arret = std::make_shared<std::atomic<bool>>(false);
    auto resultat = std::make_shared<ResultatDecouverte>();
    std::thread recherche = reseaux.lancer(1, [resultat] { fil_decouverte(resultat); });
    std::this_thread::sleep_for(200ms);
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
