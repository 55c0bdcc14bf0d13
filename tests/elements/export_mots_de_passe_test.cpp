#include "elements/export_mots_de_passe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/texte.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/formes_export.hpp"

namespace {

using namespace bv;

const std::string firefox =
    "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\",\"timeLastUsed\","
    "\"timePasswordChanged\"";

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
        {"name,url,username\n", false},
        {"url,username,notes\n", false},
        {"name,url,password,username\n", false},
        {"\"name\",url,\"username\",\"password\n", false},
        // A title row before the header.
        {"note\nname,url,username,password\n", true},
        // Separators are not mixed within a line.
        {"name;url,username;password\n", false},
        // A line cut by what was read within its password column.
        {std::string(debut_export_mots_de_passe - 26, '\n') + "name,url,username,password\n", false},
        {"url,username,passw", false},
    };
    for (const auto& c : cas) EXPECT_EQ(entete_export_mots_de_passe(c.debut), c.export_) << litteral_debug(c.debut);
}

// An export opened in a spreadsheet and saved again is still an export: the
// columns cut by semicolons (a French save) or tabs (its Unicode text), the
// names in another case, UTF-16 text, an empty row first, columns added after
// the browser's own.
TEST(ExportMotsDePasse, LesExportsEnregistresParUnTableurSontReconnus) {
    const std::string lignes = "Banque;https://b.ca;ana;secret\r\n";
    const std::vector<std::string> exports = {
        "name;url;username;password;note\r\n" + lignes,
        "\xEF\xBB\xBF\"name\";\"url\";\"username\";\"password\"\r\n",
        "name\turl\tusername\tpassword\n",
        "Name,URL,Username,Password\n",
        "URL;USERNAME;PASSWORD;HTTPREALM\n",
        "\n\r\n;;;;\n,,,\nname,url,username,password\n",
        "name,url,username,password,note,Catégorie,Dernière visite\n",
        firefox + ",\"Remarque\"\n",
        // Cut by what was read, but only after the browser's columns.
        "url,username,password," + std::string(600, 'x') + "\n",
        "\xFF\xFE" + utf16_depuis_utf8("name\turl\tusername\tpassword\r\nBanque\thttps://b.ca\tana\tsecret\r\n", false),
        "\xFE\xFF" + utf16_depuis_utf8("url;username;password;httpRealm\r\n", true),
        "\xFF\xFE" + utf16_depuis_utf8("\r\nNAME,Url,UserName,PassWord\r\n", false),
        // Without its mark, the units say the order.
        utf16_depuis_utf8("name,url,username,password\r\n", false),
    };
    for (const auto& debut : exports) EXPECT_TRUE(entete_export_mots_de_passe(debut)) << litteral_debug(debut);

    // Look-alikes: an ordinary table, a header without the password column, a
    // mark of one order over text of the other.
    const std::vector<std::string> documents = {
        "Date;Montant;Description\r\n2024-01-03;1250,00;loyer\r\n",
        "name;url;username\r\nBanque;https://b.ca;ana\r\n",
        "\xFF\xFE" + utf16_depuis_utf8("name,url,username,notes\r\n", false),
        "\xFE\xFF" + utf16_depuis_utf8("name,url,username,password\r\n", false),
        "\xFF\xFE" + utf16_depuis_utf8("Prénom;Nom;Courriel\r\n", false),
    };
    for (const auto& debut : documents) EXPECT_FALSE(entete_export_mots_de_passe(debut)) << litteral_debug(debut);
}

// The forms a browser's export takes once a spreadsheet or a text editor saved
// it again, for the header of each browser: the header is looked for among the
// first lines, whatever comes before it, and tells whose export it is.
TEST(ExportMotsDePasse, LesFormesDUnExportEnregistreAilleursSontReconnues) {
    for (const auto& c : essai::formes_d_export()) {
        const auto forme = forme_export_mots_de_passe(c.contenu);
        EXPECT_EQ(forme, c.forme) << c.nom << "\n" << litteral_debug(c.contenu.substr(0, 200));
    }
    // What comes before the header is not without end: 32 lines of text at most.
    std::string notes;
    for (int i = 0; i < 32; ++i) notes += "Note " + std::to_string(i) + "\n";
    EXPECT_FALSE(entete_export_mots_de_passe(notes + "name,url,username,password\n"));
    EXPECT_TRUE(entete_export_mots_de_passe(notes.substr(notes.find('\n') + 1) + "name,url,username,password\n"));
    // Nor beyond what is read: a header past the first 64 Kio is not looked for.
    EXPECT_FALSE(entete_export_mots_de_passe(std::string(debut_export_mots_de_passe, '\n') + "url,username,password\n"));
    // Look-alikes stay documents: columns out of order, a password column alone,
    // a spreadsheet of accounts, text that names the columns in a sentence.
    for (const std::string document : {"url;password;username\n", "Mot de passe;password\nBanque;x\n",
                                       "Compte,Identifiant,Mot de passe\nBanque,ana,x\n",
                                       "Exporter url, username et password depuis le navigateur.\n"})
        EXPECT_FALSE(entete_export_mots_de_passe(document)) << document;
}

// Where the header stands is judged the same however far into the first 64 Kio
// it is: after long title lines, many blank rows, lines that name the password
// column without being a header, or lines ended by CR alone.
TEST(ExportMotsDePasse, LEnteteEstJugeeOuQuElleSoitDansLeDebutLu) {
    const std::string entete = "name,url,username,password\n";
    const auto lignes = [](int nombre, const std::string& ligne) {
        std::string texte;
        for (int i = 0; i < nombre; ++i) texte += ligne;
        return texte;
    };
    const std::string longue = std::string(300, 'x') + "\n";
    const struct {
        const char* nom;
        std::string debut;
        bool export_;
    } cas[] = {
        {"31 longues lignes avant", lignes(31, longue) + entete, true},
        {"32 longues lignes avant", lignes(32, longue) + entete, false},
        {"30 000 lignes vides avant", lignes(30000, "\r\n") + entete, true},
        {"lignes vides et 31 longues avant", lignes(5000, ";;\n") + lignes(31, longue) + entete, true},
        {"le mot de passe nommé plus haut", "Mot de passe (password) : voir plus bas\n" + lignes(20, longue) + entete, true},
        {"le mot de passe nommé sur 32 lignes", lignes(32, "password ?\n") + entete, false},
        {"fins de ligne CR", lignes(31, std::string(300, 'x') + "\r") + "url,username,password\r", true},
        {"une longue ligne de p avant", std::string(60000, 'p') + "\n" + entete, true},
        {"une seule longue ligne de p", std::string(60000, 'P'), false},
    };
    for (const auto& c : cas) {
        ASSERT_LT(c.debut.size(), debut_export_mots_de_passe) << c.nom;
        EXPECT_EQ(entete_export_mots_de_passe(c.debut), c.export_) << c.nom;
    }
}

TEST(ExportMotsDePasse, LesNomsQueLaPageNommeEtQueLeSelecteurListe) {
    for (const char* nom : {"Chrome Passwords.csv", "logins.CSV", "export.csv.bak", "mots de passe.txt", "a.TSV"})
        EXPECT_TRUE(nom_d_export_possible(nom)) << nom;
    for (const char* nom : {"Passwords.xlsx", "notes.txt.gz", "csv", "export"})
        EXPECT_FALSE(nom_d_export_possible(nom)) << nom;
}

TEST(ExportMotsDePasse, LeFichierOuvertEstJugeDepuisSonDebutSansBougerSaPosition) {
    essai::DossierEssai dossier("bv-export");
    essai::ecrire_fichier(dossier / "export.csv", "name,url,username,password\nx,https://x.ca,ana,secret\n");
    const Descripteur fd(::open((dossier / "export.csv").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valide());
    ASSERT_EQ(::lseek(fd.fd(), 10, SEEK_SET), 10);
    const auto jugement = est_export_mots_de_passe(fd.fd());
    ASSERT_TRUE(jugement.ok()) << jugement.erreur();
    EXPECT_TRUE(*jugement);
    EXPECT_EQ(::lseek(fd.fd(), 0, SEEK_CUR), 10);
}

}  // namespace
