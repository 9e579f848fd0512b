#include <gtest/gtest.h>

#include "toolkit/render/pixel_format.h"

#include <cstdio>

namespace {

struct Layout {
    const char* name;
    uint32_t red, green, blue;
};

constexpr Layout rgb888{"888 RGB", 0xFF0000, 0xFF00, 0xFF};
constexpr Layout bgr888{"888 BGR", 0xFF, 0xFF00, 0xFF0000};
constexpr Layout rgb565{"565", 0xF800, 0x7E0, 0x1F};
constexpr Layout rgb101010{"10-10-10 RGB", 0x3FF00000, 0xFFC00, 0x3FF};
constexpr Layout bgr101010{"10-10-10 BGR", 0x3FF, 0xFFC00, 0x3FF00000};

PixelFormat format_of(const Layout& l) {
    return pixel_format_from_masks(l.red, l.green, l.blue);
}

// Colours in and out of every layout; (18, 52, 86) has no two channels alike.
TEST(PixelFormat, ColoursBecomePixelsAndPixelsColoursInEveryLayout) {
    struct Case {
        Layout layout;
        uint32_t rgb, pixel, decoded; // decoded: what `pixel` reads back as
    };
    const Case cases[] = {
        {rgb888, 0x123456, 0x123456, 0x123456},
        {rgb888, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
        {bgr888, 0x123456, 0x563412, 0x123456},
        {bgr888, 0xFF0000, 0x0000FF, 0xFF0000},
        // 18 >> 3, 52 >> 2, 86 >> 3; back through the ramps of 31 and 63 steps
        {rgb565, 0x123456, 2 << 11 | 13 << 5 | 10, 0x103452},
        {rgb565, 0xFFFFFF, 0xFFFF, 0xFFFFFF},
        {rgb565, 0x070307, 0x0000, 0x000000},
        {rgb101010, 0x123456, 72u << 20 | 208u << 10 | 344u, 0x123456},
        // white is 1020, not 1023: the request 65280 is truncated
        {rgb101010, 0xFFFFFF, 1020u << 20 | 1020u << 10 | 1020u, 0xFFFFFF},
        {bgr101010, 0x123456, 344u << 20 | 208u << 10 | 72u, 0x123456},
    };
    for (const Case& c : cases) {
        PixelFormat f = format_of(c.layout);
        ASSERT_TRUE(f.valid) << c.layout.name;
        EXPECT_EQ(encode_rgb(f, c.rgb), c.pixel) << c.layout.name << std::hex << " " << c.rgb;
        EXPECT_EQ(decode_pixel(f, c.pixel), c.decoded)
            << c.layout.name << std::hex << " " << c.pixel;
    }
}

TEST(PixelFormat, EightAndTenBitChannelsGiveEveryValueBack) {
    for (const Layout& l : {rgb888, bgr888, rgb101010, bgr101010}) {
        PixelFormat f = format_of(l);
        int wrong = 0;
        for (uint32_t v = 0; v < 256; ++v)
            for (uint32_t rgb : {v << 16, v << 8, v, v << 16 | (255 - v) << 8 | (v ^ 0x5A)})
                wrong += decode_pixel(f, encode_rgb(f, rgb)) != rgb;
        EXPECT_EQ(wrong, 0) << l.name;
    }
}

TEST(PixelFormat, OnlyTheCommonLayoutIsWordsAndOddMasksAreRefused) {
    EXPECT_TRUE(format_of(rgb888).words);
    for (const Layout& l : {bgr888, rgb565, rgb101010, bgr101010}) {
        EXPECT_TRUE(format_of(l).valid) << l.name;
        EXPECT_FALSE(format_of(l).words) << l.name;
    }
    const Layout refused[] = {
        {"no red", 0, 0xFF00, 0xFF},
        {"gap in green", 0xFF0000, 0xF0F0, 0xF},
        {"overlap", 0xFF0000, 0x1FF00, 0xFF},
        {"17-bit blue", 0xFE000000, 0x1FE0000, 0x1FFFF},
    };
    for (const Layout& l : refused) EXPECT_FALSE(format_of(l).valid) << l.name;
}

TEST(PixelFormat, TruncationIsTrustedOnlyWhereTheServerWasSeenToTruncate) {
    for (int bits = 1; bits <= 16; ++bits)
        EXPECT_EQ(encoding_by_truncation(bits), bits == 8 || bits == 10) << bits;
}

} // namespace
