// The table as the window paints it, in the flat look and every theme: the selected row stands
// out from the others, the header runs the table's width without a gap between its cells, and
// the numbers end at their column's right edge.
#include <gtest/gtest.h>

#include "frame/themes.h"
#include "support/monitor_scene.h"
#include "toolkit/render/rgb.h"
#include "toolkit/render/theme.h"

#include <string>
#include <vector>

namespace {

// The scene's table at (20, 300), 920 wide: header from y 301 to 320, report line k from
// y 322 + 18 k, its grid line at 339 + 18 k; the scene selects line 1.
constexpr int header_top = 301, header_bottom = 320;
constexpr int line_top = 322, line_height = 18;
constexpr int column_right[] = {182, 312, 442, 572, 702, 862}; // INTERFACE ... TOTAL ERRORS

std::vector<const Theme*> looks() {
    std::vector<const Theme*> all{nullptr};
    for (const Theme& theme : theme_table) all.push_back(&theme);
    return all;
}

class TableLook : public ::testing::TestWithParam<const Theme*> {
  protected:
    void SetUp() override {
        scene = std::make_unique<MonitorScene>(default_window_width, default_window_height,
                                               GetParam(), modern_style_for(GetParam()));
        pixels = scene->repaint(false);
    }
    void TearDown() override { scene.reset(); }
    Rgb at(int x, int y) const {
        const unsigned long p = pixels[static_cast<size_t>(y) * default_window_width + x];
        return Rgb{int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
    }
    std::unique_ptr<MonitorScene> scene;
    std::vector<unsigned long> pixels;
};

TEST_P(TableLook, SelectedRowStandsOutFromTheOthers) {
    ASSERT_EQ(scene->app.rate_table->selected, 1);
    const Rgb selected = at(900, line_top + line_height + 5);
    const Rgb other = at(900, line_top + 2 * line_height + 5);
    EXPECT_GE(contrast_ratio(selected, other), 1.5)
        << "selected " << selected.red << "," << selected.green << "," << selected.blue << " other "
        << other.red << "," << other.green << "," << other.blue;
}

// Along a pixel row just inside the header's top and bottom edges, every pixel but the lines
// between the columns is the header's face: no notch where two cells meet, and no end before
// the table's right side.
TEST_P(TableLook, HeaderRunsTheWidthWithoutNotches) {
    for (int y : {header_top + 1, header_bottom - 1}) {
        SCOPED_TRACE(y);
        const Rgb face = at(200, y);
        int off = 0, first_off = -1;
        for (int x = 40; x <= 920; ++x) {
            bool parting = false;
            for (int right : column_right) parting |= x == right;
            if (!parting && !(at(x, y) == face)) {
                ++off;
                if (first_off < 0) first_off = x;
            }
        }
        EXPECT_EQ(off, 0) << "first at x " << first_off;
    }
}

// In line 0 (not selected) the ink of each number column ends within the last glyph's advance
// before the column's right edge less the 5-pixel margin.
TEST_P(TableLook, NumbersEndAtTheirColumnsRight) {
    for (int c = 1; c < 6; ++c) {
        SCOPED_TRACE(c);
        int rightmost = -1;
        for (int y = line_top + 1; y < line_top + line_height - 1; ++y) {
            const Rgb ground = at(column_right[c], y); // the margin between the columns
            for (int x = column_right[c - 1] + 1; x < column_right[c]; ++x)
                if (!(at(x, y) == ground)) rightmost = std::max(rightmost, x);
        }
        EXPECT_GE(rightmost, column_right[c] - 5 - 7);
        EXPECT_LT(rightmost, column_right[c] - 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, TableLook, ::testing::ValuesIn(looks()), [](const auto& info) {
    std::string name = info.param ? info.param->name : "flat";
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
});

} // namespace
