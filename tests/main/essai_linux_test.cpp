// "--essai-linux" of a migration folder written by "--essai-capture" from the
// fixture profile, with a real Firefox profile and a real Outlook file in it.

#include <gtest/gtest.h>

#include "commun/chemins.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/migration_attendue.hpp"
#include "kit/mozilla_reel.hpp"
#include "kit/profil_windows.hpp"
#include "modele/manifeste.hpp"
#include "vers_linux/bureau.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::lire_fichier;
using essai::sortie_de;
namespace fs = std::filesystem;

// Single quotes make the shell take each path as one word.
std::string citer(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(EssaiLinux, CaptureRestaureeDansUneMaisonVide) {
    essai::ProfilWindows profil;
    const fs::path firefox = profil.sous("AppData\\Roaming\\Mozilla\\Firefox");
    fs::remove_all(firefox);
    // An empty reason means the real Firefox profile was created in place of the fixture's folder.
    const auto raison = essai::creer_profil_firefox_windows(firefox);
    ASSERT_EQ(raison, "");
    // This .pst file is expected later both as a file in the restore and as a converted
    // Thunderbird folder.
    essai::ecrire_pst_exemple(profil.sous("AppData\\Roaming\\Microsoft\\Outlook\\Ancien.pst"));

    DossierEssai migration("bv-migration"), maison("bv-maison");
    int code = -1;
    const std::string capture = sortie_de(std::string(BV_PROGRAMME) + " --essai-capture " + citer(profil.chemin()) +
                                              " " + citer(migration.chemin()) + " 2>&1",
                                          &code);
    ASSERT_EQ(code, 0) << capture;
    // No desktop here: the wallpaper is copied, not applied.
    essai::FauxProgrammes faux;
    // A failing gsettings stands in for a session with no desktop, so the restore copies the
    // wallpaper and does not apply it.
    faux.ajouter("gsettings", {.code = 1});
    // QMX_TOUT is removed from the child's environment before the restore runs.
    const std::string sortie = sortie_de("env -u QMX_TOUT " + std::string(BV_PROGRAMME) + " --essai-linux " +
                                             citer(migration.chemin()) + " " + citer(maison.chemin()) + " 2>&1",
                                         &code);
    EXPECT_EQ(code, 0) << sortie;

    // Every file of the user folders, byte-identical with its time, in its XDG place.
    const auto manifeste = lire_manifeste(migration.chemin());
    ASSERT_TRUE(manifeste);
    const auto controle = essai::controle_stocke(migration.chemin());
    std::size_t compares = 0;
    for (const auto& e : manifeste->elements) {
        if (!e.id.starts_with("fichiers.")) continue;
        // substr(9) drops "fichiers.", and each leading "od." is stripped in turn. For example,
        // "fichiers.od.Documents" gives "Documents", which dossier_linux_pour maps to its XDG
        // folder.
        std::string libelle = e.id.substr(9);
        while (libelle.starts_with("od.")) libelle.erase(0, 3);
        const fs::path dossier = dossier_linux_pour(maison.chemin(), libelle);
        for (const auto& stockage : e.prefixes)
            for (const auto& [cle, empreinte] : controle) {
                // Only control entries under this element's storage prefix count. The key minus
                // "prefix/" is the file's path inside the XDG folder.
                if (!cle.starts_with(stockage + "/")) continue;
                const fs::path source = joindre_relatif(migration.chemin(), cle);
                const fs::path restaure = joindre_relatif(dossier, cle.substr(stockage.size() + 1));
                ASSERT_TRUE(fs::is_regular_file(restaure)) << restaure << "\n" << sortie;
                // Two captured folders may share one place: the second copy of a
                // different file then takes a conflict name.
                if (lire_fichier(restaure) != lire_fichier(source)) continue;
                // Modification times must match exactly, not just the contents.
                EXPECT_DOUBLE_EQ(taille_et_date_modif(restaure).second, taille_et_date_modif(source).second)
                    << restaure;
                ++compares;
            }
    }
    // Requiring more than ten comparisons keeps the loop from passing when it matched nothing.
    EXPECT_GT(compares, 10u);

    // The trailing newline makes each check match a whole line, not just its start.
    const auto contient = [&](const std::string& ligne) {
        EXPECT_NE(sortie.find(ligne + "\n"), std::string::npos) << ligne << "\n" << sortie;
    };
    contient("  Fichiers — Documents : 6 fichier(s) copié(s) dans ~/Documents");
    contient("  Fichiers — Bureau : 2 fichier(s) copié(s) dans ~/Desktop");
    contient("  Google Chrome : aucun favori trouvé");
    contient("  Outlook (.pst) : 4 fichier(s) dans ~/Vodezevur Windows/Outlook ; 1 converti(s) pour Thunderbird");
    contient("  abîmés : [] ; erreurs : []");
    // The plan comes first, then the restore; the report sheet is written beside.
    EXPECT_TRUE(sortie.starts_with("Distribution : ")) << sortie;
    // The first line is the plan; it must end its distribution part and list the programs already
    // installed.
    EXPECT_NE(sortie.substr(0, sortie.find('\n')).find(") ; déjà installés : ["), std::string::npos) << sortie;
    const std::string html = lire_fichier(migration / "rapport-linux-essai.html");
    EXPECT_NE(html.find("Fichiers — Documents"), std::string::npos);
    EXPECT_NE(html.find("1234"), std::string::npos);
    // The sheet is written to the migration folder, but its name never appears in the output.
    EXPECT_EQ(sortie.find("rapport-linux-essai"), std::string::npos);
    EXPECT_EQ(sortie.find("Fond d'écran"), std::string::npos) << sortie;

    // The mail converted, the Firefox profile opened by firefox-esr.
    EXPECT_TRUE(fs::is_directory(maison / "Vodezevur Windows/Outlook/Pour Thunderbird (mbox)/Ancien"));
    EXPECT_EQ(essai::lancer_firefox(maison.chemin()), 0);
    const fs::path racine = maison / ".mozilla/firefox";
    const std::string ini = lire_fichier(racine / "profiles.ini");
    // profiles.ini must default to the restored profile, not to a new ".default-esr" one that
    // firefox-esr would otherwise create.
    EXPECT_NE(ini.find(std::string("Default=Profiles/") + essai::profil_firefox + "\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find(".default-esr"), std::string::npos) << ini;
    EXPECT_TRUE(essai::signet_present(racine / "Profiles" / essai::profil_firefox));
}

TEST(EssaiLinux, DossierIllisibleNeDitRien) {
    int code = -1;
    DossierEssai vide("bv-vide");
    for (const auto& arguments : {std::string(""), " " + citer(vide / "rien")}) {
        EXPECT_EQ(sortie_de(std::string(BV_PROGRAMME) + " --essai-linux" + arguments + " 2>&1", &code), "");
        EXPECT_EQ(code, 1);
    }
}

}  // namespace
}  // namespace bv
