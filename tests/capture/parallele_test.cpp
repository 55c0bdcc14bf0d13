// A capture whose files are stored by several workers must give what the same
// capture gives stored one file after the other.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "capture/capture.hpp"
#include "capture/session.hpp"
#include "commun/atelier.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "destination_espion.hpp"
#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

using essai::DestinationEspion;
using essai::element_dossier;
using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;

OptionsCapture options_de(const fs::path& profil) {
    OptionsCapture options;
    options.elements.push_back(element_dossier("fichiers.Documents", profil / "Documents", "fichiers/Documents"));
    options.elements.push_back(element_dossier("fichiers.Videos", profil / "Videos", "fichiers/Videos"));
    options.elements.push_back(element_dossier("autre.note", profil / "note.txt", "autres/note.txt"));
    options.dossier_profil = profil;
    return options;
}

std::string octets(std::size_t n, char graine) {
    std::string texte(n, '\0');
    for (std::size_t i = 0; i < n; ++i) texte[i] = static_cast<char>(graine + i * 7 + i / 4096);
    return texte;
}

// Every file under `racine` but the manifest (which holds the time of the run):
// relative path -> content and modification time (the source's, for a stored file).
std::map<std::string, std::pair<std::string, long>> contenu_de(const fs::path& racine) {
    std::map<std::string, std::pair<std::string, long>> fichiers;
    for (const auto& e : fs::recursive_directory_iterator(racine)) {
        if (!e.is_regular_file()) continue;
        const std::string relatif = e.path().lexically_relative(racine).native();
        if (relatif == "manifest.json") continue;
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        fichiers[relatif] = {lire_fichier(e.path()), relatif == "controle.json" ? 0 : st.st_mtim.tv_sec};
    }
    return fichiers;
}

TEST(CaptureParallele, MemesFichiersMemeJournalEtMemeControleQuUnSeulOuvrier) {
    DossierEssai profil;
    // Many folders at several depths, a few files each.
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 5; ++j)
            ecrire_fichier(profil / remplir("Documents/d{}/s{}/f{}.txt", {std::to_string(i % 6), std::to_string(i),
                                                                          std::to_string(j)}),
                           octets(100 + 37 * (i * 5 + j), static_cast<char>(i + j)));
    // Large files, each a worker's task on its own, among small ones.
    ecrire_fichier(profil / "Documents/d0/gros.bin", octets(5u << 20, 'g'));
    ecrire_fichier(profil / "Videos/film.mkv", octets((9u << 20) + 3, 'f'));
    ecrire_fichier(profil / "Videos/film-2.mkv", octets(6u << 20, 'h'));
    // Two names that become the same text: only the first one walked is stored.
    ecrire_fichier(profil / "Documents/d1/caf\xE9.txt", "premier");
    ecrire_fichier(profil / "Documents/d1/caf\xE8.txt", "second");
    ecrire_fichier(profil / "note.txt", "note");

    const auto capturer_avec = [&](unsigned ouvriers, const fs::path& dossier, Progression& progression) {
        DestinationEspion espion(dossier);
        espion.simultanees = ouvriers;
        espion.erreurs_source["fichiers/Documents/d2/s8/f1.txt"] = "Permission refusée";
        espion.erreurs_source["fichiers/Documents/d3/s33/f4.txt"] = "VERROU:32";
        espion.erreurs_source["fichiers/Videos/film-2.mkv"] = "Erreur d'entrée/sortie";
        auto rapport = capturer(options_de(profil.chemin()), espion, progression);
        EXPECT_TRUE(rapport.ok()) << rapport.erreur();
        return rapport;
    };
    DossierEssai seul, plusieurs;
    Progression p_seul, p_plusieurs;
    const auto r_seul = capturer_avec(1, seul.chemin(), p_seul);
    const auto r_plusieurs = capturer_avec(8, plusieurs.chemin(), p_plusieurs);
    ASSERT_TRUE(r_seul.ok() && r_plusieurs.ok());

    EXPECT_EQ(p_seul.journal().size(), 4u);
    EXPECT_EQ(p_plusieurs.journal(), p_seul.journal());
    EXPECT_EQ(r_plusieurs->manifeste.erreurs, r_seul->manifeste.erreurs);
    EXPECT_EQ(lire_fichier(plusieurs / "controle.json"), lire_fichier(seul / "controle.json"));
    const auto contenu = contenu_de(seul.chemin());
    EXPECT_EQ(contenu.size(), 40u * 5 - 2 + 1 + 1 + 1 + 1 + 1);
    EXPECT_EQ(contenu_de(plusieurs.chemin()), contenu);
    ASSERT_EQ(r_plusieurs->manifeste.elements.size(), r_seul->manifeste.elements.size());
    for (std::size_t i = 0; i < r_seul->manifeste.elements.size(); ++i) {
        EXPECT_EQ(r_plusieurs->manifeste.elements[i].fichiers, r_seul->manifeste.elements[i].fichiers);
        EXPECT_EQ(r_plusieurs->manifeste.elements[i].taille, r_seul->manifeste.elements[i].taille);
    }
    EXPECT_EQ(p_plusieurs.fait.load(), p_seul.fait.load());
    EXPECT_EQ(p_plusieurs.detail(), p_seul.detail());
}

// While a large file is copied, the smaller ones handed out after it may all be
// done: the page still names the large file and its element.
TEST(CaptureParallele, LEtapeEtLeDetailNommentLeFichierEnCoursDeCopie) {
    DossierEssai profil, destination;
    ecrire_fichier(profil / "Videos/avant.txt", "avant");
    ecrire_fichier(profil / "Videos/film.mkv", octets(6u << 20, 'f'));
    for (int i = 0; i < 20; ++i) ecrire_fichier(profil / remplir("Documents/d{}/f.txt", {std::to_string(i)}), "petit");
    OptionsCapture options;
    options.elements.push_back(element_dossier("fichiers.Videos", profil / "Videos", "fichiers/Videos"));
    options.elements.push_back(element_dossier("fichiers.Documents", profil / "Documents", "fichiers/Documents"));
    options.dossier_profil = profil.chemin();
    DestinationEspion espion(destination.chemin());
    espion.simultanees = 4;
    espion.retenir = "fichiers/Videos/film.mkv";
    // One worker copies in list order: nothing after the large file can be done meanwhile.
    const bool plusieurs = std::min(4u, AtelierOrdonne::ouvriers_conseilles()) > 1;

    Progression p;
    ResultatCapture rapport = echec(std::string("pas finie"));
    std::jthread capture([&] { rapport = capturer(options, espion, p); });
    // Let go whatever happens below, before the capture is waited for.
    const struct Relache {
        DestinationEspion& espion;
        ~Relache() { espion.relacher = true; }
    } relache{espion};
    ASSERT_TRUE(essai::attendre_que([&] { return espion.retenu && (!plusieurs || espion.stockes.load() == 21); }, 300));
    EXPECT_EQ(p.etape(), options.elements[0].nom);
    EXPECT_EQ(p.detail(), "fichiers/Videos/film.mkv");
    espion.relacher = true;
    capture.join();
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();
    EXPECT_EQ(espion.stockes.load(), 22);
}

// An element with nothing to store, after one with files: the page names it
// without a file of the element before, with one worker or several.
TEST(CaptureParallele, UnElementSansFichierNeMontrePasLeFichierDuPrecedent) {
    DossierEssai profil;
    for (int i = 0; i < 5; ++i) ecrire_fichier(profil / remplir("Documents/f{}.txt", {std::to_string(i)}), "texte");
    OptionsCapture options;
    options.elements.push_back(element_dossier("fichiers.Documents", profil / "Documents", "fichiers/Documents"));
    options.elements.push_back(element_dossier("fichiers.Musique", profil / "Musique", "fichiers/Musique"));
    options.dossier_profil = profil.chemin();
    for (const unsigned ouvriers : {1u, 4u}) {
        DossierEssai destination;
        DestinationEspion espion(destination.chemin());
        espion.simultanees = ouvriers;
        Progression p;
        const auto rapport = capturer(options, espion, p);
        ASSERT_TRUE(rapport.ok()) << rapport.erreur();
        EXPECT_EQ(p.etape(), options.elements[1].nom) << ouvriers;
        EXPECT_EQ(p.detail(), "") << ouvriers;
    }
}

TEST(CaptureParallele, UneAnnulationArreteChaqueOuvrierAuBlocSuivant) {
    DossierEssai profil, destination;
    for (int i = 0; i < 8; ++i) ecrire_fichier(profil / remplir("Documents/d{}/film.mkv", {std::to_string(i)}), octets(6u << 20, 'a'));
    DestinationEspion espion(destination.chemin());
    espion.simultanees = 8;
    // Raised while several workers are in the middle of their file.
    espion.annuler_apres_blocs = 10;
    Progression progression;
    const auto rapport = capturer(options_de(profil.chemin()), espion, progression);
    EXPECT_EQ(rapport.erreur(), "Transfert annulé.");
    // Each worker reads at most the block it had started when the flag was raised.
    EXPECT_LE(espion.lus_apres_annulation.load(), 8);
    EXPECT_LT(espion.blocs_lus.load(), 8 * 6);
    EXPECT_FALSE(fs::exists(destination / "manifest.json"));
    for (const auto& e : fs::recursive_directory_iterator(destination.chemin()))
        EXPECT_FALSE(e.path().native().ends_with(".qmxpart")) << e.path();
}

}  // namespace
}  // namespace bv
