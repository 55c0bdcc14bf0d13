// The wall between the modules of src/ (cmake/modules.cmake): a module includes
// its own headers and those of the modules it links, and nothing reaches past
// them, neither by a relative path nor by climbing out of a header folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
namespace fs = std::filesystem;

// A project of three modules built with the project's rules: ui links
// restauration, which links commun publicly.
class PetitProjet {
public:
    // `liens`: more links, written before the wall is put up.
    explicit PetitProjet(const std::string& liens = "") {
        ecrire_fichier(dossier_ / "CMakeLists.txt",
                       "cmake_minimum_required(VERSION 3.25)\n"
                       "project(mur LANGUAGES CXX)\n"
                       "include(" BV_SOURCES "/cmake/modules.cmake)\n"
                       "set(BV_MODULES commun restauration ui)\n"
                       "foreach(module IN LISTS BV_MODULES)\n"
                       "  add_library(${module} STATIC src/${module}/${module}.cpp)\n"
                       "  bv_entetes(${module} ${module})\n"
                       "endforeach()\n"
                       "target_link_libraries(restauration PUBLIC commun)\n"
                       "target_link_libraries(ui PUBLIC restauration)\n" +
                           liens + "bv_murs()\n");
        for (const char* module : {"commun", "restauration", "ui"}) {
            ecrire_fichier(dossier_ / "src" / module / (std::string(module) + ".hpp"),
                           "#pragma once\ninline int " + std::string(module) + "() { return 1; }\n");
            source(module, "");
        }
        configuration_ = lancer_avec_delai({BV_CMAKE, "-S", dossier_.chemin().string(), "-B",
                                            (dossier_ / "construction").string(), "-G", "Ninja"},
                                           120);
    }

    const SortieCommande& configuration() const { return configuration_; }

    // src/<module>/<module>.cpp holds `inclusion` on its third line.
    void source(const std::string& module, const std::string& inclusion) const {
        ecrire_fichier(dossier_ / "src" / module / (module + ".cpp"),
                       "// " + module + "\n\n" + inclusion + "\nint " + module + "_lie() { return 0; }\n");
    }
    fs::path chemin(const std::string& relatif) const { return dossier_ / relatif; }

    SortieCommande construire() const {
        return lancer_avec_delai({BV_CMAKE, "--build", (dossier_ / "construction").string()}, 300);
    }

private:
    DossierEssai dossier_{"bv-mur"};
    SortieCommande configuration_;
};

// The compiler alone, as a module's sources are compiled: `inclusion` in a
// file outside every module, seen through the header folder `entetes`.
SortieCommande compiler(const DossierEssai& dossier, const fs::path& entetes, const std::string& inclusion) {
    ecrire_fichier(dossier / "essai.cpp", inclusion + "\n");
    return lancer_avec_delai({BV_COMPILATEUR, "-std=c++20", "-fsyntax-only", "-I", entetes.string(),
                              (dossier / "essai.cpp").string()},
                             120);
}

TEST(MurDesModules, UnModuleNInclutQueLuiEtCeQuIlLie) {
    PetitProjet projet;
    ASSERT_EQ(projet.configuration().code, 0) << projet.configuration().sortie << projet.configuration().sortie_erreur;
    const struct {
        std::string module;
        std::string inclusion;
        // Empty: it builds; else what the failure names.
        std::string refus;
    } cas[] = {
        {"commun", "#include \"commun/commun.hpp\"", ""},
        {"commun", "#include \"commun.hpp\"", ""},
        // Through what restauration links publicly.
        {"ui", "#include \"commun/commun.hpp\"", ""},
        {"commun", "#include \"../ui/ui.hpp\"",
         "commun.cpp:3: #include \"../ui/ui.hpp\": a path that climbs or starts elsewhere"},
        {"commun", "#include \"commun/../restauration/restauration.hpp\"",
         "commun.cpp:3: #include \"commun/../restauration/restauration.hpp\": a path that climbs or starts elsewhere"},
        {"restauration", "  #  include \"ui/ui.hpp\"",
         "restauration.cpp:3: #include \"ui/ui.hpp\": \"ui\" is not this module nor one it links (restauration, "
         "commun)"},
        {"commun", "#include \"ui.hpp\"", "commun.cpp:3: #include \"ui.hpp\": no header of that name beside it"},
    };
    for (const auto& c : cas) {
        projet.source(c.module, c.inclusion);
        const auto construction = projet.construire();
        const std::string sortie = construction.sortie + construction.sortie_erreur;
        if (c.refus.empty()) {
            EXPECT_EQ(construction.code, 0) << c.inclusion << "\n" << sortie;
        } else {
            EXPECT_NE(construction.code, 0) << c.inclusion;
            EXPECT_NE(sortie.find(projet.chemin("src/" + c.module + "/" + c.refus).string()), std::string::npos)
                << c.inclusion << "\n" << sortie;
        }
        projet.source(c.module, "");
    }
    EXPECT_EQ(projet.construire().code, 0);
}

// A module that links one listed after it, directly or through another, stops
// the configuration; one listed before it does not.
TEST(MurDesModules, UnModuleNeLieQueCeuxListesAvantLui) {
    const struct {
        std::string liens;
        std::string refus;  // empty: it configures
    } cas[] = {
        {"target_link_libraries(ui PRIVATE commun)\n", ""},
        {"target_link_libraries(commun PRIVATE ui)\n",
         "commun (src/commun) links src/ui, which comes after it in BV_MODULES"},
        {"add_library(pont INTERFACE)\ntarget_link_libraries(pont INTERFACE ui)\n"
         "target_link_libraries(commun PRIVATE pont)\n",
         "commun (src/commun) links src/ui, which comes after it in BV_MODULES"},
    };
    for (const auto& c : cas) {
        PetitProjet projet(c.liens);
        const std::string sortie = projet.configuration().sortie + projet.configuration().sortie_erreur;
        if (c.refus.empty()) {
            EXPECT_EQ(projet.configuration().code, 0) << c.liens << sortie;
        } else {
            EXPECT_NE(projet.configuration().code, 0) << c.liens;
            EXPECT_NE(sortie.find(c.refus), std::string::npos) << c.liens << sortie;
        }
    }
}

// Past the check, the header folders themselves lead nowhere else: the
// project's own, and the small project's.
TEST(MurDesModules, LesDossiersDEnTetesNeMenentPasAuDela) {
    DossierEssai dossier{"bv-mur-compilation"};
    const fs::path entetes = fs::path(BV_CONSTRUCTION) / "entetes/commun";
    const auto permis = compiler(dossier, entetes, "#include \"commun/resultat.hpp\"");
    EXPECT_EQ(permis.code, 0) << permis.sortie_erreur;
    for (const std::string nom : {"commun/../restauration/copie.hpp", "restauration/copie.hpp"}) {
        const auto refuse = compiler(dossier, entetes, "#include \"" + nom + "\"");
        EXPECT_NE(refuse.code, 0) << nom;
        EXPECT_NE(refuse.sortie_erreur.find(nom + ": No such file or directory"), std::string::npos)
            << nom << "\n" << refuse.sortie_erreur;
    }

    PetitProjet projet;
    ASSERT_EQ(projet.configuration().code, 0) << projet.configuration().sortie_erreur;
    const auto refuse =
        compiler(dossier, projet.chemin("construction/entetes/commun"), "#include \"commun/../ui/ui.hpp\"");
    EXPECT_NE(refuse.sortie_erreur.find("commun/../ui/ui.hpp: No such file or directory"), std::string::npos)
        << refuse.sortie_erreur;
    EXPECT_EQ(compiler(dossier, projet.chemin("construction/entetes/commun"), "#include \"commun/commun.hpp\"").code,
              0);
}

}  // namespace
}  // namespace bv
