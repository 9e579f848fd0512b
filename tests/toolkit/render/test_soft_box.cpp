/*
 * Pins down the pixels of a software-drawn rounded box with a vertical gradient, a border and an
 * optional shadow. The rasterizer tests fill in parameters, draw a sprite and read its 32-bit
 * words by box coordinates; alpha is the top byte, and the colour below it is not premultiplied. A
 * table fixes the arithmetic of blending one word, and the comparison of the opaque sprite with
 * the alpha one rests on that same blending.
 */
#include <gtest/gtest.h>

#include "toolkit/render/soft_box.h"

#include <cstdlib>

namespace {

SoftBoxParams grey_box() {
    SoftBoxParams p;
    p.w = 20;
    p.h = 10;
    p.radius = 4;
    p.top_color = Rgb{100, 100, 100};
    p.bottom_color = Rgb{200, 200, 200};
    p.border_color = Rgb{0, 0, 0};
    return p;
}

SoftBoxParams shadowed_box() {
    SoftBoxParams p;
    p.w = 37;
    p.h = 23;
    p.radius = 7;
    p.shadow_alpha = 0.45;
    p.top_color = Rgb{30, 140, 220};
    p.bottom_color = Rgb{10, 90, 160};
    p.border_color = Rgb{240, 200, 20};
    p.backdrop_color = Rgb{13, 17, 23};
    return p;
}

// The word at box coordinates (x, y); the margin may be left of or above the box.
uint32_t at(const SoftSprite& s, int x, int y) {
    // A negative x wraps in unsigned arithmetic and the margin brings it back: with margin 2 and
    // width 24, (-2, -2) gives 0 * 24 - 2 + 2 = 0, the first word. Nothing checks the range, so
    // coordinates must stay within the margin.
    return s.pixels[static_cast<size_t>(y + s.margin) * s.width + x + s.margin];
}

int channel(uint32_t word, int shift) {
    return static_cast<int>((word >> shift) & 0xFF);
}

} // namespace

// Rows take the gradient at t = y / (h - 1), rounded: row 1 of 10 is 100 + 100 / 9 = 111 = 0x6F,
// row 8 is 100 + 800 / 9 = 189 = 0xBD. Row 0 is 100 mixed half with black, 50 = 0x32.
TEST(RasterizeSoftBox, GreyBoxWithoutShadow) {
    SoftSprite s = rasterize_soft_box(grey_box());
    EXPECT_EQ(s.margin, 2);
    EXPECT_EQ(s.width, 24);
    EXPECT_EQ(s.height, 14);
    ASSERT_EQ(s.pixels.size(), 24u * 14u);
    struct Case {
        int x, y;
        uint32_t word;
        const char* what;
    } cases[] = {
        {10, 0, 0xFF323232, "first row: halfway into the black border"},
        {10, 1, 0xFF6F6F6F, "second row: gradient at t = 1/9"},
        {10, 8, 0xFFBDBDBD, "row 8: gradient at t = 8/9"},
        {1, 0, 0x33000000, "edge of the corner: black, alpha 51"},
        {0, 0, 0x00000000, "outside the corner"},
        {-2, -2, 0x00000000, "margin"},
        {21, 11, 0x00000000, "margin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(s, c.x, c.y), c.word) << c.what << " at " << c.x << "," << c.y;
}

// At t = 0.5 the channels are (30 + 10) / 2 = 20, (140 + 90) / 2 = 115 and (220 + 160) / 2 = 190,
// or 0x1473BE. Columns 8 to 28 keep clear of the corners and side borders.
TEST(RasterizeSoftBox, InteriorIsOpaqueRowColour) {
    SoftBoxParams p = shadowed_box();
    SoftSprite s = rasterize_soft_box(p);
    // Row 11 of 23: t = 0.5.
    for (int x = p.radius + 1; x < p.w - p.radius - 1; ++x) EXPECT_EQ(at(s, x, 11), 0xFF1473BEu);
}

TEST(RasterizeSoftBox, ThickBorderOfANarrowBoxReachesItsMiddleColumn) {
    SoftBoxParams p = grey_box();
    p.w = 3;
    p.h = 9;
    p.radius = 0;
    // The centre of column 1 is 1.5 pixels from either side, so a border 2 thick still covers it
    // by (2 - 1.5) / 2 = 0.25, and 100 * 0.75 = 75 = 0x4B.
    p.border_width = 2;
    p.bottom_color = p.top_color;
    SoftSprite s = rasterize_soft_box(p);
    EXPECT_EQ(at(s, 1, 4), 0xFF4B4B4Bu) << "a quarter of the way into the border";
    EXPECT_EQ(at(s, 0, 4), at(s, 2, 4));
}

// Each channel is weighted by alpha / 255: 200 * 128 / 255 gives 100 = 0x64, and 255 * 127 / 255
// gives 127 = 0x7F. The result's top byte is 0 whatever the background's was.
TEST(BlendSpriteWord, Table) {
    struct Case {
        uint32_t sprite, background, out;
    } cases[] = {
        {0x80C80000, 0x000000FF, 0x0064007F}, // alpha 128 red over blue
        {0xFF123456, 0xFFABCDEF, 0x00123456}, // opaque ignores the background
        {0x00123456, 0xFFABCDEF, 0x00ABCDEF}, // transparent keeps the background
        {0x33000000, 0x00FFFFFF, 0x00CCCCCC}, // black alpha 51 over white
    };
    for (const Case& c : cases)
        EXPECT_EQ(blend_sprite_word(c.sprite, c.background), c.out) << std::hex << c.sprite;
}

TEST(RasterizeSoftBox, NoShadowLeavesTheMarginEmpty) {
    SoftBoxParams p = shadowed_box();
    p.shadow_alpha = 0;
    SoftSprite s = rasterize_soft_box(p);
    EXPECT_EQ(s.margin, 2);
    EXPECT_EQ(s.width, p.w + 4);
    EXPECT_EQ(s.height, p.h + 4);
    for (int y = -2; y < p.h + 2; ++y)
        for (int x = -2; x < p.w + 2; ++x)
            if (x < 0 || y < 0 || x >= p.w || y >= p.h) {
                EXPECT_EQ(at(s, x, y), 0u) << x << "," << y;
            }
}

TEST(RasterizeSoftBox, ShadowWidensTheMarginAndFallsBelow) {
    SoftBoxParams p = shadowed_box();
    SoftSprite s = rasterize_soft_box(p);
    EXPECT_EQ(s.margin, 6 + 16 + 2);
    EXPECT_EQ(s.width, p.w + 48);
    EXPECT_EQ(s.height, p.h + 48);
    // Both samples lie on the fourth row outside the box, so a shadow that was not moved would
    // give them equal alpha.
    uint32_t below = at(s, p.w / 2, p.h + 3);
    uint32_t above = at(s, p.w / 2, -4);
    EXPECT_EQ(below & 0xFFFFFF, 0u) << "the shadow is black";
    EXPECT_GT(below >> 24, 0u);
    EXPECT_GT(below >> 24, above >> 24) << "the shadow is moved down";
    EXPECT_EQ(at(s, -24, -24), 0u) << "far corner of the margin";
    // A partly covered corner pixel is more opaque with the shadow under it.
    SoftBoxParams bare = p;
    bare.shadow_alpha = 0;
    EXPECT_GT(at(s, 1, 2) >> 24, at(rasterize_soft_box(bare), 1, 2) >> 24);
}

TEST(RasterizeSoftBoxOpaque, MatchesTheAlphaSpriteOverItsBackdrop) {
    for (double shadow : {0.0, 0.45, 1.0}) {
        SoftBoxParams p = shadowed_box();
        p.shadow_alpha = shadow;
        SoftSprite alpha = rasterize_soft_box(p);
        SoftSprite opaque = rasterize_soft_box_opaque(p);
        ASSERT_EQ(opaque.width, alpha.width);
        ASSERT_EQ(opaque.height, alpha.height);
        ASSERT_EQ(opaque.margin, alpha.margin);
        uint32_t backdrop = static_cast<uint32_t>(
            p.backdrop_color.red << 16 | p.backdrop_color.green << 8 | p.backdrop_color.blue);
        for (size_t k = 0; k < opaque.pixels.size(); ++k) {
            uint32_t o = opaque.pixels[k];
            // The alpha sprite has already rounded colour and alpha to 8 bits and blending rounds
            // again, hence the tolerance of 2 per channel.
            uint32_t blended = blend_sprite_word(alpha.pixels[k], backdrop);
            ASSERT_EQ(o >> 24, 0u) << "pixel " << k;
            for (int shift : {0, 8, 16})
                ASSERT_LE(std::abs(channel(o, shift) - channel(blended, shift)), 2)
                    << "pixel " << k << " shadow " << shadow;
        }
        EXPECT_EQ(opaque.pixels.front(), backdrop);
        // The centre is fully opaque, so no blending rounds it and the two must agree exactly.
        EXPECT_EQ(at(opaque, p.w / 2, p.h / 2), at(alpha, p.w / 2, p.h / 2) & 0xFFFFFF);
    }
}

TEST(RasterizeSoftBox, DegenerateSizes) {
    SoftBoxParams p = grey_box();
    p.w = 1;
    p.h = 1;
    p.radius = 0;
    SoftSprite s = rasterize_soft_box(p);
    EXPECT_EQ(s.width, 5);
    EXPECT_EQ(s.height, 5);
    EXPECT_EQ(at(s, 0, 0) >> 24, 255u) << "a one-pixel box covers its pixel";
    // With 2 pixels of margin on each side the width would be -10 + 4 = -6, so the sprite has to
    // come back empty.
    p.w = -10;
    EXPECT_TRUE(rasterize_soft_box(p).pixels.empty());
}
