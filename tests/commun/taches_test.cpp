// Tasks: a result handed back once, the owner woken when a task ends, every
// task asked to stop when the owner goes.

#include "commun/taches.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

using namespace std::chrono_literals;

// A job that polls its cancel flag, as the engines do between blocks; false when
// the flag never came.
bool attendre_drapeau(const std::atomic<bool>& drapeau) {
    return essai::attendre_que([&] { return drapeau.load(); }, 120);
}

TEST(Taches, UnResultatRevientUneFoisEtSaFinReveilleLaFenetre) {
    std::atomic<int> reveils{0};
    Taches taches;
    taches.definir_reveil([&] { ++reveils; });
    Tache<int> tache = taches.calculer<int>([](const std::atomic<bool>&) { return 42; });
    EXPECT_TRUE(tache.en_cours());
    ASSERT_TRUE(taches.attendre(2min));
    EXPECT_EQ(reveils, 1);
    EXPECT_EQ(taches.nombre(), 0u);
    EXPECT_EQ(tache.prendre(), 42);
    EXPECT_FALSE(tache.en_cours());
    EXPECT_EQ(tache.prendre(), std::nullopt);
}

TEST(Taches, FermerDemandeAChaqueTacheDeSArreterEtLesAttend) {
    auto arretees = std::make_shared<std::atomic<int>>(0);
    auto drapeau = std::make_shared<std::atomic<bool>>(false);
    Tache<int> calcul;
    {
        Taches taches;
        // A task with a result, and a job whose flag is its own (a Progression's).
        calcul = taches.calculer<int>([arretees](const std::atomic<bool>& annule) {
            if (attendre_drapeau(annule)) ++*arretees;
            return 1;
        });
        taches.lancer(
            [drapeau, arretees] {
                if (attendre_drapeau(*drapeau)) ++*arretees;
            },
            [drapeau] { *drapeau = true; });
    }
    // Both saw their flag and ended before the registry went.
    EXPECT_EQ(*arretees, 2);
    EXPECT_TRUE(*drapeau);
}

TEST(Taches, UneTacheQuiNeSArretePasNeRetientPasLaFermeture) {
    auto liberee = std::make_shared<std::atomic<bool>>(false);
    auto finie = std::make_shared<std::atomic<bool>>(false);
    Taches taches;
    taches.lancer([liberee, finie] { *finie = attendre_drapeau(*liberee); });
    // No way to stop it: the close waits the time it is given, then leaves it.
    EXPECT_FALSE(taches.arreter(50ms));
    EXPECT_EQ(taches.nombre(), 0u);
    EXPECT_FALSE(*finie);
    *liberee = true;
    EXPECT_TRUE(essai::attendre_que([&] { return finie->load(); }));
}

TEST(Taches, UnResultatAbandonneNEstJamaisVu) {
    Taches taches;
    auto vu = std::make_shared<std::atomic<bool>>(false);
    Tache<int> tache = taches.calculer<int>([vu](const std::atomic<bool>& annule) {
        *vu = attendre_drapeau(annule);
        return 7;
    });
    tache.abandonner();
    EXPECT_FALSE(tache.en_cours());
    ASSERT_TRUE(taches.attendre(2min));
    EXPECT_TRUE(*vu);
    EXPECT_EQ(tache.prendre(), std::nullopt);
}

}  // namespace
}  // namespace bv
