/*
 * Checks how a CSV is recognised as a browser's password export. entete_export_mots_de_passe
 * judges the start of a text against the known header lines, and est_export_mots_de_passe judges
 * an open file.
 */
#include "commun/export_mots_de_passe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "commun/descripteur.hpp"
#include "kit/dossier_essai.hpp"

namespace {

using namespace bv;

// The nine-column quoted header, used alone, after a byte-order mark, and before a row with empty
// fields.
const std::string firefox =
    "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\",\"timeLastUsed\","
    "\"timePasswordChanged\"";

// Accepted: an optional byte-order mark, quotes, CRLF, an optional note column, and a header with
// no rows or no newline. Refused: an extra or missing column, other letter case, semicolons,
// unbalanced quotes, a header not on the first line, and a 600-character line.
TEST(ExportMotsDePasse, SeulesLesEntetesDesNavigateursSontReconnues) {
    const struct {
        std::string debut;
        bool export_;
    } cas[] = {
        {"name,url,username,password\nBanque,https://b.ca,ana,secret\n", true},
        {"name,url,username,password,note\r\nBanque,https://b.ca,ana,secret,\r\n", true},
        {"\xEF\xBB\xBFname,url,username,password,note\n", true},
        {"\"name\",\"url\",\"username\",\"password\"\n", true},
        {firefox + "\r\n\"https://b.ca\",\"ana\",\"secret\",,,\"{1}\",\"1\",\"1\",\"1\"\r\n", true},
        {"\xEF\xBB\xBF" + firefox + "\n", true},
        {"url,username,password\n", true},
        // An export of no password is still an export.
        {"name,url,username,password", true},
        {"", false},
        {"date,montant,description\n2024-01-01,12.50,épicerie\n", false},
        {"name,url,username,password,extra\n", false},
        {"name,url,username\n", false},
        {"Name,URL,Username,Password\n", false},
        {"name;url;username;password\n", false},
        {"\"name\",url,\"username\",\"password\n", false},
        {"note\nname,url,username,password\n", false},
        {"url,username,password," + std::string(600, 'x') + "\n", false},
    };
    for (const auto& c : cas) EXPECT_EQ(entete_export_mots_de_passe(c.debut), c.export_) << c.debut;
}

TEST(ExportMotsDePasse, LeFichierOuvertEstJugeDepuisSonDebutSansBougerSaPosition) {
    essai::DossierEssai dossier("bv-export");
    essai::ecrire_fichier(dossier / "export.csv", "name,url,username,password\nx,https://x.ca,ana,secret\n");
    const Descripteur fd(::open((dossier / "export.csv").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valide());
    // Offset 10 falls inside "username", so a judge reading from the current position would see
    // "sername,password" and refuse. The true verdict proves it reads from offset 0, and the last
    // check proves it put the offset back.
    ASSERT_EQ(::lseek(fd.fd(), 10, SEEK_SET), 10);
    const auto jugement = est_export_mots_de_passe(fd.fd());
    ASSERT_TRUE(jugement.ok()) << jugement.erreur();
    EXPECT_TRUE(*jugement);
    EXPECT_EQ(::lseek(fd.fd(), 0, SEEK_CUR), 10);
}

}  // namespace
