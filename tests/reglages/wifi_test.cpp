#include "reglages/wifi.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/impossible_ici.hpp"
#include "secret/protection.hpp"

namespace bv {
namespace {

using essai::Comportement;
using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::FauxProgrammes;
using essai::lire_fichier;
using essai::VariableEnv;
namespace fs = std::filesystem;

const std::string code = "ABCD-EFGH";

std::string profil(std::string_view nom_xml) {
    return "<?xml version=\"1.0\"?>\r\n<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">\r\n"
           "\t<name>" +
           std::string(nom_xml) +
           "</name>\r\n\t<SSIDConfig><SSID><hex>41</hex><name>autre</name></SSID>"
           "</SSIDConfig>\r\n\t<MSM><security><sharedKey><keyMaterial>motdepasse</keyMaterial></sharedKey></security>"
           "</MSM>\r\n</WLANProfile>\r\n";
}

TEST(NomProfilWifi, LeNomDuProfilLuDansLeDocument) {
    const std::pair<std::string, std::optional<std::string>> cas[] = {
        {profil("Maison"), "Maison"},
        {profil("Café &amp; &lt;Cie&gt; &#233;t&#xE9; &quot;5G&quot; l&apos;a"), "Café & <Cie> été \"5G\" l'a"},
        {profil("  espacé  "), "espacé"},
        {profil("a &bogus; b"), std::nullopt},
        {profil("&#0;"), std::nullopt},
        // A blank profile name: the next name, the network's.
        {profil(""), "autre"},
        {profil("<![CDATA[R&D <5G>]]>"), "R&D <5G>"},
        {"<WLANProfile><SSIDConfig/></WLANProfile>", std::nullopt},
        {"<name>sans fin", std::nullopt},
    };
    for (const auto& [xml, attendu] : cas) EXPECT_EQ(nom_profil_wifi(xml), attendu) << xml;
}

// A fake netsh that keeps each profile it is handed, with the modes of the file
// and of its folder, and refuses the profiles that mention "Refus".
struct FauxNetsh {
    FauxProgrammes faux;
    DossierEssai traces;
    // Where the clear profiles pass: the session's runtime folder, the test's own.
    DossierEssai runtime;
    VariableEnv xdg{"XDG_RUNTIME_DIR", runtime.chemin().c_str()};
    FauxNetsh() {
        Comportement c;
        c.script =
            "for a in \"$@\"; do case \"$a\" in filename=*) p=\"${a#filename=}\"; cp \"$p\" \"$f.fichier\"; "
            "stat -c '%a' \"$p\" \"$(dirname \"$p\")\" >> '" +
            (traces / "modes").string() +
            "';"
            "grep -q Refus \"$p\" && { echo 'Le profil ne convient pas à cette interface réseau et le système "
            "le refuse pour une raison qui tient en beaucoup plus que cent vingt caractères, vraiment'; "
            "echo '  erreur  ' >&2; exit 1; };; esac; done\n";
        faux.ajouter("netsh", c);
    }
};

TEST(RestaurerWifi, ProfilsChiffresPassentParUnDossierPriveEphemere) {
    FauxNetsh netsh;
    const DossierEssai& runtime = netsh.runtime;
    DossierEssai dossier;
    ecrire_fichier(dossier / "secrets/wifi/Wi-Fi-Maison.xml.chiffre", *chiffrer(code, profil("Maison &amp; Cie")));
    ecrire_fichier(dossier / "secrets/wifi/Wi-Fi-Bureau.xml.chiffre", *chiffrer(code, profil("Refus")));
    ecrire_fichier(dossier / "secrets/wifi/Wi-Fi-Abime.xml.chiffre", "n'importe quoi");
    Progression p;
    std::vector<std::string> a_faire;
    EXPECT_EQ(restaurer_wifi_windows(dossier.chemin(), "secrets/wifi", code, p, a_faire),
              "1 réseau(x) ajouté(s) : Maison & Cie");
    EXPECT_EQ(p.journal(),
              (std::vector<std::string>{
                  "Wi-Fi Wi-Fi-Abime.xml : fichier chiffré invalide",
                  "Wi-Fi Wi-Fi-Bureau.xml : Le profil ne convient pas à cette interface réseau et le système le refuse "
                  "pour une raison qui tient en beaucoup plus qu",
              }));
    // The network whose profile could not be read is left to set up by hand.
    EXPECT_EQ(a_faire, std::vector<std::string>{
                           "Wi-Fi dont le profil n'a pas pu être lu, à configurer à la main : Wi-Fi-Abime."});
    const auto appels = netsh.faux.appels("netsh");
    ASSERT_EQ(appels.size(), 2u);
    const auto& args = appels[1].arguments;
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 3),
              (std::vector<std::string>{"wlan", "add", "profile"}));
    EXPECT_EQ(args[4], "user=all");
    const fs::path passe = args[3].substr(std::string("filename=").size());
    EXPECT_EQ(passe.filename(), "Wi-Fi-Maison.xml");
    EXPECT_EQ(passe.parent_path().parent_path(), runtime.chemin());
    EXPECT_EQ(passe.parent_path().filename().string().substr(0, 9), "qmx_wifi_");
    EXPECT_EQ(appels[1].fichier, profil("Maison &amp; Cie"));
    EXPECT_EQ(lire_fichier(netsh.traces / "modes"), "600\n700\n600\n700\n");
    EXPECT_TRUE(fs::is_empty(runtime.chemin()));
}

TEST(RestaurerWifi, MauvaisCodeOuDossierAbsent) {
    FauxNetsh netsh;
    DossierEssai dossier;
    ecrire_fichier(dossier / "secrets/wifi/Wi-Fi-Maison.xml.chiffre", *chiffrer(code, profil("Maison")));
    Progression p;
    std::vector<std::string> a_faire;
    EXPECT_EQ(restaurer_wifi_windows(dossier.chemin(), "secrets/wifi", "ZZZZ-ZZZZ", p, a_faire), "0 réseau(x) ajouté(s)");
    EXPECT_EQ(p.journal(), std::vector<std::string>{"Wi-Fi Wi-Fi-Maison.xml : code de protection incorrect"});
    EXPECT_EQ(restaurer_wifi_windows(dossier.chemin(), "reglages/wifi", std::nullopt, p, a_faire), "0 réseau(x) ajouté(s)");
    EXPECT_EQ(a_faire, std::vector<std::string>{
                           "Wi-Fi dont le profil n'a pas pu être lu, à configurer à la main : Wi-Fi-Maison."});
    EXPECT_TRUE(netsh.faux.appels("netsh").empty());
}

// An earlier build sealed under a text with no ASCII letter or digit, whose key
// is made of nothing: any such text opens its profiles again.
TEST(RestaurerWifi, UnProfilScelleSansLettreNiChiffreSOuvreAvecUnTelTexte) {
    FauxNetsh netsh;
    DossierEssai dossier;
    ecrire_fichier(dossier / "secrets/wifi/Wi-Fi-Maison.xml.chiffre", *chiffrer("éé-à", profil("Maison")));
    for (const char* texte : {"éé-à", "--"}) {
        Progression p;
        std::vector<std::string> a_faire;
        EXPECT_EQ(restaurer_wifi_windows(dossier.chemin(), "secrets/wifi", std::string(texte), p, a_faire),
                  "1 réseau(x) ajouté(s) : Maison")
            << texte;
        EXPECT_TRUE(p.journal().empty()) << texte;
        EXPECT_TRUE(a_faire.empty()) << texte;
    }
    EXPECT_EQ(netsh.faux.appels("netsh").size(), 2u);
}

TEST(RestaurerWifi, ProfilsEnClairHuitNomsAuPlusEtPasDeLien) {
    FauxNetsh netsh;
    DossierEssai dossier;
    for (int i = 0; i < 9; ++i)
        ecrire_fichier(dossier / ("reglages/wifi/Wi-Fi-R" + std::to_string(i) + ".xml"),
                       profil("Réseau " + std::to_string(i)));
    // Without a <name>, the name netsh gave the file: what follows the first dash.
    ecrire_fichier(dossier / "reglages/wifi/Wi-Fi-Sans-nom.xml", "<WLANProfile/>");
    ecrire_fichier(dossier.chemin().parent_path() / (dossier.chemin().filename().string() + "-dehors.xml"),
                   profil("Dehors"));
    fs::create_symlink(dossier.chemin().parent_path() / (dossier.chemin().filename().string() + "-dehors.xml"),
                       dossier / "reglages/wifi/lien.xml");
    Progression p;
    std::vector<std::string> a_faire;
    EXPECT_EQ(
        restaurer_wifi_windows(dossier.chemin(), "reglages/wifi", std::nullopt, p, a_faire),
        "10 réseau(x) ajouté(s) : Réseau 0, Réseau 1, Réseau 2, Réseau 3, Réseau 4, Réseau 5, Réseau 6, Réseau 7");
    EXPECT_EQ(p.journal(), std::vector<std::string>{"Wi-Fi lien.xml : Lien symbolique refusé : lien.xml"});
    EXPECT_EQ(a_faire,
              std::vector<std::string>{"Wi-Fi dont le profil n'a pas pu être lu, à configurer à la main : lien."});
    const auto appels = netsh.faux.appels("netsh");
    ASSERT_EQ(appels.size(), 10u);
    EXPECT_EQ(appels[9].fichier, "<WLANProfile/>");
    fs::remove(dossier.chemin().parent_path() / (dossier.chemin().filename().string() + "-dehors.xml"));
}

TEST(RestaurerWifi, UnDocumentQuAucunExportNEcritNAtteintPasNetsh) {
    FauxNetsh netsh;
    DossierEssai dossier;
    // Well formed, but with a document type whose entity names a local file.
    const std::string declaration = "<?xml version=\"1.0\"?>\r\n";
    ecrire_fichier(dossier / "reglages/wifi/Wi-Fi-Piege.xml",
                   declaration + "<!DOCTYPE WLANProfile [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
                       profil("&e;").substr(declaration.size()));
    ecrire_fichier(dossier / "reglages/wifi/Wi-Fi-Maison.xml", profil("Maison"));
    Progression p;
    std::vector<std::string> a_faire;
    EXPECT_EQ(restaurer_wifi_windows(dossier.chemin(), "reglages/wifi", std::nullopt, p, a_faire),
              "1 réseau(x) ajouté(s) : Maison");
    EXPECT_EQ(p.journal(), std::vector<std::string>{"Wi-Fi Wi-Fi-Piege.xml : profil illisible"});
    EXPECT_EQ(a_faire, std::vector<std::string>{
                           "Wi-Fi dont le profil n'a pas pu être lu, à configurer à la main : Wi-Fi-Piege."});
    const auto appels = netsh.faux.appels("netsh");
    ASSERT_EQ(appels.size(), 1u);
    EXPECT_EQ(appels[0].fichier, profil("Maison"));
}

TEST(CaptureWifi, ChiffreChaqueProfilEtNeLaisseAucuneCopieEnClair) {
    FauxProgrammes faux;
    Comportement c;
    c.script =
        "for a in \"$@\"; do case \"$a\" in folder=*) d=\"${a#folder=}\"; "
        "printf 'A' > \"$d/Wi-Fi-A.xml\"; printf 'B' > \"$d/Wi-Fi-B.xml\";; esac; done\n";
    faux.ajouter("netsh", c);
    DossierEssai travail;

    EXPECT_EQ(capturer_wifi(travail.chemin(), std::nullopt).erreur(),
              "code de protection requis pour les mots de passe Wi-Fi");
    EXPECT_EQ(capturer_wifi(travail.chemin(), "").erreur(), "code de protection requis pour les mots de passe Wi-Fi");
    EXPECT_TRUE(faux.appels("netsh").empty());

    auto fichiers = capturer_wifi(travail.chemin(), code);
    ASSERT_TRUE(fichiers) << fichiers.erreur();
    std::sort(fichiers->begin(), fichiers->end(), [](const auto& a, const auto& b) { return a.stockage < b.stockage; });
    ASSERT_EQ(fichiers->size(), 2u);
    EXPECT_EQ((*fichiers)[0].stockage, "secrets/wifi/Wi-Fi-A.xml.chiffre");
    EXPECT_EQ((*fichiers)[0].local, travail / "wifi_chiffre/Wi-Fi-A.xml.chiffre");
    EXPECT_EQ(*dechiffrer(code, lire_fichier((*fichiers)[1].local)), "B");
    EXPECT_TRUE(fs::is_empty(travail / "wifi"));
    struct stat st {};
    ASSERT_EQ(::stat((travail / "wifi").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto args = faux.appels("netsh").at(0).arguments;
    EXPECT_EQ(args, (std::vector<std::string>{"wlan", "export", "profile", "key=clear",
                                              "folder=" + (travail / "wifi").string()}));
}

TEST(CaptureWifi, UnEchecNeLaissePasNonPlusDeCopieEnClair) {
    FauxProgrammes faux;
    Comportement c;
    c.script = "for a in \"$@\"; do case \"$a\" in folder=*) printf 'cle' > \"${a#folder=}/Wi-Fi-A.xml\";; esac; done\n";
    faux.ajouter("netsh", c);
    DossierEssai travail;
    // The encrypted copies cannot be written: the step fails after the export.
    ecrire_fichier(travail / "wifi_chiffre", "un fichier, pas un dossier");
    EXPECT_FALSE(capturer_wifi(travail.chemin(), code));
    EXPECT_EQ(faux.appels("netsh").size(), 1u);
    EXPECT_TRUE(fs::is_empty(travail / "wifi"));
}

TEST(CaptureWifi, UnExportInterrompuNeLaisseRienNiEnClairNiScelle) {
    FauxProgrammes faux;
    Comportement c;
    // One profile written whole, the next one cut short when netsh is killed.
    c.script =
        "for a in \"$@\"; do case \"$a\" in folder=*) d=\"${a#folder=}\"; "
        "printf '<WLANProfile/>' > \"$d/Wi-Fi-A.xml\"; printf '<WLANPro' > \"$d/Wi-Fi-B.xml\"; "
        "kill -KILL $$;; esac; done\n";
    faux.ajouter("netsh", c);
    DossierEssai travail;
    // Said, since the person expects the networks to follow.
    EXPECT_EQ(capturer_wifi(travail.chemin(), code).erreur(),
              "export par netsh interrompu (arrêté par le signal 9), aucun réseau sauvegardé");
    EXPECT_TRUE(fs::is_empty(travail / "wifi"));
    EXPECT_FALSE(fs::exists(travail / "wifi_chiffre") && !fs::is_empty(travail / "wifi_chiffre"));
}

// The clear profiles live on the disk of the work folder (capture) or of the
// session's runtime folder (restore) only while netsh needs them: read back from
// that disk once unmounted, no key is left in its blocks. On a file system that
// keeps earlier copies, the wipe cannot promise as much, and the to-do says so.
TEST(WifiSurDisque, LesProfilsEnClairNeLaissentPasLeurCleDansLesBlocs) {
    const std::string cle = "Hq7-cle-WIFI-rangee-9";
    const std::string xml = "<?xml version=\"1.0\"?>\r\n<WLANProfile><name>Maison</name><MSM><security><sharedKey>"
                            "<keyMaterial>" + cle + "</keyMaterial></sharedKey></security></MSM></WLANProfile>\r\n";
    DossierEssai racine("bv-wifi-disque");
    ecrire_fichier(racine / "profil.xml", xml);
    DossierEssai migration;
    ecrire_fichier(migration / "secrets/wifi/Wi-Fi-Maison.xml.chiffre", *chiffrer(code, xml));
    // netsh leaves what it exported, and reads what it is handed, from the disk.
    FauxProgrammes faux;
    faux.ajouter("netsh", {.script = "for a in \"$@\"; do case \"$a\" in folder=*) d=\"${a#folder=}\"; cp '" +
                                     (racine / "profil.xml").string() +
                                     "' \"$d/Wi-Fi-Maison.xml\";; filename=*) d=\"${a#filename=}\"; cp \"$d\" "
                                     "\"$f.fichier\";; esac; done; sync -f \"$d\""});

    struct Cas {
        std::string systeme;
        bool capture;
        std::vector<std::string> a_faire;
    } cas[] = {
        {"ext4", true, {}},
        {"ext4", false, {}},
        {"btrfs", false, {}},
    };
    for (auto& c : cas) {
        const fs::path point = racine / ("disque-" + c.systeme);
        fs::create_directories(point);
        const fs::path image = racine / (c.systeme + ".img");
        const auto impossible = essai::sur_image_disque(c.systeme, image, point, [&] {
            if (c.capture) {
                fs::create_directory(point / "travail");
                const auto fichiers = capturer_wifi(point / "travail", code);
                ASSERT_TRUE(fichiers) << fichiers.erreur();
                ASSERT_EQ(fichiers->size(), 1u);
                EXPECT_TRUE(fs::is_empty(point / "travail/wifi"));
                return;
            }
            VariableEnv xdg("XDG_RUNTIME_DIR", point.c_str());
            Progression p;
            EXPECT_EQ(restaurer_wifi_windows(migration.chemin(), "secrets/wifi", code, p, c.a_faire),
                      "1 réseau(x) ajouté(s) : Maison")
                << c.systeme;
            EXPECT_EQ(faux.appels("netsh").back().fichier, xml);
            for (const auto& e : fs::directory_iterator(point))
                EXPECT_EQ(e.path().filename(), "lost+found") << c.systeme;
        });
        if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
        if (c.systeme == "btrfs") {
            EXPECT_EQ(c.a_faire, std::vector<std::string>{
                                     "Réseaux Wi-Fi : le système de fichiers de " + point.string() +
                                     " (btrfs) peut garder des copies antérieures des fichiers ; même effacés, des "
                                     "clés Wi-Fi peuvent rester sur le disque."});
            continue;
        }
        EXPECT_EQ(c.a_faire, std::vector<std::string>{}) << c.capture;
        EXPECT_EQ(lire_fichier(image).find(cle), std::string::npos)
            << (c.capture ? "capture" : "restauration") << " : la clé reste sur le disque";
    }
}

}  // namespace
}  // namespace bv
