#include "elements/tailles.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "elements/catalogue.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/profil_windows.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

using essai::DossierEssai;
using essai::ecrire_fichier;

Mesure mesure_attendue(const essai::ProfilWindows& profil, const Element& e) {
    Mesure m;
    for (const auto& s : e.sources) {
        const auto it = profil.attendus().find(s.stockage);
        if (it == profil.attendus().end()) continue;
        for (const auto& f : it->second) {
            m.octets += f.contenu.size();
            ++m.fichiers;
        }
    }
    return m;
}

TEST(Tailles, MesureDesElementsDuCatalogue) {
    essai::VariableEnv od("OneDrive", nullptr);
    essai::ProfilWindows profil;
    const auto elements = catalogue_elements(profil.chemin(), false);
    auto estimation = std::make_shared<EstimationTailles>(elements.size() + 1);
    std::thread(fil_estimation_tailles, elements, std::make_shared<std::atomic<bool>>(false), estimation).join();

    const std::lock_guard garde(estimation->verrou);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        SCOPED_TRACE(elements[i].id);
        EXPECT_EQ(mesurer_selection(elements[i]), mesure_attendue(profil, elements[i]));
        ASSERT_TRUE(estimation->tailles[i]);
        EXPECT_EQ(*estimation->tailles[i], mesure_attendue(profil, elements[i]));
    }
    EXPECT_FALSE(estimation->tailles.back());
}

TEST(Tailles, CasParticuliers) {
    DossierEssai d;
    ecrire_fichier(d / "dossier/a", "12345");
    ecrire_fichier(d / "dossier/Cache/b", "123");
    ecrire_fichier(d / "seul.txt", "1234567");
    fs::create_symlink(d / "seul.txt", d / "lien.txt");

    Element e = avec_exclusions(nouvel_element("x", "Fichiers", "X"), {"cache"});
    e.sources = {{d / "dossier", "s/d"}, {d / "seul.txt", "s/f"}, {d / "lien.txt", "s/l"}, {d / "absent", "s/a"}};
    EXPECT_EQ(mesurer_selection(e), (Mesure{19, 3}));

    std::atomic<bool> leve{true};
    EXPECT_EQ(mesurer_selection(e, &leve), (Mesure{14, 2}));  // files still count, folders stop

    // A settings element with no source is never measured, even under a source-less flag.
    Element reglage = nouvel_element("reglages.wifi", "Réglages Windows", "Wi-Fi");
    reglage.special = true;
    auto estimation = std::make_shared<EstimationTailles>(2);
    fil_estimation_tailles({reglage, e}, std::make_shared<std::atomic<bool>>(false), estimation);
    EXPECT_EQ(estimation->tailles[0], (Mesure{0, 0}));
    EXPECT_EQ(estimation->tailles[1], (Mesure{19, 3}));

    auto annulee = std::make_shared<EstimationTailles>(2);
    fil_estimation_tailles({reglage, e}, std::make_shared<std::atomic<bool>>(true), annulee);
    EXPECT_FALSE(annulee->tailles[0] || annulee->tailles[1]);

    auto courte = std::make_shared<EstimationTailles>(1);
    fil_estimation_tailles({reglage, e}, std::make_shared<std::atomic<bool>>(false), courte);
    EXPECT_EQ(courte->tailles.size(), 1u);
}

}  // namespace
}  // namespace bv
