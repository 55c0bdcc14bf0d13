/*
 * Tests for the restoration helpers: the pairing code and local address, the choice of a free
 * reception folder, the restore choice page, the plan page and the report page. Several tests
 * build real trees in a temporary DossierEssai and plant symbolic links, then check that the
 * writers refuse to follow a link below the folder they were given. Some tests call
 * BV_IMPOSSIBLE_ICI with a reason when they need a /media folder or root. The reception folder
 * test depends on names held by retenir_dossier_reception between calls, so its steps must stay in
 * order.
 */
#include "travaux/outils_restauration.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/reseau_prive.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
namespace fs = std::filesystem;

// Builds a minimal manifest element whose display name repeats its id. The category defaults to
// "C", and the tests that care about categories pass their own.
ManElement element(std::string id, std::string cat = "C") {
    ManElement e;
    e.id = std::move(id);
    e.cat = std::move(cat);
    e.nom = e.id;
    return e;
}

// The code is split after its third character with two spaces. Leading zeros survive because the
// code stays a string, and an empty code still yields the two-space separator.
TEST(PageReception, CodeEnDeuxGroupesGardeLeZeroDeTete) {
    EXPECT_EQ(code_en_deux_groupes("012345"), "012  345");
    EXPECT_EQ(code_en_deux_groupes("999000"), "999  000");
    EXPECT_EQ(code_en_deux_groupes(""), "  ");
}

TEST(PageReception, AdresseIpLocaleEstUneAdresseIpv4QuiNEstPasLeBouclage) {
    const std::string adresse = adresse_ip_locale();
    in_addr lue{};
    ASSERT_EQ(inet_pton(AF_INET, adresse.c_str(), &lue), 1) << adresse;
    if (adresse != "127.0.0.1") {
        EXPECT_NE(adresse.rfind("127.", 0), 0u) << adresse;
    }
}

TEST(PageReception, SansAutreReseauQueLeBouclageLAdresseEst127001) {
    BV_RESEAU_PRIVE();
    EXPECT_EQ(adresse_ip_locale(), "127.0.0.1");
}

// Names take the form Reception_<stamp>, then _2, _3 and so on. A suffix is skipped when that name
// has been held by retenir_dossier_reception or already exists on disk.
TEST(PageReception, DossierDeReceptionUniqueDansLaMinute) {
    DossierEssai racine;
    const fs::path premier = dossier_reception_libre(racine.chemin(), "2025-03-02_1405");
    EXPECT_EQ(premier, racine / "Reception_2025-03-02_1405");
    // A reception that did not start keeps no name.
    EXPECT_EQ(dossier_reception_libre(racine.chemin(), "2025-03-02_1405"), premier);
    // One that started has it, though the folder waits for the old PC.
    retenir_dossier_reception(premier);
    // Only the first name is held, so the next free one is _2.
    EXPECT_EQ(dossier_reception_libre(racine.chemin(), "2025-03-02_1405"), racine / "Reception_2025-03-02_1405_2");
    retenir_dossier_reception(racine / "Reception_2025-03-02_1405_2");
    // _3 is never held but exists on disk; with _2 held, the next free name is _4.
    fs::create_directories(racine / "Reception_2025-03-02_1405_3");
    EXPECT_EQ(dossier_reception_libre(racine.chemin(), "2025-03-02_1405"), racine / "Reception_2025-03-02_1405_4");
    // A different minute stamp starts again without a suffix, because only exact names are taken.
    EXPECT_EQ(dossier_reception_libre(racine.chemin(), "2025-03-02_1406"), racine / "Reception_2025-03-02_1406");
}

// Only the exact mode "formatage" gives the "Sauvegarde" wording. The date is shown with a space
// instead of the T and cut to minutes, dropping :33.
TEST(ChoixRestauration, SousTitreSelonLeMode) {
    Manifeste m;
    m.utilisateur = "Julie";
    m.pc = "BUREAU-1";
    m.date = "2025-03-02T14:05:33";
    m.mode = "formatage";
    EXPECT_EQ(sous_titre_choix_restauration(m), "Sauvegarde de « Julie » sur BUREAU-1, du 2025-03-02 14:05");
    // "migration", an empty mode and a capitalised "Formatage" all get the other wording, so the
    // mode match is case-sensitive.
    for (const char* mode : {"migration", "", "Formatage"}) {
        m.mode = mode;
        EXPECT_EQ(sous_titre_choix_restauration(m), "Vodezevur de « Julie » sur BUREAU-1, du 2025-03-02 14:05");
    }
}

TEST(ChoixRestauration, ProgrammesOuvertsSelonLaCible) {
    // Running process names, mixing bare Linux names and lowercase Windows .exe names.
    const std::set<std::string> en_cours = {"firefox", "firefox.exe", "outlook.exe", "microsoft.notes.exe",
                                            "thunderbird"};
    const std::vector<std::string> ids = {"nav.firefox", "courriel.outlook", "office.pensebetes", "nav.chrome",
                                          "courriel.signatures", "courriel.thunderbird"};
    // For a Windows target the result uses .exe names. The notes program comes back in mixed case
    // although the set holds it in lowercase, so the lookup ignores case. Entries come in byte
    // order, with uppercase before lowercase, and each program appears once. The browser element
    // that is not running adds nothing.
    EXPECT_EQ(programmes_ouverts(ids, en_cours, false),
              (std::vector<std::string>{"Microsoft.Notes.exe", "firefox.exe", "outlook.exe"}));
    // For a Linux target only Linux names count: the Windows programs drop out, and thunderbird is
    // reported beside firefox.
    EXPECT_EQ(programmes_ouverts(ids, en_cours, true), (std::vector<std::string>{"firefox", "thunderbird"}));
    // Outlook holds the dictionary and the mailbox cache open, as the capture knows.
    EXPECT_EQ(programmes_ouverts({"office.dictionnaire", "courriel.ost"}, en_cours, false),
              std::vector<std::string>{"outlook.exe"});
    // A running Firefox blocks a Linux restoration only when its profile is restored.
    EXPECT_EQ(programmes_ouverts({"nav.chrome", "fichiers.Documents"}, en_cours, true), std::vector<std::string>{});
}

TEST(ChoixRestauration, LesDossiersHorsProfilQuiExistentDejaSontReperes) {
    // The test needs a /media folder for essai::sur_petit_disque. Its optional result carries a
    // reason to skip when the disk could not be set up.
    if (!fs::is_directory("/media")) BV_IMPOSSIBLE_ICI("pas de dossier /media où monter un disque");
    // Another disk, mounted where disks are: its folders are the user's own.
    const fs::path racine = "/media/disque";
    const fs::path cible = racine / "Utilisateurs/Julie";
    // The size argument is 1 << 20, that is 1048576.
    const auto raison = essai::sur_petit_disque("/media", 1 << 20, [&] {
        fs::create_directories(cible / "Documents");
        fs::create_directories(racine / "Archives");
        fs::create_directories(racine / "Parent");
        Manifeste m;
        m.profil = "C:\\Users\\Julie";
        // Each extra element gets one prefix and an optional origin path taken from the old
        // machine.
        auto autre = [&](std::string id, std::optional<std::string> origine) {
            ManElement e = element("autre." + id);
            e.prefixes = {"autres/" + id + "_x"};
            e.origine = std::move(origine);
            return e;
        };
        // Only the first origin exists on disk. The second names a missing folder under an
        // existing parent, the third lies inside the Windows profile and the fourth has none. The
        // fifth repeats the first origin but is not among the selected ids.
        m.elements = {autre("0000000001", (racine / "Archives").string()),
                      autre("0000000002", (racine / "Parent/Nouveau").string()),
                      autre("0000000003", "C:\\Users\\Julie\\Projets"), autre("0000000004", std::nullopt),
                      autre("0000000005", (racine / "Archives").string())};
        const std::vector<std::string> ids = {"autre.0000000001", "autre.0000000002", "autre.0000000003",
                                              "autre.0000000004"};
        // Only the selected ids are checked, so the result holds the single existing Archives
        // folder.
        EXPECT_EQ(dossiers_hors_profil_existants(m, ids, cible), std::vector<fs::path>{racine / "Archives"});
        // An origin inside the Windows profile is never reported, even when it is selected.
        EXPECT_EQ(dossiers_hors_profil_existants(m, {"autre.0000000003"}, cible), std::vector<fs::path>{});
    });
    // The reason is checked after the callback returns, so a disk that could not be made skips the
    // test instead of failing it.
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
}

// For a Linux target the line depends on the id's family. Windows-only families get the "no
// equivalent" line, and the one named browser has its own line while other browsers, known or not,
// get the full-profile line. Mail cache, dictionary and three settings have lines of their own,
// and the remaining ids get an empty line.
TEST(PlanRestauration, LigneExplicativeSurLinux) {
    const std::vector<std::pair<std::string, std::string>> cas = {
        {"appdata.", "Propre à Windows : pas d'équivalent sous Linux."},
        {"appdata.R.Exemple", "Propre à Windows : pas d'équivalent sous Linux."},
        {"office.pensebetes", "Propre à Windows : pas d'équivalent sous Linux."},
        {"nav.operagx", "Favoris convertis en fichier HTML, à importer dans le navigateur."},
        {"nav.firefox", "Profil complet repris (marque-pages, mots de passe, extensions)."},
        {"nav.inconnu", "Profil complet repris (marque-pages, mots de passe, extensions)."},
        {"courriel.ost", "Déposé dans ~/Vodezevur Windows/Outlook (converti pour Thunderbird si readpst est installé)."},
        {"office.dictionnaire", "Déposé dans ~/Vodezevur Windows."},
        {"reglages.wifi", "Ajoutés à NetworkManager (mot de passe compris)."},
        {"reglages.imprimantes", "Imprimantes réseau ajoutées sans pilote (IPP), les autres listées."},
        {"reglages.auditlinux", "Équivalents Linux proposés à l'installation."},
        {"courriel.comptes", ""},
        {"reglages.fond", ""},
        {"office.blocs2", ""},
    };
    // Every case also checks that a Windows target returns the capture note unchanged, whatever
    // the id.
    for (const auto& [id, attendu] : cas) {
        ManElement e = element(id);
        e.note = "note de capture";
        EXPECT_EQ(ligne_explicative(e, true), attendu) << id;
        EXPECT_EQ(ligne_explicative(e, false), "note de capture") << id;
    }
}

TEST(PlanRestauration, ToutRienParCategorie) {
    // Elements 0, 1 and 3 share "Fichiers". Element 1 has an appdata id, which the plan test
    // treats as Windows-only.
    const std::vector<ManElement> elements = {element("fichiers.Documents", "Fichiers"),
                                              element("appdata.R.Exemple", "Fichiers"),
                                              element("nav.firefox", "Navigateurs"),
                                              element("fichiers.Images", "Fichiers")};
    std::vector<bool> coches = {true, false, true, false};
    // Linux target, index 0: not every restorable element of "Fichiers" is ticked, because 3 is
    // not. So they all get ticked: 3 becomes true, 1 stays false, and 2 in the other category is
    // untouched.
    basculer_categorie_restauration(elements, coches, 0, true);
    EXPECT_EQ(coches, (std::vector<bool>{true, false, true, true}));
    // Every restorable one ticked: the group is emptied, although the Windows-only
    // element is still unticked (else a mixed category could never be emptied).
    basculer_categorie_restauration(elements, coches, 3, true);
    EXPECT_EQ(coches, (std::vector<bool>{false, false, true, false}));
    // For a Windows target the appdata element is restorable too. All three "Fichiers" entries
    // were unticked, so all three become ticked.
    basculer_categorie_restauration(elements, coches, 0, false);
    EXPECT_EQ(coches, (std::vector<bool>{true, true, true, true}));
    // "Navigateurs" holds only element 2, which was ticked, so it is unticked.
    basculer_categorie_restauration(elements, coches, 2, false);
    EXPECT_EQ(coches, (std::vector<bool>{true, true, false, true}));
    // An index past the end leaves every tick as it was.
    basculer_categorie_restauration(elements, coches, 9, false);
    EXPECT_EQ(coches, (std::vector<bool>{true, true, false, true}));
}

TEST(PageRapport, NomsDuRapportEtDuProfilOstaro) {
    // Spaces in the person's name become hyphens, and an empty name falls back to the account
    // name.
    EXPECT_EQ(nom_fichier_rapport("Marie Tremblay", "julie", "2025-03-02"),
              "Rapport-migration_Marie-Tremblay_2025-03-02.html");
    EXPECT_EQ(nom_fichier_rapport("", "julie", "2025-03-02"), "Rapport-migration_julie_2025-03-02.html");
    // The hyphen of the PC name becomes a space. An empty person name leaves only the prefix and
    // the PC name.
    EXPECT_EQ(nom_profil_ostaro("BUREAU-1", "Marie Tremblay"), "Vodezevur BUREAU 1 Marie Tremblay");
    EXPECT_EQ(nom_profil_ostaro("PC", ""), "Vodezevur PC");
    EXPECT_EQ(nom_affiche_navigateur("operagx"), "Opera GX");
    // An unknown browser id is shown as it stands.
    EXPECT_EQ(nom_affiche_navigateur("netscape"), "netscape");
}

TEST(PageRapport, ExportDuProfilOstaro) {
    DossierEssai racine;
    const fs::path migration = racine / "migration";
    const fs::path source = migration / "reglages/profil-ostaro.json";
    // The export keeps an object's other keys and sets "name" to the given value. Text that is not
    // JSON, or not an object, gives an object holding only "name".
    const std::vector<std::pair<std::string, nlohmann::json>> cas = {
        {R"({"name": "ancien", "cpu": "x86", "ram": 8})", {{"name", "Vodezevur PC"}, {"cpu", "x86"}, {"ram", 8}}},
        {R"({"disques": []})", {{"name", "Vodezevur PC"}, {"disques", nlohmann::json::array()}}},
        {"pas du json", {{"name", "Vodezevur PC"}}},
        {"[1, 2]", {{"name", "Vodezevur PC"}}},
    };
    for (const auto& [texte, attendu] : cas) {
        essai::ecrire_fichier(source, texte);
        // Presence needs only the file; unreadable content still counts as present.
        EXPECT_TRUE(profil_ostaro_present(migration));
        auto ecrit = exporter_profil_ostaro(migration, racine.chemin(), "Vodezevur PC");
        ASSERT_TRUE(ecrit.ok()) << ecrit.erreur();
        ASSERT_TRUE(ecrit->has_value());
        // The output is the given name plus .json, placed in the destination folder.
        EXPECT_EQ(**ecrit, racine / "Vodezevur PC.json");
        const std::string lu = essai::lire_fichier(**ecrit);
        EXPECT_EQ(nlohmann::json::parse(lu), attendu) << texte;
        // The file must equal dump(2) byte for byte, with nlohmann::json's default object order of
        // sorted keys.
        EXPECT_EQ(lu, attendu.dump(2)) << "two-space indent";
    }
    EXPECT_FALSE(profil_ostaro_present(racine / "absent"));
    // A missing source is not an error: the result is ok with an empty value.
    auto absent = exporter_profil_ostaro(racine / "absent", racine.chemin(), "X");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());
    // A missing destination folder fails with the system's error text for a missing path.
    auto impossible = exporter_profil_ostaro(migration, racine / "pas-de-dossier", "X");
    ASSERT_FALSE(impossible.ok());
    EXPECT_EQ(impossible.erreur(), "Aucun fichier ou dossier de ce nom");

    // A link planted at the profile's name is refused, not written through.
    essai::ecrire_fichier(racine / "dehors.txt", "à garder");
    // A link planted where the export would be written, pointing at a file outside.
    fs::create_symlink(racine / "dehors.txt", racine / "Lien.json");
    auto lien = exporter_profil_ostaro(migration, racine.chemin(), "Lien");
    ASSERT_FALSE(lien.ok());
    EXPECT_EQ(lien.erreur(), "Lien symbolique refusé : Lien.json");
    // The refusal leaves the link's target untouched.
    EXPECT_EQ(essai::lire_fichier(racine / "dehors.txt"), "à garder");
}

// A migration folder whose profile, or its folder, is a link to a file of the
// person's: the file is neither offered nor copied into the export.
TEST(PageRapport, LeProfilOstaroNeSeLitPasATraversUnLien) {
    DossierEssai racine;
    // A file with a secret, plus a copy under the profile's name, kept outside both migration
    // folders.
    const fs::path jeton = racine / "maison/.docker/config.json";
    essai::ecrire_fichier(jeton, R"({"auths": {"registre.exemple": {"auth": "jeton-secret"}}})");
    essai::ecrire_fichier(racine / "maison/.docker/profil-ostaro.json", essai::lire_fichier(jeton));
    const fs::path par_le_fichier = racine / "m1", par_le_dossier = racine / "m2";
    fs::create_directories(par_le_fichier / "reglages");
    fs::create_directories(par_le_dossier);
    // In m1 the profile file itself is a link. In m2 the whole settings folder is a link to a
    // folder that holds a real profile file, which a read following links would find.
    fs::create_symlink(jeton, par_le_fichier / "reglages/profil-ostaro.json");
    fs::create_symlink(racine / "maison/.docker", par_le_dossier / "reglages");
    for (const fs::path& migration : {par_le_fichier, par_le_dossier}) {
        // Both layouts count as absent. The export then returns ok with no value and writes
        // nothing.
        EXPECT_FALSE(profil_ostaro_present(migration)) << migration;
        const fs::path export_ = racine / ("export-" + migration.filename().string());
        fs::create_directories(export_);
        auto ecrit = exporter_profil_ostaro(migration, export_, "Vodezevur PC");
        ASSERT_TRUE(ecrit.ok()) << ecrit.erreur();
        EXPECT_FALSE(ecrit->has_value()) << migration;
        EXPECT_TRUE(fs::is_empty(export_)) << migration;
    }
}

// The report goes to "Rapports de migration" of the documents folder, which the
// user may have made a link; below it no link is followed.
TEST(PageRapport, LeRapportSEnregistreSansPasserParUnLienPlante) {
    DossierEssai racine;
    const fs::path dehors = racine / "dehors", documents = racine / "maison/Documents";
    essai::ecrire_fichier(dehors / "Rapport-migration_Ana_2024-05-01.html", "à garder");
    // Prepares the folder that the documents folder will link to in the last step.
    essai::ecrire_fichier(racine / "ailleurs/Documents/.garde", "");

    // The documents folder does not exist yet; the call makes it and the reports subfolder.
    auto ecrit = enregistrer_rapport_html(documents, "Rapport-migration_Ana_2024-05-01.html", "<html>");
    ASSERT_TRUE(ecrit.ok()) << ecrit.erreur();
    EXPECT_EQ(*ecrit, documents / "Rapports de migration/Rapport-migration_Ana_2024-05-01.html");
    EXPECT_EQ(essai::lire_fichier(*ecrit), "<html>");
    // The same report shown again is the file already there.
    auto encore = enregistrer_rapport_html(documents, "Rapport-migration_Ana_2024-05-01.html", "<html>");
    ASSERT_TRUE(encore.ok()) << encore.erreur();
    // Identical content under the same name returns the existing path without writing a new file.
    EXPECT_EQ(*encore, *ecrit);
    // A second restore of the same day keeps the first one's report.
    for (const std::string rang : {"2", "3"}) {
        auto suivant = enregistrer_rapport_html(documents, "Rapport-migration_Ana_2024-05-01.html", "<p>" + rang);
        ASSERT_TRUE(suivant.ok()) << suivant.erreur();
        EXPECT_EQ(*suivant, documents / ("Rapports de migration/Rapport-migration_Ana_2024-05-01 (" + rang + ").html"));
        EXPECT_EQ(essai::lire_fichier(*suivant), "<p>" + rang);
    }
    EXPECT_EQ(essai::lire_fichier(*ecrit), "<html>");
    EXPECT_EQ(std::distance(fs::directory_iterator(documents / "Rapports de migration"), fs::directory_iterator()), 3);

    // Two plants: the reports folder as a link to the outside folder, or the report file as a link
    // to an outside file. Each is refused with the link's own name.
    const std::tuple<fs::path, fs::path, std::string> cas[] = {
        {documents / "Rapports de migration", dehors, "Lien symbolique refusé : Rapports de migration"},
        {documents / "Rapports de migration/Rapport-migration_Ana_2024-05-01.html",
         dehors / "Rapport-migration_Ana_2024-05-01.html",
         "Lien symbolique refusé : Rapport-migration_Ana_2024-05-01.html"},
    };
    for (const auto& [lien, vers, erreur] : cas) {
        // remove_all removes a link itself, not its target, so the outside file survives between
        // cases.
        fs::remove_all(documents / "Rapports de migration");
        fs::create_directories(lien.parent_path());
        fs::create_symlink(vers, lien);
        auto refuse = enregistrer_rapport_html(documents, "Rapport-migration_Ana_2024-05-01.html", "<html>");
        ASSERT_FALSE(refuse.ok()) << lien;
        EXPECT_EQ(refuse.erreur(), erreur);
        EXPECT_EQ(essai::lire_fichier(dehors / "Rapport-migration_Ana_2024-05-01.html"), "à garder") << lien;
    }

    // The documents folder itself is the user's: a link there is followed.
    fs::remove_all(documents);
    // The documents folder becomes a link to another folder, and the report is written through it.
    fs::create_directory_symlink(racine / "ailleurs/Documents", documents);
    ASSERT_TRUE(enregistrer_rapport_html(documents, "R.html", "<p>").ok());
    EXPECT_EQ(essai::lire_fichier(racine / "ailleurs/Documents/Rapports de migration/R.html"), "<p>");
}

// Run as the administrator for someone else's profile, the report and the
// folders made for it are that person's, and so is a documents folder made now.
TEST(PageRapport, LeRapportEstAuProprietaireDuProfil) {
    // chown needs root, so the test skips for any other user.
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("changer de propriétaire demande root");
    DossierEssai racine;
    const fs::path profil = racine / "Ana";
    fs::create_directories(profil);
    // The ids 4242 and 4343 need no matching account; only the numbers are checked.
    ASSERT_EQ(::chown(profil.c_str(), 4242, 4343), 0);
    const Descripteur fd(::open(profil.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The owner to give is read from the open profile folder.
    const auto a_qui = proprietaire_a_donner(fd.fd());
    ASSERT_TRUE(a_qui);
    // The documents folder the person's settings name, two folders to make.
    auto ecrit = enregistrer_rapport_html(profil / "Mes documents/Travail", "R.html", "<p>", a_qui);
    ASSERT_TRUE(ecrit.ok()) << ecrit.erreur();
    // The two documents folders, the reports folder and the file must all carry the profile's ids.
    // lstat is used so a link would be checked itself, not followed.
    for (const fs::path& p : {profil / "Mes documents", profil / "Mes documents/Travail",
                              profil / "Mes documents/Travail/Rapports de migration", *ecrit}) {
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_uid, 4242u) << p;
        EXPECT_EQ(st.st_gid, 4343u) << p;
    }
}

}  // namespace
}  // namespace bv
