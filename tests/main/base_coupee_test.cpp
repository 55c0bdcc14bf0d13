// A database and its WAL, written by a run killed at the exact moment one of
// them takes its name (as a crash or a power cut ends it), then by a second
// run, on both roads that write a folder: the database never shows without the
// WAL it goes with, and after the second run every row is there, intact.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "commun/chemins.hpp"
#include "kit/base_sqlite.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "modele/empreinte.hpp"
#include "modele/manifeste.hpp"

namespace bv {
namespace {

using essai::BaseOuverte;
using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;
namespace fs = std::filesystem;

// The program with `arguments`, killed as it gives a file the name `fatal` when that is not empty.
std::string lancer(const std::string& arguments, const std::string& fatal, int& code) {
    const std::string prefixe =
        fatal.empty() ? std::string() : "env LD_PRELOAD='" BV_RENOMMAGE_FATAL "' BV_RENOMMAGE_FATAL='" + fatal + "' ";
    return essai::sortie_de(prefixe + BV_PROGRAMME + " " + arguments + " 2>&1", &code);
}

std::string cite(const fs::path& chemin) { return "'" + chemin.string() + "'"; }

// The names in `dossier`, sorted.
std::vector<std::string> noms_dans(const fs::path& dossier) {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier)) noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
}

// The program run with `arguments`, killed as it gives a file the name
// `fatal`, before it says `fin`; what it left of the pair in `dossier`:
// nothing of it, its WAL alone (`wal`, as it goes with the database), or
// both, never the database without that WAL. Then run again: every row is
// there, intact. The output of the second run.
std::string couper_puis_reprendre(const std::string& arguments, const std::string& fatal, std::string_view fin,
                                  const fs::path& dossier, const std::string& wal, const fs::path& aparte) {
    int code = -1;
    std::string sortie = lancer(arguments, fatal, code);
    EXPECT_EQ(sortie.find(fin), std::string::npos) << sortie;
    const fs::path base = dossier / "compta.sqlite", journal = dossier / "compta.sqlite-wal";
    if (fs::exists(base)) {
        EXPECT_TRUE(fs::exists(journal)) << "la base est là sans son WAL\n" << sortie;
        if (fs::exists(journal)) {
            EXPECT_EQ(lire_fichier(journal), wal) << sortie;
        }
    }
    sortie = lancer(arguments, "", code);
    EXPECT_EQ(code, 0) << sortie;
    EXPECT_EQ(BaseOuverte::verifier(dossier, "compta.sqlite", aparte), "ok " + std::to_string(essai::lignes_avant_capture))
        << sortie;
    return sortie;
}

const std::string noms_fatals[] = {"compta.sqlite-wal", "compta.sqlite"};

TEST(BaseCoupee, UneRestaurationTueeAuRenommagePuisRepriseRemetToutesLesLignes) {
    for (const std::string& fatal : noms_fatals) {
        SCOPED_TRACE(fatal);
        DossierEssai outils{"bv-outils"}, migration{"bv-migration"}, cible{"bv-cible"};
        // The pair as a capture stores it: copied while a reader holds the
        // database, 300 of its 600 rows in the WAL alone.
        Controle controle;
        std::string wal;
        {
            BaseOuverte base(outils / "compta.sqlite");
            if (base.erreur()) BV_IMPOSSIBLE_ICI(*base.erreur());
            for (const std::string s : {"", "-wal"}) {
                const std::string contenu = lire_fichier(outils / ("compta.sqlite" + s));
                const std::string stocke = "fichiers/Documents/compta.sqlite" + s;
                ecrire_fichier(migration / stocke, contenu);
                fixer_date_modif(migration / stocke, 1700000000.25);
                controle[stocke] = blake3_hex(contenu);
                if (!s.empty()) wal = contenu;
            }
        }
        ASSERT_EQ(BaseOuverte::verifier(migration / "fichiers/Documents", "compta.sqlite", outils / "stockee"),
                  "ok " + std::to_string(essai::lignes_avant_capture));
        Manifeste m{.app = "Brenvik Vodezevur", .format = 2, .version = "3.0.0", .profil = "C:\\Users\\Ana"};
        m.elements = {ManElement{.id = "fichiers.Documents", .cat = "fichiers", .nom = "Documents",
                                 .prefixes = {"fichiers/Documents"}}};
        ecrire_fichier(migration / "controle.json", texte_controle(controle));
        ecrire_fichier(migration / "manifest.json", texte_manifeste(m));
        const std::string arguments = "--essai-restaurer " + cite(migration.chemin()) + " " + cite(cible.chemin());
        const fs::path documents = cible / "Documents";
        // Killed before its report.
        const std::string sortie =
            couper_puis_reprendre(arguments, fatal, "Fichiers — Documents", documents, wal, outils / "restauree");
        // What the first run put there was its own: nothing of it goes aside.
        EXPECT_EQ(noms_dans(documents), (std::vector<std::string>{"compta.sqlite", "compta.sqlite-wal"}))
            << sortie;
    }
}

TEST(BaseCoupee, UneCaptureTueeAuRenommagePuisRepriseStockeToutesLesLignes) {
    for (const std::string& fatal : noms_fatals) {
        SCOPED_TRACE(fatal);
        DossierEssai racine{"bv-capture"}, outils{"bv-outils"};
        const fs::path profil = racine / "Users/Ana", migration = racine / "Migration";
        fs::create_directories(profil / "Documents");
        // Held open by a reader through both captures, its WAL holding rows its file does not.
        BaseOuverte base(profil / "Documents/compta.sqlite");
        if (base.erreur()) BV_IMPOSSIBLE_ICI(*base.erreur());
        const std::string wal = lire_fichier(profil / "Documents/compta.sqlite-wal");
        const std::string arguments = "--essai-capture " + cite(profil) + " " + cite(migration);
        couper_puis_reprendre(arguments, fatal, "Capture terminée", migration / "fichiers/Documents", wal,
                              outils / "stockee");
    }
}

}  // namespace
}  // namespace bv
