// The layout table against the window's fixed numbers, written out here on their own: the
// widgets, the repaint's bands and the tests' points all come from the table, so a slip in it
// would otherwise move them all together unseen.
#include <gtest/gtest.h>

#include "app/layout.h"

#include <cstring>
#include <iterator>

namespace {

struct Fixed {
    const char* widget;
    LayoutRect WindowLayout::*rect;
    int x, y, width, height;
};
constexpr Fixed fixed_layout[] = {
    {"title_label", &WindowLayout::title, 20, 12, 920, 26},
    {"status_label", &WindowLayout::status, 20, 40, 920, 26},
    {"rate_graph", &WindowLayout::graph, 20, 70, 920, 220},
    {"rate_table", &WindowLayout::table, 20, 300, 920, 230},
    {"top_label", &WindowLayout::top_label, 20, 545, 50, 34},
    {"top_entry", &WindowLayout::top_entry, 75, 545, 60, 34},
    {"show_all_check", &WindowLayout::show_all, 150, 545, 130, 34},
    {"refresh_button", &WindowLayout::refresh, 295, 545, 120, 34},
    {"stop_button", &WindowLayout::stop, 430, 545, 120, 34},
    {"example_button", &WindowLayout::example, 565, 545, 180, 34},
    {"summary_label", &WindowLayout::summary, 20, 600, 920, 28},
};
static_assert(std::size(fixed_layout) * sizeof(LayoutRect) == sizeof(WindowLayout),
              "every widget of the table is checked");

bool same(const LayoutRect& a, int x, int y, int width, int height) {
    return a.x == x && a.y == y && a.width == width && a.height == height;
}

TEST(Layout, EveryWidgetSitsAtItsFixedPlace) {
    for (const Fixed& f : fixed_layout) {
        SCOPED_TRACE(f.widget);
        const LayoutRect& r = window_layout.*f.rect;
        EXPECT_TRUE(same(r, f.x, f.y, f.width, f.height))
            << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
}

TEST(Layout, RepaintClearsTheStatusSummaryAndEntryBandsInThatOrder) {
    const int expected[][4] = {{20, 40, 920, 26}, {20, 600, 920, 28}, {75, 545, 60, 34}};
    ASSERT_EQ(std::size(cleared_bands), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const int* e = expected[i];
        EXPECT_TRUE(same(cleared_bands[i], e[0], e[1], e[2], e[3]));
    }
}

TEST(Layout, CentresOfTheBottomRow) {
    EXPECT_EQ(centre_y(window_layout.refresh), 562);
    EXPECT_EQ(centre_x(window_layout.top_entry), 105);
    EXPECT_EQ(centre_x(window_layout.refresh), 355);
    EXPECT_EQ(centre_x(window_layout.stop), 490);
    EXPECT_EQ(centre_x(window_layout.example), 655);
}

} // namespace
