/*
 * Tests the checks that keep a relative path from a capture inside its base folder:
 * verifier_relatif accepts or refuses the path, and joindre_sous joins it under a base only if the
 * same check passes. Rejection covers traversal, absolute and drive forms, backslashes, stream
 * colons, NUL and control bytes.
 */
#include "commun/chemin_sur.hpp"

#include <gtest/gtest.h>

namespace bv {
namespace {

using namespace std::string_literals;

TEST(CheminSur, CheminsHostilesRefuses) {
    const std::string hostiles[] = {
        "",
        "../x",
        "..",
        ".",
        "./a",
        "a/./b",
        "a/../../x",
        "a/..",
        "fichiers/Documents/../../../etc/passwd",
        "/etc/passwd",
        "//serveur/partage/x",
        "C:\\x",
        "C:x",
        "c:/Windows/x",
        "a/C:/b",
        "fichier.txt:flux",
        "a\\..\\b",
        "a\\b",
        "a\0b"s,
        "a/b\0"s,
        "a\nb",
        "a\x1b[31mb",
        "a\x7f",
    };
    // Each hostile path fails both calls with the same message, prefixed and free of NUL.
    for (const auto& chemin : hostiles) {
        const auto statut = verifier_relatif(chemin);
        EXPECT_FALSE(statut) << chemin;
        const auto joint = joindre_sous("/migration", chemin);
        ASSERT_FALSE(joint) << chemin;
        EXPECT_EQ(joint.erreur(), statut.erreur());
        EXPECT_TRUE(joint.erreur().starts_with("Chemin refusé : ")) << joint.erreur();
        EXPECT_EQ(joint.erreur().find('\0'), std::string::npos);
    }
    EXPECT_EQ(verifier_relatif("../x").erreur(), "Chemin refusé : ../x");
    // NUL and control bytes appear as \xNN in uppercase hex, so the message stays one printable
    // line.
    EXPECT_EQ(verifier_relatif("a\0b\n"s).erreur(), "Chemin refusé : a\\x00b\\x0A");
}

TEST(CheminSur, CheminsOrdinairesAcceptes) {
    const std::pair<const char*, const char*> cas[] = {
        {"fichiers/Documents/été 2023/a.txt", "/migration/fichiers/Documents/été 2023/a.txt"},
        {"controle.json", "/migration/controle.json"},
        {"secrets/wifi/Maison..5G.xml.chiffre", "/migration/secrets/wifi/Maison..5G.xml.chiffre"},
        {"autres/0a1b2c3d4e_Mes-Photos/.cache/x", "/migration/autres/0a1b2c3d4e_Mes-Photos/.cache/x"},
        {"...", "/migration/..."},
    };
    // Dots inside a name, or three of them alone, are ordinary names, not traversal.
    for (const auto& [relatif, attendu] : cas) {
        EXPECT_TRUE(verifier_relatif(relatif)) << relatif;
        const auto joint = joindre_sous("/migration", relatif);
        ASSERT_TRUE(joint) << joint.erreur();
        EXPECT_EQ(joint->string(), attendu);
    }
    // Only the relative part is checked: a base holding ".." is joined as written.
    const auto relatif_a_une_base_relative = joindre_sous("reception/../dossier", "a/b");
    ASSERT_TRUE(relatif_a_une_base_relative);
    EXPECT_EQ(relatif_a_une_base_relative->string(), "reception/../dossier/a/b");
}

}  // namespace
}  // namespace bv
