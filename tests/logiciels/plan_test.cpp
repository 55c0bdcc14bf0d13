/*
 * Tests how a Linux plan is built from Windows programs and their equivalents. The distribution's
 * name and family are read from os-release text. construire_plan_linux sorts each Correspondance
 * into native packages, repositories to enable, vendor sources, Flatpaks, web, included, unmatched
 * and unknown lists. verifier_disponibilite then rewrites that plan by asking the package tools
 * (real ones, or FauxProgrammes scripts), moving entries into absents_depots or flatpaks and
 * returning what is already installed. Every name given to a tool must first pass
 * nom_paquet_valide or id_flatpak_valide, and the package-name table is checked against the base's
 * native targets for each of the four families.
 */
#include "logiciels/plan.hpp"

#include <gtest/gtest.h>

#include <set>

#include "commun/texte.hpp"
#include "kit/faux_programmes.hpp"

namespace bv {
namespace {

using essai::Comportement;
using essai::FauxProgrammes;

// Each case pairs os-release text with the expected name, family and Flatpak flag. A family is
// found from ID or ID_LIKE, whatever their case, quotes or CRLF, so ID_LIKE "rhel centos fedora"
// gives fedora. The name falls back to "Linux". An empty PRETTY_NAME still wins over NAME, giving
// "". Comment lines are skipped, and a repeated ID keeps the first value, so endeavouros gives
// arch, not debian.
TEST(Distribution, OsRelease) {
    const std::pair<std::string_view, DistributionLinux> cas[] = {
        {"ID=ubuntu\nPRETTY_NAME=\"Ubuntu 24.04 LTS\"\n", {"Ubuntu 24.04 LTS", "debian", false}},
        {"PRETTY_NAME=\"Linux Mint 22\"\nID=linuxmint\n", {"Linux Mint 22", "debian", false}},
        {"ID=pop\n", {"Linux", "debian", false}},
        {"ID=rocky\nID_LIKE=\"rhel centos fedora\"\nNAME=Rocky\n", {"Rocky", "fedora", false}},
        {"ID=myos\nID_LIKE='ubuntu debian'\n", {"Linux", "debian", false}},
        {"ID=myos\n", {"Linux", "", false}},
        {"ID=\"opensuse-tumbleweed\"\r\n", {"Linux", "suse", false}},
        {"ID=Fedora\n", {"Linux", "fedora", false}},
        {"NAME=Debian\n", {"Debian", "", false}},
        {"# ID=arch\n  id = arch  \nPRETTY_NAME=\nNAME=Arch\n", {"", "arch", false}},
        {"ID=endeavouros\nID=debian\n", {"Linux", "arch", false}},
        {"", {"Linux", "", false}},
    };
    // Streaming the input text makes a failing case name itself.
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(distribution_depuis_os_release(texte), attendu) << texte;
    // Lines without '=' are dropped, keys are trimmed and uppercased, and one layer of double and
    // then single quotes is stripped, so b = "'x'" becomes B=x.
    EXPECT_EQ(lire_os_release("A=1\nsans egal\nb = \"'x'\" \n"),
              (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"B", "x"}}));

    // This machine.
    const auto ici = detecter_distribution();
    // Holds only when the machine running the tests is of the Debian family.
    EXPECT_EQ(ici.famille, "debian");
    EXPECT_FALSE(ici.nom.empty());
}

// Unwraps the match for a Windows program name. Unknown names such as "Outil maison" still yield a
// value, which the plan files under non_reconnus.
Correspondance corr(std::string nom) { return *associer_equivalent(nom); }

// Renders each entry as "id=paquet <windows>", leaving out "=paquet" when there is no package. One
// string comparison then covers all three fields.
std::vector<std::string> ids(const std::vector<EntreePlan>& liste) {
    std::vector<std::string> sortie;
    for (const auto& e : liste) sortie.push_back(e.id + (e.paquet.empty() ? "" : "=" + e.paquet) + " <" + e.windows + ">");
    return sortie;
}

// The list repeats Steam and Adobe Photoshop 2023, and adds "Steam (ancien)" for the same target,
// so merging can be checked.
TEST(PlanLinux, ConstructionSelonLaFamilleEtFlatpak) {
    const std::vector<Correspondance> liste = {
        corr("Mozilla Firefox"), corr("Google Chrome"),       corr("Spotify"),        corr("Steam"),
        corr("Steam (ancien)"),  corr("Battle.net"),          corr("Microsoft Teams"), corr("WinSCP 6.1"),
        corr("PuTTY"),           corr("Adobe Photoshop 2023"), corr("Adobe Photoshop 2023"), corr("Outil maison"),
        corr("Visual Studio Code"), corr("Steam")};
    const auto debian = construire_plan_linux(liste, {"Debian", "debian", false});
    // Both Steam programs collapse into one steam entry whose Windows names join in arrival order.
    // The trailing second "Steam" adds nothing, and WinSCP is answered by filezilla.
    EXPECT_EQ(ids(debian.natifs),
              (std::vector<std::string>{"firefox=firefox <Mozilla Firefox>", "chromium=chromium <Google Chrome>",
                                        "steam=steam <Steam, Steam (ancien)>", "filezilla=filezilla <WinSCP 6.1>"}));
    // Only steam needs a repository on the debian family, described in text a user can follow.
    EXPECT_EQ(debian.depots_a_activer,
              (std::vector<std::pair<std::string, std::string>>{
                  {"steam", "dépôt « multiverse » (Ubuntu) ou « non-free » (Debian)"}}));
    EXPECT_EQ(ids(debian.editeur), (std::vector<std::string>{"spotify-client <Spotify>", "net.lutris.Lutris <Battle.net>",
                                                             "code <Visual Studio Code>"}));
    EXPECT_EQ(debian.editeur[0].note, "Dépôt officiel Spotify, ou paquet Flatpak (plus simple).");
    EXPECT_EQ(debian.editeur[0].url, "https://www.spotify.com/download/linux/");
    EXPECT_EQ(debian.editeur[1].note, "Disponible en Flatpak : installer Flatpak d'abord.");
    EXPECT_EQ(ids(debian.web), std::vector<std::string>{"teams.microsoft.com <Microsoft Teams>"});
    EXPECT_EQ(ids(debian.inclus), std::vector<std::string>{"openssh-client <PuTTY>"});
    EXPECT_EQ(debian.inclus[0].note, "La commande ssh est déjà installée sur toute distribution Linux.");
    // The two Photoshop copies stay separate, because entries without equivalent are not merged.
    ASSERT_EQ(debian.sans_equivalent.size(), 2u);
    // liste[9] is the first Photoshop match; its note is carried over unchanged.
    EXPECT_EQ(debian.sans_equivalent[0], (EntreePlan{"", "", "", "Adobe Photoshop 2023", "", liste[9].note}));
    EXPECT_EQ(debian.non_reconnus, std::vector<std::string>{"Outil maison"});
    // absents_depots stays empty until verifier_disponibilite runs.
    EXPECT_TRUE(debian.absents_depots.empty());

    // With Flatpak: Spotify and Battle.net become Flathub applications.
    const auto avec_flatpak = construire_plan_linux(liste, {"Debian", "debian", true});
    // With Flatpak present, Spotify leaves the vendor list for its Flathub id, while Battle.net
    // keeps its Lutris id.
    EXPECT_EQ(ids(avec_flatpak.flatpaks),
              (std::vector<std::string>{"com.spotify.Client <Spotify>", "net.lutris.Lutris <Battle.net>"}));

    // Unknown family: no native package at all; WinSCP's FileZilla becomes a
    // vendor entry without page or note.
    const auto inconnue = construire_plan_linux({corr("WinSCP 6.1"), corr("Mozilla Firefox")}, {"Linux", "", false});
    // With no family, no package manager is known, so native targets fall back to vendor entries
    // that have neither url nor note.
    EXPECT_TRUE(inconnue.natifs.empty());
    EXPECT_EQ(ids(inconnue.editeur),
              (std::vector<std::string>{"filezilla <WinSCP 6.1>", "firefox <Mozilla Firefox>"}));
    EXPECT_EQ(inconnue.editeur[0].url, "");
    EXPECT_EQ(inconnue.editeur[0].note, "");

    // Fedora gets its own package names (HandBrake-gui for id handbrake) and needs RPM Fusion for
    // vlc.
    const auto fedora = construire_plan_linux({corr("HandBrake 1.7"), corr("VLC media player")}, {"F", "fedora", false});
    EXPECT_EQ(ids(fedora.natifs),
              (std::vector<std::string>{"handbrake=HandBrake-gui <HandBrake 1.7>", "vlc=vlc <VLC media player>"}));
    EXPECT_EQ(fedora.depots_a_activer,
              (std::vector<std::pair<std::string, std::string>>{{"vlc", "RPM Fusion (free)"}}));
}

// Entries merge when both id and label match. The Windows names accumulate without repeats, and
// the label of the first arrival is kept ("autre" is dropped). A different id such as y starts a
// new entry.
TEST(PlanLinux, FusionDesEntrees) {
    std::vector<EntreePlan> liste;
    ajouter_entree_plan(liste, nouvelle_entree_plan("A", "x", "X"));
    ajouter_entree_plan(liste, nouvelle_entree_plan("B", "x", "autre"));
    ajouter_entree_plan(liste, nouvelle_entree_plan("A", "x", "X"));
    ajouter_entree_plan(liste, nouvelle_entree_plan("A", "y", "Y"));
    // Braced fields are id, package, label, Windows names, url and note.
    EXPECT_EQ(liste, (std::vector<EntreePlan>{{"x", "", "X", "A, B", "", ""}, {"y", "", "Y", "A", "", ""}}));
}

// Accepted names may hold '+', '.', '_' or '-' inside, begin with a digit or uppercase letter, and
// include a version-like dot.
TEST(PlanLinux, NomsAdmisSurUneLigneDeCommande) {
    for (const std::string_view nom : {"libreoffice-still", "p7zip", "g++", "libstdc++6", "sane-utils", "python3.11",
                                       "a_b", "HandBrake-gui", "7zip"})
        EXPECT_TRUE(nom_paquet_valide(nom)) << nom;
    // Options, shell words, and what apt or dnf would read as a removal, a
    // version, a release or a pattern.
    for (const std::string_view nom :
         {"", "google chrome", "-rf", "--config=/tmp/x", "a;b", "$(id)", "a/b", "é", "x-", "openssh.client-", "x.",
          "x*", "^x", "x=1", "x/stable", "x?", "[x]", ".x", "+x", "_x", "~nx", "?name(x)", "x:i386"})
        EXPECT_FALSE(nom_paquet_valide(nom)) << nom;
    // A Flatpak id needs at least three dot-separated parts. A part may start with '_' but not
    // with a digit, and '-' is only accepted in the last part, so com.my-co.App is refused.
    for (const std::string_view id : {"com.spotify.Client", "net.cozic.joplin_desktop", "org.gnome.Boxes-devel",
                                      "_x.y.z"})
        EXPECT_TRUE(id_flatpak_valide(id)) << id;
    for (const std::string_view id :
         {"", "com.spotify", "-com.x.y", "com..x", "1com.x.y", "com.my-co.App", "com.x.y z", "com.x.y;rm", "--user"})
        EXPECT_FALSE(id_flatpak_valide(id)) << id;
}

// Builds a native entry whose label equals its id but whose package name may differ, as after a
// lookup.
EntreePlan natif(std::string windows, std::string id, std::string paquet) {
    auto e = nouvelle_entree_plan(windows, id, id);
    e.paquet = paquet;
    return e;
}

// Runs the real dpkg tools of the machine, so the dpkg package must be installed. The "-x" name is
// never asked and goes straight to absents_depots.
TEST(Disponibilite, OutilsDebianDeCetteMachine) {
    PlanLinux plan;
    plan.distribution = {"Debian", "debian", false};
    plan.natifs = {natif("Outil", "dpkg", "dpkg"), natif("Spotify", "bv-inexistant", "bv-paquet-inexistant-zz"),
                   natif("Mal", "x", "-x")};
    const auto installes = verifier_disponibilite(plan, {corr("Spotify")});
    // Installed entries are returned and removed from natifs, which is left empty here.
    EXPECT_EQ(installes, std::vector<std::string>{"dpkg"});
    EXPECT_TRUE(plan.natifs.empty());
    // Without Flatpak on this PC the Spotify Flatpak cannot serve.
    EXPECT_EQ(ids(plan.absents_depots),
              (std::vector<std::string>{"bv-inexistant=bv-paquet-inexistant-zz <Spotify>", "x=-x <Mal>"}));
}

TEST(Disponibilite, FamillesParFauxOutils) {
    FauxProgrammes faux;
    // dpkg-query answers every query with a status that is not "install ok installed", so no
    // Debian package counts as installed.
    faux.ajouter("dpkg-query", {.sortie = "deinstall ok config-files"});
    // Names holding "." or "+" that no package has are patterns to apt, which
    // then describes the packages they match; dnf expands its wildcards.
    faux.ajouter("apt-cache", {.script = "case \"$3\" in\n"
                                         "  offert) printf 'offert:\\n  Installed: (none)\\n  Candidate: 1.2.3\\n' ;;\n"
                                         "  aucun) printf 'aucun:\\n  Installé : (aucun)\\n  CANDIDAT : (AUCUN)\\n' ;;\n"
                                         "  muet) printf 'sans deux points' ;;\n"
                                         "  motif.x|motif+) printf 'motif:\\n  Installed: (none)\\n  Candidate: 2\\n' ;;\n"
                                         "esac"});
    // rpm exiting 1 means nothing is installed on the fedora runs.
    faux.ajouter("rpm", {.code = 1});
    // dnf receives the name as $4 after "-q info --". Its answer for vl.c names vlc instead, so
    // vl.c is treated as unavailable.
    faux.ajouter("dnf", {.script = "case \"$4\" in offert) echo 'Name : offert' ;; vl.c) echo 'Name : vlc' ;; *) exit 1 ;; esac"});
    // pacman -Q succeeds only for "installe". -Si prints a not-found error while exiting 0, so the
    // text of the answer decides, not the status.
    faux.ajouter("pacman", {.script = "case \"$1\" in\n"
                                      "  -Q) [ \"$3\" = installe ] && { echo 'installe 1.0'; exit 0; }; exit 1 ;;\n"
                                      "  -Si) echo \"error: package '$3' was not found\" ;;\n"
                                      "esac"});
    // zypper describes offert whatever it is asked, which is enough for the single suse query.
    faux.ajouter("zypper", {.sortie = "Information for package offert:\nName : offert\n"});
    // flatpak info succeeds only for Spotify's Flathub id.
    faux.ajouter("flatpak", {.script = "[ \"$3\" = com.spotify.Client ] || exit 1"});

    // Each run checks a fresh plan against Spotify and Discord, whose Flatpak equivalents can
    // replace missing native packages when Flatpak is present.
    const auto verifier = [](std::string famille, bool flatpak, std::vector<EntreePlan> natifs) {
        PlanLinux plan;
        plan.distribution = {"X", famille, flatpak};
        plan.natifs = std::move(natifs);
        const auto installes = verifier_disponibilite(plan, {corr("Spotify"), corr("Discord")});
        return std::tuple{installes, ids(plan.natifs), ids(plan.flatpaks), ids(plan.absents_depots)};
    };
    using V = std::vector<std::string>;

    // apt-cache says nothing for spotify-client or discord, so both fall back to their Flatpaks.
    // "aucun" shows a localized "(AUCUN)" candidate, "muet" gives no usable answer, and the two
    // patterns return a package of another name, so all four count as absent.
    const auto [i1, n1, f1, a1] = verifier(
        "debian", true,
        {natif("A", "offert", "offert"), natif("B", "aucun", "aucun"), natif("C", "muet", "muet"),
         natif("Lecteur, Spotify", "spotify-client", "spotify-client"), natif("Discord", "discord", "discord"),
         natif("M", "motif.x", "motif.x"), natif("P", "motif+", "motif+")});
    EXPECT_EQ(i1, V{"Spotify"});  // the Flatpak that replaced the missing package is already there
    EXPECT_EQ(n1, V{"offert=offert <A>"});
    EXPECT_EQ(f1, V{"com.discordapp.Discord <Discord>"});
    EXPECT_EQ(a1, (V{"aucun=aucun <B>", "muet=muet <C>", "motif.x=motif.x <M>", "motif+=motif+ <P>"}));
    const auto appels_dpkg = faux.appels("dpkg-query");
    // dpkg-query is asked once for each of the seven native entries.
    ASSERT_EQ(appels_dpkg.size(), 7u);
    EXPECT_EQ(appels_dpkg[0].arguments, (V{"-W", "-f=${Status}", "--", "offert"}));
    // LC_ALL=C is set so the tools answer in the English the parser reads.
    EXPECT_EQ(appels_dpkg[0].env.at("LC_ALL"), "C");
    // A "--" always precedes the name, so no name can be read as an option.
    EXPECT_EQ(faux.appels("apt-cache")[0].arguments, (V{"policy", "--", "offert"}));
    EXPECT_EQ(faux.appels("flatpak")[0].arguments, (V{"info", "--", "com.spotify.Client"}));

    const auto [i2, n2, f2, a2] =
        verifier("fedora", false, {natif("A", "offert", "offert"), natif("B", "x", "x"), natif("V", "vl.c", "vl.c")});
    EXPECT_EQ(n2, V{"offert=offert <A>"});
    EXPECT_EQ(a2, (V{"x=x <B>", "vl.c=vl.c <V>"}));
    EXPECT_EQ(faux.appels("rpm")[0].arguments, (V{"-q", "--", "offert"}));
    EXPECT_EQ(faux.appels("dnf")[0].arguments, (V{"-q", "info", "--", "offert"}));

    // Arch reports installed packages by id: "installe" is found by pacman -Q, and y is reported
    // not found.
    const auto [i3, n3, f3, a3] = verifier("arch", false, {natif("A", "installe", "installe"), natif("B", "y", "y")});
    EXPECT_EQ(i3, V{"installe"});
    EXPECT_EQ(a3, V{"y=y <B>"});

    const auto [i4, n4, f4, a4] = verifier("suse", false, {natif("A", "offert", "offert")});
    EXPECT_EQ(n4, V{"offert=offert <A>"});
    EXPECT_EQ(faux.appels("zypper")[0].arguments, (V{"--non-interactive", "info", "--", "offert"}));

    // Without a known family nothing native is asked; without Flatpak nothing is.
    const auto avant = faux.appels("flatpak").size();
    const auto [i5, n5, f5, a5] = verifier("", false, {natif("Spotify", "spotify-client", "spotify-client")});
    EXPECT_EQ(a5, V{"spotify-client=spotify-client <Spotify>"});
    EXPECT_EQ(faux.appels("flatpak").size(), avant);
}

// dpkg-query and apt-cache as a distribution answers them: `installes` are
// installed, `offerts` have a candidate, any other name is only referenced.
void outils_debian(FauxProgrammes& faux, const std::string& installes, const std::string& offerts) {
    // Builds shell case patterns from '|'-joined names. dpkg-query sees the package as $4 after
    // "-W -f=${Status} --", and apt-cache sees it as $3 after "policy --".
    faux.ajouter("dpkg-query", {.script = "case \"$4\" in " + installes +
                                          ") printf 'install ok installed' ;; *) echo \"dpkg-query: no packages found "
                                          "matching $4\" >&2; exit 1 ;; esac"});
    faux.ajouter("apt-cache", {.script = "case \"$3\" in " + offerts +
                                         ") printf '%s:\\n  Installed: (none)\\n  Candidate: 1.0\\n' \"$3\" ;; "
                                         "*) printf '%s:\\n  Installed: (none)\\n  Candidate: (none)\\n' \"$3\" ;; "
                                         "esac"});
}

// Each native id carries an ordered list of Debian-family names: firefox then firefox-esr,
// chromium then chromium-browser, steam then steam-installer.
TEST(Disponibilite, NomsDeDebianEtDeSesDeriveesEssayesDansLOrdre) {
    FauxProgrammes faux;
    const std::vector<Correspondance> liste = {corr("Mozilla Firefox"), corr("Google Chrome"), corr("Steam")};
    const auto verifier = [&] {
        auto plan = construire_plan_linux(liste, {"X", "debian", false});
        const auto installes = verifier_disponibilite(plan, liste);
        return std::pair{installes, ids(plan.natifs)};
    };
    using V = std::vector<std::string>;
    // The plan itself names the first: a PC that offers firefox installs firefox.
    EXPECT_EQ(ids(construire_plan_linux(liste, {"X", "debian", false}).natifs),
              (V{"firefox=firefox <Mozilla Firefox>", "chromium=chromium <Google Chrome>", "steam=steam <Steam>"}));

    // Debian 12: Firefox ESR installed, Chromium and Steam's installer in the archive.
    outils_debian(faux, "firefox-esr", "firefox-esr|chromium|steam-installer");
    // firefox-esr is installed, so Firefox is reported and dropped from natifs. chromium is
    // offered under its first name, and steam is not offered but steam-installer is, so that name
    // is written into the entry.
    EXPECT_EQ(verifier(), std::pair(V{"Firefox"}, V{"chromium=chromium <Google Chrome>",
                                                    "steam=steam-installer <Steam>"}));
    // Debian 12 without Firefox yet: the archive's own name is proposed.
    outils_debian(faux, "aucun", "firefox-esr|chromium");
    // Nothing installed: the first offered name, firefox-esr, replaces firefox.
    EXPECT_EQ(verifier().second, (V{"firefox=firefox-esr <Mozilla Firefox>", "chromium=chromium <Google Chrome>"}));
    // Ubuntu: firefox and chromium-browser are its names.
    outils_debian(faux, "aucun", "firefox|chromium-browser|steam");
    EXPECT_EQ(verifier(), std::pair(V{}, V{"firefox=firefox <Mozilla Firefox>",
                                           "chromium=chromium-browser <Google Chrome>", "steam=steam <Steam>"}));
    // One installed under a later name is there already, though an earlier one is offered.
    outils_debian(faux, "firefox-esr", "firefox|firefox-esr");
    // An installed later name beats an earlier name that is merely offered.
    EXPECT_EQ(verifier().first, V{"Firefox"});
}

// apt-cache offers a candidate for any name and the other tools report nothing installed, so only
// the validity check keeps entries out of the tools.
TEST(Disponibilite, IdentifiantsHostilesJamaisPassesAuxOutils) {
    FauxProgrammes faux;
    faux.ajouter("dpkg-query", {.code = 1});
    faux.ajouter("apt-cache", {.script = "printf '%s:\\n  Candidate: 1\\n' \"$3\""});
    faux.ajouter("flatpak", {.code = 1});
    PlanLinux plan;
    plan.distribution = {"X", "debian", true};
    plan.natifs = {natif("A", "a", "--option"), natif("B", "b", "a b"), natif("C", "c", "$(touch x)"),
                   natif("D", "d", ""), natif("E", "e", "bon-paquet")};
    plan.flatpaks = {nouvelle_entree_plan("F", "--user", "F"), nouvelle_entree_plan("G", "org.x.y;rm", "G"),
                     nouvelle_entree_plan("H", "org.exemple.Bon", "H")};
    // Fields are Windows name, match kind, targets (kind, id, label) and note; the hostile Flatpak
    // id "-x.y.z" must not be taken as a replacement.
    const Correspondance hostile{"B", "same", {{"flatpak", "-x.y.z", "Piège"}}, ""};
    verifier_disponibilite(plan, {hostile});
    EXPECT_EQ(ids(plan.natifs), std::vector<std::string>{"e=bon-paquet <E>"});
    EXPECT_EQ(ids(plan.flatpaks), std::vector<std::string>{"org.exemple.Bon <H>"});
    // Six entries are absent: the four invalid package names and the two invalid Flatpak ids.
    EXPECT_EQ(plan.absents_depots.size(), 6u);
    // Every call of the three tools ends with "--" followed by a name that passes
    // nom_paquet_valide.
    for (const auto* programme : {"dpkg-query", "apt-cache", "flatpak"})
        for (const auto& appel : faux.appels(programme)) {
            ASSERT_GE(appel.arguments.size(), 2u);
            EXPECT_EQ(appel.arguments[appel.arguments.size() - 2], "--");
            EXPECT_TRUE(nom_paquet_valide(appel.arguments.back())) << appel.arguments.back();
        }
}

TEST(TablePaquets, CiblesNativesDeLaBase) {
    // The table speaks of the base's native targets only, and in each family
    // every native target of the base becomes a package name the package
    // managers can be given (with its repository when one is needed), or an
    // entry to get from its vendor or already included.
    const auto& table = table_noms_paquets();
    ASSERT_TRUE(table.is_object());
    std::set<std::string> natives;
    // Collects the id of every native target in the equivalence base.
    for (const auto& e : entrees_equivalences())
        for (const auto& t : e.entree["targets"])
            if (t["kind"] == "natif") natives.insert(t["id"].get<std::string>());
    ASSERT_FALSE(natives.empty());
    // Keys of all three table sections must be native targets of the base.
    for (const char* cle : {"names", "out_of_repo", "needs_repo"})
        for (const auto& [cible, valeur] : table[cle].items()) EXPECT_TRUE(natives.contains(cible)) << cle << " " << cible;

    for (const std::string famille : {"debian", "fedora", "arch", "suse"}) {
        for (const auto& id : natives) {
            // One single-target match per id isolates that id's outcome in each family.
            const Correspondance c{"Programme", "same", {{"natif", id, "Libellé"}}, ""};
            const auto plan = construire_plan_linux({c}, {"Linux", famille, false});
            const auto lieu = famille + " " + id;
            // An out_of_repo id produces exactly one included or vendor entry carrying the table's
            // non-empty note, an https url when one is given, and no native package.
            if (table["out_of_repo"].contains(id)) {
                const auto& hors = table["out_of_repo"][id];
                const std::string genre = hors["kind"];
                EXPECT_TRUE(genre == "vendor" || genre == "manuel" || genre == "inclus") << lieu;
                const auto& liste = genre == "inclus" ? plan.inclus : plan.editeur;
                ASSERT_EQ(liste.size(), 1u) << lieu;
                EXPECT_EQ(liste[0].note, hors["note"].get<std::string>()) << lieu;
                EXPECT_FALSE(liste[0].note.empty()) << lieu;
                if (hors["url"].is_string()) {
                    EXPECT_TRUE(liste[0].url.starts_with("https://")) << lieu;
                }
                EXPECT_TRUE(plan.natifs.empty()) << lieu;
                continue;
            }
            // Otherwise exactly one native entry is expected. Its package is the first of the
            // family's candidate names, all of which must be valid.
            ASSERT_EQ(plan.natifs.size(), 1u) << lieu;
            for (const auto& paquet : noms_paquets(id, famille))
                EXPECT_TRUE(nom_paquet_valide(paquet)) << lieu << " : " << paquet;
            EXPECT_EQ(plan.natifs[0].paquet, noms_paquets(id, famille).front()) << lieu;
            const auto& depots = table["needs_repo"];
            // A repository is announced only when needs_repo lists this id for this family.
            if (depots.contains(id) && depots[id].contains(famille)) {
                EXPECT_EQ(plan.depots_a_activer,
                          (std::vector<std::pair<std::string, std::string>>{{id, depots[id][famille].get<std::string>()}}))
                    << lieu;
            } else {
                EXPECT_TRUE(plan.depots_a_activer.empty()) << lieu;
            }
        }
    }
}

}  // namespace
}  // namespace bv
