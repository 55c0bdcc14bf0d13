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

// Where disks are mounted is read name by name as this system reads a path: a
// "\\" is a character of a name, and what some desktops mount under
// /run/media is a person's, the rest of /run the system's.
TEST(PointsDeDisques, NomParNomEtRunMediaAUnePersonne) {
    const struct {
        const char* chemin;
        bool disques, systeme;
    } cas[] = {
        {"/mnt\\evil", false, false},      {"/media\\x/y", false, false}, {"/mediax/y", false, false},
        {"/mnt", true, false},              {"/media/ana/CLE", true, false}, {"/run/media/ana/CLE", true, false},
        {"/run/media/ana/../../user/0", false, true},                       {"/run/media", true, true},
        {"/run/user/0/doc", false, true},   {"/mnt/../etc", false, true},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(sous_points_de_disques(c.chemin), c.disques) << c.chemin;
        EXPECT_EQ(dossier_du_systeme(c.chemin), c.systeme) << c.chemin;
    }
}

}  // namespace
}  // namespace bv
