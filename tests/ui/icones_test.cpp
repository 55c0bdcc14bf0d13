/*
 * Checks the program's icons: the embedded PNG decodes to a non-empty 256 by 256 RGBA square, and
 * each of the 29 named drawings becomes an SVG document with the asked stroke colour and width
 * that rasterises in that colour. It also checks how a logical size and scale give a pixel size,
 * and that the cache uploads one texture per name, colour, size and stroke through a fake context.
 */
#include <gtest/gtest.h>

#include <set>

#include "aide_ui.hpp"
#include "ui/donnees.hpp"
#include "ui/icones.hpp"
#include "ui/images.hpp"

namespace {

using namespace bv;

// True only when every alpha byte (offset 3 of each 4-byte pixel) is zero, so an empty image also
// counts as transparent.
bool transparente(const ImageRgba& image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != 0) return false;
    return true;
}

TEST(Icones, LIconeDuProgrammeEstUnCarreDe256EnRgba) {
    const auto image = decoder_png(octets_de(donnees::icone_png));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->largeur, 256u);
    EXPECT_EQ(image->hauteur, 256u);
    EXPECT_EQ(image->pixels.size(), 256u * 256u * 4u);
    EXPECT_FALSE(transparente(*image));
}

TEST(Icones, LesVingtNeufDessinsSeRasterisentDansLaCouleurDemandee) {
    ASSERT_EQ(noms_icones().size(), 29u);
    const Couleur bleu = Couleur::hex(0x1f6fd1);
    for (std::string_view nom : noms_icones()) {
        const std::string doc = document_icone(nom, bleu, 1.8f);
        EXPECT_EQ(doc.find("currentColor"), std::string::npos) << nom;
        EXPECT_NE(doc.find("stroke=\"#1f6fd1\""), std::string::npos) << nom;
        EXPECT_NE(doc.find("stroke-width=\"1.8\""), std::string::npos) << nom;
        const ImageRgba image = rasteriser_svg(doc, 36);
        ASSERT_EQ(image.pixels.size(), 36u * 36 * 4) << nom;
        EXPECT_FALSE(transparente(image)) << nom;
        // Every opaque pixel is the asked colour (straight alpha).
        for (std::size_t i = 0; i < image.pixels.size(); i += 4)
            if (image.pixels[i + 3] == 255) {
                // Only red and blue are compared, and only on fully opaque pixels, so edge pixels
                // with partial coverage are skipped.
                EXPECT_EQ(image.pixels[i], 0x1f) << nom;
                EXPECT_EQ(image.pixels[i + 2], 0xd1) << nom;
            }
    }
    // An unknown name and a malformed document both give a fully transparent image instead of
    // failing.
    EXPECT_TRUE(transparente(rasteriser_svg(document_icone("inconnue", bleu, 1.8f), 20)));
    EXPECT_TRUE(transparente(rasteriser_svg("<svg pas fermé", 20)));
}

// The cases fit the larger of size×scale and twice the size, floored at 1: 18 at 2.5 gives 45,
// which beats 36.
TEST(Icones, TailleEnPixelsAuMoinsDoubleEtJamaisNulle) {
    EXPECT_EQ(pixels_icone(18, 1.0f), 36u);
    EXPECT_EQ(pixels_icone(18, 2.5f), 45u);
    EXPECT_EQ(pixels_icone(16, 3.0f), 48u);
    EXPECT_EQ(pixels_icone(0, 1.0f), 1u);
    EXPECT_EQ(pixels_icone(0.2f, 2.0f), 1u);
}

TEST(Icones, LeCacheGardeUneTextureParNomCouleurTailleEtTrait) {
    essai::ContexteFaux contexte;
    CacheIcones cache;
    cache.contexte = &contexte;
    const Couleur a = Couleur::hex(0x596577), b = Couleur::hex(0x1559ad);
    const auto t1 = texture_icone(cache, "maison", a, 18, 1.8f);
    // The same key returns the same texture without a second upload.
    EXPECT_EQ(texture_icone(cache, "maison", a, 18, 1.8f), t1);
    EXPECT_EQ(contexte.televersements.size(), 1u);
    ASSERT_TRUE(t1);
    EXPECT_EQ(t1->nom, "icone-maison-36");
    EXPECT_EQ(t1->largeur, 36u);
    // The stroke is kept in tenths, so 1.8 becomes 18 in the key.
    EXPECT_EQ(cache.textures.begin()->first.trait_x10, 18u);

    // Another colour: another entry and texture, under the same texture name.
    const auto t2 = texture_icone(cache, "maison", b, 18, 1.8f);
    EXPECT_NE(t2, t1);
    EXPECT_EQ(t2->nom, t1->nom);
    EXPECT_EQ(cache.textures.size(), 2u);

    // An unknown name is a transparent icon, cached like the others.
    const auto t3 = texture_icone(cache, "licorne", a, 18, 1.8f);
    EXPECT_TRUE(transparente(contexte.televersements.back().second));
    EXPECT_EQ(texture_icone(cache, "licorne", a, 18, 1.8f), t3);
    EXPECT_EQ(contexte.televersements.size(), 3u);

    // A new scale changes the pixel size (18 × 2.5 = 45) and so the key.
    contexte.ppp = 2.5f;
    EXPECT_EQ(texture_icone(cache, "maison", a, 18, 1.8f)->largeur, 45u);
}

}  // namespace
