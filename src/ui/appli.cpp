/*
 * Builds the main window's application record and the helpers it needs at start. These cover
 * environment variables read as text, PNG textures that never fail to exist, the logo recoloured
 * for the dark look, and the starting theme choice. creer_appli wires the drawing context into the
 * record, then the profiles, textures and code, and calls appliquer_page_depart last.
 */
#include "ui/appli.hpp"

#include <cstdlib>

#include "capture/profils.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "fiches/fiches.hpp"
#include "ui/donnees.hpp"
#include "ui/images.hpp"
#include "ui/pages.hpp"
#include "ui/polices.hpp"
#include "ui/reglages_interface.hpp"

namespace bv {

std::optional<std::string> variable_texte(const char* nom) {
    const char* valeur = std::getenv(nom);
    if (!valeur || !utf8_valide(valeur)) return std::nullopt;
    return std::string(valeur);
}

PoigneeTexture texture_png(ContexteDessin& contexte, std::string nom, std::span<const unsigned char> png) {
    std::optional<ImageRgba> image = decoder_png(png);
    // A PNG that fails to decode still yields a texture, a 1 x 1 fully transparent one, so callers
    // always get a handle.
    if (!image) image = ImageRgba{1, 1, {0, 0, 0, 0}};
    return contexte.televerser(std::move(nom), *image);
}

ImageRgba logo_sur_fond_sombre(ImageRgba logo, Couleur couleur) {
    // The name starts below the first fully transparent row that follows the picture.
    const std::size_t ligne = std::size_t(logo.largeur) * 4;
    // A zero width, or fewer bytes than width × height × 4, returns the logo untouched, which
    // keeps every index below in range.
    if (ligne == 0 || logo.pixels.size() < ligne * logo.hauteur) return logo;
    auto transparente = [&](std::uint32_t y) {
        // Starts at offset 3 and steps by 4, so only each pixel's alpha byte is tested.
        for (std::size_t i = y * ligne + 3; i < (y + 1) * ligne; i += 4)
            if (logo.pixels[i] != 0) return false;
        return true;
    };
    // Skips the leading transparent rows, then the picture's rows. For example, with rows 0–1
    // empty and 2–9 drawn, y ends at 10. With no empty row after the picture, y reaches the height
    // and nothing is recoloured.
    std::uint32_t y = 0;
    while (y < logo.hauteur && transparente(y)) ++y;
    while (y < logo.hauteur && !transparente(y)) ++y;
    // Only red, green and blue are replaced; alpha stays, so the name keeps its shape and edges.
    for (std::size_t i = y * ligne; i < logo.hauteur * ligne; i += 4) {
        logo.pixels[i] = couleur.r;
        logo.pixels[i + 1] = couleur.g;
        logo.pixels[i + 2] = couleur.b;
    }
    return logo;
}

const PoigneeTexture& logo_du_theme(EtatAppli& appli, ContexteDessin& contexte) {
    if (appli.theme_applique != Theme::Sombre) return appli.logo;
    // Built on the first dark-look request and reused afterwards; the light look uses the logo
    // made at start.
    if (!appli.logo_sombre) {
        std::optional<ImageRgba> image = decoder_png(octets_de(logo_png()));
        if (!image) image = ImageRgba{1, 1, {0, 0, 0, 0}};
        appli.logo_sombre = contexte.televerser(
            "logo-sombre", logo_sur_fond_sombre(std::move(*image), palette_sombre().couleur(Role::Texte)));
    }
    return appli.logo_sombre;
}

ChoixTheme theme_au_demarrage() {
    // QMX_THEME wins when set. Any value but "sombre" gives the light theme, never Auto.
    if (auto theme = variable_texte("QMX_THEME")) return *theme == "sombre" ? ChoixTheme::Sombre : ChoixTheme::Clair;
    const std::string enregistre = theme_enregistre(charger_interface());
    if (enregistre == "sombre") return ChoixTheme::Sombre;
    if (enregistre == "clair") return ChoixTheme::Clair;
    return ChoixTheme::Auto;
}

std::unique_ptr<EtatAppli> creer_appli(ContexteDessin& contexte) {
    auto appli = std::make_unique<EtatAppli>();
    appli->cache_icones.contexte = &contexte;
    appli->taches.definir_reveil(contexte.reveil());
    appli->reveil = contexte.reveil();

    charger_polices(contexte.pixels_par_point());

    for (const auto& profil : lister_profils()) appli->profils_source.push_back(texte_chemin(profil));
    // The first profile found is the source; with none, the home folder stands in.
    appli->dossier_profil =
        appli->profils_source.empty() ? texte_chemin(dossier_maison()) : appli->profils_source.front();

    appli->theme_choisi = theme_au_demarrage();

    appli->icone_appli = texture_png(contexte, "icone", octets_de(donnees::icone_png));
    appli->logo = texture_png(contexte, "logo", octets_de(logo_png()));

    appli->code_protection = generer_code();
    // Any valid value of QMX_WINDOWS, even an empty one, turns this off.
    appli->sur_linux = !variable_texte("QMX_WINDOWS").has_value();
    appli->racines_disques = racines_disques_du_systeme();

    // Runs last, because the start page may launch work that reads the profiles, folder and
    // wake-up already set.
    appliquer_page_depart(*appli);
    return appli;
}

}  // namespace bv
