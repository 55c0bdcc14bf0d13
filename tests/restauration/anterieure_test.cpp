// The record a restore keeps in a program folder it replaced, on disks that
// keep no extended attribute of the user's (NTFS through ntfs-3g with Windows
// streams, ramfs): a second run still knows what the first one restored.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <regex>

#include "kit/impossible_ici.hpp"
#include "migration_essai.hpp"
#include "restauration/windows.hpp"

namespace bv {
namespace {

using essai::ecrire_fichier;
using essai::lire_fichier;
using essai::MigrationEssai;

// The folders beside `dossier` that a restore set it aside as.
std::vector<std::string> mis_de_cote(const fs::path& dossier) {
    std::vector<std::string> trouves;
    for (const auto& e : fs::directory_iterator(dossier.parent_path()))
        if (e.path().filename().string().starts_with(dossier.filename().string() + ".avant-migration-"))
            trouves.push_back(e.path().filename().string());
    return trouves;
}

// `corps` with a fresh disk of the kind `sorte` mounted at `point`; why this
// is impossible here.
std::optional<std::string> sur_disque_sans_attributs(const std::string& sorte, const fs::path& point,
                                                     const std::function<void()>& corps) {
    std::optional<std::string> impossible;
    const auto dedans = [&] {
        int code = -1;
        const std::string sortie =
            sorte == "ramfs" ? essai::sortie_de("mkdir -p " + point.string() + " && mount -t ramfs bv-ram " +
                                                    point.string() + " 2>&1",
                                                &code)
                             : essai::sortie_de("umount " + point.string() +
                                                    " && ntfs-3g -o streams_interface=windows /mnt/windows.img " +
                                                    point.string() + " 2>&1",
                                                &code);
        if (code != 0) {
            impossible = sorte + " : " + sortie;
            return;
        }
        corps();
        if (sorte == "ramfs") ::umount2(point.c_str(), MNT_DETACH);
    };
    const auto raison = sorte == "ramfs" ? essai::sur_disques_prives(dedans) : essai::sur_disque_ntfs(point, {}, dedans);
    return raison ? raison : impossible;
}

// Firefox's folder restored onto such a disk, used by the person, restored
// again: the later runs leave it as the person has it, and set nothing aside.
// A record the old PC's own folder carried is neither restored nor taken for
// this run's. A folder where no record can be kept says so.
TEST(TraceRestauration, SurUnDisqueSansAttributsLaSecondeRestaurationReconnaitLaPremiere) {
    MigrationEssai m;
    m.poser("navigateurs/firefox/profiles.ini",
            "[Profile0]\r\nName=p\r\nIsRelative=1\r\nPath=Profiles/abcd.p\r\nDefault=1\r\n");
    m.poser("navigateurs/firefox/Profiles/abcd.p/prefs.js", "user_pref(\"ancien\", 1);\r\n");
    const std::string venue_de_l_ancien_pc = "0123456789abcdef:complete";
    m.poser("navigateurs/firefox/.brenvik-vodezevur-restauration", venue_de_l_ancien_pc);
    m.poser("appdata/roaming/discord/settings.json", "réglages de l'ancien PC");
    m.ecrire_controle();
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    manifeste.elements = {ManElement{.id = "nav.firefox", .nom = "Mozilla Firefox"},
                          ManElement{.id = "appdata.R.discord", .nom = "Discord"}};

    for (const std::string sorte : {"ntfs-3g", "ramfs"}) {
        SCOPED_TRACE(sorte);
        const fs::path point = "/media/win";
        const fs::path firefox = point / "AppData/Roaming/Mozilla/Firefox", discord = point / "AppData/Roaming/discord";
        std::vector<std::optional<RapportRestauration>> rapports;
        std::map<std::string, std::string> avant, apres;
        std::vector<std::string> de_cote;
        std::string trace;
        bool attribut = true;
        const auto raison = sur_disque_sans_attributs(sorte, point, [&] {
            attribut = ::setxattr(point.c_str(), "user.essai", "1", 1, 0) == 0;
            // No record can be kept where something of this PC stands under its name.
            fs::create_directories(discord / ".brenvik-vodezevur-restauration");
            for (int run = 0; run < 3; ++run) {
                Progression p;
                rapports.push_back(restaurer_sur_windows(m.chemin(), manifeste, {"nav.firefox", "appdata.R.discord"},
                                                         point, false, std::nullopt, p));
                if (run == 0) {
                    trace = lire_fichier(firefox / ".brenvik-vodezevur-restauration");
                    // The person's Firefox since.
                    ecrire_fichier(firefox / "Profiles/abcd.p/prefs.js", "user_pref(\"depuis\", 2);\r\n");
                    ecrire_fichier(firefox / "Profiles/abcd.p/places.sqlite", "historique");
                    avant = essai::etat(firefox);
                }
            }
            apres = essai::etat(firefox);
            de_cote = mis_de_cote(firefox);
        });
        if (raison) BV_IMPOSSIBLE_ICI(*raison);
        EXPECT_FALSE(attribut);
        ASSERT_EQ(rapports.size(), 3u);
        for (const auto& r : rapports) ASSERT_TRUE(r);

        EXPECT_TRUE(std::regex_match(trace, std::regex("[0-9a-f]{64}:complete"))) << trace;
        EXPECT_EQ(rapports[0]->lignes.front(), (LigneRapport{"Mozilla Firefox", "2 fichier(s) restauré(s)"}));
        EXPECT_EQ(apres, avant);
        EXPECT_EQ(apres.at("Profiles/abcd.p/prefs.js"), "user_pref(\"depuis\", 2);\r\n");
        EXPECT_EQ(de_cote, std::vector<std::string>{});
        for (std::size_t i = 1; i < rapports.size(); ++i)
            EXPECT_EQ(rapports[i]->lignes.front(),
                      (LigneRapport{"Mozilla Firefox", "0 fichier(s) restauré(s) ; déjà restauré auparavant, laissé tel quel"}))
                << i;

        const std::string sans_trace =
            " ; la trace de cette restauration n'a pas pu être gardée dans le dossier : une prochaine restauration le "
            "mettra de côté à nouveau";
        EXPECT_NE(std::find(rapports[0]->lignes.begin(), rapports[0]->lignes.end(),
                            LigneRapport{"Discord", "1 fichier(s) restauré(s)" + sans_trace}),
                  rapports[0]->lignes.end())
            << ::testing::PrintToString(rapports[0]->lignes);
    }
}

}  // namespace
}  // namespace bv
