// The capture tried as a hostile or unlucky user would: links planted in the
// destination, folders swapped while being read, pipes, very deep trees, long
// names, full and read-only disks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <set>

#include "capture/capture.hpp"
#include "capture/session.hpp"
#include "destination_espion.hpp"
#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "elements/element.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/migration_attendue.hpp"
#include "modele/empreinte.hpp"
#include "modele/manifeste.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;

// One element whose single source folder is stored under "fichiers/Documents".
Element documents(const fs::path& source) {
    Element e = nouvel_element("fichiers.Documents", "Fichiers", "Documents");
    e.sources.push_back({source, "fichiers/Documents"});
    return e;
}

OptionsCapture options_de(const fs::path& source) {
    OptionsCapture options;
    options.elements.push_back(documents(source));
    options.dossier_profil = "/home/ana";
    return options;
}


TEST(CaptureHostile, LesLiensPlantesDansLaDestinationNeMenentNullePartAilleurs) {
    DossierEssai source, ailleurs;
    ecrire_fichier(source / "x.txt", "nouveau");
    ecrire_fichier(ailleurs / "victime.txt", "intact");
    {
        // A resumed folder holding a link named as the file's temporary name once was.
        DossierEssai destination;
        fs::create_directories(destination / "fichiers/Documents");
        // The link points at a file outside; storing x.txt must not write through it.
        fs::create_symlink(ailleurs / "victime.txt", destination / "fichiers/Documents/x.txt.qmxpart");
        Progression p;
        const auto r = capturer_vers_dossier(options_de(source.chemin()), p, destination.chemin());
        ASSERT_TRUE(r.ok()) << r.erreur();
        EXPECT_EQ(lire_fichier(ailleurs / "victime.txt"), "intact");
        EXPECT_EQ(lire_fichier(destination / "fichiers/Documents/x.txt"), "nouveau");
        // Not the program's own: left as it was.
        EXPECT_TRUE(fs::is_symlink(destination / "fichiers/Documents/x.txt.qmxpart"));
    }
    // Either the top stored folder or its subfolder is made a link to a folder elsewhere.
    for (const char* lien : {"fichiers", "fichiers/Documents"}) {
        // A stored folder that is a link to a folder elsewhere; and a link at the target name.
        DossierEssai destination, cible;
        // For "fichiers" the parent is the destination root itself.
        fs::create_directories((destination / lien).parent_path());
        fs::create_directory_symlink(cible.chemin(), destination / lien);
        Progression p;
        const auto r = capturer_vers_dossier(options_de(source.chemin()), p, destination.chemin());
        ASSERT_FALSE(r.ok()) << lien;
        // The capture must fail, naming the link that was met.
        EXPECT_NE(r.erreur().find(std::string("Lien symbolique refusé : ") + lien), std::string::npos) << r.erreur();
        // Nothing may have been written through the link.
        EXPECT_TRUE(fs::is_empty(cible.chemin())) << lien;
    }
    {
        DossierEssai destination;
        fs::create_directories(destination / "fichiers/Documents");
        // The target name itself is a link; it is replaced by a regular file and the file outside
        // stays as it was.
        fs::create_symlink(ailleurs / "victime.txt", destination / "fichiers/Documents/x.txt");
        Progression p;
        ASSERT_TRUE(capturer_vers_dossier(options_de(source.chemin()), p, destination.chemin()).ok());
        EXPECT_EQ(lire_fichier(ailleurs / "victime.txt"), "intact");
        EXPECT_FALSE(fs::is_symlink(destination / "fichiers/Documents/x.txt"));
        EXPECT_EQ(lire_fichier(destination / "fichiers/Documents/x.txt"), "nouveau");
    }
}

TEST(CaptureHostile, UnDossierRemplaceParUnLienPendantLaCaptureNeFaitRienLireDAilleurs) {
    DossierEssai source, ailleurs, destination;
    for (const char* nom : {"a.txt", "b.txt", "c.txt"}) {
        ecrire_fichier(source / "sous" / nom, std::string("vrai ") + nom);
        ecrire_fichier(ailleurs / nom, "secret");
    }
    essai::DestinationEspion piege(destination.chemin());
    // Runs inside the first store: the real folder is moved aside and a link to another folder
    // takes its name.
    piege.avant_premier = [&] {
        fs::rename(source / "sous", source / "ancien");
        fs::create_directory_symlink(ailleurs.chemin(), source / "sous");
    };
    Progression p;
    const auto r = capturer(options_de(source.chemin()), piege, p);
    ASSERT_TRUE(r.ok()) << r.erreur();
    for (const char* nom : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(lire_fichier(destination / "fichiers/Documents/sous" / nom), std::string("vrai ") + nom);
}

TEST(CaptureHostile, UnTuyauMisALaPlaceDUnFichierNeBloquePas) {
    DossierEssai source, destination;
    for (const char* nom : {"a.txt", "b.txt", "c.txt"}) ecrire_fichier(source / nom, nom);
    std::set<std::string> tuyaux;
    essai::DestinationEspion piege(destination.chemin());
    // Every source file is swapped for a named pipe before the first file is stored.
    piege.avant_premier = [&] {
        for (const char* nom : {"a.txt", "b.txt", "c.txt"}) {
            fs::remove(source / nom);
            ASSERT_EQ(::mkfifo((source / nom).c_str(), 0600), 0);
            tuyaux.insert(nom);
        }
    };
    Progression p;
    // Runs in its own thread, so a capture stuck on a pipe fails the test after the wait instead
    // of hanging it.
    auto capture = std::async(std::launch::async, [&] { return capturer(options_de(source.chemin()), piege, p); });
    if (capture.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        // Frees the blocked read so the test can end.
        for (const auto& nom : tuyaux) ::close(::open((source / nom).c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "la capture attend un tuyau";
    }
    const auto r = capture.get();
    ASSERT_TRUE(r.ok()) << r.erreur();
    // Three files were swapped, yet the test expects two errors and one stored file: the one whose
    // store ran the swap.
    ASSERT_EQ(r->manifeste.erreurs.size(), 2u);
    for (const auto& ligne : r->manifeste.erreurs)
        EXPECT_TRUE(ligne.ends_with(".txt : n'est pas un fichier")) << ligne;
    EXPECT_EQ(r->manifeste.elements[0].fichiers, 1u);
}

TEST(CaptureHostile, UnArbreTresProfondEstCaptureEntier) {
    DossierEssai source, destination;
    // Sixty nested levels; the relative path must exceed 12000 characters, far beyond the usual
    // path limit.
    const std::string relatif = essai::arbre_profond(source.chemin(), 60, "au fond");
    ASSERT_GT(relatif.size(), 12000u);
    ecrire_fichier(source / "haut.txt", "en haut");
    Progression p;
    const auto r = capturer_vers_dossier(options_de(source.chemin()), p, destination.chemin());
    ASSERT_TRUE(r.ok()) << r.erreur();
    EXPECT_TRUE(r->manifeste.erreurs.empty());
    EXPECT_EQ(r->manifeste.elements[0].fichiers, 2u);
    // Read through lire_fichier_sous relative to the root rather than as one full path.
    auto stocke = lire_fichier_sous(destination.chemin(), "fichiers/Documents/" + relatif);
    ASSERT_TRUE(stocke.ok()) << stocke.erreur();
    EXPECT_EQ(*stocke, "au fond");
    // The control list records the deep file with its hash.
    EXPECT_EQ(essai::controle_stocke(destination.chemin()).at("fichiers/Documents/" + relatif), blake3_hex("au fond"));
}

TEST(CaptureHostile, NomsLongsEtNomsQueLeNouveauPcRefuserait) {
    DossierEssai source, destination;
    // 250 letters and ".txt" make a name of 254 bytes, just under the 255-byte limit for a name.
    const std::string long_nom = std::string(250, 'n') + ".txt";
    ecrire_fichier(source / long_nom, "long");
    // A control character in the name: the file is refused and listed with the byte escaped.
    ecrire_fichier(source / "ligne\x01" "bizarre.txt", "refusé");
    ecrire_fichier(source / "normal.txt", "normal");
    Progression p;
    const auto r = capturer_vers_dossier(options_de(source.chemin()), p, destination.chemin());
    ASSERT_TRUE(r.ok()) << r.erreur();
    EXPECT_EQ(lire_fichier(destination / "fichiers/Documents" / long_nom), "long");
    // Only the long name and normal.txt are stored.
    EXPECT_EQ(r->manifeste.elements[0].fichiers, 2u);
    EXPECT_EQ(r->manifeste.erreurs, std::vector<std::string>{
                                        "Chemin refusé : fichiers/Documents/ligne\\x01bizarre.txt (non copié)"});
    // The refused file leaves no temporary either.
    for (const auto& e : fs::recursive_directory_iterator(destination.chemin()))
        EXPECT_FALSE(e.path().native().ends_with(".qmxpart")) << e.path();
}

TEST(CaptureHostile, UnDisquePleinOuEnLectureSeuleNeGardeRienEtLeDitBien) {
    DossierEssai source, disque;
    // 3 MiB to store on a disk of 1 MiB.
    ecrire_fichier(source / "gros.bin", std::string(3 << 20, 'g'));
    std::string erreur_plein, erreur_lecture_seule;
    bool reste_temporaire = true;
    // sur_petit_disque returns a reason when such a disk cannot be set up, and the test is then
    // reported impossible here.
    const auto raison = essai::sur_petit_disque(disque.chemin(), 1 << 20, [&] {
        Progression p;
        const auto r = capturer_vers_dossier(options_de(source.chemin()), p, disque.chemin());
        erreur_plein = r.ok() ? "réussie" : r.erreur();
        // Whether the partial file survived the full disk.
        reste_temporaire = fs::exists(disque / "fichiers/Documents/gros.bin.qmxpart");

        ecrire_fichier(disque / "manifest.json", "{}");
        fs::remove(disque / "fichiers/Documents/gros.bin");
        // The read-only run happens only if the small disk could be made read-only.
        if (!essai::petit_disque_en_lecture_seule(disque.chemin())) return;
        Progression q;
        const auto s = capturer_vers_dossier(options_de(source.chemin()), q, disque.chemin());
        erreur_lecture_seule = s.ok() ? "réussie" : s.erreur();
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    EXPECT_EQ(erreur_plein, "Écriture impossible (fichiers/Documents/gros.bin) : Plus d'espace libre sur le disque");
    EXPECT_FALSE(reste_temporaire);
    // On the read-only disk the first failure reported is the manifest write.
    EXPECT_EQ(erreur_lecture_seule, "Écriture impossible (manifest.json) : Système de fichiers en lecture seule");
}

}  // namespace
}  // namespace bv
