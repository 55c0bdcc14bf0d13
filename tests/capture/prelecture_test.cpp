#include "capture/prelecture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/avant_ouverture.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

// `nombre` files of `octets` bytes each (holes: nothing is written), as the walk
// hands them to the copy, and a watch on the opens of those of `suivis`.
struct Fichiers {
    Fichiers(std::size_t nombre, std::uint64_t octets, const std::vector<std::size_t>& suivis) {
        for (std::size_t i = 0; i < nombre; ++i) {
            const fs::path chemin = dossier / std::to_string(i);
            essai::ecrire_fichier(chemin, "");
            fs::resize_file(chemin, octets);
            EntreeArbre e;
            e.chemin_absolu = chemin;
            e.octets = octets;
            liste.push_back(std::move(e));
        }
        for (const std::size_t i : suivis)
            ouvertures.emplace(i, std::make_unique<essai::AvantOuverture>(liste[i].chemin_absolu, [] {}));
    }
    std::optional<std::string> erreur() const {
        for (const auto& [i, ouverture] : ouvertures)
            if (ouverture->erreur) return ouverture->erreur;
        return std::nullopt;
    }
    bool ouvert(std::size_t i) const { return ouvertures.at(i)->vu(); }
    bool attendre(std::size_t i) const {
        return essai::attendre_que([&] { return ouvert(i); });
    }

    essai::DossierEssai dossier{"bv-prelecture"};
    std::vector<EntreeArbre> liste;
    std::map<std::size_t, std::unique_ptr<essai::AvantOuverture>> ouvertures;
};

// A file opened by the read-ahead is one it asked the system for. It waits for
// the copy, and goes on as soon as the copy gives it room again.
TEST(Prelecture, VaDevantLaCopieDeCeQuIlPeutEtRepartDesQueLaCopieAvance) {
    {
        SCOPED_TRACE("nombre de fichiers");
        Fichiers f(Prelecture::fichiers_devant + 44, 1, {Prelecture::fichiers_devant - 1, Prelecture::fichiers_devant,
                                                         Prelecture::fichiers_devant + 1});
        if (const auto erreur = f.erreur()) BV_IMPOSSIBLE_ICI(*erreur);
        const std::size_t dernier = Prelecture::fichiers_devant - 1;
        Prelecture prelecture(f.liste);
        ASSERT_TRUE(f.attendre(dernier));
        EXPECT_FALSE(f.ouvert(dernier + 1));
        // A copy that finds its files stored holds it back, and lets it go on
        // as soon as one is missing.
        prelecture.signaler_reprise(true);
        prelecture.avancer(1);
        EXPECT_FALSE(f.ouvert(dernier + 1));
        prelecture.signaler_reprise(false);
        EXPECT_TRUE(f.attendre(dernier + 1));
        prelecture.avancer(2);
        EXPECT_TRUE(f.attendre(dernier + 2));
        // Ends while it waits.
    }
    {
        SCOPED_TRACE("octets");
        const std::size_t par_octets = Prelecture::octets_devant / Prelecture::debut_max;
        Fichiers f(par_octets + 6, Prelecture::debut_max, {par_octets - 1, par_octets, par_octets + 1});
        if (const auto erreur = f.erreur()) BV_IMPOSSIBLE_ICI(*erreur);
        Prelecture prelecture(f.liste);
        ASSERT_TRUE(f.attendre(par_octets - 1));
        EXPECT_FALSE(f.ouvert(par_octets));
        prelecture.avancer(1);
        EXPECT_TRUE(f.attendre(par_octets));
        prelecture.avancer(2);
        EXPECT_TRUE(f.attendre(par_octets + 1));
    }
}

}  // namespace
}  // namespace bv
