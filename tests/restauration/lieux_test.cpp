#include "restauration/lieux.hpp"

#include <gtest/gtest.h>

namespace bv {
namespace {

// The system's library folders are a fixed few; a person's folder may begin as
// they do.
TEST(DossierDuSysteme, SeulesLesBibliothequesDuSystemeEtNonCeQuiCommenceParLib) {
    const std::pair<const char*, bool> cas[] = {
        {"/lib", true},          {"/lib/x86_64-linux-gnu", true}, {"/lib32", true},  {"/lib64/ld.so", true},
        {"/libx32/x", true},     {"/usr/lib", true},              {"/libre", false}, {"/libre/Projets", false},
        {"/librairie", false},   {"/lib-perso/x", false},         {"/Lib", false},   {"/media/lib", false},
        {"/x/../lib/y", true},   {"/", true},
    };
    for (const auto& [chemin, attendu] : cas) EXPECT_EQ(dossier_du_systeme(chemin), attendu) << chemin;
}

}  // namespace
}  // namespace bv
