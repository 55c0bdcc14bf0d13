/*
 * Tests opening files below a base folder without following any symbolic link beneath it, and
 * reading a folder's entries through a descriptor. The first test builds a tree that holds links
 * leading outside the base, a named pipe and a link to the base itself. It then checks the exact
 * error text for each refused path and that a folder opened below the base lists its own entries.
 * The second test reads a folder with more than 1500 entries through `LectureDossier`, then checks
 * that each name comes exactly once, that errno is left at zero and that the caller's descriptor
 * still works afterwards.
 */
#include "commun/ouverture_sure.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>

#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
namespace fs = std::filesystem;

TEST(OuvrirSous, AucunLienSousLaBaseNestSuivi) {
    DossierEssai d;
    ecrire_fichier(d / "base/a/b.txt", "contenu");
    ecrire_fichier(d / "dehors/secret.txt", "secret");
    // A link on a folder in the middle of the path: the refusal message names the relative path as
    // given, not the link alone.
    fs::create_symlink(d / "dehors", d / "base/lien_dossier");
    // A link as the last name of the path; its target file lies outside the base.
    fs::create_symlink(d / "dehors/secret.txt", d / "base/a/lien_fichier");
    ::mkfifo((d / "base/tube").c_str(), 0600);
    // Used below to show that only names beneath the base are checked for links.
    fs::create_symlink(d / "base", d / "base_lien");

    const fs::path base = d / "base";
    EXPECT_EQ(*lire_fichier_sous(base, "a/b.txt"), "contenu");
    // The base itself may be a link: only what lies below it is checked.
    EXPECT_EQ(*lire_fichier_sous(d / "base_lien", "a/b.txt"), "contenu");

    // Each pair is a relative path and the exact error text expected. Paths that climb out or are
    // absolute are refused as paths, links by name, and a folder or a pipe because it is not a
    // regular file.
    const std::pair<std::string_view, std::string_view> refus[] = {
        {"lien_dossier/secret.txt", "Lien symbolique refusé : lien_dossier/secret.txt"},
        {"a/lien_fichier", "Lien symbolique refusé : a/lien_fichier"},
        {"../dehors/secret.txt", "Chemin refusé : ../dehors/secret.txt"},
        {"/etc/passwd", "Chemin refusé : /etc/passwd"},
        {"a", "a : n'est pas un fichier"},
        {"tube", "tube : n'est pas un fichier"},
        {"a/absent", "Aucun fichier ou dossier de ce nom"},
    };
    for (const auto& [relatif, message] : refus)
        EXPECT_EQ(lire_fichier_sous(base, relatif).erreur(), message) << relatif;

    EXPECT_EQ(ouvrir_sous(base, "lien_dossier", Ouverture::Quelconque).erreur(),
              "Lien symbolique refusé : lien_dossier");
    // Asking for a folder does not make a link to one acceptable.
    EXPECT_EQ(ouvrir_sous(base, "lien_dossier", Ouverture::Dossier).erreur(), "Lien symbolique refusé : lien_dossier");
    auto dossier = ouvrir_sous(base, "a", Ouverture::Dossier);
    ASSERT_TRUE(dossier);
    auto noms = noms_du_dossier(dossier->fd());
    std::sort(noms.begin(), noms.end());
    EXPECT_EQ(noms, (std::vector<std::string>{"b.txt", "lien_fichier"}));
    // Opening from a descriptor refuses ".." the same way as opening under a base path.
    EXPECT_EQ(ouvrir_sous_fd(dossier->fd(), "..", Ouverture::Quelconque).erreur(), "Chemin refusé : ..");
}

// More names than one read of the folder holds, and names of any byte but "/":
// each comes once, and the descriptor stays the caller's.
TEST(LectureDossier, ChaqueEntreeUneFoisEtLeDescripteurResteOuvert) {
    DossierEssai d;
    std::set<std::string> attendus = {".", ".."};
    for (int i = 0; i < 1500; ++i) {
        const std::string nom = "entrée " + std::string(200, 'x') + " " + std::to_string(i);
        ecrire_fichier(d / nom, "");
        attendus.insert(nom);
    }
    // This name is not valid UTF-8, so the reader must pass the raw bytes through.
    const std::string brut = "\xff\x01nom";
    ecrire_fichier(d / brut, "");
    attendus.insert(brut);
    fs::create_directory(d / "sous");
    attendus.insert("sous");

    const Descripteur dossier(::open(d.chemin().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dossier.valide());
    std::multiset<std::string> vus;
    {
        LectureDossier liste(dossier.fd());
        // Cleared so that any nonzero value after the loop can only have come from the reader.
        errno = 0;
        while (const dirent64* e = liste.suivante()) {
            vus.insert(e->d_name);
            if (std::string_view(e->d_name) == "sous") {
                EXPECT_EQ(e->d_type, DT_DIR);
            }
        }
        EXPECT_EQ(errno, 0);
    }
    // The multiset keeps duplicates, so an entry returned twice makes this comparison fail.
    EXPECT_EQ(vus, std::multiset<std::string>(attendus.begin(), attendus.end()));
    struct stat st {};
    // Runs after the reader's scope has ended, so a descriptor closed by the reader would make
    // this call fail.
    EXPECT_EQ(::fstatat(dossier.fd(), "sous", &st, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace
}  // namespace bv
