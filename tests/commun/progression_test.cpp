#include "commun/progression.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace bv {
namespace {

TEST(Progression, LeJournalGardeLes5000PremieresLignesEtJetteLesSuivantes) {
    Progression p;
    for (int i = 1; i <= 5003; ++i) p.journaliser("ligne " + std::to_string(i));
    EXPECT_EQ(p.nombre_lignes_journal(), 5000u);
    const auto lignes = p.journal();
    EXPECT_EQ(lignes.back(), "ligne 5000");
    EXPECT_EQ(p.premieres_lignes(2), (std::vector<std::string>{"ligne 1", "ligne 2"}));
}

TEST(Progression, UnEtatNeufEstVideEtLesTextesSontRemplaces) {
    Progression p(42);
    EXPECT_EQ(p.total.load(), 42u);
    EXPECT_EQ(p.fait.load(), 0u);
    EXPECT_FALSE(p.termine || p.annuler || p.en_logiciels);
    EXPECT_FALSE(p.message_final().has_value());
    p.definir_etape("Copie");
    p.definir_etape("Copie");
    EXPECT_EQ(p.etape(), "Copie");
    p.conclure("échec");
    p.conclure(std::nullopt);
    EXPECT_TRUE(p.termine);
    EXPECT_FALSE(p.message_final().has_value());
}

// Whoever sees the finished flag must find the final message of that same call.
TEST(Progression, LeMessageFinalEstVisibleAvantLeDrapeauDeFin) {
    for (int essai = 0; essai < 200; ++essai) {
        Progression p;
        std::thread travail([&] { p.conclure("message " + std::to_string(essai)); });
        while (!p.termine.load()) {
        }
        EXPECT_EQ(p.message_final(), "message " + std::to_string(essai));
        travail.join();
    }
}

}  // namespace
}  // namespace bv
