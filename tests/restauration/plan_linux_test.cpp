/*
 * Tests how `fil_plan_linux` and `equivalents_du_dossier` turn a migration folder's program list
 * into a Linux install plan. The list is `reglages/logiciels.json`, or `reglages/audit-linux.json`
 * when that file lists programs. `FauxProgrammes` replaces `dpkg-query`, `apt-cache` and `flatpak`
 * with the shell scripts set by `outils_debian`, so the plan sees a Debian machine with Flatpak.
 * `plan_de` runs the plan into an `EmplacementPlanLinux` and takes its result, and `tableau`
 * flattens that result to one line per entry so a whole plan is checked by one string comparison.
 */
#include "restauration/plan_linux.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "audit/audit.hpp"
#include "commun/json_strict.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "logiciels/inventaire.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::FauxProgrammes;

// Package tools of a Debian PC with Flatpak: git is installed, Discord's Flatpak
// too; the archive offers everything but firefox, steam and nautilus-dropbox
// (Debian's names for the first two are firefox-esr and steam-installer).
void outils_debian(FauxProgrammes& faux) {
    // The fake `dpkg-query` prints "install ok installed" only when its fourth argument is git and
    // exits 1 for any other name, so git alone counts as already installed.
    faux.ajouter("dpkg-query", {.script = "[ \"$4\" = git ] || exit 1\nprintf 'install ok installed'"});
    // For firefox, steam or nautilus-dropbox the fake `apt-cache` exits 0 and prints nothing, so
    // there is no candidate; any other name gets a policy block with candidate 1.0-1. This is why
    // the expected table uses firefox-esr and steam-installer and lists Dropbox as not found.
    faux.ajouter("apt-cache", {.script = "case \"$3\" in firefox|steam|nautilus-dropbox) exit 0 ;; esac\n"
                                         "printf '%s:\\n  Installed: (none)\\n  Candidate: 1.0-1\\n' \"$3\""});
    // Only the Discord Flatpak id succeeds, so Discord is the second "déjà là" line of the
    // expected table.
    faux.ajouter("flatpak", {.script = "[ \"$3\" = com.discordapp.Discord ] || exit 1"});
}

// The Windows PC's registry holds 21 programs, the Visual C++ runtime flagged by its last field as
// noise, and winget holds three. The whole is serialized as logiciels.json would hold it.
std::string inventaire_realiste() {
    // The fourth field of `LogicielRegistre` is the noise flag; every other entry shares the same
    // version and publisher, so only the names drive the plan.
    const auto r = [](std::string nom, bool bruit = false) { return LogicielRegistre{nom, "1.0", "Éditeur", bruit}; };
    Inventaire inventaire;
    inventaire.registre = {
        r("7-Zip 23.01 (x64)"),
        r("Adobe Acrobat Reader DC - Français"),
        r("Adobe Photoshop 2023"),
        r("Battle.net"),
        r("Discord"),
        r("Dropbox"),
        r("Git version 2.43.0"),
        r("Google Chrome"),
        r("Logitech Options"),
        r("Microsoft Office Professionnel Plus 2019 - fr-fr"),
        r("Microsoft Teams"),
        r("Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.38.33130", true),
        r("Mozilla Firefox 128.0.3 (x64 fr)"),
        r("Notepad++ (64-bit x64)"),
        r("PuTTY release 0.80 (64-bit)"),
        r("Sage 100c Comptabilité"),
        r("Spotify"),
        r("Steam"),
        r("VLC media player"),
        r("WhatsApp"),
        r("Zoom"),
    };
    // The winget name of Firefox lacks the version that the registry name has; the expected table
    // shows Firefox under this winget form.
    inventaire.winget = {{"Mozilla Firefox (x64 fr)", "Mozilla.Firefox", "128.0.3", "winget"},
                         {"VLC media player", "VideoLAN.VLC", "3.0.20", "winget"},
                         {"Spotify", "Spotify.Spotify", "1.2.31", "winget"}};
    return ecrire_inventaire_logiciels(inventaire);
}

// The first line gives the distribution family and whether Flatpak is present. Then comes each
// plan list in a fixed order, followed by the no-equivalent names, the repositories to enable, the
// unrecognized names and the already-installed ones, so both the content and the order are pinned.
std::string tableau(const ResultatPlanLinux& r) {
    std::string t = "famille " + r.plan.distribution.famille + (r.plan.distribution.flatpak ? " avec" : " sans") +
                    " Flatpak\n";
    const auto liste = [&](std::string_view titre, const std::vector<EntreePlan>& entrees) {
        for (const auto& e : entrees) {
            // An entry with no package shows its id instead, as the web entries show a host. The
            // url column appears only when the entry has one, as Zoom does.
            t += std::string(titre) + " | " + (e.paquet.empty() ? e.id : e.paquet) + " | " + e.label + " | " +
                 e.windows + (e.url.empty() ? "" : " | " + e.url) + "\n";
        }
    };
    liste("natif", r.plan.natifs);
    liste("flatpak", r.plan.flatpaks);
    liste("introuvable", r.plan.absents_depots);
    liste("éditeur", r.plan.editeur);
    liste("inclus", r.plan.inclus);
    liste("wine", r.plan.wine);
    liste("web", r.plan.web);
    for (const auto& e : r.plan.sans_equivalent) t += "aucun | " + e.windows + "\n";
    for (const auto& [id, depot] : r.plan.depots_a_activer) t += "dépôt | " + id + " | " + depot + "\n";
    for (const auto& nom : r.plan.non_reconnus) t += "inconnu | " + nom + "\n";
    for (const auto& nom : r.deja_installes) t += "déjà là | " + nom + "\n";
    return t;
}

// On a missing result the `EXPECT_TRUE` fails and an empty `ResultatPlanLinux` is returned, so the
// caller's checks fail on content instead of reading an empty optional.
ResultatPlanLinux plan_de(const std::filesystem::path& dossier) {
    auto emplacement = std::make_shared<EmplacementPlanLinux>();
    fil_plan_linux(dossier, emplacement);
    auto resultat = emplacement->prendre();
    EXPECT_TRUE(resultat);
    return resultat.value_or(ResultatPlanLinux{});
}

// Under the Debian fakes: Steam also needs a repository, Dropbox has no archive package, git and
// Discord are already there, Logitech Options is unknown, and the noisy runtime appears nowhere.
TEST(PlanDuDossier, PcRealisteEnTableau) {
    FauxProgrammes faux;
    outils_debian(faux);
    DossierEssai dossier;
    ecrire_fichier(dossier / "reglages/logiciels.json", inventaire_realiste());
    const auto resultat = plan_de(dossier.chemin());
    // An inventory that reads cleanly gives an empty warning, not a missing one.
    EXPECT_EQ(resultat.avertissement, "");
    EXPECT_EQ(tableau(resultat),
              "famille debian avec Flatpak\n"
              "natif | okular | Okular | Adobe Acrobat Reader DC - Français\n"
              "natif | libreoffice | LibreOffice | Microsoft Office Professionnel Plus 2019 - fr-fr\n"
              "natif | notepadqq | Notepadqq | Notepad++ (64-bit x64)\n"
              "natif | p7zip-full | p7zip | 7-Zip 23.01 (x64)\n"
              "natif | chromium | Chromium | Google Chrome\n"
              "natif | firefox-esr | Firefox | Mozilla Firefox (x64 fr)\n"
              "natif | steam-installer | Steam | Steam\n"
              "natif | vlc | VLC | VLC media player\n"
              "flatpak | net.lutris.Lutris | Lutris | Battle.net\n"
              "flatpak | com.spotify.Client | Spotify | Spotify\n"
              "introuvable | nautilus-dropbox | Dropbox | Dropbox\n"
              "éditeur | zoom | Zoom | Zoom | https://zoom.us/download?os=linux\n"
              "inclus | openssh-client | ssh (intégré) | PuTTY release 0.80 (64-bit)\n"
              "web | teams.microsoft.com | Teams sur navigateur | Microsoft Teams\n"
              "web | web.whatsapp.com | WhatsApp Web | WhatsApp\n"
              "aucun | Adobe Photoshop 2023\n"
              "aucun | Sage 100c Comptabilité\n"
              "dépôt | steam | dépôt « multiverse » (Ubuntu) ou « non-free » (Debian)\n"
              "inconnu | Logitech Options\n"
              "déjà là | Git\n"
              "déjà là | Discord\n");
}

// Registry entries are arrays whose first element is the name. "GIMP 2.10.34" and "gimp" name one
// program and only the form "gimp" is kept, Steam's true fourth element marks it as noise, and a
// winget entry whose name is blank adds nothing.
TEST(PlanDuDossier, NomsRepetesSousUneAutreForme) {
    DossierEssai dossier;
    ecrire_fichier(dossier / "reglages/logiciels.json",
                   R"j({"registre":[["GIMP 2.10.34"],["gimp"],["VLC media player"],["7-Zip 23.01 (x64)"],)j"
                   R"j(["Steam","","",true]],"winget":[{"nom":"  "}]})j");
    std::vector<std::string> noms;
    for (const auto& c : equivalents_du_dossier(dossier.chemin())) noms.push_back(c.windows);
    EXPECT_EQ(noms, (std::vector<std::string>{"7-Zip 23.01 (x64)", "gimp", "VLC media player"}));

    // A folder without logiciels.json yields no equivalents rather than an error.
    DossierEssai vide;
    EXPECT_TRUE(equivalents_du_dossier(vide.chemin()).empty());
}

// An audit that lists programs replaces the inventory entirely: the result is exactly its
// `logiciels`, notes and unknown entries included.
TEST(PlanDuDossier, LesEquivalentsDeLAuditPassentAvantLInventaire) {
    DossierEssai dossier;
    ecrire_fichier(dossier / "reglages/logiciels.json", inventaire_realiste());
    Audit audit;
    audit.verdict = "inconnu";
    audit.logiciels = {{"Steam", "same", {{"natif", "steam", "Steam"}}, "Note du vieux PC."},
                       {"Outil", "unknown", {}, ""}};
    ecrire_fichier(dossier / "reglages/audit-linux.json", ecrire_audit(audit));
    EXPECT_EQ(equivalents_du_dossier(dossier.chemin()), audit.logiciels);

    // An audit without programs, or one that does not read, leaves the inventory.
    audit.logiciels.clear();
    ecrire_fichier(dossier / "reglages/audit-linux.json", ecrire_audit(audit));
    // 20 is what `inventaire_realiste` alone yields, as seen when no audit overrides it.
    EXPECT_EQ(equivalents_du_dossier(dossier.chemin()).size(), 20u);
    // The repeated "verdict" key makes the audit unreadable to the strict reader, so the
    // inventory's 20 come back.
    ecrire_fichier(dossier / "reglages/audit-linux.json", R"({"verdict":"ok","verdict":"ok"})");
    EXPECT_EQ(equivalents_du_dossier(dossier.chemin()).size(), 20u);
}

// A list that repeats "winget" is refused as a whole. The warning starts with the reader's
// duplicate-field message and no native package is planned.
TEST(PlanDuDossier, ListeEndommageeSignalee) {
    FauxProgrammes faux;
    outils_debian(faux);
    DossierEssai dossier;
    ecrire_fichier(dossier / "reglages/logiciels.json", R"({"winget":[],"winget":[]})");
    const auto resultat = plan_de(dossier.chemin());
    EXPECT_TRUE(resultat.avertissement.starts_with("logiciels.json illisible : duplicate field `winget`"))
        << resultat.avertissement;
    EXPECT_TRUE(resultat.plan.natifs.empty());

    // With no logiciels.json at all there is nothing to warn about.
    DossierEssai sans;
    EXPECT_EQ(plan_de(sans.chemin()).avertissement, "");
}

// There are 10000 names, each one of ten shell or option traps followed by its index, so each trap
// occurs 1000 times.
TEST(PlanDuDossier, ListeHostile) {
    FauxProgrammes faux;
    outils_debian(faux);
    std::string texte = R"({"registre":[)";
    const char* pieges[] = {"-rf /", "--config=/etc/passwd", "$(touch /tmp/bv-piege)", "`id`; rm -rf ~", "a b c",
                            "\"; echo", "Steam -x", "VLC\nmedia", "Zoom | sh", "7-Zip & calc"};
    for (int i = 0; i < 10000; ++i) {
        if (i) texte += ",";
        std::string nom = std::string(pieges[i % std::size(pieges)]) + " " + std::to_string(i);
        // Passing each name through `nlohmann::json` escapes its quotes and newline, so the file
        // stays valid JSON.
        nlohmann::json n = nom;
        texte += "[" + n.dump() + "]";
    }
    texte += "]}";
    DossierEssai dossier;
    ecrire_fichier(dossier / "reglages/logiciels.json", texte);

    const auto debut = std::chrono::steady_clock::now();
    const auto resultat = plan_de(dossier.chemin());
    // The whole plan of 10000 names must finish within 60 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(60));
    // The names only ever reach the lists shown to the user; the commands name
    // packages of the base.
    ASSERT_EQ(resultat.plan.natifs.size(), 3u);
    // Exactly three names map to native packages, p7zip-full first.
    EXPECT_EQ(resultat.plan.natifs[0].paquet, "p7zip-full");
    // Every call to a fake tool ends with "--" followed by a name that `nom_paquet_valide`
    // accepts, so no trap text reaches a tool as an option or as shell input.
    for (const auto* programme : {"dpkg-query", "apt-cache", "flatpak"})
        for (const auto& appel : faux.appels(programme)) {
            ASSERT_GE(appel.arguments.size(), 2u);
            EXPECT_EQ(appel.arguments[appel.arguments.size() - 2], "--");
            EXPECT_TRUE(nom_paquet_valide(appel.arguments.back())) << appel.arguments.back();
        }
    // Six of the ten trap patterns, each used 1000 times, end up unrecognized.
    EXPECT_EQ(resultat.plan.non_reconnus.size(), 6000u);
}

}  // namespace
}  // namespace bv
