/*
 * Turns named line drawings into cached textures. A name is first checked against a fixed list.
 * Its drawing body is then cut out of the embedded SVG file and wrapped in a 24×24 document with
 * the wanted colour and stroke width. librsvg renders that document into a cairo surface, which is
 * converted to straight RGBA and uploaded through the drawing context. The texture is cached under
 * name, colour, pixel size and stroke width times ten, so a repeated request costs one map lookup.
 */
#include "ui/icones.hpp"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ui/donnees.hpp"
#include "ui/images.hpp"

namespace bv {

std::size_t HachageCleIcone::operator()(const CleIcone& cle) const {
    std::size_t h = std::hash<std::string>{}(cle.nom);
    // Each numeric field's hash is folded in by multiplying the running value by 1000003 and
    // xoring.
    for (std::uint32_t v : {cle.rgba, cle.pixels, cle.trait_x10}) h = h * 1000003u ^ std::hash<std::uint32_t>{}(v);
    return h;
}

const std::vector<std::string_view>& noms_icones() {
    static const std::vector<std::string_view> noms = {
        "retour",  "fleche",  "formatage",  "ecrans",     "imprimante",     "reseau",  "recevoir", "envoyer",
        "maison",  "courriel", "oeil",      "corbeille",  "fichier",        "plus",    "cadenas",  "disque",
        "dossier_ouvrir", "dossier", "erreur", "attention", "ok",           "restaurer", "analyse", "info",
        "lune",    "soleil",  "auto",       "fusee",      "etincelle"};
    return noms;
}

std::string_view contenu_icone(std::string_view nom) {
    // A name outside the list gives an empty body without consulting the embedded files.
    if (std::find(noms_icones().begin(), noms_icones().end(), nom) == noms_icones().end()) return {};
    const std::string_view fichier = dessin_embarque(nom);
    // The file is a whole document for viewing; the drawing is what lies
    // between its opening tag and its closing one.
    const auto debut = fichier.find("<svg");
    if (debut == std::string_view::npos) return {};
    const auto apres_ouverture = fichier.find('>', debut);
    const auto fin = fichier.rfind("</svg>");
    if (apres_ouverture == std::string_view::npos || fin == std::string_view::npos || fin <= apres_ouverture)
        return {};
    // For "<svg a=\"1\"><path/></svg>", the text between the first '>' after "<svg" and the last
    // "</svg>" is "<path/>".
    return fichier.substr(apres_ouverture + 1, fin - apres_ouverture - 1);
}

std::string document_icone(std::string_view nom, Couleur couleur, float trait) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", couleur.r, couleur.g, couleur.b);
    std::string contenu(contenu_icone(nom));
    // Each 12-character "currentColor" becomes the 7-character "#rrggbb". Advancing by 7 resumes
    // the search just after the inserted text.
    for (std::size_t pos = 0; (pos = contenu.find("currentColor", pos)) != std::string::npos;) {
        contenu.replace(pos, 12, hex);
        pos += 7;
    }
    char largeur[32];
    // %g prints 1.5 as "1.5" and 2 as "2".
    std::snprintf(largeur, sizeof largeur, "%g", double(trait));
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"") +
           hex + "\" stroke-width=\"" + largeur +
           "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" + contenu + "</svg>";
}

std::uint32_t pixels_icone(float taille, float pixels_par_point) {
    // The scale is at least 2, so a 16-point icon is 32 pixels on a 1:1 screen and 48 at 3 pixels
    // per point.
    const double cote = std::round(double(taille) * double(std::max(pixels_par_point, 2.0f)));
    if (!(cote >= 1.0)) return 1;  // NaN and anything below one pixel
    if (cote >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(cote);
}

ImageRgba rasteriser_svg(std::string_view document, std::uint32_t pixels) {
    ImageRgba image;
    image.largeur = image.hauteur = pixels;
    // Every failure path returns this zeroed, fully transparent square, so the image always has
    // the requested size.
    image.pixels.assign(std::size_t(pixels) * pixels * 4, 0);
    if (pixels > 8192) return image;  // beyond any icon size; cairo would refuse it anyway

    GError* erreur = nullptr;
    RsvgHandle* svg = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()), document.size(),
                                                &erreur);
    if (!svg) {
        if (erreur) g_error_free(erreur);
        return image;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pixels), int(pixels));
    cairo_t* cr = cairo_create(surface);
    // The document's viewBox is fitted to the whole square.
    const RsvgRectangle cadre{0, 0, double(pixels), double(pixels)};
    const bool ok = rsvg_handle_render_document(svg, cr, &cadre, &erreur);
    if (erreur) g_error_free(erreur);
    cairo_surface_flush(surface);
    if (ok) {
        // Cairo keeps native-endian premultiplied ARGB words; ImGui blends straight RGBA.
        const unsigned char* donnees = cairo_image_surface_get_data(surface);
        const int pas = cairo_image_surface_get_stride(surface);
        for (std::uint32_t y = 0; y < pixels; ++y) {
            // Rows are addressed through the stride, which can be larger than pixels × 4.
            const auto* ligne = reinterpret_cast<const std::uint32_t*>(donnees + std::size_t(y) * pas);
            for (std::uint32_t x = 0; x < pixels; ++x) {
                const std::uint32_t argb = ligne[x];
                std::uint8_t* p = &image.pixels[(std::size_t(y) * pixels + x) * 4];
                // Reading whole 32-bit words lets the shifts pick out A, R, G and B whatever the
                // byte order.
                p[0] = std::uint8_t(argb >> 16);
                p[1] = std::uint8_t(argb >> 8);
                p[2] = std::uint8_t(argb);
                p[3] = std::uint8_t(argb >> 24);
            }
        }
        depremultiplier(image);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(svg);
    return image;
}

PoigneeTexture texture_icone(CacheIcones& cache, std::string_view nom, Couleur couleur, float taille, float trait) {
    // Without a drawing context the scale is 1 and no texture is made; an empty handle is cached
    // and returned instead.
    const float ppp = cache.contexte ? cache.contexte->pixels_par_point() : 1.0f;
    CleIcone cle{std::string(nom), couleur.imgui(), pixels_icone(taille, ppp), 0};
    // In single precision, so that 1.8 gives 18 and not 17.
    const float trait_x10 = trait * 10.0f;
    // A negative or NaN width gives 0 and a huge one is clamped to the 32-bit maximum.
    cle.trait_x10 = trait_x10 > 0 ? std::uint32_t(std::min(double(trait_x10), 4294967295.0)) : 0;
    if (auto trouve = cache.textures.find(cle); trouve != cache.textures.end()) return trouve->second;

    PoigneeTexture texture;
    if (cache.contexte) {
        const ImageRgba image = rasteriser_svg(document_icone(nom, couleur, trait), cle.pixels);
        texture = cache.contexte->televerser("icone-" + std::string(nom) + "-" + std::to_string(cle.pixels), image);
    }
    // The result is cached even when empty, so a key that gave no texture is not rendered again.
    cache.textures.emplace(std::move(cle), texture);
    return texture;
}

}  // namespace bv
