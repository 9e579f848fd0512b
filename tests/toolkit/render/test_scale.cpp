// The display's scale from the resource database's Xft.dpi and from SLATEUI_SCALE.
#include <gtest/gtest.h>

#include "toolkit/render/scale.h"

#include <optional>

namespace {

TEST(Scale, FromTheResourceDatabase) {
    struct Case {
        const char* resources;
        int quarters;
    };
    const Case cases[] = {
        {"", scale_one},
        {"Xft.dpi:\t96\n", scale_one},
        {"Xft.dpi:\t192\n", 8},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 6},
        {"Xft.dpi:\t120", 5},
        {"Xft.dpi:\t110\n", 5},        // 1.146 to the nearest quarter
        {"Xft.dpi:\t72\n", scale_one}, // never below 1
        {"Xft.dpi:\t1000\n", 16},      // nor above 4
        {"Xft.dpi:\t-192\n", scale_one},
        {"Xft.dpi:\tlarge\n", scale_one},
        {"Xft.dpi:\t192x\n", scale_one},
        {"Xft.dpi:\tnan\n", scale_one},
        {"*dpi:\t192\n", scale_one}, // only Xft.dpi names the desktop's dpi
        {"XXft.dpi:\t192\n", scale_one},
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", 8}, // the last one, as Xrm keeps it
        {"Xft.dpi:  192 \r\n", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        EXPECT_EQ(choose_scale(nullptr, c.resources), c.quarters);
    }
}

TEST(Scale, TheOverrideWinsWhenItIsANumberFromOneToFour) {
    struct Case {
        const char* text;
        int quarters;
    };
    const Case cases[] = {
        {"1", scale_one}, {"2", 8}, {"1.5", 6}, {"1.3", 5}, {"4", 16},          {"0.5", 8},
        {"5", 8},         {"", 8},  {"two", 8}, {"2 ", 8},  {"1.1", scale_one}, {"inf", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The resources say 192 dpi: a value that is no scale falls back to them.
        EXPECT_EQ(choose_scale(c.text, "Xft.dpi:\t192\n"), c.quarters);
    }
}

TEST(Scale, LengthsRoundToTheNearestPixel) {
    EXPECT_EQ(scaled(13, scale_one), 13);
    EXPECT_EQ(scaled(13, 8), 26);
    EXPECT_EQ(scaled(1, 5), 1);
    EXPECT_EQ(scaled(6, 5), 8); // 7.5 rounds up
    EXPECT_EQ(scaled(20, 7), 35);
}

} // namespace
