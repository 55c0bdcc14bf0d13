// What a person reads in a text field: every character whole, the parts below
// the baseline included (descenders, underscores), as the real window draws
// them under Xvfb in both looks and at the smallest and the default size.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>

#include "aide_ui.hpp"
#include "kit/dossier_essai.hpp"
#include "modele/manifeste.hpp"
#include "pilote_fenetre.hpp"
#include "ui/polices.hpp"
#include "ui/theme.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
using essai::TrameVue;
namespace fs = std::filesystem;

const std::string texte_essai = "g_y|_p";

bool encre(Couleur c, Couleur fond) {
    return std::abs(int(c.r) - fond.r) + std::abs(int(c.g) - fond.g) + std::abs(int(c.b) - fond.b) > 90;
}

// The characters of `texte`, drawn in `police` from `origine` (top left of its
// line) on `fond`, whose part below the baseline does not show whole in the
// picture: the last row of the glyph's box must hold ink, and a glyph wholly
// below the baseline (an underscore) must cover most of its width in some row.
std::vector<std::string> coupes_sous_la_ligne(const ImageRgba& image, ImFont* police, ImVec2 origine,
                                              std::string_view texte, Couleur fond) {
    std::vector<std::string> coupes;
    const float ligne_de_base = origine.y + std::round(police->Ascent);
    float x = origine.x;
    for (char c : texte) {
        const ImFontGlyph* g = police->FindGlyph(static_cast<ImWchar>(c));
        if (!g) continue;
        const int x0 = int(std::floor(x + g->X0)), x1 = int(std::ceil(x + g->X1));
        const int y0 = int(std::floor(origine.y + g->Y0)), y1 = int(std::ceil(origine.y + g->Y1));
        x += g->AdvanceX;
        if (y1 <= ligne_de_base + 1) continue;
        auto colonnes_encrees = [&](int y) {
            int n = 0;
            for (int px = x0; px < x1; ++px)
                if (encre(essai::pixel_en(image, px, y), fond)) ++n;
            return n;
        };
        bool montre = colonnes_encrees(y1 - 1) > 0;
        if (y0 >= ligne_de_base) {
            bool trait = false;
            for (int y = y0; y < y1; ++y) trait = trait || colonnes_encrees(y) * 2 >= x1 - x0;
            montre = montre && trait;
        }
        if (!montre)
            coupes.push_back(std::string(1, c) + " (lignes " + std::to_string(y0) + " à " + std::to_string(y1 - 1) +
                             ", ligne de base " + std::to_string(int(ligne_de_base)) + ")");
    }
    return coupes;
}

// A migration folder whose client and technician are `texte_essai`: the restore
// choice page shows them in its fields.
fs::path migration_nommee(const DossierEssai& travail) {
    essai::ecrire_fichier(travail / "profil/Documents/lettre.txt", "Bonjour\n");
    const fs::path migration = travail / "migration";
    int statut = -1;
    const std::string capture = essai::sortie_de(essai::cite(BV_PROGRAMME) + " --essai-capture " +
                                                     essai::cite((travail / "profil").string()) + " " +
                                                     essai::cite(migration.string()) + " ABCD-2345 2>&1",
                                                 &statut);
    EXPECT_EQ(statut, 0) << capture;
    auto manifeste = lire_manifeste(migration);
    EXPECT_TRUE(manifeste.ok()) << (manifeste.ok() ? "" : manifeste.erreur());
    if (!manifeste.ok()) return migration;
    manifeste->client = texte_essai;
    manifeste->tech = texte_essai;
    essai::ecrire_fichier(migration / "manifest.json", texte_manifeste(*manifeste));
    return migration;
}

// The client field in the window's proportional font, and the protection code
// typed into its field in the fixed font: at 1000 x 640 and 1240 x 800, light and dark.
TEST(ChampTexte, DescendantesEtSoulignesSeVoientEntiers) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai travail{"bv-champ"};
    const fs::path migration = migration_nommee(travail);
    // The fonts the window draws with, for where each glyph lies on its line.
    essai::ImGuiSansEcran imgui;
    ImFont* proportionnelle = police(Famille::Proportionnelle, 14.0f);
    ImFont* fixe = police(Famille::Monospace, 16.0f);
    ASSERT_TRUE(proportionnelle && fixe);

    for (const char* taille : {"1000x640", "1240x800"})
        for (const bool sombre : {false, true}) {
            const std::string cas = std::string(taille) + (sombre ? " sombre" : " clair");
            SCOPED_TRACE(cas);
            FenetrePilotee fenetre({{"HOME", (travail / "maison").string()},
                                    {"XDG_CONFIG_HOME", (travail / "config").string()},
                                    {"QMX_TAILLE", taille},
                                    {"QMX_THEME", sombre ? "sombre" : "clair"},
                                    {"QMX_CAPTURE_PAGE", "restaurer"},
                                    {"QMX_PAQUET", migration.string()},
                                    {"QMX_CIBLE", (travail / "cible").string()},
                                    {"QMX_SANS_LOGICIELS", "1"}});
            // Client, technician, work order, then the protection code.
            auto trame = fenetre.attendre([](const TrameVue& t) { return t.compter("", "champ") == 2; });
            ASSERT_TRUE(trame) << fenetre.erreurs();
            ASSERT_TRUE(fenetre.cliquer("", "champ", 1));
            ASSERT_TRUE(fenetre.taper(texte_essai));
            trame = fenetre.attendre([](const TrameVue& t) { return t.compter(texte_essai, "champ") == 3; });
            ASSERT_TRUE(trame) << fenetre.erreurs();
            const auto image = fenetre.photographier();
            ASSERT_TRUE(image);
            const Couleur fond = palette_du_theme(sombre).couleur(Role::FondChamp);

            std::vector<const essai::TexteVu*> champs;
            for (const auto& t : trame->textes)
                if (t.visible && t.genre == "champ" && t.texte == texte_essai) champs.push_back(&t);
            ASSERT_EQ(champs.size(), 3u);
            // The text starts inside the frame's margins of 8 and 5.
            const struct {
                const essai::TexteVu* champ;
                ImFont* police;
                const char* nom;
            } verifies[] = {{champs[0], proportionnelle, "Client"}, {champs[2], fixe, "Code de protection"}};
            for (const auto& v : verifies)
                EXPECT_EQ(coupes_sous_la_ligne(*image, v.police, ImVec2(float(v.champ->x0 + 8), float(v.champ->y0 + 5)),
                                               texte_essai, fond),
                          std::vector<std::string>{})
                    << v.nom;
            ASSERT_TRUE(fenetre.demander_fermeture());
            EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
        }
}

}  // namespace
}  // namespace bv
