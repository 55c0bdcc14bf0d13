/*
 * Checks how bv::taille_initiale turns an optional WIDTHxHEIGHT text into the window's starting
 * size. A value is kept only when it is a lowercase x between two finite positive numbers, each at
 * most 16384, with nothing before or after. Anything else, or no value, gives the default.
 */
#include <gtest/gtest.h>

#include "ui/fenetre.hpp"

namespace {

TEST(TailleFenetre, QmxTaille) {
    using P = std::pair<float, float>;
    // Every rejected or missing value falls back to this pair.
    const P defaut{1240, 800};
    const std::pair<const char*, P> cas[] = {
        {nullptr, defaut},
        {"1400x900", {1400, 900}},
        {"1400.5x9e2", {1400.5f, 900}},
        {"800x600", {800, 600}},  // below the minimum: kept, the window system reconciles
        {"+1400x.5e3", {1400, 500}},
        {"1400X900", defaut},
        {"1400", defaut},
        {"1400x", defaut},
        {"x900", defaut},
        {" 1400x900", defaut},
        {"1400x900x2", defaut},
        {"1400x900 ", defaut},
        {"inf" "x900", defaut},
        {"nanx900", defaut},
        {"1e39x900", defaut},
        {"-1400x900", defaut},
        {"0x900", defaut},
        {"16385x900", defaut},
        {"16384x900", {16384, 900}},
        {"1400x1e", defaut},
        {"\xff" "1400x900", defaut},
    };
    // The unset case is printed as text, since streaming a null char pointer is undefined.
    for (const auto& [valeur, attendue] : cas)
        EXPECT_EQ(bv::taille_initiale(valeur), attendue) << (valeur ? valeur : "(unset)");
}

}  // namespace
