#include "elements/tailles.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "commun/texte.hpp"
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

namespace bv {
namespace {

// The measure names the password exports it meets, so that the person can
// attach them before the capture: files named as a CSV or text file may be,
// in any case, whose first line is a browser's export header as the browser or
// a spreadsheet wrote it, each file once whatever names lead to it.
TEST(Tailles, LaMesureNommeLesExportsDeMotsDePasse) {
    DossierEssai profil("bv-profil");
    ecrire_fichier(profil / "Downloads/Chrome Passwords (1).csv", "name,url,username,password,note\nb,https://b.ca,a,s,\n");
    ecrire_fichier(profil / "Downloads/Firefox/logins.CSV",
                   "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
                   "\"timeLastUsed\",\"timePasswordChanged\"\r\n");
    ecrire_fichier(profil / "Downloads/budget.csv", "date,montant\n2024-01-03,1250.00\n");
    // Saved again by a spreadsheet, under other names.
    ecrire_fichier(profil / "Downloads/export.txt", "Name;URL;Username;Password\r\n");
    ecrire_fichier(profil / "Documents/mots de passe.TXT",
                   "\xFF\xFE" + utf16_depuis_utf8("name\turl\tusername\tpassword\r\nb\thttps://b.ca\ta\ts\r\n", false));
    ecrire_fichier(profil / "Documents/Chrome Passwords.csv.bak", "name,url,username,password\nb,https://b.ca,a,s\n");
    // A name no export is saved under is left to the capture, which reads every file.
    ecrire_fichier(profil / "Documents/export.dat", "name,url,username,password\n");
    ecrire_fichier(profil / "Documents/lettre.txt", "lettre");
    fs::create_hard_link(profil / "Downloads/Chrome Passwords (1).csv", profil / "Documents/copie.csv");
    fs::create_symlink(profil / "Downloads/Chrome Passwords (1).csv", profil / "Documents/lien.csv");
    std::vector<Element> elements;
    for (const char* dossier : {"Downloads", "Documents"}) {
        Element e = nouvel_element(std::string("fichiers.") + dossier, "Fichiers", dossier);
        e.sources.push_back({profil / dossier, std::string("fichiers/") + dossier});
        elements.push_back(e);
    }
    Element seul = nouvel_element("autre.00000000ab", "Autres dossiers et disques", "copie");
    seul.sources.push_back({profil / "Documents/lien.csv", "autres/lien.csv"});
    elements.push_back(seul);
    auto estimation = std::make_shared<EstimationTailles>(elements.size());
    std::thread(fil_estimation_tailles, elements, std::make_shared<std::atomic<bool>>(false), estimation).join();

    const std::lock_guard garde(estimation->verrou);
    std::set<std::string> trouves;
    for (const auto& e : estimation->exports) trouves.insert(e.chemin.lexically_relative(profil.chemin()).string());
    EXPECT_EQ(trouves, (std::set<std::string>{"Downloads/Chrome Passwords (1).csv", "Downloads/Firefox/logins.CSV",
                                              "Downloads/export.txt", "Documents/mots de passe.TXT",
                                              "Documents/Chrome Passwords.csv.bak"}));
    EXPECT_EQ(estimation->exports.size(), 5u);
    // The sizes are those of every file, exports included.
    ASSERT_TRUE(estimation->tailles[0]);
    EXPECT_EQ(estimation->tailles[0]->fichiers, 4u);
}

}  // namespace
}  // namespace bv
