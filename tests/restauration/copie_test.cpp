#include "restauration/copie.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "commun/texte.hpp"
#include "kit/avant_ouverture.hpp"
#include "kit/impossible_ici.hpp"
#include "migration_essai.hpp"
#include "restauration/rapport.hpp"

namespace bv {
namespace {

using essai::date_fixe;
using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::fichiers_sous;
using essai::lire_fichier;
using essai::MigrationEssai;

TEST(NomEnConflit, AvantLExtensionQuandIlYEnAUne) {
    const std::tuple<std::string_view, unsigned, std::string_view> cas[] = {
        {"Budget.xlsx", 0, "Budget.xlsx"},
        {"Budget.xlsx", 1, "Budget (migré).xlsx"},
        {"Budget.xlsx", 2, "Budget (migré 2).xlsx"},
        {"photos.tar.gz", 1, "photos.tar (migré).gz"},
        {"LISEZMOI", 1, "LISEZMOI (migré)"},
        {".profile", 1, ".profile (migré)"},
        {"..", 3, ".. (migré 3)"},
        {".bashrc.bak", 1, ".bashrc (migré).bak"},
    };
    for (const auto& [nom, rang, attendu] : cas) EXPECT_EQ(nom_en_conflit(nom, rang), attendu) << nom << rang;
}

// A name near the system's limit (255 bytes) gives up the end of its stem, never
// half a character, and keeps its extension unless that leaves no room.
TEST(NomEnConflit, UnNomLongRaccourcitSaTigeSurUnCaractereEntier) {
    std::string e124;
    for (int i = 0; i < 124; ++i) e124 += "é";
    const std::string x = std::string(250, 'x');
    const std::tuple<std::string, unsigned, std::string> cas[] = {
        {std::string(246, 'a'), 1, std::string(246, 'a') + " (migré)"},
        {std::string(247, 'a'), 1, std::string(246, 'a') + " (migré)"},
        {std::string(250, 'a') + ".txt", 1, std::string(242, 'a') + " (migré).txt"},
        {std::string(250, 'a') + ".txt", 2, std::string(240, 'a') + " (migré 2).txt"},
        {"a" + e124 + ".txt", 1, "a" + e124.substr(0, 240) + " (migré).txt"},
        {"a." + x, 1, "a." + x.substr(0, 244) + " (migré)"},
    };
    for (const auto& [nom, rang, attendu] : cas) {
        const std::string obtenu = nom_en_conflit(nom, rang);
        EXPECT_EQ(obtenu, attendu) << nom.size() << " " << rang;
        EXPECT_LE(obtenu.size(), 255u);
    }
}

struct Copie : ::testing::Test {
    MigrationEssai m;
    DossierEssai cible{"bv-cible"};
    Progression p;
    fs::path docs = cible / "Documents";

    void SetUp() override {
        m.poser("fichiers/Documents/Budget.xlsx", "chiffres");
        m.poser("fichiers/Documents/a/b.txt", "bébé", 1600000000.5);
        m.poser("fichiers/Documents/vide", "");
        // Left by a capture cut in the middle of a file: never restored.
        ecrire_fichier(m / ("fichiers/Documents/" + nom_temporaire("a.txt")), "inachevé");
        m.ecrire_controle();
    }
    IssueEntree restaurer(bool ecraser = false, std::string_view stockage = "fichiers/Documents") {
        ContexteCopie c(m.chemin(), p);
        auto issue = restaurer_entree(c, stockage, docs, ecraser);
        non_intacts = c.non_intacts;
        non_copies = c.non_copies;
        return issue;
    }
    std::vector<std::string> non_intacts, non_copies;
};

TEST_F(Copie, RemetChaqueFichierAvecSaDateEtUnSecondPassageNeChangeRien) {
    const auto premier = restaurer();
    EXPECT_FALSE(premier.interrompu);
    EXPECT_EQ(premier.nombre, 3u);
    EXPECT_EQ(fichiers_sous(docs), (std::vector<std::string>{"Budget.xlsx", "a/b.txt", "vide"}));
    EXPECT_EQ(lire_fichier(docs / "a/b.txt"), "bébé");
    EXPECT_DOUBLE_EQ(taille_et_date_modif(docs / "a/b.txt").second, 1600000000.5);
    EXPECT_TRUE(non_intacts.empty());
    EXPECT_EQ(p.fait.load(), 8u + 6u);

    const auto second = restaurer();
    EXPECT_EQ(second.nombre, 0u);
    EXPECT_EQ(fichiers_sous(docs), (std::vector<std::string>{"Budget.xlsx", "a/b.txt", "vide"}));
    EXPECT_EQ(p.fait.load(), 2 * (8u + 6u));
    EXPECT_TRUE(p.journal().empty());
}

TEST_F(Copie, UnFichierDifferentGardeSaPlaceEtLaCopiePrendUnNomLibre) {
    ecrire_fichier(docs / "Budget.xlsx", "les miens");
    fs::create_directories(docs / "vide");
    const std::vector<std::string> attendus = {"Budget (migré).xlsx", "Budget.xlsx", "a/b.txt", "vide (migré)"};
    // Again, with the copy's time changed since: its content is what counts.
    for (const int n : {1, 2, 3}) {
        restaurer();
        EXPECT_EQ(fichiers_sous(docs), attendus) << n;
        fixer_date_modif(docs / "Budget (migré).xlsx", 1);
    }
    // A conflict-named copy of an earlier run is never taken for the file itself:
    // changed by the person since, it stays, and the file takes the next free name.
    ecrire_fichier(docs / "Budget (migré).xlsx", "retouche");
    restaurer();
    EXPECT_EQ(lire_fichier(docs / "Budget.xlsx"), "les miens");
    EXPECT_EQ(lire_fichier(docs / "Budget (migré).xlsx"), "retouche");
    EXPECT_EQ(lire_fichier(docs / "Budget (migré 2).xlsx"), "chiffres");
}

// Two stored paths into one folder this run makes (a user folder and its
// OneDrive copy): a file the first put there that the second holds unchanged is
// not copied again, and one that differs takes a free name beside it.
TEST_F(Copie, DeuxCheminsStockesDansUnDossierFaitParLaRestauration) {
    m.poser("fichiers/OneDrive/a/b.txt", "bébé", 1600000000.5);
    m.poser("fichiers/OneDrive/a/c.txt", "autre");
    m.poser("fichiers/Documents/a/c.txt", "premier");
    m.ecrire_controle();
    ContexteCopie c(m.chemin(), p);
    const auto premier = restaurer_entree(c, "fichiers/Documents", docs, false);
    const auto second = restaurer_entree(c, "fichiers/OneDrive", docs, false);
    EXPECT_EQ(premier.nombre, 4u);
    EXPECT_EQ(second.nombre, 1u);
    EXPECT_EQ(fichiers_sous(docs / "a"), (std::vector<std::string>{"b.txt", "c (migré).txt", "c.txt"}));
    EXPECT_EQ(lire_fichier(docs / "a/c.txt"), "premier");
    EXPECT_EQ(lire_fichier(docs / "a/c (migré).txt"), "autre");
    EXPECT_TRUE(c.non_copies.empty());
}

// A second restore onto a file that differs finds the copy an earlier one left
// beside it by its content, read in the folder itself: the hash controle.json
// recorded, or that of the stored file when there is none.
TEST(CopieEnConflit, UneCopieDejaFaiteDuMemeContenuNEstPasRefaite) {
    DossierEssai ailleurs("bv-ailleurs");
    ecrire_fichier(ailleurs / "pareil", "chiffres");
    const struct {
        std::string quoi;
        bool controle;
        std::map<std::string, std::string> avant;  // besides Budget.xlsx; "->" a link
        std::string copie;                          // where the file went; empty: nowhere
    } cas[] = {
        {"la même copie, d'une autre date", true, {{"Budget (migré).xlsx", "chiffres"}}, ""},
        {"une copie retouchée, puis la même", true,
         {{"Budget (migré).xlsx", "retouche"}, {"Budget (migré 2).xlsx", "chiffres"}}, ""},
        {"un dossier sous le nom de la copie, puis la même", true,
         {{"Budget (migré).xlsx/x", "x"}, {"Budget (migré 2).xlsx", "chiffres"}}, ""},
        {"sans controle.json", false, {{"Budget (migré).xlsx", "chiffres"}}, ""},
        {"un lien vers le même contenu n'est pas suivi", true, {{"Budget (migré).xlsx", "->"}},
         "Budget (migré 2).xlsx"},
        {"un autre contenu de même taille", true, {{"Budget (migré).xlsx", "retouche"}}, "Budget (migré 2).xlsx"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        MigrationEssai m;
        m.poser("fichiers/Documents/Budget.xlsx", "chiffres");
        if (c.controle) m.ecrire_controle();
        DossierEssai cible("bv-cible");
        const fs::path docs = cible / "Documents";
        ecrire_fichier(docs / "Budget.xlsx", "les miens");
        for (const auto& [nom, contenu] : c.avant) {
            if (contenu != "->") {
                ecrire_fichier(docs / nom, contenu);
                continue;
            }
            fs::create_directories(docs);
            fs::create_symlink(ailleurs / "pareil", docs / nom);
        }
        const auto avant = essai::etat(docs);
        Progression p;
        ContexteCopie contexte(m.chemin(), p);
        const auto issue = restaurer_entree(contexte, "fichiers/Documents", docs, false);
        auto attendu = avant;
        if (!c.copie.empty()) attendu[c.copie] = "chiffres";
        EXPECT_EQ(essai::etat(docs), attendu);
        EXPECT_EQ(issue.nombre, c.copie.empty() ? 0u : 1u);
        EXPECT_EQ(p.fait.load(), 8u);
        EXPECT_TRUE(p.journal().empty()) << ::testing::PrintToString(p.journal());
    }
}

// A name near the limit in conflict is still restored, under a shortened stem.
TEST_F(Copie, UnNomLongEnConflitEstRestaureSousUneTigeRaccourcie) {
    const std::string nom = std::string(250, 'a') + ".txt";
    m.poser("fichiers/Documents/" + nom, "de l'ancien PC");
    m.ecrire_controle();
    ecrire_fichier(docs / nom, "les miens");
    const auto issue = restaurer();
    EXPECT_EQ(issue.nombre, 4u);
    EXPECT_EQ(lire_fichier(docs / nom), "les miens");
    EXPECT_EQ(lire_fichier(docs / (std::string(242, 'a') + " (migré).txt")), "de l'ancien PC");
    EXPECT_TRUE(non_copies.empty()) << ::testing::PrintToString(non_copies);
    EXPECT_TRUE(p.journal().empty()) << ::testing::PrintToString(p.journal());
}

TEST_F(Copie, EcraserRemplaceSeulementParUneCopieIntacte) {
    ecrire_fichier(docs / "Budget.xlsx", "les miens");
    ecrire_fichier(docs / "a/b.txt", "ancien");
    m.controle["fichiers/Documents/a/b.txt"] = std::string(64, '0');
    m.controle.erase("fichiers/Documents/vide");
    m.ecrire_controle();
    const auto issue = restaurer(true);
    EXPECT_EQ(issue.nombre, 3u);
    EXPECT_EQ(lire_fichier(docs / "Budget.xlsx"), "chiffres");
    // Not what was captured: it does not take the place of the file there.
    EXPECT_EQ(lire_fichier(docs / "a/b.txt"), "ancien");
    EXPECT_EQ(lire_fichier(docs / "a/b (migré).txt"), "bébé");
    EXPECT_EQ(non_intacts, std::vector<std::string>{"fichiers/Documents/a/b.txt"});
}

TEST_F(Copie, UnFichierQuiNePeutEtreMisEnPlaceEstUnEchecListe) {
    fs::create_directories(docs / "Budget.xlsx/plein");
    ecrire_fichier(docs / "Budget.xlsx/plein/x", "x");
    ecrire_fichier(cible / "fichier", "x");
    const auto issue = restaurer(true);
    EXPECT_EQ(issue.nombre, 2u);
    EXPECT_EQ(non_copies, std::vector<std::string>{"fichiers/Documents/Budget.xlsx"});
    EXPECT_EQ(p.journal(), std::vector<std::string>{(docs / "Budget.xlsx").string() + " : Est un dossier"});
    EXPECT_FALSE(fs::exists(docs / "Budget.xlsx.qmxpart"));

    ContexteCopie c(m.chemin(), p);
    EXPECT_EQ(restaurer_entree(c, "fichiers/Documents/vide", cible / "fichier", false).nombre, 0u);
    EXPECT_EQ(c.non_copies, std::vector<std::string>{"fichiers/Documents/vide"});
}

TEST_F(Copie, UnDossierQuOnNePeutMemePasExaminerEstUnEchecListe) {
    // A link loop in the target, and a stored name that grows past the system's
    // limit once made valid text (each Latin-1 byte becomes a 3-byte U+FFFD).
    fs::create_directories(docs);
    fs::create_symlink("boucle", docs / "boucle");
    ecrire_fichier(m / "fichiers/Documents/boucle/x.txt", "x");
    ecrire_fichier(m / ("fichiers/Documents/" + std::string(100, '\xE9') + "/y.txt"), "y");
    std::string long_texte;
    for (int i = 0; i < 100; ++i) long_texte += "\xEF\xBF\xBD";

    restaurer();
    std::sort(non_copies.begin(), non_copies.end());
    EXPECT_EQ(non_copies, (std::vector<std::string>{"fichiers/Documents/boucle/x.txt",
                                                    "fichiers/Documents/" + long_texte + "/y.txt"}));
    auto journal = p.journal();
    std::sort(journal.begin(), journal.end());
    EXPECT_EQ(journal, (std::vector<std::string>{(docs / "boucle").string() + " : Lien symbolique refusé : boucle",
                                                 (docs / long_texte).string() + " : Nom de fichier trop long"}));
    EXPECT_EQ(lire_fichier(docs / "Budget.xlsx"), "chiffres");
}

TEST_F(Copie, CheminAbsentOuFichierSeul) {
    EXPECT_EQ(restaurer(false, "fichiers/Images").nombre, 0u);
    EXPECT_FALSE(fs::exists(docs));
    EXPECT_TRUE(p.journal().empty());
    EXPECT_EQ(restaurer(false, "fichiers/Documents/a/b.txt").nombre, 1u);
    EXPECT_EQ(fichiers_sous(docs), std::vector<std::string>{"b.txt"});
}

TEST_F(Copie, SansControleLisibleRienNestDitAbime) {
    ecrire_fichier(m / "controle.json", "{\"fichiers/Documents/vide\": 12}");
    ContexteCopie c(m.chemin(), p);
    EXPECT_FALSE(c.controle_lisible());
    EXPECT_EQ(restaurer_entree(c, "fichiers/Documents", docs, false).nombre, 3u);
    EXPECT_TRUE(c.non_intacts.empty());
}

TEST_F(Copie, AnnulerAvantOuPendantUnGrosFichier) {
    p.annuler = true;
    EXPECT_TRUE(restaurer().interrompu);
    EXPECT_FALSE(fs::exists(docs));

    p.annuler = false;
    const fs::path gros = m / "fichiers/Gros/gros.bin";
    fs::create_directories(gros.parent_path());
    {
        std::ofstream(gros) << "";
        fs::resize_file(gros, 512u << 20);
    }
    // Walked after the files of the folder above it.
    ecrire_fichier(m / "fichiers/Gros/sous/z.txt", "z");
    ecrire_fichier(docs / "gros.bin", "à garder");
    std::jthread veilleur([&] {
        // At once after the first bytes; a minute at most.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (p.fait.load() == 0 && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
        p.annuler = true;
    });
    const auto issue = restaurer(true, "fichiers/Gros");
    EXPECT_TRUE(issue.interrompu);
    // The folder walked after it may have been copied meanwhile by another
    // worker, but only whole: no temporary file is left, and the large file
    // keeps what was there.
    auto restants = fichiers_sous(docs);
    std::erase(restants, "sous/z.txt");
    EXPECT_EQ(restants, std::vector<std::string>{"gros.bin"});
    EXPECT_EQ(lire_fichier(docs / "gros.bin"), "à garder");
    if (fs::exists(docs / "sous/z.txt")) {
        EXPECT_EQ(lire_fichier(docs / "sous/z.txt"), "z");
    }
}

// Several workers give what one gives: the same files under the same names, the
// same log lines in the same order, the same lists; a cancel stops them all.
TEST(CopieParallele, MemeResultatQuUnSeulOuvrierEtUneAnnulationLesArreteTous) {
    MigrationEssai m;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 4; ++j)
            m.poser(remplir("fichiers/Documents/d{}/s{}/f{}.txt", {std::to_string(i % 5), std::to_string(i), std::to_string(j)}),
                    std::string(50 + i * 4 + j, static_cast<char>('a' + j)));
    m.poser("fichiers/Documents/d0/gros.bin", std::string((6u << 20) + 5, 'g'));
    m.poser("fichiers/Documents/Budget.xlsx", "chiffres");
    m.poser("fichiers/Documents/d1/abime.txt", "recopié");
    m.poser("fichiers/Documents/d2/bloque/x.txt", "x");
    m.poser("fichiers/Documents/d2/bloque/y.txt", "y");
    m.controle["fichiers/Documents/d1/abime.txt"] = blake3_hex("autre chose");
    m.ecrire_controle();

    struct Issue {
        std::vector<std::string> journal, non_intacts, non_copies;
        std::vector<std::pair<std::string, std::string>> fichiers;
        std::uint64_t nombre = 0, fait = 0;
        bool operator==(const Issue&) const = default;
    };
    const auto restaurer_avec = [&](unsigned ouvriers) {
        DossierEssai cible{"bv-cible"};
        const fs::path docs = cible / "Documents";
        // A different file of the same name, and a file where a folder must go.
        ecrire_fichier(docs / "Budget.xlsx", "ancien");
        ecrire_fichier(docs / "d2/bloque", "un fichier");
        Progression p;
        ContexteCopie c(m.chemin(), p);
        c.ouvriers = ouvriers;
        const auto issue = restaurer_entree(c, "fichiers/Documents", docs, false);
        EXPECT_FALSE(issue.interrompu);
        Issue r{p.journal(), c.non_intacts, c.non_copies, {}, issue.nombre, p.fait.load()};
        // The two runs write into two folders.
        for (auto& ligne : r.journal)
            if (ligne.starts_with(cible.chemin().string())) ligne = "CIBLE" + ligne.substr(cible.chemin().string().size());
        for (const auto& f : fichiers_sous(docs)) r.fichiers.emplace_back(f, lire_fichier(docs / f));
        return r;
    };
    const Issue seul = restaurer_avec(1);
    EXPECT_EQ(seul.journal.size(), 1u);
    EXPECT_EQ(seul.non_intacts, std::vector<std::string>{"fichiers/Documents/d1/abime.txt"});
    EXPECT_EQ(seul.non_copies.size(), 2u);
    EXPECT_EQ(seul.nombre, 40u * 4 + 3);
    EXPECT_TRUE(restaurer_avec(8) == seul);

    // Eight large files, one per folder: each worker stops at its next block.
    for (int i = 0; i < 8; ++i) m.poser(remplir("fichiers/Films/f{}/film.mkv", {std::to_string(i)}), std::string(8u << 20, 'f'));
    DossierEssai cible{"bv-cible"};
    Progression p;
    ContexteCopie c(m.chemin(), p);
    c.ouvriers = 8;
    std::jthread veilleur([&] {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (p.fait.load() < (6u << 20) && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
        p.annuler = true;
    });
    EXPECT_TRUE(restaurer_entree(c, "fichiers/Films", cible.chemin(), false).interrompu);
    const auto fait = p.fait.load();
    for (const auto& f : fichiers_sous(cible.chemin())) {
        EXPECT_FALSE(f.ends_with(".qmxpart")) << f;
        EXPECT_EQ(fs::file_size(cible / f), 8u << 20) << f;
    }
    EXPECT_LT(fait, 8u * (8u << 20));
}

TEST(CopieParallele, UnFichierNommeCommeUnTemporaireEstRestaureEtCeluiDeLaCibleEstGarde) {
    MigrationEssai m;
    std::map<std::string, std::string> stockes;
    for (const auto& [dossier, taille] : {std::pair<std::string, std::size_t>{"petits", 10}, {"gros", (5u << 20) + 1}})
        for (const std::string nom : {"a", "a.qmxpart", "b.qmxpart", "b"}) {
            const std::string contenu(taille, nom.size() == 1 ? nom[0] : static_cast<char>(nom[0] - 32));
            m.poser("fichiers/Documents/" + dossier + "/" + nom, contenu);
            stockes[dossier + "/" + nom] = contenu;
        }
    m.poser("fichiers/Documents/c", "c");
    m.ecrire_controle();
    DossierEssai cible{"bv-cible"};
    const fs::path docs = cible / "Documents";
    // The user's own, named as a temporary name once was.
    ecrire_fichier(docs / "c.qmxpart", "à moi");
    ecrire_fichier(docs / "gros/a.qmxpart.qmxpart", "à moi aussi");

    Progression p;
    ContexteCopie c(m.chemin(), p);
    c.ouvriers = 8;
    const auto issue = restaurer_entree(c, "fichiers/Documents", docs, false);
    EXPECT_FALSE(issue.interrompu);
    EXPECT_EQ(issue.nombre, stockes.size() + 1);
    EXPECT_EQ(c.manquants, 0u);
    EXPECT_TRUE(c.non_intacts.empty());
    EXPECT_TRUE(p.journal().empty()) << p.journal().front();
    for (const auto& [relatif, contenu] : stockes)
        EXPECT_EQ(blake3_hex(lire_fichier(docs / relatif)), blake3_hex(contenu)) << relatif;
    EXPECT_EQ(lire_fichier(docs / "c"), "c");
    EXPECT_EQ(lire_fichier(docs / "c.qmxpart"), "à moi");
    EXPECT_EQ(lire_fichier(docs / "gros/a.qmxpart.qmxpart"), "à moi aussi");
    EXPECT_EQ(fichiers_sous(docs).size(), stockes.size() + 3);
}

// A capture lists every file it stores: a stored "*.qmxpart" that controle.json
// lists is the user's, one it does not list is what a cut capture left, in a
// folder or as a stored file of its own. The latter is counted, its bytes too, so
// that the bar reaches its end, and it is not expected at the destination.
// A target disk that stops taking anything in the middle of a copy (as one
// turned read-only does): the temporary being written cannot be removed, and
// the report names it for the person to remove.
TEST(CopieCibleEnPanne, UnTemporaireQuiNePeutEtreRetireEstNommeAuRapport) {
    MigrationEssai m;
    m.poser("fichiers/Documents/lettre.txt", std::string(3 << 20, 'l'));
    m.ecrire_controle();
    DossierEssai disque{"bv-disque"};
    const fs::path point = disque / "point";
    fs::create_directories(point);
    RapportRestauration rapport;
    std::optional<std::string> impossible;
    bool arrete = false;
    const auto raison = essai::sur_image_disque("ext4", disque / "image", point, [&] {
        // The disk's own way to stop every change at once (EXT4_IOC_SHUTDOWN, without flushing its journal).
        constexpr unsigned long arreter = _IOR('X', 125, std::uint32_t);
        const Descripteur racine(::open(point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        essai::AvantLecture lecture(m / "fichiers/Documents/lettre.txt", [&](int n) {
            std::uint32_t sans_journal = 2;
            if (n == 2) arrete = ::ioctl(racine.fd(), arreter, &sans_journal) == 0;
        });
        if (lecture.erreur) {
            impossible = lecture.erreur;
            return;
        }
        Progression p;
        ContexteCopie c(m.chemin(), p);
        const auto issue = restaurer_entree(c, "fichiers/Documents", point / "Documents", false);
        lecture.arreter();
        EXPECT_EQ(issue.non_copies, 1u);
        terminer_rapport(rapport, c, p);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    ASSERT_TRUE(arrete);
    const std::string dossier = (point / "Documents").string() + "/.lettre.txt.";
    EXPECT_TRUE(std::any_of(rapport.a_faire.begin(), rapport.a_faire.end(), [&](const std::string& a) {
        return a.starts_with("Fichiers « .qmxpart » : 1 copie(s) interrompue(s) n'ont pas pu être supprimée(s) ; les "
                             "supprimer à la main : " + dossier) &&
               a.find(".qmxpart (") != std::string::npos;
    })) << ::testing::PrintToString(rapport.a_faire);
    EXPECT_NE(std::find(rapport.lignes.begin(), rapport.lignes.end(),
                        LigneRapport{"Vérification des fichiers",
                                     "1 fichier(s) « .qmxpart » de cette restauration non supprimé(s)"}),
              rapport.lignes.end());
}

TEST(CopieRestes, UnQmxpartQueControleNeListePasNEstPasRestaureEtSeCompte) {
    MigrationEssai m;
    m.poser("fichiers/Documents/a.qmxpart", "à moi");
    m.poser("office/autocomplete/liste.qmxpart", "listé");
    m.ecrire_controle();
    ecrire_fichier(m / "fichiers/Documents/b.qmxpart", "coupé");
    ecrire_fichier(m / "fichiers/Documents/sous" / essai::nom_contrefait("c"), "coupé aussi");
    ecrire_fichier(m / "office/pensebetes/notes.qmxpart", "coupé encore");
    DossierEssai cible{"bv-cible"};
    Progression p;
    ContexteCopie c(m.chemin(), p);
    EXPECT_EQ(restaurer_entree(c, "fichiers/Documents", cible / "Documents", false).nombre, 1u);
    EXPECT_EQ(restaurer_entree(c, "office/autocomplete/liste.qmxpart", cible / "ac", false).nombre, 1u);
    EXPECT_EQ(restaurer_entree(c, "office/pensebetes/notes.qmxpart", cible / "pb", false).nombre, 0u);
    EXPECT_EQ(c.restes, 3u);
    EXPECT_EQ(c.manquants, 0u);
    EXPECT_EQ(fichiers_sous(cible.chemin()), (std::vector<std::string>{"Documents/a.qmxpart", "ac/liste.qmxpart"}));
    std::uint64_t stockes = 0;
    for (const auto& f : fichiers_sous(m.chemin())) stockes += f == "controle.json" ? 0 : fs::file_size(m / f);
    EXPECT_EQ(p.fait.load(), stockes);
    EXPECT_TRUE(deja_en_place(c, {"fichiers/Documents"}, cible / "Documents"));
}

TEST(CopieReprise, UneRestaurationRetireCeQuUneRestaurationCoupeeEcrivaitEtRienDAutre) {
    MigrationEssai m;
    m.poser("fichiers/Documents/film.mkv", std::string(3u << 20, 'f'));
    m.poser("fichiers/Documents/a.txt", "a");
    m.ecrire_controle();
    DossierEssai cible{"bv-cible"};
    const fs::path docs = cible / "Documents";
    // What a restore killed in the middle of film.mkv left, and files of the user.
    const std::string reste = nom_temporaire("film.mkv");
    const std::string sosie = ".film.mkv.0123456789abcdef0123456789abcdef.qmxpart";
    for (const auto& nom : {reste, sosie, std::string("film.mkv.qmxpart")}) {
        ecrire_fichier(docs / nom, "moitié");
        fixer_date_modif(docs / nom, 1600000000);
    }
    // A folder the restore does not write into is not looked at.
    const std::string ailleurs = nom_temporaire("x");
    ecrire_fichier(cible / "Images" / ailleurs, "x");
    fixer_date_modif(cible / "Images" / ailleurs, 1600000000);

    Progression p;
    ContexteCopie c(m.chemin(), p);
    c.cible = cible.chemin();
    ASSERT_EQ(restaurer_entree(c, "fichiers/Documents", docs, false).nombre, 2u);
    c.retirer_restes();
    EXPECT_EQ(fichiers_sous(docs), (std::vector<std::string>{sosie, "a.txt", "film.mkv", "film.mkv.qmxpart"}));
    EXPECT_EQ(lire_fichier(docs / "film.mkv"), std::string(3u << 20, 'f'));
    EXPECT_TRUE(fs::exists(cible / "Images" / ailleurs));
}

TEST(CopieDroits, CeQueSeulLeProprietairePouvaitLireLeResteEtRienNEstElargi) {
    MigrationEssai m;
    const struct {
        std::string relatif;
        unsigned stocke, restaure;
    } cas[] = {
        {"fichiers/Documents/profil/logins.json", 0600, 0600},
        {"fichiers/Documents/profil/prefs.js", 0644, 0644},
        {"fichiers/Documents/groupe.txt", 0640, 0640},
        // Never wider than a new file of the user's.
        {"fichiers/Documents/ouvert.txt", 0666, 0644},
        {"fichiers/Documents/programme", 04777, 0644},
    };
    for (const auto& c : cas) m.poser(c.relatif, "x");
    m.ecrire_controle();
    for (const auto& c : cas) fs::permissions(m / c.relatif, fs::perms(c.stocke));
    fs::permissions(m / "fichiers/Documents/profil", fs::perms(0700));
    fs::permissions(m / "fichiers/Documents", fs::perms(0777));

    const auto masque = ::umask(022);
    DossierEssai cible{"bv-cible"};
    Progression p;
    ContexteCopie c(m.chemin(), p);
    const auto issue = restaurer_entree(c, "fichiers/Documents", cible / "Documents", false);
    ::umask(masque);
    ASSERT_EQ(issue.nombre, std::size(cas));
    const auto droits = [](const fs::path& chemin) {
        struct stat st {};
        EXPECT_EQ(::lstat(chemin.c_str(), &st), 0) << chemin;
        return st.st_mode & 07777;
    };
    for (const auto& x : cas)
        EXPECT_EQ(droits(cible / "Documents" / x.relatif.substr(std::string("fichiers/Documents/").size())), x.restaure)
            << x.relatif;
    EXPECT_EQ(droits(cible / "Documents/profil"), 0700u);
    EXPECT_EQ(droits(cible / "Documents"), 0755u);
}

TEST(MettreDeCote, SeulUnDossierNonVideEstDeplaceEtJamaisSurUnAutre) {
    DossierEssai d;
    Progression p;
    const ContexteCopie contexte(d / "migration", p);
    EXPECT_EQ(*mettre_de_cote(contexte, d / "absent"), MiseDeCote{});
    fs::create_directories(d / "vide");
    EXPECT_EQ(*mettre_de_cote(contexte, d / "vide"), MiseDeCote{});
    EXPECT_TRUE(fs::exists(d / "vide"));

    std::vector<fs::path> de_cote;
    for (int i = 0; i < 3; ++i) {
        ecrire_fichier(d / "User Data/Default/Bookmarks", std::to_string(i));
        auto r = mettre_de_cote(contexte, d / "User Data");
        ASSERT_TRUE(r && r->nouveau) << (r ? "" : r.erreur());
        de_cote.push_back(*r->nouveau);
        EXPECT_FALSE(fs::exists(d / "User Data"));
        EXPECT_EQ(lire_fichier(*r->nouveau / "Default/Bookmarks"), std::to_string(i));
    }
    const std::string premier = de_cote[0].filename().string();
    EXPECT_EQ(premier.substr(0, 26), "User Data.avant-migration-");
    EXPECT_EQ(premier.size(), 26u + 13u);
    // Within one minute, or across a minute boundary: three distinct names.
    EXPECT_NE(de_cote[0], de_cote[1]);
    EXPECT_NE(de_cote[1], de_cote[2]);
    EXPECT_NE(de_cote[0], de_cote[2]);

    const fs::path long_nom = d / std::string(240, 'x');
    ecrire_fichier(long_nom / "f", "f");
    auto echoue = mettre_de_cote(contexte, long_nom);
    ASSERT_FALSE(echoue);
    EXPECT_NE(echoue.erreur().find("Nom de fichier trop long"), std::string::npos);
    EXPECT_TRUE(fs::exists(long_nom / "f"));
}

// A link on the way to the folder, or the folder itself a link, leads out of the
// target: it is named, and nothing it leads to is moved.
TEST(MettreDeCote, UnLienSurLeCheminEstNommeEtRienNEstDeplace) {
    const std::tuple<std::string_view, std::string_view> cas[] = {
        {".mozilla", ".mozilla"},
        {".mozilla/firefox", ".mozilla/firefox"},
        {"AppData", "AppData"},
        {"AppData/Local/Google", "AppData/Local/Google"},
    };
    for (const auto& [lien, nomme] : cas) {
        DossierEssai d;
        const fs::path cible = d / "cible", dehors = d / "dehors";
        ecrire_fichier(dehors / "firefox/profiles.ini", "ailleurs");
        ecrire_fichier(dehors / "Local/Google/Chrome/User Data/Local State", "ailleurs");
        ecrire_fichier(dehors / "Chrome/User Data/Local State", "ailleurs");
        ecrire_fichier(dehors / "profiles.ini", "ailleurs");
        const fs::path chemin_lien = cible / std::string(lien);
        fs::create_directories(chemin_lien.parent_path());
        fs::create_directory_symlink(dehors, chemin_lien);
        const auto avant = essai::etat(dehors);

        Progression p;
        ContexteCopie contexte(d / "migration", p);
        contexte.cible = cible;
        const fs::path dossier = std::string(lien).starts_with(".mozilla")
                                     ? cible / ".mozilla/firefox"
                                     : cible / "AppData/Local/Google/Chrome/User Data";
        const auto r = mettre_de_cote(contexte, dossier);
        ASSERT_TRUE(r) << r.erreur();
        EXPECT_EQ(*r, (MiseDeCote{.lien = cible / std::string(nomme)})) << lien;
        EXPECT_EQ(essai::etat(dehors), avant) << lien;
    }
}

}  // namespace
}  // namespace bv
