// outils/lancer.sh, run in a copy of its tree whose build is a stand-in: the
// program starts only from a build that succeeded, and a failed build tells
// everything it printed and ends with its status.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;
using essai::DossierEssai;
using essai::ecrire_fichier;

void executable(const fs::path& chemin, const std::string& script) {
    ecrire_fichier(chemin, "#!/bin/sh\n" + script);
    fs::permissions(chemin, fs::perms::owner_all);
}

TEST(Lanceur, LeProgrammeNeDemarreQuApresUneConstructionReussie) {
    const struct Cas {
        std::string nom;
        std::string construction;  // what the build prints, then its status
        int code;
        std::string sortie;
        std::string erreur;
        bool demarre;
    } cas[] = {
        {"à jour", "exit 0\n", 7, "programme un deux\n", "", true},
        {"construit", "echo '[1/2] Building CXX object a.o'\necho '[2/2] Linking CXX executable brenvik-vodezevur'\n",
         7, "Construction de brenvik-vodezevur dans build…\nprogramme un deux\n", "", true},
        {"en échec",
         "echo '[1/2] Building CXX object a.o'\necho 'a.cpp:1: erreur : x inconnu' >&2\necho 'ninja: build stopped'\n"
         "exit 2\n",
         2, "Construction de brenvik-vodezevur dans build…\n",
         "[1/2] Building CXX object a.o\na.cpp:1: erreur : x inconnu\nninja: build stopped\n", false},
        {"en échec sans un mot", "exit 1\n", 1, "", "", false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        DossierEssai racine;
        const fs::path arbre = racine / "clone", temporaire = racine / "tmp";
        fs::create_directories(arbre / "outils");
        fs::create_directories(temporaire);
        fs::copy_file(fs::path(BV_SOURCES) / "outils/lancer.sh", arbre / "outils/lancer.sh");
        executable(arbre / "outils/installer.sh", "exit 0\n");
        executable(arbre / "outils/construire.sh", c.construction);
        // The program an earlier build left.
        executable(arbre / "build/brenvik-vodezevur",
                   "echo programme \"$@\"\ntouch '" + (racine / "demarre").string() + "'\nexit 7\n");

        const SortieCommande s = lancer_avec_delai({"/bin/sh", (arbre / "outils/lancer.sh").string(), "un", "deux"},
                                                   120, {{"TMPDIR", temporaire.string()}});
        EXPECT_EQ(s.code, c.code) << s.sortie << s.sortie_erreur;
        EXPECT_EQ(s.sortie, c.sortie);
        EXPECT_EQ(s.sortie_erreur, c.erreur);
        EXPECT_EQ(fs::exists(racine / "demarre"), c.demarre);
        // The build's log goes once told.
        EXPECT_TRUE(fs::is_empty(temporaire));
    }
}

}  // namespace
}  // namespace bv
