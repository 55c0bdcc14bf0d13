// The wall between the modules of src/ (cmake/modules.cmake): a module includes
// its own headers and those of the modules it links, and links only modules
// listed before it; whatever the spelling, what the compiler really read, what
// the linker is really given and what the archives really hold and need are
// what count.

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
// restauration, which links commun publicly; restauration keeps a header of its
// own, restauration_interne.hpp. Each module's header defines <module>() inline
// and declares <module>_lie(), which its source defines.
class PetitProjet {
public:
    // `liens`: more links, written before the wall is put up; `ensuite`: a
    // folder read after it (tests/CMakeLists.txt), when not empty.
    explicit PetitProjet(const std::string& liens = "", const std::string& ensuite = "") {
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
                           liens + "bv_murs()\n" + (ensuite.empty() ? "" : "add_subdirectory(tests)\n"));
        if (!ensuite.empty()) ecrire_fichier(dossier_ / "tests/CMakeLists.txt", ensuite);
        for (const char* module : {"commun", "restauration", "ui"}) {
            ecrire_fichier(dossier_ / "src" / module / (std::string(module) + ".hpp"),
                           "#pragma once\ninline int " + std::string(module) + "() { return 1; }\nint " +
                               std::string(module) + "_lie();\n");
            source(module, "");
        }
        ecrire_fichier(dossier_ / "src/restauration/restauration_interne.hpp",
                       "#pragma once\ninline int interne() { return 1; }\n");
        configuration_ = lancer_avec_delai({BV_CMAKE, "-S", dossier_.chemin().string(), "-B",
                                            (dossier_ / "construction").string(), "-G", "Ninja"},
                                           120);
    }

    const SortieCommande& configuration() const { return configuration_; }

    // src/<module>/<module>.cpp holds `inclusion` from its third line.
    void source(const std::string& module, const std::string& inclusion) const {
        ecrire_fichier(dossier_ / "src" / module / (module + ".cpp"),
                       "// " + module + "\n\n" + inclusion + "\nint " + module + "_lie() { return 0; }\n");
    }
    // The project's folder as the compiler resolves it, links followed.
    fs::path chemin(const std::string& relatif) const { return fs::canonical(dossier_.chemin()) / relatif; }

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

// Every spelling that reaches a header: only what the module may include builds.
TEST(MurDesModules, UnModuleNInclutQueLuiEtCeQuIlLie) {
    PetitProjet projet;
    ASSERT_EQ(projet.configuration().code, 0) << projet.configuration().sortie << projet.configuration().sortie_erreur;
    const std::string hors_de_commun = "\"ui\" is not this module nor one it links (commun)";
    const struct {
        std::string module;
        std::string inclusion;
        // A file put beside the source first: its name and what it holds, or,
        // with `lien`, where it leads.
        std::string a_cote, contenu;
        bool lien = false;
        // Empty: it builds; else the place named, what it reaches and why.
        std::string lieu, atteint, refus;
    } cas[] = {
        {"commun", "#include \"commun/commun.hpp\"", "", "", false, "", "", ""},
        {"commun", "#include \"commun.hpp\"", "", "", false, "", "", ""},
        // Through what restauration links publicly.
        {"ui", "#include \"commun/commun.hpp\"", "", "", false, "", "", ""},
        // A module's own header, for its sources.
        {"restauration", "#include \"restauration/restauration_interne.hpp\"", "", "", false, "", "", ""},
        {"commun", "#include <../ui/ui/ui.hpp>", "", "", false, "src/commun/commun.cpp:3", "src/ui/ui.hpp",
         hors_de_commun},
        {"commun", "#include <commun/../../../../src/ui/ui.hpp>", "", "", false, "src/commun/commun.cpp:3",
         "src/ui/ui.hpp", hors_de_commun},
        {"commun", "#define ENTETE \"../ui/ui.hpp\"\n#include ENTETE", "", "", false, "src/commun/commun.cpp:3",
         "src/ui/ui.hpp", hors_de_commun},
        {"commun", "#/**/include \"../ui/ui.hpp\"", "", "", false, "src/commun/commun.cpp:3", "src/ui/ui.hpp",
         hors_de_commun},
        // A file beside the source that climbs, or that is a link climbing.
        {"commun", "#include \"pont.h\"", "pont.h", "#include \"../ui/ui.hpp\"\n", false, "src/commun/pont.h:1",
         "src/ui/ui.hpp", hors_de_commun},
        {"commun", "#include \"ui.hpp\"", "ui.hpp", "../ui/ui.hpp", true, "src/commun/commun.cpp:3",
         "src/ui/ui.hpp", hors_de_commun},
        {"restauration", "  #  include \"ui/ui.hpp\"", "", "", false, "", "", "ui/ui.hpp: No such file or directory"},
        // Another module's own header: not among its headers, and reached otherwise, refused.
        {"ui", "#include \"restauration/restauration_interne.hpp\"", "", "", false, "", "",
         "restauration/restauration_interne.hpp: No such file or directory"},
        {"ui", "#include <restauration/../../../../src/restauration/restauration_interne.hpp>", "", "", false,
         "src/ui/ui.cpp:3", "src/restauration/restauration_interne.hpp",
         "a header src/restauration keeps for its own sources"},
    };
    for (const auto& c : cas) {
        const fs::path a_cote = projet.chemin("src/" + c.module) / c.a_cote;
        if (c.lien)
            fs::create_symlink(c.contenu, a_cote);
        else if (!c.a_cote.empty())
            ecrire_fichier(a_cote, c.contenu);
        projet.source(c.module, c.inclusion);
        const auto construction = projet.construire();
        const std::string sortie = construction.sortie + construction.sortie_erreur;
        if (c.refus.empty()) {
            EXPECT_EQ(construction.code, 0) << c.inclusion << "\n" << sortie;
        } else {
            EXPECT_NE(construction.code, 0) << c.inclusion;
            const std::string attendu = c.lieu.empty() ? c.refus
                                                       : projet.chemin(c.lieu).string() + ": reaches " +
                                                             projet.chemin(c.atteint).string() + ": " + c.refus;
            EXPECT_NE(sortie.find(attendu), std::string::npos) << c.inclusion << "\n" << attendu << "\n" << sortie;
        }
        projet.source(c.module, "");
        if (!c.a_cote.empty()) fs::remove(a_cote);
    }
    const auto finale = projet.construire();
    EXPECT_EQ(finale.code, 0) << finale.sortie << finale.sortie_erreur;
}

// A module that links one listed after it, however the link is written and
// wherever it is made, stops the build before any module is compiled; one
// listed before it does not.
TEST(MurDesModules, UnModuleNeLieQueCeuxListesAvantLui) {
    const std::string apres = "commun (src/commun) links src/ui (ui, ";
    const struct {
        std::string liens, ensuite;
        std::string refus;  // empty: it builds
    } cas[] = {
        {"target_link_libraries(ui PRIVATE commun)\n", "", ""},
        {"target_link_libraries(commun PRIVATE ui)\n", "", apres},
        {"add_library(pont INTERFACE)\ntarget_link_libraries(pont INTERFACE ui)\n"
         "target_link_libraries(commun PRIVATE pont)\n",
         "", apres},
        {"add_library(bv::ui ALIAS ui)\ntarget_link_libraries(commun PRIVATE bv::ui)\n", "", apres},
        {"target_link_libraries(commun PRIVATE $<1:ui>)\n", "", apres},
        // In a folder read after the wall is put up.
        {"", "target_link_libraries(commun PRIVATE ui)\n", apres},
        {"", "add_library(pont INTERFACE IMPORTED)\nset_property(TARGET pont PROPERTY INTERFACE_LINK_LIBRARIES ui)\n"
             "target_link_libraries(commun PRIVATE pont)\n",
         apres},
    };
    for (const auto& c : cas) {
        PetitProjet projet(c.liens, c.ensuite);
        ASSERT_EQ(projet.configuration().code, 0) << c.liens << c.ensuite << projet.configuration().sortie_erreur;
        const auto construction = projet.construire();
        const std::string sortie = construction.sortie + construction.sortie_erreur;
        if (c.refus.empty()) {
            EXPECT_EQ(construction.code, 0) << c.liens << sortie;
        } else {
            EXPECT_NE(construction.code, 0) << c.liens << c.ensuite;
            EXPECT_NE(sortie.find(c.refus), std::string::npos) << c.liens << c.ensuite << sortie;
            // Stopped before any module was compiled.
            EXPECT_EQ(sortie.find("Building CXX object"), std::string::npos) << c.liens << c.ensuite << sortie;
        }
    }
}

// What a module's archive holds and needs, however the build brings it there:
// its own objects only, and symbols of the modules it links only. Whatever
// else is put in, declared by hand or linked outside the link line stops the
// build, naming the module, the member or symbol, and why.
TEST(MurDesModules, UneArchiveNeTientEtNAppelleQueCeQueSonModulePeut) {
    const std::string appel_ui = "int ui_lie();\nint appel() { return ui_lie(); }";
    const std::string besoin_ui =
        "commun (src/commun) needs ui_lie(), which src/ui (ui) defines and commun does not link";
    const struct {
        std::string forme;
        // CMake written before the wall is put up, and what src/<module>/<module>.cpp
        // holds from its third line.
        std::string liens, module, source;
        // Empty: it builds; else what the refusal says.
        std::string refus;
    } cas[] = {
        {"a declaration of what a linked module defines", "", "restauration",
         "int commun_lie();\nint appel() { return commun_lie(); }", ""},
        {"an object library of another module's source",
         "add_library(pont OBJECT src/ui/ui.cpp)\ntarget_link_libraries(commun PRIVATE pont)\n", "commun", "",
         "holds ui.cpp.o, which is not built from a source of src/commun"},
        {"another module's source compiled by this one",
         "target_sources(ui PRIVATE src/restauration/restauration.cpp)\n", "ui", "",
         "restauration.cpp.o: compiled from "},
        {"a declaration written by hand", "", "commun", appel_ui, besoin_ui},
        {"a header copied into the build",
         "file(COPY src/ui/ui.hpp DESTINATION ${CMAKE_BINARY_DIR}/copie)\n"
         "target_include_directories(commun PRIVATE ${CMAKE_BINARY_DIR}/copie)\n",
         "commun", "#include \"ui.hpp\"\nint appel() { return ui_lie() + ui(); }",
         "ui.hpp: a file of the build outside genere/, which belongs to no module"},
        {"a header copied into the module's generated headers",
         "file(COPY src/ui/ui.hpp DESTINATION ${CMAKE_BINARY_DIR}/genere/commun)\n"
         "target_include_directories(commun PRIVATE ${CMAKE_BINARY_DIR}/genere)\n",
         "commun", "#include \"commun/ui.hpp\"\nint appel() { return ui_lie(); }", besoin_ui},
        {"a link option naming another module's archive", "target_link_options(commun INTERFACE $<TARGET_FILE:ui>)\n",
         "commun", appel_ui, "commun (src/commun) links src/ui (ui, "},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.forme);
        PetitProjet projet(c.liens);
        ASSERT_EQ(projet.configuration().code, 0) << projet.configuration().sortie_erreur;
        projet.source(c.module, c.source);
        const auto construction = projet.construire();
        const std::string sortie = construction.sortie + construction.sortie_erreur;
        if (c.refus.empty()) {
            EXPECT_EQ(construction.code, 0) << sortie;
        } else {
            EXPECT_NE(construction.code, 0);
            EXPECT_NE(sortie.find(c.refus), std::string::npos) << c.refus << "\n" << sortie;
        }
    }
}

// Past the checks, the header folders themselves lead nowhere else: the
// project's own, and the small project's; and a module's own headers are in
// none of them.
TEST(MurDesModules, LesDossiersDEnTetesNeMenentPasAuDela) {
    DossierEssai dossier{"bv-mur-compilation"};
    const fs::path construction(BV_CONSTRUCTION);
    const auto permis = compiler(dossier, construction / "entetes/commun", "#include \"commun/resultat.hpp\"");
    EXPECT_EQ(permis.code, 0) << permis.sortie_erreur;
    const struct {
        std::string entetes, nom;
    } refuses[] = {
        {"entetes/commun", "commun/../restauration/copie.hpp"},
        {"entetes/commun", "restauration/copie.hpp"},
        {"entetes/restauration", "restauration/copie_interne.hpp"},
        {"entetes/audit", "audit/interne.hpp"},
        {"entetes/nettoyeur", "nettoyeur/interne.hpp"},
    };
    for (const auto& r : refuses) {
        const auto refuse = compiler(dossier, construction / r.entetes, "#include \"" + r.nom + "\"");
        EXPECT_NE(refuse.code, 0) << r.nom;
        EXPECT_NE(refuse.sortie_erreur.find(r.nom + ": No such file or directory"), std::string::npos)
            << r.nom << "\n" << refuse.sortie_erreur;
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
