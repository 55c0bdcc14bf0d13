// Saved Wi-Fi profiles read as netsh writes them, and as other tools may.

#include "reglages/profil_wlan.hpp"

#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

using essai::lire_fichier;

// The export of a WPA2 network "Café & Co" whose key is p&ss<wörd>: UTF-8 without
// a mark, CRLF line ends, tab indents, as "netsh wlan export profile key=clear"
// writes it.
std::string export_netsh() { return lire_fichier(std::string(BV_ESSAIS) + "/donnees/Wi-Fi-Café & Co.xml"); }

std::string remplacer(std::string texte, std::string_view de, std::string_view par) {
    const auto pos = texte.find(de);
    EXPECT_NE(pos, std::string::npos) << de;
    if (pos != std::string::npos) texte.replace(pos, de.size(), par);
    return texte;
}

// UTF-16LE with its mark, for a text of the Basic Multilingual Plane.
std::string en_utf16le(std::string_view utf8) {
    std::string sortie = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto o = static_cast<unsigned char>(utf8[i]);
        const int n = o < 0x80 ? 1 : o < 0xE0 ? 2 : 3;
        char32_t c = n == 1 ? o : n == 2 ? o & 0x1F : o & 0x0F;
        for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        sortie.push_back(static_cast<char>(c & 0xFF));
        sortie.push_back(static_cast<char>(c >> 8));
        i += n;
    }
    return sortie;
}

TEST(ProfilWlan, ExportDeNetshEtSesVariantes) {
    const std::string netsh = export_netsh();
    const std::string ssid_cafe = "Caf\xC3\xA9 & Co";
    struct Attendu {
        std::optional<std::string> nom, nom_reseau, ssid, authentification, cle, mode;
    };
    const Attendu cafe{"Café & Co", "Café & Co", ssid_cafe, "WPA2PSK", "p&ss<wörd>", "auto"};
    const struct {
        const char* cas;
        std::string octets;
        Attendu attendu;
    } cas[] = {
        {"tel quel", netsh, cafe},
        {"avec la marque UTF-8", "\xEF\xBB\xBF" + netsh, cafe},
        {"en UTF-16", en_utf16le(netsh), cafe},
        {"références numériques et CDATA",
         remplacer(remplacer(netsh, "\t\t\t<name>Café &amp; Co</name>", "\t\t\t<name>Caf&#xE9; &#38; Co</name>"),
                   "<keyMaterial>p&amp;ss&lt;wörd&gt;</keyMaterial>",
                   "<keyMaterial>p&#38;ss<![CDATA[<w]]>&#246;rd&gt;</keyMaterial>"),
         cafe},
        // Windows takes the SSID's bytes from <hex>; the name then holds a byte
        // that is no UTF-8 (Latin-1 "é").
        {"SSID hors UTF-8",
         remplacer(remplacer(netsh, "<hex>436166C3A9202620436F</hex>", "<hex>436166e9</hex>"),
                   "\t\t\t<name>Café &amp; Co</name>", "\t\t\t<name>Caf\xE9</name>"),
         {"Café & Co", "Caf\uFFFD", std::string("Caf\xE9"), "WPA2PSK", "p&ss<wörd>", "auto"}},
        {"sans <hex>, le nom", remplacer(netsh, "\t\t\t<hex>436166C3A9202620436F</hex>\r\n", ""), cafe},
        {"<hex> invalide, le nom", remplacer(netsh, "<hex>436166C3A9202620436F</hex>", "<hex>43616</hex>"), cafe},
        {"préfixes, éléments vides, mode manuel",
         "<p:WLANProfile xmlns:p=\"urn:x\"><p:name> </p:name><p:name>Profil</p:name><SSIDConfig><SSID><name/>"
         "<name>Chalet</name></SSID></SSIDConfig><connectionMode>manual</connectionMode><MSM><authentication>"
         "open</authentication><v4:keyMaterial>k</v4:keyMaterial></MSM></p:WLANProfile>",
         {"Profil", "Chalet", "Chalet", "open", "k", "manual"}},
        {"sans <SSIDConfig>, le premier nom", "<WLANProfile><name>Seul</name></WLANProfile>",
         {"Seul", "Seul", "Seul", std::nullopt, std::nullopt, std::nullopt}},
        {"un élément qui en contient d'autres n'est pas une valeur",
         "<WLANProfile><name><x>a</x></name><SSIDConfig><name>b</name></SSIDConfig></WLANProfile>",
         {"b", "b", "b", std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cas) {
        const auto p = lire_profil_wlan(c.octets);
        ASSERT_TRUE(p) << c.cas;
        EXPECT_EQ(p->nom, c.attendu.nom) << c.cas;
        EXPECT_EQ(p->nom_reseau, c.attendu.nom_reseau) << c.cas;
        EXPECT_EQ(p->ssid, c.attendu.ssid) << c.cas;
        EXPECT_EQ(p->authentification, c.attendu.authentification) << c.cas;
        EXPECT_EQ(p->cle, c.attendu.cle) << c.cas;
        EXPECT_EQ(p->mode_connexion, c.attendu.mode) << c.cas;
    }
}

TEST(ProfilWlan, CeQuiNEstPasUnProfilBienForme) {
    const std::string netsh = export_netsh();
    const struct {
        const char* cas;
        std::string octets;
    } cas[] = {
        {"vide", ""},
        {"coupé", netsh.substr(0, netsh.size() / 2)},
        {"entité inconnue", remplacer(netsh, "p&amp;ss", "p&bogus;ss")},
        {"référence interdite", remplacer(netsh, "p&amp;ss", "p&#0;ss")},
        {"esperluette seule", remplacer(netsh, "p&amp;ss", "p&ss")},
        // Entities declared by the document itself would be expanded: refused whole.
        {"type de document",
         "<!DOCTYPE WLANProfile [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<WLANProfile><name>&b;</name></WLANProfile>"},
        {"entité externe",
         "<!DOCTYPE WLANProfile [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><WLANProfile><name>&e;</name>"
         "</WLANProfile>"},
    };
    for (const auto& c : cas) EXPECT_FALSE(lire_profil_wlan(c.octets)) << c.cas;
}

}  // namespace
}  // namespace bv
