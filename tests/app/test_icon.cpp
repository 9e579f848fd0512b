/*
 * Checks the program's icon in its several forms: as pixels drawn at a given size, as RGBA bytes,
 * as SVG text and as the data of the window's icon property. The drawn image is the reference: the
 * property's entries are compared pixel by pixel with a fresh render_icon of the same size.
 */
#include <gtest/gtest.h>

#include "app/icon.h"
#include "app/wm_properties.h"

namespace {

// Takes a position as fractions of the side, so one check serves every size: 0.25 and 0.85 at size
// 16 give column 4 and row 13. Fractions must stay below 1, or the index leaves the row.
uint32_t pixel(const IconImage& image, double fx, double fy) {
    int x = static_cast<int>(fx * image.size), y = static_cast<int>(fy * image.size);
    return image.argb[static_cast<std::size_t>(y) * image.size + x];
}

TEST(Icon, EverySizeShowsTheSamePictureWithTransparentCorners) {
    for (int size : icon_file_sizes) {
        SCOPED_TRACE(size);
        IconImage image = render_icon(size);
        ASSERT_EQ(image.size, size);
        ASSERT_EQ(image.argb.size(), static_cast<std::size_t>(size) * size);
        EXPECT_EQ(pixel(image, 0, 0), 0u) << "corners stay transparent";
        EXPECT_EQ(pixel(image, 0.99, 0.99), 0u);
        EXPECT_EQ(pixel(image, 0.25, 0.85), 0xff1f2a36u) << "the tile is opaque slate";
        EXPECT_EQ(pixel(image, 37.0 / 48, 13.0 / 48), 0xffe5484du) << "the fault mark is red";
    }
}

TEST(Icon, EdgesAreAntialiased) {
    IconImage image = render_icon(48);
    bool partial = false;
    // The alpha is the top byte; a value between 0 and 255 can only come from a partly covered
    // pixel.
    for (uint32_t p : image.argb) partial |= (p >> 24) != 0 && (p >> 24) != 0xff;
    EXPECT_TRUE(partial);
    EXPECT_TRUE(render_icon(0).argb.empty());
}

TEST(Icon, RgbaBytesKeepEveryChannelInPlace) {
    // The alpha moves from the front to the end of each pixel, and the colour is kept even where
    // the alpha is 0.
    IconImage image{2, {0x80112233u, 0x00445566u, 0xff778899u, 0x01aabbccu}};
    EXPECT_EQ(icon_rgba(image),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0x00, 0x77, 0x88,
                                    0x99, 0xff, 0xaa, 0xbb, 0xcc, 0x01}));
}

TEST(Icon, SvgDescribesTheSameShapes) {
    std::string svg = icon_svg();
    EXPECT_NE(svg.find("viewBox=\"0 0 48 48\""), std::string::npos);
    EXPECT_NE(svg.find("fill=\"#1f2a36\""), std::string::npos);
    EXPECT_NE(svg.find("stroke=\"#3ddc84\""), std::string::npos);
    EXPECT_NE(svg.find("<circle cx=\"37\" cy=\"13\" r=\"5\" fill=\"#e5484d\"/>"),
              std::string::npos);
}

} // namespace

namespace {

// The sizes _NET_WM_ICON offers follow the display's scale: each entry's width and height, then
// its pixels, which are the icon drawn at that size.
TEST(Icon, TheWindowsIconSizesFollowTheScale) {
    struct Case {
        int quarters;
        std::vector<int> sizes;
    };
    // The scale is in quarters: 5 means 1.25, so 16, 32 and 48 become 20, 40 and 60.
    const Case cases[] = {{4, {16, 32, 48}}, {8, {32, 64, 96}}, {5, {20, 40, 60}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quarters);
        const std::vector<long> data = net_wm_icon_data(c.quarters);
        std::size_t at = 0;
        for (int size : c.sizes) {
            ASSERT_LT(at + 1, data.size());
            EXPECT_EQ(data[at], size);
            EXPECT_EQ(data[at + 1], size);
            const IconImage image = render_icon(size);
            ASSERT_LE(at + 2 + image.argb.size(), data.size());
            for (std::size_t i = 0; i < image.argb.size(); ++i)
                if (data[at + 2 + i] != static_cast<long>(image.argb[i])) {
                    ADD_FAILURE() << "pixel " << i << " of size " << size;
                    break;
                }
            at += 2 + image.argb.size();
        }
        // Nothing may follow the last entry.
        EXPECT_EQ(at, data.size());
    }
}

} // namespace
