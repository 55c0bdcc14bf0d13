// The real window under Xvfb: size, title, identifier, icon, palette pixels,
// about box and idle cost.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "pilote_fenetre.hpp"
#include "ui/images.hpp"

namespace {

using namespace bv;
using essai::DossierEssai;
using essai::sortie_de;

bool xvfb_present() { return sortie_de("command -v Xvfb xwininfo xprop >/dev/null && echo oui") == "oui\n"; }

#define BV_XVFB()                                                                          \
    if (!xvfb_present()) {                                                                 \
        BV_IMPOSSIBLE_ICI("Xvfb, xwininfo ou xprop absent (outils/installer.sh)");      \
    }

// Runs `script` in a fresh Xvfb screen of 1400 x 900 with the program in $P
// (started with `environnement` in front of it) once its window exists, and
// returns its output. A window that never comes (two minutes at most, and no
// longer than the program lives) gives "pas de fenêtre" and the program's errors.
std::string sous_xvfb(const std::string& environnement, const std::string& script, const std::string& programme,
                      const DossierEssai& dossier) {
    const auto fichier = dossier / "script.sh";
    const std::string erreurs = essai::cite((dossier / "erreurs").string());
    essai::ecrire_fichier(fichier, "export XDG_CONFIG_HOME=" + essai::cite((dossier / "config").string()) +
                                       "\nunset QMX_THEME QMX_TAILLE\n" + environnement + " " + essai::cite(programme) +
                                       " 2>" + erreurs +
                                       " &\nP=$!\n"
                                       "fin=$(( $(date +%s) + 120 ))\n"
                                       "until xwininfo -name 'Brenvik Vodezevur' >/dev/null 2>&1; do\n"
                                       "  if ! kill -0 $P 2>/dev/null || [ $(date +%s) -ge $fin ]; then\n"
                                       "    echo 'pas de fenêtre'; cat " +
                                       erreurs +
                                       "; kill $P 2>/dev/null; exit 1\n"
                                       "  fi\n"
                                       "  sleep 0.1\n"
                                       "done\n" +
                                       script + "\nkill $P 2>/dev/null; wait $P 2>/dev/null\n");
    return sortie_de(essai::prefixe_session(dossier.chemin()) + essai::cite(BV_XVFB_LIBRE) +
                     " '-screen 0 1400x900x24' sh " + essai::cite(fichier.string()) + " 2>&1");
}

struct CasFenetre {
    const char* nom;
    const char* environnement;
    const char* taille;
};

// The case's name ends the test's name.
void PrintTo(const CasFenetre& cas, std::ostream* flux) { *flux << cas.nom; }

// One window a test: each has a whole test's time to itself.
class FenetreOuverte : public ::testing::TestWithParam<CasFenetre> {};

TEST_P(FenetreOuverte, TitreIdentifiantIconeEtTaille) {
    BV_XVFB();
    const std::string script =
        "xwininfo -name 'Brenvik Vodezevur' | awk '/Width:/{l=$2} /Height:/{h=$2} END{print l \"x\" h}'\n"
        "xprop -name 'Brenvik Vodezevur' WM_CLASS\n"
        // The icon is set once the window exists: give it the time a loaded machine needs.
        "for i in $(seq 100); do xprop -name 'Brenvik Vodezevur' _NET_WM_ICON 2>/dev/null | grep -q CARDINAL "
        "&& break; sleep 0.1; done\n"
        "xprop -name 'Brenvik Vodezevur' -f _NET_WM_ICON 32c -len 16 _NET_WM_ICON\n"
        "xprop -name 'Brenvik Vodezevur' WM_NORMAL_HINTS | grep 'minimum size'\n";
    const CasFenetre& c = GetParam();
    DossierEssai dossier("bv-fenetre");
    const std::string sortie = sous_xvfb(c.environnement, script, BV_PROGRAMME, dossier);
    EXPECT_EQ(sortie.substr(0, sortie.find('\n')), c.taille) << sortie;
    EXPECT_NE(sortie.find("WM_CLASS(STRING) = \"brenvik-migration\", \"brenvik-migration\""), std::string::npos)
        << sortie;
    EXPECT_NE(sortie.find("_NET_WM_ICON(CARDINAL) = 256, 256"), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("minimum size: 1000 by 640"), std::string::npos) << sortie;
}

INSTANTIATE_TEST_SUITE_P(Tailles, FenetreOuverte,
                         ::testing::Values(CasFenetre{"Defaut", "", "1240x800"},
                                           CasFenetre{"Demandee", "QMX_TAILLE=1400x900", "1400x900"},
                                           CasFenetre{"Decimale", "QMX_TAILLE=1100.4x7e2", "1100x700"},
                                           CasFenetre{"XMajuscule", "QMX_TAILLE=1400X900", "1240x800"},
                                           CasFenetre{"TropGrande", "QMX_TAILLE=20000x900", "1240x800"}));

std::optional<ImageRgba> image_de(const std::filesystem::path& chemin) {
    std::ifstream entree(chemin, std::ios::binary);
    std::stringstream tampon;
    tampon << entree.rdbuf();
    const std::string octets = tampon.str();
    return decoder_png({reinterpret_cast<const unsigned char*>(octets.data()), octets.size()});
}

std::uint32_t pixel(const ImageRgba& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.largeur + x) * 4];
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// The page colour under the dialog's backdrop: black at alpha 100 over it.
std::uint32_t assombrie(std::uint32_t c) {
    std::uint32_t r = 0;
    for (int decalage : {16, 8, 0}) r |= std::uint32_t(std::lround(((c >> decalage) & 0xff) * 155.0 / 255.0)) << decalage;
    return r;
}

bool proches(std::uint32_t a, std::uint32_t b) {
    for (int decalage : {16, 8, 0})
        if (std::abs(int((a >> decalage) & 0xff) - int((b >> decalage) & 0xff)) > 2) return false;
    return true;
}

double luminance(std::uint32_t c) {
    return 0.2126 * ((c >> 16) & 0xff) + 0.7152 * ((c >> 8) & 0xff) + 0.0722 * (c & 0xff);
}

TEST(Fenetre, PixelsDesPalettesClaireEtSombreEtBoiteAPropos) {
    BV_XVFB();
    struct Cas {
        const char* env;
        const char* mode;
        std::uint32_t fond;
        std::uint32_t carte;
    } cas[] = {
        {"QMX_THEME=clair", "fond", 0xf4f6fa, 0},
        {"QMX_THEME=sombre", "fond", 0x13171d, 0},
        {"QMX_THEME=clair", "apropos", 0xf4f6fa, 0xffffff},
        {"QMX_THEME=sombre", "apropos", 0x13171d, 0x1b2129},
    };
    for (const auto& c : cas) {
        DossierEssai dossier("bv-fenetre");
        const auto png = dossier / "ecran.png";
        int code = 1;
        sortie_de("cd '" + dossier.chemin().string() + "' && " + essai::prefixe_session(dossier.chemin()) +
                      "XDG_CONFIG_HOME=config " + c.env +
                      " '" + BV_XVFB_LIBRE + "' '-screen 0 1400x900x24' '" + BV_FENETRE_ESSAI + "' '" + png.string() + "' " +
                      c.mode,
                  &code);
        ASSERT_EQ(code, 0) << c.env;
        const auto image = image_de(png);
        ASSERT_TRUE(image) << c.env;
        ASSERT_EQ(image->largeur, 1240u);
        ASSERT_EQ(image->hauteur, 800u);
        const std::uint32_t fond = c.carte ? assombrie(c.fond) : c.fond;
        EXPECT_TRUE(proches(pixel(*image, 5, 5), fond)) << c.env << " " << std::hex << pixel(*image, 5, 5);
        EXPECT_TRUE(proches(pixel(*image, 1200, 780), fond)) << c.env;
        if (!c.carte) continue;
        // The card around the about box, and the logo's blue square inside it.
        EXPECT_EQ(pixel(*image, 620, 140), c.carte) << c.env;
        int bleus = 0;
        std::uint32_t bas_du_carre = 0;
        for (std::uint32_t y = 100; y < 400; ++y)
            for (std::uint32_t x = 540; x < 700; ++x) {
                const std::uint32_t v = pixel(*image, x, y);
                if ((v & 0xff) > 0xb0 && (v >> 16) < 0x60) ++bleus, bas_du_carre = y;
            }
        EXPECT_GT(bleus, 5000) << c.env;
        // Under the square, the logo's name stands out from the card in both
        // looks: many of its pixels are far from the card's brightness.
        int encre = 0;
        for (std::uint32_t y = bas_du_carre + 4; y < bas_du_carre + 60; ++y)
            for (std::uint32_t x = 540; x < 700; ++x)
                if (std::abs(luminance(pixel(*image, x, y)) - luminance(c.carte)) > 120) ++encre;
        EXPECT_GT(encre, 300) << c.env;
    }
}

// The test window in light colours with this frame function (its words as the
// shell reads them), photographed; the picture is kept as `nom` for a person
// to look at when BV_GARDER_CAPTURES names a folder.
void photographier_fenetre_essai(const std::string& mode, const std::string& nom) {
    DossierEssai dossier("bv-fenetre");
    const auto png = dossier / "ecran.png";
    int code = 1;
    const std::string sortie =
        sortie_de("cd '" + dossier.chemin().string() + "' && " + essai::prefixe_session(dossier.chemin()) +
                      "XDG_CONFIG_HOME=config QMX_THEME=clair '" + BV_XVFB_LIBRE + "' '-screen 0 1400x900x24' '" +
                      BV_FENETRE_ESSAI + "' '" + png.string() + "' " + mode + " 2>&1",
                  &code);
    ASSERT_EQ(code, 0) << sortie;
    const auto image = image_de(png);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->largeur, 1240u);
    if (const char* garder = std::getenv("BV_GARDER_CAPTURES"))
        fs::copy_file(png, fs::path(garder) / (nom + ".png"), fs::copy_options::overwrite_existing);
}

// The report of a restoration whose password dialog was closed: the packages'
// reason and the to-do saying what to start again, and from which folder, read
// whole on the report page.
TEST(Fenetre, LeRapportDitQuelsLogicielsRelancerEtDOu) {
    BV_XVFB();
    photographier_fenetre_essai("rapport", "rapport-mot-de-passe-non-fourni");
}

// Digits of other scripts typed into the protection code: the field draws
// them, or the line under it names them.
TEST(Fenetre, LeCodeTapeDansUneAutreEcritureSeLit) {
    BV_XVFB();
    photographier_fenetre_essai("code 'AB\u0661\u0662-\uff13\uff14CD'", "code-autres-ecritures");
}

// A background wait that ends (an opener that failed, a result) must reach the
// screen without waiting for the mouse: the window at rest draws again when a
// thread calls its `reveil`.
TEST(Fenetre, UnFilQuiReveilleLaFenetreAuReposLuiFaitDessinerUneTrame) {
    BV_XVFB();
    DossierEssai dossier("bv-fenetre");
    const auto trames = dossier / "trames";
    const auto signal = dossier / "signal";
    const auto script = dossier / "script.sh";
    essai::ecrire_fichier(
        script, "XDG_CONFIG_HOME='" + (dossier / "config").string() + "' '" + BV_FENETRE_ESSAI + "' '" +
                    trames.string() + "' reveil '" + signal.string() +
                    "' &\nP=$!\n"
                    // Once the first frames are drawn, the window has nothing more to draw.
                    "for i in $(seq 600); do [ \"$(cat '" + trames.string() +
                    "' 2>/dev/null)\" -ge 2 ] 2>/dev/null && break; sleep 0.1; done\n"
                    "touch '" + signal.string() + "'\n"
                    "for i in $(seq 600); do kill -0 $P 2>/dev/null || break; sleep 0.1; done\n"
                    "if kill -0 $P 2>/dev/null; then echo encore; kill $P; else wait $P; echo fini $?; fi\n");
    const std::string sortie =
        sortie_de("'" + std::string(BV_XVFB_LIBRE) + "' '-screen 0 1400x900x24' sh '" + script.string() + "' 2>/dev/null");
    EXPECT_EQ(sortie, "fini 0\n");
}

// The window tells a frame's texts once that frame is on the screen, even when
// the display takes the frame late, as on a loaded machine: a picture taken
// after reading them shows them. The about box opens at frame 40 and shows from
// frame 41, the frame the display holds back.
TEST(Fenetre, UneTrameSeDitUneFoisALEcran) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai d("bv-retenue");
    essai::FenetrePilotee fenetre({{"HOME", d.chemin().string()},
                                   {"QMX_CAPTURE_APROPOS", "1"},
                                   {"LD_PRELOAD", BV_AFFICHAGE_RETENU},
                                   {"BV_RETENUE_TRAME", "41"},
                                   {"BV_RETENUE_LIBERATION", (d / "liberation").string()},
                                   {"BV_RETENUE_ATTEINTE", (d / "atteinte").string()}});
    const bool retenue = essai::attendre_que([&] { return std::filesystem::exists(d / "atteinte"); }, 120);
    const std::vector<essai::TrameVue> avant = essai::lire_trames(fenetre.sortie());
    essai::ecrire_fichier(d / "liberation", "");
    ASSERT_TRUE(retenue) << fenetre.erreurs();
    ASSERT_FALSE(avant.empty());
    EXPECT_LT(avant.back().numero, 41u);

    const auto trame = fenetre.attendre([](const essai::TrameVue& t) { return t.commencant_par("Version ") != nullptr; });
    ASSERT_TRUE(trame) << fenetre.erreurs();
    const auto image = fenetre.photographier();
    ASSERT_TRUE(image);
    for (const char* texte : {"Brenvik Vodezevur", "Fermer"}) {
        const essai::TexteVu* vu = trame->trouver(texte);
        ASSERT_TRUE(vu) << texte;
        EXPECT_TRUE(essai::se_voit(*image, *vu)) << texte;
    }
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

TEST(Fenetre, AuReposLaFenetreNeConsommePasDeProcesseur) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai maison("bv-maison");
    // Without the automation, which draws a frame every 30 ms.
    essai::FenetrePilotee fenetre({{"HOME", maison.chemin().string()}, {"QMX_CAPTURE", ""}});
    // Settled: the start-up work (fonts, shaders) has ended and every thread waits.
    ASSERT_TRUE(fenetre.attendre_repos()) << fenetre.erreurs();
    // Clock ticks used over 3 seconds without input: near zero, under 2 % of one processor.
    const long par_seconde = ::sysconf(_SC_CLK_TCK);
    ASSERT_GT(par_seconde, 0);
    const long seuil = long(0.06 * double(par_seconde));
    const long ticks = fenetre.cout_au_repos(3, seuil);
    EXPECT_GE(ticks, 0);
    EXPECT_LE(ticks, seuil);
}

}  // namespace
