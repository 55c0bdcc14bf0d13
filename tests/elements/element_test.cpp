/*
 * Checks the element helpers: a new element's defaults, that the avec_ functions replace a list
 * rather than add to it, case-blind name ordering with non-ASCII names after ASCII ones, and the
 * data folder each catalogued browser gets under a Windows profile.
 */
#include "elements/element.hpp"

#include <gtest/gtest.h>

#include "elements/catalogue.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

TEST(Element, CreationEtRemplacements) {
    Element e = nouvel_element("x", "Fichiers", "X");
    EXPECT_EQ(e.id, "x");
    EXPECT_EQ(e.cat, "Fichiers");
    EXPECT_EQ(e.nom, "X");
    EXPECT_TRUE(e.coche);
    EXPECT_FALSE(e.special);
    EXPECT_FALSE(e.origine);
    EXPECT_FALSE(e.taille_estimee);
    EXPECT_TRUE(e.sources.empty() && e.exclusions.empty() && e.programmes.empty() && e.note.empty());

    // The check after the second call finds only "tmp", so each call replaces the whole exclusion
    // list, and an empty list clears it.
    e = avec_exclusions(std::move(e), {"Cache", "logs"});
    e = avec_exclusions(std::move(e), {"tmp"});
    EXPECT_EQ(e.exclusions, std::vector<std::string>{"tmp"});
    e = avec_exclusions(std::move(e), {});
    EXPECT_TRUE(e.exclusions.empty());
    e = avec_programmes(std::move(e), {"winword.exe", "outlook.exe"});
    EXPECT_EQ(e.programmes, (std::vector<std::string>{"winword.exe", "outlook.exe"}));
}

TEST(Element, OrdreDesNoms) {
    // avant is whether a sorts strictly before b; names equal but for case give false both ways.
    const struct {
        std::string_view a, b;
        bool avant;
    } cas[] = {
        {"Documents", "documents", false},
        {"documents", "Documents", false},
        {"adobe", "Zotero", true},
        {"Zotero", "adobe", false},
        {"zeta", "Élan", true},
        {"Élan", "zeta", false},
        {"abc", "abcd", true},
        {"\xFF", "z", false},  // U+FFFD sorts after ASCII
    };
    for (const auto& c : cas) EXPECT_EQ(precede_sans_casse(c.a, c.b), c.avant) << c.a << " / " << c.b;
}

// Chrome's folder lies under AppData/Local, while Firefox's and Opera's lie under AppData/Roaming.
TEST(Element, DossierNavigateur) {
    const fs::path profil = "/media/disk/Users/jean";
    EXPECT_EQ(dossier_navigateur(profil, *navigateur_par_id("chrome")),
              "/media/disk/Users/jean/AppData/Local/Google/Chrome/User Data");
    EXPECT_EQ(dossier_navigateur(profil, *navigateur_par_id("firefox")),
              "/media/disk/Users/jean/AppData/Roaming/Mozilla/Firefox");
    EXPECT_EQ(dossier_navigateur(profil, *navigateur_par_id("opera")),
              "/media/disk/Users/jean/AppData/Roaming/Opera Software/Opera Stable");
}

}  // namespace
}  // namespace bv
