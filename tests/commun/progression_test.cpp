#include "commun/progression.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
        // Spins to catch the flag the moment it rises; a minute at most.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!p.termine.load() && std::chrono::steady_clock::now() < limite) {
        }
        ASSERT_TRUE(p.termine.load());
        EXPECT_EQ(p.message_final(), "message " + std::to_string(essai));
        travail.join();
    }
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

TEST(CopiesEnCours, NommentLePlusAncienFichierEncoreEnCopieEtSonEtape) {
    Progression p;
    CopiesEnCours suivi(p);
    suivi.etape("Vidéos");
    EXPECT_EQ(p.etape(), "Vidéos");
    const std::string film = "fichiers/Videos/film.mkv", a = "fichiers/Documents/a.txt",
                      b = "fichiers/Documents/b.txt", c = "fichiers/Documents/c.txt";

    auto gros = std::make_unique<CopiesEnCours::Tache>(suivi, 0, suivi.etape_courante());
    gros->fichier(film);
    // The next element is handed out, and its first files done, meanwhile.
    suivi.etape("Documents");
    EXPECT_EQ(p.etape(), "Vidéos");
    {
        CopiesEnCours::Tache petits(suivi, 1, suivi.etape_courante());
        petits.fichier(a);
        petits.fichier(b);
    }
    EXPECT_EQ(p.etape(), "Vidéos");
    EXPECT_EQ(p.detail(), film);

    // The oldest ends: the next one still being copied takes its place, and then
    // each of its files.
    CopiesEnCours::Tache suite(suivi, 2, suivi.etape_courante());
    suite.fichier(b);
    EXPECT_EQ(p.detail(), film);
    gros.reset();
    EXPECT_EQ(p.etape(), "Documents");
    EXPECT_EQ(p.detail(), b);
    suite.fichier(c);
    EXPECT_EQ(p.detail(), c);
}

TEST(CopiesEnCours, SansCopieEnCoursLEtapeEstCelleQuOnDistribue) {
    Progression p;
    CopiesEnCours suivi(p);
    suivi.etape("Documents");
    {
        CopiesEnCours::Tache t(suivi, 0, suivi.etape_courante());
        t.fichier(std::string("x"));
        suivi.etape("Réglages");
        EXPECT_EQ(p.etape(), "Documents");
    }
    EXPECT_EQ(p.etape(), "Réglages");
    // The file of the element before is not shown under this one's name.
    EXPECT_EQ(p.detail(), "");
}

// Workers ending in any order: whatever they did, the record ends on the last
// step handed out, and every text it held was one of theirs.
TEST(CopiesEnCours, DesOuvriersSimultanesNeCassentRien) {
    Progression p;
    CopiesEnCours suivi(p);
    std::vector<std::string> noms;
    for (int i = 0; i < 64; ++i) noms.push_back("f" + std::to_string(i));
    std::atomic<std::uint64_t> rang{0};
    suivi.etape("E");
    {
        std::vector<std::jthread> ouvriers;
        for (int o = 0; o < 8; ++o)
            ouvriers.emplace_back([&] {
                for (int t = 0; t < 200; ++t) {
                    CopiesEnCours::Tache tache(suivi, rang++, suivi.etape_courante());
                    for (const auto& n : noms) tache.fichier(n);
                }
            });
    }
    EXPECT_EQ(p.etape(), "E");
    EXPECT_EQ(p.detail(), "f63");
    suivi.etape("Fin");
    EXPECT_EQ(p.etape(), "Fin");
    EXPECT_EQ(p.detail(), "");
}

}  // namespace
}  // namespace bv
