// What the program decrypted does not outlive it: a run ended by a signal wipes
// it first, the next start wipes what a killed run left (but never what a running
// one holds), and no other process of the user can read its memory or get a core
// dump of it. Each run is a process of the program restoring a Wi-Fi profile
// onto Windows, held while netsh has the clear profile in hand.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "commun/processus.hpp"
#include "kit/bac_a_sable.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/impossible_ici.hpp"
#include "modele/manifeste.hpp"
#include "secret/protection.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;
namespace fs = std::filesystem;

const std::string code = "K7QF-3MZD";

std::string profil_wifi(const std::string& cle) {
    return "<?xml version=\"1.0\"?>\r\n<WLANProfile><name>Maison</name><MSM><security><sharedKey><keyMaterial>" +
           cle + "</keyMaterial></sharedKey></security></MSM></WLANProfile>\r\n";
}

// A migration folder whose one element is a Wi-Fi network; its key is `cle`.
void poser_migration(const fs::path& dossier, const std::string& cle) {
    Manifeste m{.app = "Brenvik Vodezevur", .format = 2, .version = "3.0.0", .mode = "migration"};
    m.elements.push_back({.id = "reglages.wifi", .cat = "Réglages Windows", .nom = "Réseaux Wi-Fi"});
    ecrire_fichier(dossier / "manifest.json", texte_manifeste(m));
    ecrire_fichier(dossier / "secrets/wifi/Wi-Fi-Maison.xml.chiffre", *chiffrer(code, profil_wifi(cle)));
}

// netsh, handed a profile, says where it is (in a file named after the program's
// process), puts it on the disk and waits until the test lets it go.
struct NetshQuiAttend {
    essai::FauxProgrammes faux;
    DossierEssai temoins{"bv-temoins"};
    NetshQuiAttend() {
        const std::string t = temoins.chemin().string();
        faux.ajouter("netsh", {.script = "for a in \"$@\"; do case \"$a\" in filename=*) p=\"${a#filename=}\";; esac; "
                                         "done\nsync -f \"$p\"\nprintf '%s' \"$p\" > '" + t + "/'$PPID.tmp && mv '" + t +
                                         "/'$PPID.tmp '" + t + "/'$PPID\n"
                                         "for i in $(seq 3000); do [ -e '" + t + "/libre-'$PPID ] || [ ! -d '" + t +
                                         "' ] && break; sleep 0.1; done"});
    }
    // The clear profile the run `pid` handed over, once it has.
    fs::path profil_de(pid_t pid) const {
        const fs::path temoin = temoins / std::to_string(pid);
        if (!essai::attendre_que([&] { return fs::exists(temoin); }, 120)) return {};
        return lire_fichier(temoin);
    }
    void liberer(pid_t pid) const { ecrire_fichier(temoins / ("libre-" + std::to_string(pid)), ""); }
};

// "--essai-restaurer" of `migration` into `cible`, its temporary and runtime
// folders on `disque`, with the signals at their default (whatever the test
// runner ignores).
ProcessusEnfant restaurer(const fs::path& migration, const fs::path& cible, const fs::path& disque) {
    ProcessusEnfant::Options options;
    options.sortie = ProcessusEnfant::Flux::Nul;
    options.erreur = ProcessusEnfant::Flux::Nul;
    options.environnement = {{"TMPDIR", disque.string()}, {"XDG_RUNTIME_DIR", disque.string()}};
    std::vector<std::string> arguments = {"env", "--default-signal", BV_PROGRAMME, "--essai-restaurer"};
    if (!migration.empty()) arguments.insert(arguments.end(), {migration.string(), cible.string(), code});
    return ProcessusEnfant::lancer(arguments, options);
}

// The entries of the disk, but the one its file system keeps for itself.
std::vector<std::string> entrees(const fs::path& disque) {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(disque))
        if (e.path().filename() != "lost+found") noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
}

TEST(SecretsFin, UnSignalDeFinEffaceCeQuiAEteDechiffreAvantQueLeProgrammeNeFinisse) {
    NetshQuiAttend netsh;
    DossierEssai racine("bv-signal");
    DossierEssai migration("bv-migration");
    DossierEssai cible("bv-cible");
    const std::string cle = "Zq4-cle-SIGNAL-rangee-3";
    poser_migration(migration.chemin(), cle);

    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        const std::string nom = strsignal(signal);
        const fs::path disque = racine / ("disque-" + std::to_string(signal));
        fs::create_directory(disque);
        const fs::path image = racine / (std::to_string(signal) + ".img");
        const auto impossible = essai::sur_image_disque("ext4", image, disque, [&] {
            auto run = restaurer(migration.chemin(), cible.chemin(), disque);
            const fs::path clair = netsh.profil_de(run.pid());
            ASSERT_FALSE(clair.empty()) << nom;
            EXPECT_EQ(lire_fichier(clair), profil_wifi(cle)) << nom;
            ASSERT_EQ(::kill(run.pid(), signal), 0);
            const int etat = run.attendre();
            EXPECT_TRUE(WIFSIGNALED(etat) && WTERMSIG(etat) == signal) << nom << " : état " << etat;
            EXPECT_EQ(entrees(disque), std::vector<std::string>{}) << nom;
            netsh.liberer(run.pid());
        });
        if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
        EXPECT_EQ(lire_fichier(image).find(cle), std::string::npos) << nom << " : la clé reste sur le disque";
    }
}

TEST(SecretsFin, LeDemarrageSuivantEffaceCeQuUnProgrammeTueALaisseMaisPasCeQuUnAutreTient) {
    NetshQuiAttend netsh;
    DossierEssai racine("bv-tue");
    DossierEssai migration_a("bv-migration-a");
    DossierEssai migration_b("bv-migration-b");
    DossierEssai cible("bv-cible");
    const std::string cle_a = "Ka1-cle-TUEE-rangee-1", cle_b = "Kb2-cle-TENUE-rangee-2";
    const std::string mot_de_passe = "Mp3-BANQUE-rangee-3", cle_capture = "Kc4-cle-CAPTURE-rangee-4";
    poser_migration(migration_a.chemin(), cle_a);
    poser_migration(migration_b.chemin(), cle_b);
    const fs::path disque = racine / "disque";
    fs::create_directory(disque);
    const fs::path image = racine / "disque.img";

    const auto impossible = essai::sur_image_disque("ext4", image, disque, [&] {
        auto a = restaurer(migration_a.chemin(), cible.chemin(), disque);
        const fs::path clair_a = netsh.profil_de(a.pid());
        ASSERT_FALSE(clair_a.empty());
        // B starts while A runs: what A holds stays as it is.
        auto b = restaurer(migration_b.chemin(), cible.chemin(), disque);
        const fs::path clair_b = netsh.profil_de(b.pid());
        ASSERT_FALSE(clair_b.empty());
        EXPECT_EQ(lire_fichier(clair_a), profil_wifi(cle_a));

        ASSERT_EQ(::kill(a.pid(), SIGKILL), 0);
        a.attendre();
        netsh.liberer(a.pid());
        EXPECT_EQ(lire_fichier(clair_a), profil_wifi(cle_a));  // nothing could wipe it
        // What a window and a capture killed earlier would have left.
        ecrire_fichier(disque / "Brenvik-mots-de-passe-0a1b2c/Mots de passe Google Chrome.csv",
                       "name,url,username,password\nBanque,https://banque.example.ca/,ana," + mot_de_passe + "\n");
        ecrire_fichier(disque / "qmx_mig_0123456789ab/wifi/Wi-Fi-Bureau.xml", profil_wifi(cle_capture));
        essai::sortie_de("sync -f '" + disque.string() + "'");

        // The next start, whatever it then does.
        auto c = restaurer({}, {}, disque);
        EXPECT_EQ(ProcessusEnfant::code_de_sortie(c.attendre()), 1);
        EXPECT_EQ(entrees(disque), std::vector<std::string>{clair_b.parent_path().filename().string()});
        EXPECT_EQ(lire_fichier(clair_b), profil_wifi(cle_b));

        netsh.liberer(b.pid());
        EXPECT_EQ(ProcessusEnfant::code_de_sortie(b.attendre()), 0);
        EXPECT_EQ(entrees(disque), std::vector<std::string>{});
    });
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    const std::string octets = lire_fichier(image);
    for (const auto& secret : {cle_a, cle_b, mot_de_passe, cle_capture})
        EXPECT_EQ(octets.find(secret), std::string::npos) << secret << " reste sur le disque";
}

// The test modes end as the window closes: the site passwords they decrypted,
// which they name, are gone when they return.
TEST(SecretsFin, LesModesDEssaiEffacentLesMotsDePasseAvantDeRendreLaMain) {
    DossierEssai execution("bv-execution");
    DossierEssai cible("bv-cible");
    for (const std::string mode : {"--essai-restaurer", "--essai-linux"}) {
        DossierEssai migration("bv-migration");
        Manifeste m{.app = "Brenvik Vodezevur", .format = 2, .version = "3.0.0", .mode = "migration"};
        m.mots_de_passe = {"chrome"};
        ecrire_fichier(migration / "manifest.json", texte_manifeste(m));
        ecrire_fichier(migration / "secrets/motsdepasse/chrome.csv.chiffre",
                       *chiffrer(code, "name,url,username,password\nBanque,https://banque.example.ca/,ana,Mp6\n"));
        int statut = -1;
        const std::string sortie = essai::sortie_de(
            "env XDG_RUNTIME_DIR='" + execution.chemin().string() + "' " + BV_PROGRAMME + " " + mode + " '" +
                migration.chemin().string() + "' '" + cible.chemin().string() + "' " + code + " 2>&1",
            &statut);
        EXPECT_EQ(statut, 0) << mode << "\n" << sortie;
        EXPECT_NE(sortie.find("Mots de passe des sites : les importer"), std::string::npos) << mode << "\n" << sortie;
        EXPECT_TRUE(fs::is_empty(execution.chemin())) << mode << "\n" << sortie;
    }
}

// Run as another user than the test's, so that the permission on its memory is
// the one any process of that user meets: netsh, its own child, tries to read
// what the program keeps in memory.
TEST(SecretsFin, AucunAutreProcessusNeLitLaMemoireDuProgramme) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("changer d'utilisateur demande root");
    // The caller's temporary folder may be private to it: the test's folders
    // are in a fresh /tmp that the other user can reach.
    BV_BAC_A_SABLE();
    DossierEssai racine("bv-memoire");
    const fs::path bin = racine / "bin", sortie = racine / "sortie", execution = racine / "execution";
    const fs::path migration = racine / "migration", cible = racine / "cible";
    poser_migration(migration, "Km5-cle-MEMOIRE-rangee-5");
    ecrire_fichier(bin / "netsh", "#!/bin/sh\nif cat /proc/$PPID/environ > /dev/null 2>&1; then r=lisible; else "
                                  "r=protegee; fi\nprintf '%s' $r > '" + sortie.string() + "/memoire'\n");
    for (const auto& d : {cible, sortie, execution}) fs::create_directories(d);
    fs::permissions(racine.chemin(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // The restore writes its report into the migration folder.
    fs::permissions(migration, fs::perms::all);
    for (const auto& d : {bin, migration / "secrets", migration / "secrets/wifi"})
        fs::permissions(d, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                               fs::perms::others_exec);
    fs::permissions(bin / "netsh", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    for (const auto& f : {migration / "manifest.json", migration / "secrets/wifi/Wi-Fi-Maison.xml.chiffre"})
        fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    for (const auto& d : {cible, sortie, execution}) ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
    const fs::path programme = essai::programme_pour_autrui(BV_PROGRAMME, racine / "programme");

    int statut = -1;
    const std::string journal = essai::sortie_de(
        "setpriv --reuid=65534 --regid=65534 --clear-groups env PATH='" + bin.string() + ":/usr/bin:/bin' HOME='" +
            cible.string() + "' XDG_CONFIG_HOME='" + execution.string() + "/config' TMPDIR='" + execution.string() +
            "' XDG_RUNTIME_DIR='" + execution.string() + "' '" + programme.string() + "' --essai-restaurer '" +
            migration.string() + "' '" + cible.string() + "' " + code + " 2>&1",
        &statut);
    ASSERT_EQ(statut, 0) << journal;
    EXPECT_EQ(lire_fichier(sortie / "memoire"), "protegee") << journal;
}

}  // namespace
}  // namespace bv
