/*
 * Checks how deep contient_logiciel looks for programs below an open directory descriptor at each
 * scope. Each case fills a scratch folder, opens it as a directory and asks for Dossier, AvecBin
 * and AvecSousDossiers in turn. A last check replaces x64 and bin with links to another folder and
 * expects no program found.
 */
#include "elements/logiciel.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "commun/descripteur.hpp"
#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

using essai::DossierEssai;
using essai::ecrire_fichier;

// Where a folder's programs are looked for: in it, in its "bin", or in every
// folder directly in it; never two folders down, nor through a link.
TEST(ContientLogiciel, LesProgrammesDuDossierDeSonBinOuDeSesSousDossiers) {
    // In every case an answer that is true at one scope stays true at each wider scope, in the
    // order Dossier, AvecBin, AvecSousDossiers.
    const struct {
        std::string quoi;
        std::vector<std::string> fichiers;  // below the folder
        bool dossier, avec_bin, avec_sous_dossiers;
    } cas[] = {
        {"un programme dans le dossier", {"foo.exe", "lisezmoi.txt"}, true, true, true},
        {"un programme dans x64", {"x64/foo.exe", "lisezmoi.txt"}, false, false, true},
        {"des bibliothèques dans lib", {"lib/bar.dll"}, false, false, true},
        {"un programme dans Bin", {"Bin/outil.exe"}, false, true, true},
        {"un vieil installeur deux dossiers plus bas", {"Logiciels/vieux/setup.exe", "photo.jpg"}, false, false, false},
        {"des scripts seuls", {"outils/build.bat", "lancer.cmd"}, false, false, false},
        {"un nom qui n'est que du texte", {"notes/foo.exe.txt"}, false, false, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        DossierEssai dossier("bv-logiciel");
        // Every file gets the same content "MZ", so the cases differ only by name and place:
        // lib/bar.dll counts, while .bat, .cmd and a name ending in .txt do not.
        for (const auto& f : c.fichiers) ecrire_fichier(dossier / f, "MZ");
        const Descripteur fd(::open(dossier.chemin().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd.valide());
        for (const auto& [portee, attendu] : {std::pair{Portee::Dossier, c.dossier}, {Portee::AvecBin, c.avec_bin},
                                              {Portee::AvecSousDossiers, c.avec_sous_dossiers}}) {
            const auto r = contient_logiciel(fd.fd(), portee, Sortes::Programmes);
            // r holds either the answer or an error; a failure stops the case before its value is
            // read.
            ASSERT_TRUE(r) << r.erreur();
            EXPECT_EQ(*r, attendu) << static_cast<int>(portee);
        }
    }
    // A link to a program's folder is not followed.
    DossierEssai dossier("bv-logiciel"), ailleurs("bv-ailleurs");
    ecrire_fichier(ailleurs / "x64/foo.exe", "MZ");
    // The x64 link leads straight to foo.exe, so the false answer below shows the link was not
    // followed.
    fs::create_directory_symlink(ailleurs / "x64", dossier / "x64");
    fs::create_directory_symlink(ailleurs.chemin(), dossier / "bin");
    const Descripteur fd(::open(dossier.chemin().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto r = contient_logiciel(fd.fd(), Portee::AvecSousDossiers, Sortes::Programmes);
    ASSERT_TRUE(r) << r.erreur();
    EXPECT_FALSE(*r);
}

}  // namespace
}  // namespace bv
