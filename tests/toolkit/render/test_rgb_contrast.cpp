// Contrast ratios of colours and the shade that makes one stand out from a ground.
#include <gtest/gtest.h>

#include "toolkit/render/rgb.h"

namespace {

struct RatioCase {
    Rgb a, b;
    double ratio;
};

const RatioCase ratio_cases[] = {
    {{0, 0, 0}, {255, 255, 255}, 21.0},
    {{255, 255, 255}, {0, 0, 0}, 21.0},       // either order
    {{238, 232, 213}, {238, 232, 213}, 1.0},  // the same colour
    {{119, 119, 119}, {255, 255, 255}, 4.48}, // the web's grey on white
};

TEST(Contrast, RatiosOfKnownPairs) {
    for (const RatioCase& c : ratio_cases) EXPECT_NEAR(contrast_ratio(c.a, c.b), c.ratio, 0.01);
}

struct ShadeCase {
    const char* name;
    Rgb colour, ground;
    bool darker; // the shade is darker than the colour (false: lighter, or the colour itself)
    bool kept;   // the colour already stands out and is returned as it is
};

const ShadeCase shade_cases[] = {
    {"visible already", {180, 205, 240}, {255, 255, 255}, false, true},
    {"the ground itself, light: darker", {238, 232, 213}, {238, 232, 213}, true, false},
    {"the ground itself, dark: lighter", {7, 54, 66}, {7, 54, 66}, false, false},
    {"close on white", {250, 250, 250}, {255, 255, 255}, true, false},
    {"black on black: lighter", {0, 0, 0}, {0, 0, 0}, false, false},
    {"white on white: darker", {255, 255, 255}, {255, 255, 255}, true, false},
};

TEST(Contrast, ShadeStandsOutAndKeepsWhatAlreadyDoes) {
    for (const ShadeCase& c : shade_cases) {
        SCOPED_TRACE(c.name);
        const Rgb shade = with_contrast(c.colour, c.ground, 1.5);
        EXPECT_GE(contrast_ratio(shade, c.ground), 1.5);
        if (c.kept) {
            EXPECT_EQ(shade, c.colour);
        } else if (c.darker) {
            EXPECT_LT(luminance(shade), luminance(c.colour));
        } else {
            EXPECT_GT(luminance(shade), luminance(c.colour));
        }
        // no more than the shade one step short of it would do
        EXPECT_LT(contrast_ratio(shade, c.ground), 3.0);
    }
}

} // namespace
