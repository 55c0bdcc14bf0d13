// The software installs of a Linux restoration and its worker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <thread>

#include "audit/audit.hpp"
#include "commun/systeme.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "restauration/migration_essai.hpp"
#include "restauration/plan_linux.hpp"
#include "vers_linux/installation.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::FauxProgrammes;
using essai::sortie_de;

// Builds a plan entry from an id, a package name and a label, leaving the other fields at their
// defaults.
EntreePlan entree(std::string id, std::string paquet, std::string label) {
    return EntreePlan{.id = std::move(id), .paquet = std::move(paquet), .label = std::move(label)};
}

TEST(ScriptInstallation, UneAuthentificationPourToutEtUneLimiteInterne) {
    // A single sh -c, under timeout with a kill 20 after it, so one pkexec authentication covers
    // every package. The update is quiet and its status is ignored. Each package prints @@OK or
    // @@ECHEC, and its error lines go to standard error prefixed with @@ERREUR and the name. With
    // no third argument the limit written is 3540.
    EXPECT_EQ(script_installation(*gestionnaire_pour("debian"), {"vlc", "gimp"}),
              "echo @@DEBUT; timeout -k 20 3540 sh -c 'apt-get update -q >/dev/null 2>&1; for p in vlc gimp; do if "
              "e=$(DEBIAN_FRONTEND=noninteractive apt-get install -y -q -- \"$p\" 2>&1 >/dev/null); then echo \"@@OK "
              "$p\"; else echo \"@@ECHEC $p\"; printf \"%s\\n\" \"$e\" | sed \"s/^/@@ERREUR $p /\" >&2; fi; done'");
    EXPECT_NE(script_installation(*gestionnaire_pour("arch"), {"libreoffice-still"})
                  .find("pacman -Sy --noconfirm >/dev/null 2>&1; for p in libreoffice-still; do if e=$(pacman -S "
                        "--needed --noconfirm -- \"$p\""),
              std::string::npos);
    // Family names are matched exactly: an empty or capitalised name gives nullptr.
    EXPECT_EQ(gestionnaire_pour("suse")->nom, "zypper");
    EXPECT_EQ(gestionnaire_pour(""), nullptr);
    EXPECT_EQ(gestionnaire_pour("Debian"), nullptr);
}

// Runs the script as sh would from pkexec; its exit status in `code`.
std::string lancer_script(const std::string& script, int& code) {
    // Quotes the script as one single-quoted argument, turning each ' into '\'' so that sh
    // receives the text unchanged. For example, a'b becomes 'a'\''b'.
    std::string cite;
    for (const char c : script) cite += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return sortie_de("sh -c '" + cite + "'", &code);
}

TEST(ScriptInstallation, LeScriptLanceParShDonneSesMarqueursEtSArreteALaLimite) {
    FauxProgrammes faux;
    // The fake apt-get exits 100 for gimp, never ends for lent, and succeeds for anything else,
    // update included.
    faux.ajouter("apt-get", {.script = "case \"$*\" in *gimp*) exit 100;; *lent*) exec sleep infinity;; esac"});
    const auto g = *gestionnaire_pour("debian");

    // A limit no quick package comes near: one marker line per package.
    int code = -1;
    // The limit is far above what the instant fake takes. Only standard output is compared,
    // because the @@ERREUR lines go to standard error.
    EXPECT_EQ(lancer_script(script_installation(g, {"vlc", "gimp"}, 3600), code),
              "@@DEBUT\n@@OK vlc\n@@ECHEC gimp\n");
    // A refused package does not fail the script: the loop's last command is the error pipe, which
    // succeeds.
    EXPECT_EQ(code, 0);
    // Three calls: the update, then one install per package, in order.
    auto appels = faux.appels("apt-get");
    ASSERT_EQ(appels.size(), 3u);
    EXPECT_EQ(appels[0].arguments, (std::vector<std::string>{"update", "-q"}));
    EXPECT_EQ(appels[1].arguments, (std::vector<std::string>{"install", "-y", "-q", "--", "vlc"}));
    EXPECT_EQ(appels[1].env.at("DEBIAN_FRONTEND"), "noninteractive");

    // An install that never ends: the script stops at its limit, before the next package.
    EXPECT_EQ(lancer_script(script_installation(g, {"lent", "apres"}, 15), code), "@@DEBUT\n");
    EXPECT_EQ(code, 124);
    appels = faux.appels("apt-get");
    // 5 calls: the 3 from the first run, plus the update and the install of lent.
    ASSERT_EQ(appels.size(), 5u);
    EXPECT_EQ(appels[4].arguments, (std::vector<std::string>{"install", "-y", "-q", "--", "lent"}));
}

TEST(ResultatsPaquets, MarqueursEtCodesDitsEnFrancais) {
    const std::vector<EntreePlan> paquets = {entree("vlc", "vlc", "VLC"), entree("gimp", "gimp", "GIMP")};
    // Turns one run's output into (status, message) pairs, checking on the way that every result
    // carries the manager name given.
    const auto statuts = [&](SortieCommande s) {
        std::vector<std::pair<StatutInstallation, std::string>> v;
        for (const auto& r : resultats_paquets(paquets, "apt", s)) {
            EXPECT_EQ(r.gestionnaire, "apt");
            v.emplace_back(r.statut, r.message);
        }
        return v;
    };
    using S = StatutInstallation;
    using V = std::vector<std::pair<S, std::string>>;
    const auto deux_echecs = [](std::string message) { return V{{S::Echec, message}, {S::Echec, message}}; };
    // The output of a launch that failed with errno erreur: code -1, and the errno text as the
    // error output.
    const auto sans_lancement = [](int erreur) {
        SortieCommande s{"", -1, texte_errno(erreur)};
        s.erreur_lancement = erreur;
        return s;
    };
    // A run killed by signal 9, with one line on standard error.
    SortieCommande tue{"", -1, "sh: 1: lent\n"};
    tue.signal = 9;
    const std::string delai =
        "délai dépassé : installation arrêtée au bout d'une heure, relancer la restauration pour la finir";
    const std::string verrou =
        "le gestionnaire de paquets est occupé par une autre installation : attendre qu'elle se termine, puis "
        "relancer la restauration";
    // Each row pairs one run's output with the two results expected for vlc then gimp. The rows
    // cover markers, lock and refusal lines, pkexec's statuses 126 and 127, launch errors, the
    // time limit (code -2 or 124), signals and other exit codes. A package with no marker gets
    // "non lancé". For status 127, only the first line of pkexec's text is kept. In the dpkg row,
    // the chosen line is not the last one, and when it is too long its start is cut to an ellipsis
    // so its end stays.
    const std::pair<SortieCommande, V> cas[] = {
        {{"@@OK vlc\n@@ECHEC gimp\n", 0, ""}, {{S::Installe, ""}, {S::Echec, "le gestionnaire de paquets a refusé"}}},
        // The package manager's most telling line for that package follows the
        // reason; a lock another install holds is waited for.
        {{"@@ECHEC vlc\n@@ECHEC gimp\n", 0,
          "@@ERREUR vlc E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)\n"
          "@@ERREUR vlc E: Unable to acquire the dpkg frontend lock, is another process using it?\n"
          "@@ERREUR gimp E: You don't have enough free space in /var/cache/apt/archives/.\n@@ERREUR gimp \n"},
         {{S::Echec, verrou + " — E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 "
                              "(apt-get)"},
          {S::Echec,
           "le gestionnaire de paquets a refusé — E: You don't have enough free space in /var/cache/apt/archives/."}}},
        {{"@@ECHEC vlc\n@@ECHEC gimp\n", 0,
          "@@ERREUR vlc System management is locked by the application with pid 4242 (zypper).\n"
          "@@ERREUR gimp System management is locked by the application with pid 4242 (zypper).\n"},
         deux_echecs(verrou + " — System management is locked by the application with pid 4242 (zypper).")},
        // dpkg says why above apt's closing summary, at the end of a long line.
        {{"@@ECHEC vlc\n@@ECHEC gimp\n", 0,
          "@@ERREUR vlc dpkg: error processing archive /var/cache/apt/archives/vlc_3.0.20-0+deb12u1_amd64.deb "
          "(--unpack):\n"
          "@@ERREUR vlc  cannot copy extracted data for './usr/share/doc/vlc/changelog.Debian.gz' to "
          "'/usr/share/doc/vlc/changelog.Debian.gz.dpkg-new': failed to write (No space left on device)\n"
          "@@ERREUR vlc Errors were encountered while processing:\n"
          "@@ERREUR vlc  /var/cache/apt/archives/vlc_3.0.20-0+deb12u1_amd64.deb\n"
          "@@ERREUR vlc E: Sub-process /usr/bin/dpkg returned an error code (1)\n"
          "@@ERREUR gimp dpkg: error processing package gimp (--configure):\n"
          "@@ERREUR gimp  installed gimp package post-installation script subprocess returned error exit status 1\n"
          "@@ERREUR gimp Errors were encountered while processing:\n"
          "@@ERREUR gimp E: Sub-process /usr/bin/dpkg returned an error code (1)\n"},
         {{S::Echec, "le gestionnaire de paquets a refusé — …gz' to '/usr/share/doc/vlc/changelog.Debian.gz.dpkg-new': "
                     "failed to write (No space left on device)"},
          {S::Echec, "le gestionnaire de paquets a refusé — dpkg: error processing package gimp (--configure):"}}},
        {{"@@OK vlc", 0, ""}, {{S::Installe, ""}, {S::Echec, "non lancé"}}},
        // pkexec's own statuses: the dialog closed, the authentication failed.
        {{"", 126, "Error executing command as another user: Request dismissed\n"},
         deux_echecs(std::string(texte_demande_fermee))},
        {{"", 127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n"},
         deux_echecs("mot de passe administrateur refusé — Error executing command as another user: Not authorized")},
        {{"", 127, "Error executing command as another user: No authentication agent found.\n"},
         deux_echecs("mot de passe administrateur refusé — Error executing command as another user: No "
                     "authentication agent found.")},
        {{"", 127, ""}, deux_echecs("mot de passe administrateur refusé")},
        {sans_lancement(ENOENT), deux_echecs("pkexec absent : installer « pkexec » puis relancer, ou installer à la main")},
        {sans_lancement(EACCES), deux_echecs("pkexec impossible à lancer : Permission refusée")},
        // At the time limit: the run's last words before it, cut to 100 characters.
        {{"@@OK vlcx\n", -2, "erreur\r\n  " + std::string(150, 'x') + " délai dépassé"},
         deux_echecs(delai + " — " + std::string(100, 'x'))},
        {{"", -2, "délai dépassé"}, deux_echecs(delai)},
        {{"", 124, "@@ERREUR vlc E: Sub-process /usr/bin/dpkg returned an error code (1)\n"}, deux_echecs(delai)},
        {tue, deux_echecs("script d'installation interrompu (arrêté par le signal 9) — sh: 1: lent")},
        {{"", -1, ""}, deux_echecs("script d'installation interrompu")},
        {{"", 2, "sh: 1: timeout: not found\n"},
         deux_echecs("le script d'installation a échoué (code 2) — sh: 1: timeout: not found")},
    };
    // The expected code is printed beside any row that fails, to tell the rows apart.
    for (const auto& [sortie, attendu] : cas) EXPECT_EQ(statuts(sortie), attendu) << sortie.code;
    // "lock" as a word only: a package of that name is refused as any other.
    EXPECT_EQ(resultats_paquets({entree("lockdown", "lockdown", "Lockdown")}, "zypper",
                                {"@@ECHEC lockdown\n", 0, "@@ERREUR lockdown No provider of 'lockdown' found.\n"})[0]
                  .message,
              "le gestionnaire de paquets a refusé — No provider of 'lockdown' found.");
    // An entry with an empty package name reports its id as the package and its label as the name.
    const auto r = resultats_paquets({entree("code", "", "Code")}, "dnf", {"@@OK code\n", 0, ""});
    EXPECT_EQ(r[0].paquet, "code");
    EXPECT_EQ(r[0].nom, "Code");
}

// The script run as pkexec runs it, against a package manager that fails as
// Debian's does: each refusal says why in the tool's own most telling words.
TEST(InstallationLinux, ChaqueRefusDitLaLigneParlanteDuGestionnaire) {
    FauxProgrammes faux;
    // The fake pkexec runs its arguments and returns their status, as a granted pkexec would.
    const auto pkexec = faux.ajouter("pkexec", {.script = "\"$@\"; exit $?"});
    // The update fails with a warning, but the script's update is followed by ";", so the loop
    // still runs. Each other case prints its manager's words on standard error and exits 100. Any
    // name not listed, okular here, falls through and succeeds.
    faux.ajouter("apt-get",
                 {.script = "case \"$*\" in\n"
                            "update*) echo 'W: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease' >&2;"
                            " exit 100 ;;\n"
                            "*vlc) echo 'Reading package lists...'; echo 'E: Could not get lock "
                            "/var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)' >&2; echo 'E: Unable to "
                            "acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using "
                            "it?' >&2; exit 100 ;;\n"
                            "*gimp) echo 'E: You don'\\''t have enough free space in /var/cache/apt/archives/.' >&2; "
                            "exit 100 ;;\n"
                            "*inkscape) echo 'E: Failed to fetch http://deb.debian.org/debian/pool/main/i/inkscape/"
                            "inkscape_1.2.2-2+b1_amd64.deb  Temporary failure resolving deb.debian.org' >&2; echo 'E: "
                            "Unable to fetch some archives, maybe run apt-get update or try with --fix-missing?' >&2; "
                            "exit 100 ;;\n"
                            "*plein) echo 'dpkg: error processing archive /var/cache/apt/archives/plein_1.0_amd64.deb "
                            "(--unpack):' >&2; echo ' cannot copy extracted data for '\\''./usr/bin/plein'\\'' to "
                            "'\\''/usr/bin/plein.dpkg-new'\\'': failed to write (No space left on device)' >&2; echo "
                            "'E: Sub-process /usr/bin/dpkg returned an error code (1)' >&2; exit 100 ;;\n"
                            "*muet) exit 100 ;;\n"
                            "*ancien) echo 'E: Unable to locate package ancien' >&2; exit 100 ;;\n"
                            "esac"});
    // The lists still offer every package but "ancien".
    faux.ajouter("apt-cache", {.script = "[ \"$3\" = ancien ] || printf '%s:\\n  Candidate: 1.0\\n' \"$3\""});
    Progression p;
    std::vector<std::string> messages;
    // Seven entries, installed through one pkexec run.
    for (const auto& r : installer_logiciels_linux({entree("vlc", "vlc", "VLC"), entree("gimp", "gimp", "GIMP"),
                                                    entree("inkscape", "inkscape", "Inkscape"),
                                                    entree("okular", "okular", "Okular"),
                                                    entree("plein", "plein", "Plein"),
                                                    entree("muet", "muet", "Muet"),
                                                    entree("ancien", "ancien", "Ancien")},
                                                   {}, "debian", p, pkexec.string())) {
        // Only okular installs, since it is the fake apt-get's only name with no failing case.
        EXPECT_EQ(r.statut, r.paquet == "okular" ? StatutInstallation::Installe : StatutInstallation::Echec)
            << r.paquet;
        messages.push_back(r.message);
    }
    // inkscape's line is cut at its end to 100 characters, while plein's is cut at its start.
    // muet, which printed nothing, gets the reason alone. ancien has no candidate in apt-cache, so
    // it also gets the "not found" text.
    const std::string refus = "le gestionnaire de paquets a refusé";
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "le gestionnaire de paquets est occupé par une autre installation : attendre qu'elle se termine, "
                  "puis relancer la restauration — E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by "
                  "process 4242 (apt-get)",
                  refus + " — E: You don't have enough free space in /var/cache/apt/archives/.",
                  // The tool's line is cut to 100 characters, our words are not.
                  refus + " — E: Failed to fetch http://deb.debian.org/debian/pool/main/i/inkscape/"
                          "inkscape_1.2.2-2+b1_amd64.deb",
                  "",
                  // dpkg's words on the full disk, its line cut at its start to keep them.
                  refus + " — …data for './usr/bin/plein' to '/usr/bin/plein.dpkg-new': failed to write (No space left "
                          "on device)",
                  refus,
                  refus + " : paquet introuvable dans les dépôts activés — E: Unable to locate package ancien",
              }));
    // One password for all of them.
    EXPECT_EQ(faux.appels("pkexec").size(), 1u);
}

// An administrator run may last an hour: each package is counted as the script
// says it ended, its failure said as one, while the next is still installing;
// the Flathub applications after it count one by one too.
TEST(InstallationLinux, ChaqueLogicielCompteQuandIlFinit) {
    FauxProgrammes faux;
    DossierEssai d("bv-compte");
    const fs::path liberation = d / "liberation";
    const auto pkexec = faux.ajouter("pkexec", {.script = "\"$@\"; exit $?"});
    // BV_LIBERATION names a file whose creation lets the lent install end. The fake apt-get polls
    // for it.
    essai::VariableEnv variable("BV_LIBERATION", liberation.c_str());
    faux.ajouter("apt-get", {.script = "case \"$*\" in\n*gimp) exit 100 ;;\n"
                                       "*lent) while [ ! -e \"$BV_LIBERATION\" ]; do sleep 0.05; done ;;\nesac"});
    faux.ajouter("apt-cache", {.script = "printf '%s:\\n  Candidate: 1.0\\n' \"$3\""});
    // remote-info always fails, so the one Flathub application fails too.
    faux.ajouter("flatpak", {.script = "[ \"$1\" = remote-info ] && exit 1"});
    // 4 items: the 3 packages plus the application.
    Progression p(4);
    p.en_logiciels = true;
    std::vector<InstallationLinux> resultats;
    // Runs in a thread, because the install blocks on lent until the file is written.
    std::thread fil([&] {
        resultats = installer_logiciels_linux(
            {entree("vlc", "vlc", "VLC"), entree("gimp", "gimp", "GIMP"), entree("lent", "lent", "Lent")},
            {entree("org.exemple.App", "", "App")}, "debian", p, pkexec.string());
    });
    // Waits until vlc and gimp are counted while lent is still running. This shows each package is
    // counted when its marker arrives, not when the run ends.
    const bool deux = essai::attendre_que([&] { return p.fait.load() == 2; }, 120);
    // Read before the release, so these are mid-run values: gimp's failure already counted and
    // shown.
    const std::uint64_t echecs = p.echecs_logiciels.load();
    const std::string detail = p.detail();
    // Creating the file lets lent finish, so the thread can end.
    essai::ecrire_fichier(liberation, "");
    fil.join();
    EXPECT_TRUE(deux);
    EXPECT_EQ(echecs, 1u);
    EXPECT_EQ(detail, "GIMP : échec");
    ASSERT_EQ(resultats.size(), 4u);
    EXPECT_EQ(p.fait.load(), 4u);
    // At the end the two failures are gimp and the Flathub application.
    EXPECT_EQ(p.echecs_logiciels.load(), 2u);
}

TEST(ResultatsFlatpak, LaRaisonPuisLaDerniereLigneDeFlatpak) {
    const EntreePlan application = entree("org.gimp.GIMP", "", "GIMP");
    // The cases: a success and an "already installed" give no message. A time limit (code -2) or a
    // signal cites the last line of standard output. A missing flatpak gives its own advice.
    const auto message = [&](SortieCommande s) { return resultat_flatpak(application, s).message; };
    SortieCommande absent{"", -1, texte_errno(ENOENT)};
    absent.erreur_lancement = ENOENT;
    SortieCommande tue{"Installing…\n", -1, ""};
    tue.signal = 15;
    const std::pair<SortieCommande, std::string> cas[] = {
        {{"", 0, ""}, ""},
        {{"", 1, "error: org.gimp.GIMP already installed\n"}, ""},
        {{"Installing 1/1…\n", 1, "error: Failed to install org.gimp.GIMP: No space left on device\n"},
         "l'installation Flatpak a échoué (code 1) — error: Failed to install org.gimp.GIMP: No space left on device"},
        {{"", 1, "\n"}, "l'installation Flatpak a échoué (code 1)"},
        {{"Downloading 12/400\n", -2, "délai dépassé"},
         "délai dépassé : installation Flatpak arrêtée au bout de 30 minutes, relancer la restauration pour la finir "
         "— Downloading 12/400"},
        {tue, "installation Flatpak interrompue (arrêtée par le signal 15) — Installing…"},
        {absent, "flatpak absent : installer le paquet « flatpak » puis relancer la restauration"},
    };
    for (const auto& [sortie, attendu] : cas) EXPECT_EQ(message(sortie), attendu) << sortie.code;
}

// A flatpak that answers remote-info as Flathub would for the ids it holds,
// "already installed" for one of them.
fs::path faux_flatpak(FauxProgrammes& faux) {
    // Matches on "$1 $*", so each pattern needs the subcommand first and the id last.
    // org.a.Partiel is answered with a different id, and installing org.gimp.GIMP fails as
    // "already installed".
    return faux.ajouter(
        "flatpak", {.script = "case \"$1 $*\" in\n"
                              "remote-info*org.gimp.GIMP) echo app/org.gimp.GIMP/x86_64/stable ;;\n"
                              "remote-info*org.a.B) echo app/org.a.B/x86_64/stable ;;\n"
                              "remote-info*org.a.Partiel) echo app/org.a.PartielPlus/x86_64/stable ;;\n"
                              "remote-info*) echo 'error: Nothing matches' >&2; exit 1 ;;\n"
                              "install*org.gimp.GIMP) echo 'error: org.gimp.GIMP already installed' >&2; exit 1 ;;\n"
                              "esac"});
}

// "Annuler" while pkexec waits for the password withdraws the request (pkexec
// and what it started end, the script never runs); during a Flathub install it
// ends that install; what is left is not installed.
TEST(InstallationLinux, AnnulerRetireLaDemandeDeMotDePasseEtArreteFlathub) {
    FauxProgrammes faux;
    // Witness files the fakes create at known moments, so the cancelling thread knows when to act.
    const fs::path temoins = faux.dossier() / "temoins";
    fs::create_directories(temoins);
    const auto cite = [](const fs::path& p) { return "'" + p.string() + "'"; };
    // A unique $0 for the sleeping sh, so processus_disparu can look for it by that name.
    const std::string marque = "bv-mot-de-passe-" + faux.dossier().filename().string();
    // The fake pkexec marks the request, sleeps as a password dialog would, then would mark lot
    // and run the script. lot still missing afterwards shows the script never started.
    const auto pkexec = faux.ajouter(
        "pkexec", {.script = "touch " + cite(temoins / "demande") + "\nsh -c 'sleep infinity; :' " + marque +
                             "\ntouch " + cite(temoins / "lot") + "\n\"$@\"; exit $?"});
    const std::string marque_flatpak = "bv-flathub-" + faux.dossier().filename().string();
    // Each install marks the flatpak witness and then sleeps, so it ends only if stopped.
    faux.ajouter("flatpak", {.script = "case \"$1 $*\" in\n"
                                       "remote-info*org.a.B) echo app/org.a.B/x86_64/stable ;;\n"
                                       "install*) touch " + cite(temoins / "flatpak") + "; sh -c 'sleep infinity; :' " +
                                       marque_flatpak + " ;;\n"
                                       "esac"});

    struct Cas {
        const char* quand;
        fs::path temoin;
        std::vector<EntreePlan> natifs, flatpaks;
        std::vector<std::string> messages;
    };
    // First case: cancel during the password wait, so vlc gets the withdrawn-request text and B is
    // never installed. Second case: cancel during B's install, so both applications end as
    // cancelled.
    const Cas cas[] = {
        {"mot de passe", temoins / "demande", {entree("vlc", "vlc", "VLC")}, {entree("org.a.B", "", "B")},
         {std::string(texte_demande_retiree), "installation annulée"}},
        {"Flathub", temoins / "flatpak", {}, {entree("org.a.B", "", "B"), entree("org.c.D", "", "D")},
         {"installation annulée", "installation annulée"}},
    };
    for (const auto& c : cas) {
        Progression p;
        // Sets annuler once this case's witness exists.
        std::thread leve([&] {
            essai::attendre_que([&] { return fs::exists(c.temoin); }, 120);
            p.annuler = true;
        });
        // An empty result means the install did not end within the bound, and the ASSERT below
        // reports it as still waiting.
        const auto r = essai::dans_la_borne(
            [&] { return installer_logiciels_linux(c.natifs, c.flatpaks, "debian", p, pkexec.string()); });
        leve.join();
        ASSERT_TRUE(r) << c.quand << " : toujours en attente";
        std::vector<std::string> messages;
        for (const auto& i : *r) {
            EXPECT_EQ(i.statut, StatutInstallation::Echec) << c.quand;
            messages.push_back(i.message);
        }
        EXPECT_EQ(messages, c.messages) << c.quand;
        EXPECT_TRUE(essai::processus_disparu(marque)) << c.quand;
        EXPECT_TRUE(essai::processus_disparu(marque_flatpak)) << c.quand;
        EXPECT_FALSE(fs::exists(temoins / "lot")) << c.quand;
        // Removes the witness so the next case waits for its own.
        fs::remove(c.temoin);
    }
    // Nothing more was asked of Flathub once "Annuler" was pressed.
    for (const auto& appel : faux.appels("flatpak"))
        EXPECT_NE(appel.arguments.back(), "org.c.D") << appel.arguments.front();
}

TEST(InstallationLinux, PaquetsPuisFlatpaksDansLOrdre) {
    FauxProgrammes faux;
    // The fake pkexec runs nothing; it only prints the markers.
    const auto pkexec = faux.ajouter("pkexec", {.sortie = "@@OK vlc\n@@ECHEC gimp\n"});
    faux.ajouter("apt-cache", {.sortie = "gimp:\n  Installed: (none)\n  Candidate: 2.10\n"});
    faux_flatpak(faux);
    Progression p;
    // The entries whose names are -oDir=/tmp, a;b and --system produce no result and are never
    // run, so 3 results come back from the 6 given.
    const auto r =
        installer_logiciels_linux({entree("vlc", "vlc", "VLC"), entree("gimp", "gimp", "GIMP"),
                                   entree("x", "-oDir=/tmp", "Mauvais"), entree("y", "a;b", "Pire")},
                                  {entree("org.gimp.GIMP", "", "GIMP (Flathub)"), entree("--system", "", "Option")},
                                  "debian", p, pkexec.string());
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].statut, StatutInstallation::Installe);
    EXPECT_EQ(r[1].message, "le gestionnaire de paquets a refusé");
    EXPECT_EQ(r[2].statut, StatutInstallation::DejaPresent);
    EXPECT_EQ(r[2].gestionnaire, "flatpak");
    // The step text counts all 6 entries given, rejected ones included.
    EXPECT_EQ(p.etape(), "Installation de 6 logiciel(s)");
    EXPECT_EQ(p.detail(), "Flatpak : GIMP (Flathub) (1 sur 1)");
    const auto appels = faux.appels("pkexec");
    ASSERT_EQ(appels.size(), 1u);
    EXPECT_EQ(appels[0].arguments[0], "sh");
    // The script holds only vlc and gimp.
    EXPECT_EQ(appels[0].arguments[2], script_installation(*gestionnaire_pour("debian"), {"vlc", "gimp"}));
    const auto flatpak = faux.appels("flatpak");
    ASSERT_EQ(flatpak.size(), 3u);
    // Each Flathub application goes through remote-add, then remote-info, then install. The
    // "already installed" answer gives DejaPresent.
    EXPECT_EQ(flatpak[0].arguments,
              (std::vector<std::string>{"remote-add", "--user", "--if-not-exists", "flathub", depot_flathub}));
    EXPECT_EQ(flatpak[1].arguments, (std::vector<std::string>{"remote-info", "--user", "--app", "--show-ref",
                                                              "flathub", "org.gimp.GIMP"}));
    EXPECT_EQ(flatpak[2].arguments,
              (std::vector<std::string>{"install", "--user", "-y", "--noninteractive", "flathub", "org.gimp.GIMP"}));

    // An unknown family asks no password; the applications are still installed.
    Progression q;
    // With an empty family, the native package fails as unknown and B is still installed.
    const auto inconnu =
        installer_logiciels_linux({entree("vlc", "vlc", "VLC")}, {entree("org.a.B", "", "B")}, "", q, pkexec.string());
    ASSERT_EQ(inconnu.size(), 2u);
    EXPECT_EQ(inconnu[0].gestionnaire, "?");
    EXPECT_EQ(inconnu[0].message, "gestionnaire de paquets inconnu");
    // Still the single pkexec call from the first run.
    EXPECT_EQ(faux.appels("pkexec").size(), 1u);
    // Nothing to install: nothing run, the texts left alone.
    Progression vide;
    EXPECT_TRUE(installer_logiciels_linux({}, {}, "debian", vide, pkexec.string()).empty());
    // An empty run sets no step text.
    EXPECT_EQ(vide.etape(), "");
}

TEST(InstallationLinux, SeulUnIdQueFlathubALExactNAtteintLInstallation) {
    FauxProgrammes faux;
    faux_flatpak(faux);
    Progression p;
    // Installed with no pkexec path given, since only Flathub applications are listed.
    const auto r = installer_logiciels_linux(
        {}, {entree("org.a.Partiel", "", "Partiel"), entree("org.a.Inconnu", "", "Inconnu"), entree("org.a.B", "", "B")},
        "debian", p);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].statut, StatutInstallation::Echec);
    // Flathub answered with another application: no new try finds this one.
    EXPECT_EQ(r[0].message, "introuvable sur Flathub");
    EXPECT_EQ(r[1].message,
              "introuvable sur Flathub, ou Flathub injoignable : vérifier la connexion puis relancer — error: Nothing "
              "matches");
    EXPECT_EQ(r[2].statut, StatutInstallation::Installe);
    std::vector<std::string> installes;
    // Only org.a.B, the one id Flathub answered exactly, reaches install.
    for (const auto& a : faux.appels("flatpak"))
        if (a.arguments.at(0) == "install") installes.push_back(a.arguments.back());
    EXPECT_EQ(installes, std::vector<std::string>{"org.a.B"});
}

TEST(InstallationLinux, OutilsAbsentsEtPaquetIntrouvableDitsEnFrancais) {
    FauxProgrammes faux;
    const std::vector<EntreePlan> paquets = {entree("okular", "okular", "Okular"), entree("ancien", "ancien", "Ancien")};
    const auto messages = [&](const std::vector<InstallationLinux>& r) {
        std::vector<std::string> m;
        for (const auto& i : r) m.push_back(i.message);
        return m;
    };
    Progression p;
    // No pkexec on this PC.
    const std::string sans_pkexec =
        "pkexec absent : installer « pkexec » puis relancer, ou installer à la main";
    // This pkexec path was never created.
    EXPECT_EQ(messages(installer_logiciels_linux(paquets, {}, "debian", p, (faux.dossier() / "pkexec").string())),
              (std::vector<std::string>{sans_pkexec, sans_pkexec}));

    // A package the refreshed lists no longer have; the other one refused for its own reasons.
    const auto pkexec = faux.ajouter("pkexec", {.sortie = "@@ECHEC okular\n@@ECHEC ancien\n"});
    // Only okular has a candidate, so ancien also gets the "not found in the repositories" text.
    faux.ajouter("apt-cache", {.script = "[ \"$3\" = okular ] && printf 'okular:\\n  Candidate: 22.12\\n'"});
    EXPECT_EQ(messages(installer_logiciels_linux(paquets, {}, "debian", p, pkexec.string())),
              (std::vector<std::string>{"le gestionnaire de paquets a refusé",
                                        "le gestionnaire de paquets a refusé : paquet introuvable dans les dépôts "
                                        "activés"}));

    // No package manager of that family here: no password is asked for nothing.
    const std::string seulement_les_faux = (faux.dossier() / "bin").string();
    essai::VariableEnv path("PATH", seulement_les_faux.c_str());
    const std::string sans_gestionnaire = "gestionnaire de paquets absent (dnf) : installer ce logiciel à la main";
    EXPECT_EQ(messages(installer_logiciels_linux(paquets, {}, "fedora", p, pkexec.string())),
              (std::vector<std::string>{sans_gestionnaire, sans_gestionnaire}));
    // No further pkexec call: the count is still the one from the run above.
    EXPECT_EQ(faux.appels("pkexec").size(), 1u);
}

// The password dialog closed (pkexec's 126): each package says to start the
// restoration again, and "À faire" names the packages and says from where,
// with the migration folder. Other failures are listed there too, without it.
TEST(InstallationLinux, UnMotDePasseNonFourniDitQuoiRelancerEtOu) {
    FauxProgrammes faux;
    faux.ajouter("apt-get");
    const auto pkexec =
        faux.ajouter("pkexec", {.erreur = "Error executing command as another user: Request dismissed\n", .code = 126});
    Progression p;
    // gimp has an empty label and appears as gimp in the to-do list.
    auto resultats = installer_logiciels_linux({entree("vlc", "vlc", "VLC"), entree("gimp", "gimp", "")}, {}, "debian",
                                               p, pkexec.string());
    ASSERT_EQ(resultats.size(), 2u);
    for (const auto& r : resultats) {
        EXPECT_EQ(r.statut, StatutInstallation::Echec);
        EXPECT_EQ(r.message,
                  "mot de passe administrateur non fourni (demande fermée) : relancer la restauration avec ces "
                  "logiciels, voir « À faire »");
    }
    const std::string dossier = "/media/ana/DISQUE/Migration_VIEUX-PC_Ana_2024-03-05";
    const std::string liste = "Logiciels non installés : VLC, gimp (la raison de chacun est dans la liste des logiciels).";
    // Every failure here is a closed dialog, so the to-do adds how to restart with this migration
    // folder.
    EXPECT_EQ(a_faire_logiciels(resultats, dossier),
              liste + " Pour les installer : Accueil > « Restaurer sur ce PC Linux » > « Depuis un dossier », choisir " +
                  dossier + ", ne cocher que ces logiciels, puis « Restaurer » et entrer le mot de passe administrateur.");

    // Refused for their own reasons, with a Flathub application that failed too: listed, nothing to start again.
    resultats[0].message = "le gestionnaire de paquets a refusé";
    resultats[1].message = "le gestionnaire de paquets a refusé";
    resultats.push_back({"ONLYOFFICE", "org.onlyoffice.desktopeditors", "flatpak", StatutInstallation::Echec,
                         "introuvable sur Flathub"});
    resultats.push_back({"Okular", "okular", "apt", StatutInstallation::Installe, ""});
    EXPECT_EQ(a_faire_logiciels(resultats, dossier),
              "Logiciels non installés : VLC, gimp, ONLYOFFICE (la raison de chacun est dans la liste des logiciels).");
    // Nothing failed, or nothing at all: no to-do.
    EXPECT_EQ(a_faire_logiciels({resultats.back()}, dossier), std::nullopt);
    EXPECT_EQ(a_faire_logiciels({}, dossier), std::nullopt);
}

TEST(InstallationLinux, LesNomsDUnDossierHostileNAtteignentJamaisLAdministrateur) {
    // An audit from the old PC whose native targets are words apt or dnf would
    // read as a removal, a pattern, a version or a release, beside real names.
    const std::vector<std::string> hostiles = {"x-", "x.", "x+", "x*", "^x", "x=1", "x/stable", "openssh.client-"};
    const std::vector<std::string> reels = {"x", "libstdc++6", "g++", "python3.11"};
    Audit audit;
    audit.verdict = "inconnu";
    for (const auto& liste : {hostiles, reels})
        for (const auto& nom : liste) audit.logiciels.push_back({"Programme " + nom, "same", {{"natif", nom, nom}}, ""});
    DossierEssai dossier;
    ecrire_fichier(dossier / "reglages/audit-linux.json", ecrire_audit(audit));

    // Debian's tools as they answer: a name no package has exactly is a pattern,
    // and apt describes what it matches ("x").
    FauxProgrammes faux;
    // dpkg-query's status 1 means nothing counts as installed.
    faux.ajouter("dpkg-query", {.code = 1});
    // Real names are answered under their own name. Any other word is answered as "x", as a
    // pattern match would be.
    faux.ajouter("apt-cache", {.script = "case \"$3\" in x|libstdc++6|g++|python3.11) p=\"$3\" ;; *) p=x ;; esac\n"
                                         "printf '%s:\\n  Installed: (none)\\n  Candidate: 1.0\\n' \"$p\""});
    const auto pkexec = faux.ajouter("pkexec");
    auto emplacement = std::make_shared<EmplacementPlanLinux>();
    // fil_plan_linux fills the slot, and prendre takes the finished plan.
    fil_plan_linux(dossier.chemin(), emplacement);
    auto resultat = emplacement->prendre();
    ASSERT_TRUE(resultat);
    ASSERT_EQ(resultat->plan.distribution.famille, "debian");

    // Every entry the restore page offers, ticked.
    Progression p;
    installer_logiciels_linux(resultat->plan.natifs, {}, "debian", p, pkexec.string());
    const auto appels = faux.appels("pkexec");
    ASSERT_EQ(appels.size(), 1u);
    const std::string& script = appels[0].arguments.at(2);
    // 9 is the length of "for p in ". The list ends at the next "; do".
    const auto debut = script.find("for p in ") + 9;
    const std::string liste = script.substr(debut, script.find("; do", debut) - debut);
    std::set<std::string> noms;
    // Splits on spaces. Using i <= size keeps the last word, and a missing space is clamped to the
    // end. For example, "x g++" gives x, then g++.
    for (std::size_t i = 0, fin; i <= liste.size(); i = fin + 1) {
        fin = std::min(liste.find(' ', i), liste.size());
        noms.insert(liste.substr(i, fin - i));
    }
    // Only the real names reach the administrator's script.
    EXPECT_EQ(noms, std::set<std::string>(reels.begin(), reels.end())) << script;
    // Each hostile name is listed once among the packages missing from the repositories.
    for (const auto& nom : hostiles) {
        EXPECT_EQ(std::count_if(resultat->plan.absents_depots.begin(), resultat->plan.absents_depots.end(),
                                [&](const EntreePlan& e) { return e.paquet == nom; }),
                  1)
            << nom;
    }
}

// While the migration folder is measured after the software, the page shows
// neither the install texts nor a count of software as bytes.
TEST(FilRestaurationLinux, LaMesureApresLesLogicielsADesTextesEtDesUnitesAElle) {
    struct Vu {
        std::string etape, detail;
        bool en_logiciels;
        std::uint64_t fait, total;
    };
    // Runs once after a software install and once without one.
    for (const bool apres_logiciels : {true, false}) {
        Progression p(2);
        p.en_logiciels = apres_logiciels;
        p.definir_etape(apres_logiciels ? "Installation de 2 logiciel(s)" : "");
        p.definir_detail(apres_logiciels ? "2 paquet(s) : mot de passe administrateur demandé…" : "");
        std::optional<Vu> pendant;
        // The lambda stands for the file measurement: it records what the page shows during it and
        // returns 12345 bytes.
        passer_aux_fichiers(p, apres_logiciels, [&] {
            pendant = Vu{p.etape(), p.detail(), p.en_logiciels, p.fait, p.total};
            return std::uint64_t{12345};
        });
        if (!apres_logiciels) {
            // Nothing installed: the bytes the window measured stand, not measured again,
            // and the step is the driver's.
            EXPECT_FALSE(pendant);
            EXPECT_EQ(p.etape(), "");
            EXPECT_FALSE(p.en_logiciels);
            EXPECT_EQ(p.fait, 0u);
            EXPECT_EQ(p.total, 2u);
            continue;
        }
        ASSERT_TRUE(pendant);
        // During the measurement the install texts are replaced, and the counts stay at 2 of 2
        // software items.
        EXPECT_EQ(pendant->etape, "Préparation de la restauration…");
        EXPECT_EQ(pendant->detail, "Mesure des fichiers à restaurer…");
        // Still counted as software, every item handled.
        EXPECT_TRUE(pendant->en_logiciels);
        EXPECT_EQ(pendant->fait, 2u);
        EXPECT_EQ(pendant->total, 2u);
        // After it, the unit is bytes: fait goes back to 0 and total is the 12345 measured.
        EXPECT_FALSE(p.en_logiciels);
        EXPECT_EQ(p.fait, 0u);
        EXPECT_EQ(p.total, 12345u);
    }
}

TEST(ObstaclePaquets, PkexecOuGestionnaireAbsentDitsAvantLaRestauration) {
    FauxProgrammes faux;
    const auto pkexec = faux.ajouter("pkexec");
    faux.ajouter("apt-get");
    // A pkexec path in a folder that does not exist.
    const std::string absent = (faux.dossier() / "absent" / "pkexec").string();
    EXPECT_EQ(obstacle_paquets("debian", pkexec.string()), std::nullopt);
    EXPECT_EQ(obstacle_paquets("debian", absent),
              "pkexec absent : les paquets ne peuvent pas être installés automatiquement ; installer « pkexec » avant "
              "de les cocher, ou les installer à la main.");
    // An unknown family is said by the plan itself.
    EXPECT_EQ(obstacle_paquets("", absent), std::nullopt);
    const std::string seulement_les_faux = (faux.dossier() / "bin").string();
    essai::VariableEnv path("PATH", seulement_les_faux.c_str());
    // PATH holds only the fakes, so dnf is missing for fedora.
    EXPECT_EQ(obstacle_paquets("fedora", pkexec.string()),
              "Gestionnaire de paquets absent (dnf) : les paquets ne peuvent pas être installés automatiquement ; les "
              "installer à la main.");
}

TEST(FilRestaurationLinux, RapportAvecLePlanEtAnnulation) {
    FauxProgrammes faux;
    faux_flatpak(faux);
    essai::MigrationEssai m;
    m.poser("fichiers/Documents/a.txt", "abc");
    m.ecrire_controle();
    DossierEssai maison("bv-maison");
    // Builds a fresh job for each run, each with its own Progression and result slot.
    const auto travail = [&] {
        TravailRestauration t;
        t.dossier = m.chemin();
        t.manifeste.elements = {
            ManElement{.id = "fichiers.Documents", .nom = "Documents", .prefixes = {"fichiers/Documents"}}};
        t.cles = {"fichiers.Documents"};
        t.profil_cible = maison.chemin();
        t.progression = std::make_shared<Progression>(1);
        t.progression->en_logiciels = true;
        t.resultat = std::make_shared<EmplacementRestauration>();
        // No native packages, one web entry and one Flathub application that the fake lets
        // install.
        t.plan.distribution = {"Debian", "", true};
        t.plan.web = {entree("web.example", "", "Web")};
        t.flatpaks_choisis = {entree("org.a.B", "", "B")};
        return t;
    };
    auto t = travail();
    fil_restauration_linux(t);
    ASSERT_TRUE(t.progression->termine);
    EXPECT_EQ(t.progression->message_final(), std::nullopt);
    EXPECT_FALSE(t.progression->en_logiciels);
    // 3 is the byte count of a.txt ("abc"), measured once the software step is done.
    EXPECT_EQ(t.progression->total, 3u);
    EXPECT_EQ(t.progression->fait, 3u);
    ASSERT_TRUE(t.resultat->valeur && t.resultat->valeur->ok());
    const auto& fin = **t.resultat->valeur;
    EXPECT_EQ(fin.rapport.plan, t.plan);
    // Only the Flathub application gives an installation result; the web entry gives none.
    ASSERT_EQ(fin.installations_linux.size(), 1u);
    EXPECT_EQ(fin.installations_linux[0].statut, StatutInstallation::Installe);
    EXPECT_EQ(fin.rapport.lignes[0].texte, "1 fichier(s) copié(s) dans ~/Documents");
    // Nothing failed, so there is no software to-do.
    for (const auto& ligne : fin.rapport.a_faire) EXPECT_FALSE(ligne.starts_with("Logiciels non installés")) << ligne;

    // A software item that failed is a to-do, first of them.
    auto refuse = travail();
    // An id the fake flatpak does not know, so remote-info fails.
    refuse.flatpaks_choisis = {entree("org.a.Absent", "", "Absent")};
    fil_restauration_linux(refuse);
    ASSERT_TRUE(refuse.resultat->valeur && refuse.resultat->valeur->ok());
    const auto& a_faire = (*refuse.resultat->valeur)->rapport.a_faire;
    ASSERT_FALSE(a_faire.empty());
    EXPECT_EQ(a_faire.front(),
              "Logiciels non installés : Absent (la raison de chacun est dans la liste des logiciels).");

    auto annule = travail();
    // Cancelled before the start, the run ends with the cancelled text as both its error and its
    // final message.
    annule.progression->annuler = true;
    fil_restauration_linux(annule);
    ASSERT_TRUE(annule.resultat->valeur);
    EXPECT_EQ(annule.resultat->valeur->erreur(), texte_restauration_annulee);
    EXPECT_EQ(annule.progression->message_final(), texte_restauration_annulee);
}

}  // namespace
}  // namespace bv
