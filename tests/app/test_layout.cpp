// The layout table against the window's fixed numbers, written out here on their own: the
// widgets, the repaint's bands and the tests' points all come from the table, so a slip in it
// would otherwise move them all together unseen.
#include <gtest/gtest.h>

#include "app/layout.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The rect is a pointer to member, so one row can be applied to window_layout as well as to any
// layout compute_layout returns.
struct Fixed {
    const char* widget;
    LayoutRect WindowLayout::*rect;
    int x, y, width, height;
};
// The rows stand in the same order as every_rect below, because the invariants test takes a
// widget's name and full width from here by that array's index.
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
// The table's eleven rects must add up to the size of WindowLayout, so a rect added there without
// a row here stops the build.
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
    // These are the status, summary and top_entry rects from the table above, compared index by
    // index, so a change of order fails as well as a change of place.
    const int expected[][4] = {{20, 40, 920, 26}, {20, 600, 920, 28}, {75, 545, 60, 34}};
    // This has to stop the test on a mismatch, since the loop indexes cleared_bands by the length
    // of the expected list.
    ASSERT_EQ(std::size(cleared_bands), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const int* e = expected[i];
        EXPECT_TRUE(same(cleared_bands[i], e[0], e[1], e[2], e[3]));
    }
}

TEST(Layout, CentresOfTheBottomRow) {
    // The centre is the start plus half the length: 545 + 34 / 2 = 562 down, and 75 + 60 / 2 = 105
    // across for the entry.
    EXPECT_EQ(centre_y(window_layout.refresh), 562);
    EXPECT_EQ(centre_x(window_layout.top_entry), 105);
    EXPECT_EQ(centre_x(window_layout.refresh), 355);
    EXPECT_EQ(centre_x(window_layout.stop), 490);
    EXPECT_EQ(centre_x(window_layout.example), 655);
}

} // namespace

namespace {

// What must hold at every size: inside the window, no two widgets overlapping, the margins
// kept, the controls and texts at their full size, the table showing its header and 3 rows.
struct Sized {
    const char* name;
    // The scale is counted in quarters, so scale_one is 4 and the 5 below means 1.25: the minimum
    // of 760x428 becomes 950x535 there.
    int width, height, quarters;
};
// The sizes include one under the minimum and one over the largest layout, to reach both ends of
// the clamping, and two extreme shapes where only one direction is short.
constexpr Sized sizes[] = {
    {"the minimum", 760, 428, scale_one},
    {"below the minimum", 200, 150, scale_one},
    {"960x680", 960, 680, scale_one},
    {"1280x800", 1280, 800, scale_one},
    {"1920x1080", 1920, 1080, scale_one},
    {"3840x2160 at 2", 3840, 2160, 2 * scale_one},
    {"the default at 2", 1920, 1360, 2 * scale_one},
    {"the minimum at 1.25", 950, 535, 5},
    {"very wide", 3840, 450, scale_one},
    {"very tall", 780, 2400, scale_one},
    {"larger than the contents follow", 20000, 20000, scale_one},
};

// The order must stay that of fixed_layout; the assertion below compares only the counts.
const LayoutRect WindowLayout::*const every_rect[] = {
    &WindowLayout::title,    &WindowLayout::status,    &WindowLayout::graph,
    &WindowLayout::table,    &WindowLayout::top_label, &WindowLayout::top_entry,
    &WindowLayout::show_all, &WindowLayout::refresh,   &WindowLayout::stop,
    &WindowLayout::example,  &WindowLayout::summary,
};
static_assert(std::size(every_rect) == std::size(fixed_layout));

bool overlap(const LayoutRect& a, const LayoutRect& b) {
    // The comparisons are strict, so rects that merely touch do not overlap: one ending at x 10
    // and one starting there are apart.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

TEST(ComputedLayout, KeepsItsInvariantsAtEverySize) {
    for (const Sized& c : sizes) {
        SCOPED_TRACE(c.name);
        const WindowLayout l = compute_layout(c.width, c.height, c.quarters);
        const LayoutSize least = minimum_window_size(c.quarters);
        // The expected size is capped at the largest layout and then raised to the minimum, as
        // compute_layout is to do: a 200x150 window is checked as 760x428, so the contents may be
        // larger than the window asked for.
        const int width = std::max(std::min(c.width, largest_layout_size.width), least.width);
        const int height = std::max(std::min(c.height, largest_layout_size.height), least.height);
        auto s = [&](int length) { return scaled(length, c.quarters); };
        for (std::size_t i = 0; i < std::size(every_rect); ++i) {
            const LayoutRect& r = l.*every_rect[i];
            SCOPED_TRACE(fixed_layout[i].widget);
            EXPECT_GT(r.width, 0);
            EXPECT_GT(r.height, 0);
            EXPECT_GE(r.x, s(20));
            // The right margin is 15 and not 20 because of the row of controls: the example button
            // ends at 565 + 180 = 745, which leaves 15 in the minimum width of 760.
            EXPECT_LE(r.x + r.width, width - s(15)) << "inside the window, right margin kept";
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.y + r.height, height - s(20));
            // Starting at i + 1 checks each pair once and never a rect against itself.
            for (std::size_t j = i + 1; j < std::size(every_rect); ++j)
                EXPECT_FALSE(overlap(r, l.*every_rect[j])) << fixed_layout[j].widget;
            // The controls are picked by position, from the top label's y down to the summary,
            // which at the default size means from 545 up to 600. They must not shrink or stretch
            // with the window, only with the scale.
            if (r.y >= l.top_label.y && r.y < l.summary.y) {
                EXPECT_EQ(r.height, s(34)) << "a control keeps its height";
                EXPECT_EQ(r.width, s(fixed_layout[i].width)) << "and its width";
            }
        }
        for (const LayoutRect* band : {&l.title, &l.status, &l.graph, &l.table, &l.summary}) {
            EXPECT_EQ(band->x, s(20));
            EXPECT_EQ(band->width, width - 2 * s(20)) << "spans the width between the margins";
        }
        EXPECT_EQ(l.title.height, s(26));
        EXPECT_EQ(l.summary.height, s(28));
        EXPECT_EQ(height - l.summary.y, s(80)) << "the summary stays at the bottom";
        EXPECT_GE(l.graph.height, s(120));
        // The division drops a row that is only partly visible. The 4 pixels taken off besides the
        // header stay 4 at every scale.
        const int rows =
            (l.table.height - table_header_height(c.quarters) - 4) / table_row_height(c.quarters);
        EXPECT_GE(rows, 3) << "the table's header and three rows";
    }
}

TEST(ComputedLayout, TheDefaultSizeIsTheFixedLayout) {
    const WindowLayout l = compute_layout(960, 680);
    for (const Fixed& f : fixed_layout) {
        SCOPED_TRACE(f.widget);
        EXPECT_TRUE(same(l.*f.rect, f.x, f.y, f.width, f.height));
    }
    EXPECT_EQ(default_window_size().width, 960);
    EXPECT_EQ(default_window_size().height, 680);
}

TEST(ComputedLayout, ScaleTwoDoublesEveryLengthOfTheDefault) {
    const WindowLayout l = compute_layout(1920, 1360, 2 * scale_one);
    for (const Fixed& f : fixed_layout) {
        SCOPED_TRACE(f.widget);
        EXPECT_TRUE(same(l.*f.rect, 2 * f.x, 2 * f.y, 2 * f.width, 2 * f.height));
    }
    EXPECT_EQ(default_window_size(2 * scale_one).width, 1920);
    EXPECT_EQ(default_window_size(2 * scale_one).height, 1360);
}

TEST(ComputedLayout, ATallerWindowGivesTheGraphTwoFifthsAndTheTableTheRest) {
    // Of the 500 extra pixels the graph gets two fifths, 200, and the table the other 300; what
    // lies below them moves down by the full 500.
    const WindowLayout base = compute_layout(960, 680), taller = compute_layout(960, 1180);
    EXPECT_EQ(taller.graph.height - base.graph.height, 200);
    EXPECT_EQ(taller.table.height - base.table.height, 300);
    EXPECT_EQ(taller.refresh.y - base.refresh.y, 500) << "the controls stay at the bottom";
    EXPECT_EQ(taller.status.y, base.status.y) << "the texts stay at the top";
}

TEST(ComputedLayout, ColumnsWidenWithTheTable) {
    struct Case {
        int at_default, table_width, expected;
    };
    // A column grows in proportion to the table's width at the default, 920: 160 * 1840 / 920 =
    // 320, and 130 * 1360 / 920 = 192.17 gives 192. The width of 720 is the table's in the minimum
    // window, 760 less two margins of 20.
    const Case cases[] = {
        {160, 920, 160}, {130, 920, 130}, {160, 1840, 320}, {130, 1360, 192}, {160, 720, 125}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table_width);
        EXPECT_EQ(column_width(c.at_default, c.table_width), c.expected);
    }
}

TEST(ComputedLayout, AHugeWindowKeepsTheLargestLayout) {
    const WindowLayout huge = compute_layout(20000, 20000), largest = compute_layout(3840, 2400);
    EXPECT_EQ(huge.graph.width, largest.graph.width);
    EXPECT_EQ(huge.table.height, largest.table.height);
    EXPECT_EQ(huge.summary.y, largest.summary.y);
}

TEST(ComputedLayout, TheMinimumHoldsTheControlsAndThreeRows) {
    EXPECT_EQ(minimum_window_size().width, 760) << "fits an 800x600 screen less its 20 px sides";
    EXPECT_EQ(minimum_window_size().height, 428);
    EXPECT_EQ(minimum_window_size(2 * scale_one).width, 1520);
}

} // namespace
