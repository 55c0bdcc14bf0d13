// Wi-Fi networks handed to a mock NetworkManager on a private bus.

#include <gtest/gtest.h>

#include "commun/processus.hpp"
#include "kit/bus_prive.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/impossible_ici.hpp"
#include "restauration/migration_essai.hpp"
#include "restauration/rapport.hpp"
#include "secret/protection.hpp"
#include "vers_linux/reseaux.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::sortie_de;
using essai::VariableEnv;

std::string profil(const std::string& nom, const std::string& auth, const std::string& extra) {
    return "<?xml version=\"1.0\"?>\r\n<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">"
           "<name>" +
           nom + "</name><SSIDConfig><SSID><name>" + nom + "</name></SSID></SSIDConfig>" + extra +
           "<MSM><security><authEncryption><authentication>" + auth +
           "</authentication></authEncryption></security></MSM></WLANProfile>";
}

// A bus of our own standing for the system bus, with the mock NetworkManager on it.
class NetworkManagerFactice {
public:
    NetworkManagerFactice() {
        if (bus_.adresse().empty()) return;
        env_.emplace("DBUS_SYSTEM_BUS_ADDRESS", bus_.adresse().c_str());
        // Starts the mock from the networkmanager template with its Version property set and asks
        // it to log every D-Bus call it receives to the "appels" file. journal_ is built before
        // this body runs, so its path already exists. The mock's output is discarded.
        mock_ = ProcessusEnfant::lancer({"/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "networkmanager", "-p",
                                         "{\"Version\": \"1.42.4\"}", "-l", (journal_ / "appels").string()},
                                        {.sortie = ProcessusEnfant::Flux::Nul, .erreur = ProcessusEnfant::Flux::Nul});
        // Ready once it answers on the bus; a mock that could not start stops the wait.
        essai::attendre_que([&] { return pret() || !mock_.demarre() || mock_.etat_sans_attendre(); });
    }
    // Introspecting the Settings object succeeds only once the mock answers on the bus. The exit
    // code is all that counts: 0 means ready.
    bool pret() const {
        int code = -1;
        sortie_de(
            "gdbus introspect --system --dest org.freedesktop.NetworkManager --object-path "
            "/org/freedesktop/NetworkManager/Settings >/dev/null 2>&1",
            &code);
        return code == 0;
    }
    // GetSettings of every connection, in the order they were added.
    std::string reglages() const {
        std::string tout;
        for (int i = 0; i < 10; ++i) {
            int code = -1;
            const std::string s = sortie_de(
                "gdbus call --system --dest org.freedesktop.NetworkManager --object-path "
                "/org/freedesktop/NetworkManager/Settings/" +
                    std::to_string(i) +
                    " --method org.freedesktop.NetworkManager.Settings.Connection.GetSettings 2>/dev/null",
                &code);
            if (code != 0) break;
            tout += s;
        }
        return tout;
    }
    // Adds a connection with only an id and a type, so it looks like a network already configured
    // before the restore. The command's outcome is not checked.
    void ajouter_existante(const std::string& nom) const {
        sortie_de(
            "gdbus call --system --dest org.freedesktop.NetworkManager --object-path "
            "/org/freedesktop/NetworkManager/Settings --method "
            "org.freedesktop.NetworkManager.Settings.AddConnection \"{'connection': {'id': <'" +
            nom + "'>, 'type': <'802-11-wireless'>}}\" >/dev/null");
    }
    // Returns the call log the mock writes through its -l option.
    std::string journal() const { return essai::lire_fichier(journal_ / "appels"); }

private:
    essai::BusPrive bus_;
    // Stays default-constructed when the bus has no address, so pret() reports false.
    ProcessusEnfant mock_;
    // Optional so that the system bus address is only redirected when the private bus actually
    // exists.
    std::optional<VariableEnv> env_;
    DossierEssai journal_{"bv-nm"};
};

// Valid profiles must reach NetworkManager over D-Bus, and nmcli must never run, so no key appears
// on a command line.
TEST(WifiNetworkManager, ReseauxAjoutesParLeBusSansCleEnArgument) {
    NetworkManagerFactice nm;
    if (!nm.pret()) BV_IMPOSSIBLE_ICI("pas de NetworkManager factice (dbus-daemon, python3-dbusmock)");
    nm.ajouter_existante("Maison");
    essai::FauxProgrammes faux;
    // The fake nmcli records its calls; the test expects none.
    faux.ajouter("nmcli");

    essai::MigrationEssai m;
    // The same code encrypts the profiles here and decrypts them during the restore.
    const std::string code = "ABCD-EFGH";
    const auto poser = [&](const std::string& nom, const std::string& xml) {
        ecrire_fichier(m / ("secrets/wifi/" + nom + ".chiffre"), *chiffrer(code, xml));
    };
    // "&amp;" is escaped inside the XML, so the restored id must be "Chalet & lac". connectionMode
    // manual must become autoconnect false.
    poser("a.xml", profil("Chalet &amp; lac", "WPA2PSK",
                          "<connectionMode>manual</connectionMode><keyMaterial>cle secrète 1</keyMaterial>"));
    // Uses the name of the connection already added. Its key "autre" must not reach
    // NetworkManager, yet the network still counts in the summary.
    poser("b.xml", profil("Maison", "WPA2PSK", "<keyMaterial>autre</keyMaterial>"));
    poser("c.xml", profil("Studio", "open", ""));
    poser("d.xml", profil("Café", "WPA3SAE", "<keyMaterial>k3</keyMaterial>"));
    // Authentication WPA2, without PSK, is treated as enterprise and sent to the report instead of
    // NetworkManager.
    poser("Bureau.xml", profil("Bureau", "WPA2", ""));
    // These bytes are not a ciphertext. The file is logged as undecryptable and reported under the
    // name "e", with ".xml.chiffre" stripped.
    ecrire_fichier(m / "secrets/wifi/e.xml.chiffre", "abîmé");

    Progression p;
    RapportRestauration rapport;
    // Four networks are listed: a, b, c and d. Bureau and e appear only in the report.
    EXPECT_EQ(restaurer_wifi_linux(m.chemin(), code, p, rapport), "4 réseau(x) : Chalet & lac, Maison, Studio, Café");
    EXPECT_EQ(rapport.a_faire,
              (std::vector<std::string>{
                  "Wi-Fi d'entreprise (identifiant + mot de passe) à configurer à la main : Bureau.",
                  "Wi-Fi dont le profil n'a pas pu être lu, à configurer à la main : e."}));
    // Only the decryption failure is logged. The enterprise network goes to the report alone.
    EXPECT_EQ(p.journal(), (std::vector<std::string>{"Wi-Fi " + (m / "secrets/wifi/e.xml.chiffre").string() +
                                                     " : déchiffrement impossible"}));
    EXPECT_TRUE(faux.appels("nmcli").empty());

    const std::string r = nm.reglages();
    // One block per connection; NetworkManager leaves out values at their default
    // (autoconnect on).
    const auto bloc = [&](const std::string& nom) {
        // Finds the connection by its id, backs up to the start of its tuple, and cuts at the next
        // tuple. For the last block, find returns npos, and npos minus debut still reaches the end
        // of the string.
        const auto id = r.find("'id': <'" + nom + "'>");
        if (id == std::string::npos) return std::string();
        const auto debut = r.rfind("({'connection'", id);
        return r.substr(debut, r.find("({'connection'", id) - debut);
    };
    const std::string c = bloc("Chalet & lac");
    // Autoconnect false comes from connectionMode manual. The other networks omit the key because
    // it is at its default.
    EXPECT_NE(c.find("'autoconnect': <false>"), std::string::npos) << r;
    EXPECT_NE(c.find("'key-mgmt': <'wpa-psk'>"), std::string::npos) << c;
    EXPECT_NE(c.find("'psk': <'cle secrète 1'>"), std::string::npos) << c;
    // The SSID must be stored as exactly this byte array, not as a string.
    EXPECT_NE(c.find("'ssid': <[byte 0x43, 0x68, 0x61, 0x6c, 0x65, 0x74, 0x20, 0x26, 0x20, 0x6c, 0x61, 0x63]>"),
              std::string::npos)
        << c;
    // An open network gets no security section and no autoconnect entry.
    const std::string studio = bloc("Studio");
    ASSERT_FALSE(studio.empty()) << r;
    EXPECT_EQ(studio.find("'autoconnect'"), std::string::npos) << studio;
    EXPECT_EQ(studio.find("802-11-wireless-security"), std::string::npos) << studio;
    // WPA3SAE maps to key management sae.
    EXPECT_NE(bloc("Café").find("'key-mgmt': <'sae'>"), std::string::npos) << r;
    // The existing Maison connection is left as it was, so b.xml's key is nowhere in the settings.
    EXPECT_EQ(r.find("autre"), std::string::npos) << r;
}

// What NetworkManager receives is checked where it receives it: the settings it
// stores, the SSID as bytes.
TEST(WifiNetworkManager, EntitesEtSsidHorsUtf8ArriventTelsQuels) {
    NetworkManagerFactice nm;
    // Fails rather than skips when the mock cannot start.
    ASSERT_TRUE(nm.pret()) << "NetworkManager factice (dbus-daemon, python3-dbusmock)";
    essai::MigrationEssai m;
    const std::string code = "ABCD-EFGH";
    // The export netsh writes for "Café & Co", key p&ss<wörd>.
    const std::string netsh = essai::lire_fichier(std::string(BV_SOURCES) + "/tests/reglages/donnees/Wi-Fi-Café & Co.xml");
    ecrire_fichier(m / "secrets/wifi/Wi-Fi-Café & Co.xml.chiffre", *chiffrer(code, netsh));
    // A network named in Latin-1: Windows keeps its bytes in <hex>, and its name
    // is no UTF-8. The key uses numeric references and CDATA.
    ecrire_fichier(m / "secrets/wifi/Wi-Fi-Latin.xml.chiffre",
                   *chiffrer(code,
                             "<?xml version=\"1.0\"?>\r\n<WLANProfile xmlns=\"http://www.microsoft.com/networking/"
                             "WLAN/profile/v1\"><name>Caf\xE9</name><SSIDConfig><SSID><hex>436166E9</hex><name>Caf\xE9"
                             "</name></SSID></SSIDConfig><MSM><security><authEncryption><authentication>WPA2PSK"
                             "</authentication></authEncryption><sharedKey><keyMaterial>p&#38;ss<![CDATA[&]]>w&#xF6;rd"
                             "</keyMaterial></sharedKey></security></MSM></WLANProfile>"));
    Progression p;
    RapportRestauration rapport;
    // The Latin-1 name is not UTF-8, so it is shown with U+FFFD in place of the byte it cannot
    // decode.
    EXPECT_EQ(restaurer_wifi_linux(m.chemin(), code, p, rapport), "2 réseau(x) : Café & Co, Caf\uFFFD");
    EXPECT_TRUE(rapport.a_faire.empty());
    EXPECT_TRUE(p.journal().empty());

    const std::string r = nm.reglages();
    const auto cafe = r.find("'id': <'Café & Co'>");
    ASSERT_NE(cafe, std::string::npos) << r;
    const auto latin = r.find("'id': <'Caf\uFFFD'>");
    ASSERT_NE(latin, std::string::npos) << r;
    // Whichever id comes first gets the stretch up to the other one; the later block runs to the
    // end. For example, with cafe at 100 and latin at 500, bloc_cafe is r.substr(100, 400) and
    // bloc_latin is r.substr(500, npos).
    const std::string bloc_cafe = r.substr(cafe, latin > cafe ? latin - cafe : std::string::npos);
    const std::string bloc_latin = r.substr(latin, cafe > latin ? cafe - latin : std::string::npos);
    EXPECT_NE(bloc_cafe.find("'ssid': <[byte 0x43, 0x61, 0x66, 0xc3, 0xa9, 0x20, 0x26, 0x20, 0x43, 0x6f]>"),
              std::string::npos)
        << bloc_cafe;
    // Entities in the key are undone, and the "<" and ">" arrive literally in the psk.
    EXPECT_NE(bloc_cafe.find("'psk': <'p&ss<wörd>'>"), std::string::npos) << bloc_cafe;
    // The SSID bytes come from <hex>, so the raw byte survives even though the id carries U+FFFD.
    EXPECT_NE(bloc_latin.find("'ssid': <[byte 0x43, 0x61, 0x66, 0xe9]>"), std::string::npos) << bloc_latin;
    // "&#38;", the CDATA "&" and "&#xF6;" each decode to one character of the key.
    EXPECT_NE(bloc_latin.find("'psk': <'p&ss&wörd'>"), std::string::npos) << bloc_latin;
}

// Documents no export writes: read as nothing, and said as networks whose
// profile could not be read, to set up by hand.
TEST(WifiNetworkManager, UnProfilIllisibleEstDitIllisible) {
    NetworkManagerFactice nm;
    if (!nm.pret()) BV_IMPOSSIBLE_ICI("pas de NetworkManager factice (dbus-daemon, python3-dbusmock)");
    essai::MigrationEssai m;
    const std::string code = "ABCD-EFGH";
    // l0 is "ha", and each later entity repeats the one before it ten times. l9 would therefore
    // expand to 10^9 copies, about 2·10^9 bytes.
    std::string rires = "<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i)
        rires += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
            std::string s;
            for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
            return s;
        }() + "\">";
    // Well formed, each of these, but with a document type.
    const std::string declaration = "<?xml version=\"1.0\"?>\r\n";
    // Places a DOCTYPE with the given internal subset right after the declaration, followed by the
    // rest of an open profile.
    const auto avec_type = [&](const std::string& entites, const std::string& nom) {
        return declaration + "<!DOCTYPE WLANProfile [" + entites + "]>" +
               profil(nom, "open", "").substr(declaration.size());
    };
    // 100000 nested elements.
    std::string profond = "<WLANProfile><name>Profond</name>";
    for (int i = 0; i < 100000; ++i) profond += "<a>";
    for (int i = 0; i < 100000; ++i) profond += "</a>";
    profond += "</WLANProfile>";
    // UTF-16 with neither a mark nor a declaration: nothing says how to read it.
    const std::string sans_declaration = profil("Seize", "open", "").substr(declaration.size());
    std::string utf16;
    // Each character is followed by a zero byte. For this ASCII text, that gives little-endian
    // UTF-16.
    for (const char c : sans_declaration) utf16 += std::string{c, '\0'};
    // Besides those, "deux" has two root elements, the second one with its own declaration partway
    // through the document.
    const std::pair<std::string, std::string> illisibles[] = {
        {"dtd.xml", avec_type("<!ENTITY n \"Piege\">", "&n;")},
        {"rires.xml", avec_type(rires, "&l9;")},
        {"profond.xml", profond},
        {"deux.xml", profil("Un", "open", "") + profil("Deux", "open", "")},
        {"utf16.xml", utf16},
    };
    for (const auto& [nom, xml] : illisibles) ecrire_fichier(m / ("secrets/wifi/" + nom + ".chiffre"), *chiffrer(code, xml));
    // An enterprise profile among unreadable ones is still reported as enterprise, not as
    // unreadable.
    ecrire_fichier(m / "secrets/wifi/Bureau.xml.chiffre", *chiffrer(code, profil("Bureau", "WPA2", "")));

    Progression p;
    RapportRestauration rapport;
    EXPECT_EQ(restaurer_wifi_linux(m.chemin(), code, p, rapport), "0 réseau(x)");
    // Unreadable networks are expected in alphabetical order, not in the order of the array above.
    EXPECT_EQ(rapport.a_faire,
              (std::vector<std::string>{
                  "Wi-Fi d'entreprise (identifiant + mot de passe) à configurer à la main : Bureau.",
                  "Wi-Fi dont le profil n'a pas pu être lu, à configurer à la main : deux, dtd, profond, rires, "
                  "utf16."}));
    std::vector<std::string> attendu;
    for (const char* nom : {"deux", "dtd", "profond", "rires", "utf16"})
        attendu.push_back("Wi-Fi " + (m / ("secrets/wifi/" + std::string(nom) + ".xml.chiffre")).string() +
                          " : profil illisible");
    EXPECT_EQ(p.journal(), attendu);
    // The entity's value "Piege" must never reach NetworkManager's settings.
    EXPECT_EQ(nm.reglages().find("Piege"), std::string::npos);
}

TEST(WifiNetworkManager, SansDemonSansCodeOuSansProfils) {
    essai::MigrationEssai m;
    DossierEssai vide("bv-bus");
    // Points the system bus at a socket that does not exist in an empty folder, so no
    // NetworkManager can answer.
    VariableEnv bus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (vide / "absent").string()).c_str());
    Progression p;
    RapportRestauration rapport;
    // The content does not matter; the file only needs to exist.
    ecrire_fichier(m / "secrets/wifi/a.xml.chiffre", "x");
    // The missing code is reported first, even though the bus is also unreachable.
    EXPECT_EQ(restaurer_wifi_linux(m.chemin(), std::nullopt, p, rapport),
              "non restaurés (code de protection manquant)");
    EXPECT_EQ(restaurer_wifi_linux(m.chemin(), "ABCD-EFGH", p, rapport), "non restaurés (NetworkManager absent)");
    // Both calls append to the same report, in call order.
    EXPECT_EQ(rapport.a_faire, (std::vector<std::string>{
                                   "Réseaux Wi-Fi : code de protection non fourni, à ajouter à la main.",
                                   "Réseaux Wi-Fi : NetworkManager (nmcli) absent, réseaux à ajouter à la main."}));
    // Neither call logs anything, not even a decryption failure for "x".
    EXPECT_TRUE(p.journal().empty());
}

}  // namespace
}  // namespace bv
