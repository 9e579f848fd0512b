/*
 * Drives a list view through presses, keys, scrolling and painting in its four layouts: report,
 * compact list, large list and icon grid. The behaviour tests need no display: they build a bare
 * table, set its mode, rows, selection and first shown row, send it one or more events, and check
 * what was consumed, what is selected and how far it scrolled. The paint tests open a scene, paint
 * the table into its window and check a snapshot by single pixels, colour counts and text masks.
 * Selection, top_row and the number of lines that fit tie the two halves together, as painting and
 * hit testing must agree on the same geometry.
 */
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/widgets/list_view.h"

#include <functional>
#include <string>
#include <vector>

using namespace widget_test;

namespace {

// The X11 keysym values of these keys, given as numbers so that no keysym header is needed.
constexpr KeySym key_left = 0xff51;
constexpr KeySym key_up = 0xff52;
constexpr KeySym key_right = 0xff53;
constexpr KeySym key_down = 0xff54;
constexpr KeySym key_home = 0xff50;
constexpr KeySym key_end = 0xff57;
constexpr KeySym key_page_up = 0xff55;
constexpr KeySym key_page_down = 0xff56;
constexpr KeySym key_insert = 0xff63;

constexpr int lx = 10, ly = 20; // where the bare tables sit

// The first cell names the row's original index, so a row can be told apart after it moves. The
// rows have two cells, one fewer than the columns the view is created with.
std::vector<ListRow> numbered_rows(int n) {
    std::vector<ListRow> rows;
    for (int i = 0; i < n; ++i) rows.push_back({"row " + std::to_string(i), "x"});
    return rows;
}

// A table without a display, counting its selection callbacks.
struct BareList {
    // Declared before the list, which is created with a pointer to it, so that it is destroyed
    // after the list.
    StyleSet set;
    ListView list;
    int selects = 0;
    BareList(ViewMode mode, int width, int height, int rows) {
        // Creation fills in demo rows, the report mode and an empty callback, so everything set
        // below has to follow it.
        create_list_view(list, nullptr, 0, 0, nullptr, &set, lx, ly, width, height);
        list.view_mode = mode;
        list.rows = numbered_rows(rows);
        // The callback holds the address of this object, so a BareList must stay where it was
        // built and not be copied or moved.
        list.on_select = [this] { ++selects; };
    }
};

// Also makes values outside the enumeration, such as 7 or -1, which the view must lay out as the
// compact list.
ViewMode mode_value(int v) {
    return static_cast<ViewMode>(v);
}

struct PressCase {
    const char* name;
    ViewMode mode;
    int width, height, rows, top_row;
    int x, y, button;
    // Whether the press is taken. Inside the table that holds for button 1 even where no row lies
    // under it, as on the header or below the last row; button 3 or a point outside is passed on.
    bool consumed;
    int selected; // starts at 4, which no hit selects: 4 means nothing was hit
};

constexpr ViewMode report = ViewMode::report;
constexpr ViewMode grid = ViewMode::icon_grid;
constexpr ViewMode compact = ViewMode::compact_list;
constexpr ViewMode large = ViewMode::large_list;

// Report: header 20, lines of 18 from ly + 22; a 230-high table shows 11 lines.
const PressCase press_cases[] = {
    {"report header", report, 300, 230, 20, 0, 50, ly + 5, 1, true, 4},
    {"report header's last row", report, 300, 230, 20, 3, 50, ly + 19, 1, true, 4},
    {"band under the header", report, 300, 230, 20, 3, 50, ly + 20, 1, true, 3},
    {"band under the header, second row", report, 300, 230, 20, 3, 50, ly + 21, 1, true, 3},
    {"report line 2 starts", report, 300, 230, 20, 0, 50, ly + 22 + 36, 1, true, 2},
    {"report line 1 ends", report, 300, 230, 20, 0, 50, ly + 22 + 35, 1, true, 1},
    {"report line under the scroll", report, 300, 230, 20, 5, 50, ly + 22 + 18, 1, true, 6},
    {"below the last row", report, 300, 230, 6, 0, 50, ly + 200, 1, true, 4},
    {"partly visible line", report, 300, 230, 20, 0, 50, ly + 225, 1, true, 11},
    {"bottom edge", report, 300, 230, 20, 0, 50, ly + 230, 1, true, 11},
    {"button 3", report, 300, 230, 20, 0, 50, ly + 60, 3, false, 4},
    {"right of the table", report, 300, 230, 20, 0, lx + 301, ly + 60, 1, false, 4},
    {"empty table", report, 300, 230, 0, 0, 50, ly + 60, 1, true, 4},
    {"band above the first item", compact, 300, 230, 20, 3, 50, ly, 1, true, 3},
    {"compact line 2", compact, 300, 230, 20, 3, 50, ly + 2 + 40, 1, true, 5},
    {"compact line 1 ends", compact, 300, 230, 20, 0, 50, ly + 2 + 39, 1, true, 1},
    {"large line 2", large, 300, 230, 20, 3, 50, ly + 2 + 60, 1, true, 5},
    {"large line 1 ends", large, 300, 230, 20, 0, 50, ly + 2 + 59, 1, true, 1},
    {"unknown mode lays out as compact", mode_value(7), 300, 230, 20, 3, 50, ly + 42, 1, true, 5},
    {"negative mode lays out as compact", mode_value(-1), 300, 230, 20, 0, 50, ly + 42, 1, true, 2},
    {"grid cell (2, 1)", grid, 300, 230, 20, 3, lx + 4 + 156 + 10, ly + 4 + 66 + 10, 1, true, 5},
    {"grid corner ignores top_row", grid, 300, 230, 20, 3, lx + 1, ly + 1, 1, true, 0},
    {"grid column past the last", grid, 300, 230, 20, 0, lx + 4 + 234, ly + 30, 1, true, 4},
    {"grid cell past the rows", grid, 300, 230, 6, 0, lx + 30, ly + 4 + 132, 1, true, 4},
};

struct KeyCase {
    const char* name;
    ViewMode mode;
    int width, height, rows, selected, top_row;
    KeySym key;
    bool consumed;
    // The first shown row moves just far enough to show the selection: row 13 in 11 lines gives 13
    // - 11 + 1 = 3, and a row above the view becomes the first one.
    int selected_after, top_after;
};

// Report 230 high: 11 lines. Grid 920 wide: 11 per line. Compact 104 high: 5 lines.
// Large 124 high: 4 lines.
const KeyCase key_cases[] = {
    {"Down past the last shown line scrolls", report, 300, 230, 20, 10, 0, key_down, true, 11, 1},
    {"Down inside the shown lines", report, 300, 230, 20, 9, 0, key_down, true, 10, 0},
    {"Up at the first row", report, 300, 230, 20, 0, 0, key_up, true, 0, 0},
    {"Right at the last row", report, 300, 230, 20, 19, 9, key_right, true, 19, 9},
    {"Left above the shown lines", report, 300, 230, 20, 5, 8, key_left, true, 4, 4},
    {"grid Down moves one line", grid, 920, 300, 20, 2, 5, key_down, true, 13, 5},
    {"grid Down stops at the last", grid, 920, 300, 20, 15, 0, key_down, true, 19, 0},
    {"grid Up from the first line", grid, 920, 300, 20, 3, 0, key_up, true, 0, 0},
    {"grid Up one line", grid, 920, 300, 20, 14, 0, key_up, true, 3, 0},
    {"grid Right at the last", grid, 920, 300, 20, 19, 0, key_right, true, 19, 0},
    {"grid Left steps one item", grid, 920, 300, 20, 5, 0, key_left, true, 4, 0},
    {"narrow grid steps by one", grid, 70, 300, 20, 5, 0, key_down, true, 6, 0},
    {"compact Down scrolls", compact, 300, 104, 20, 4, 0, key_down, true, 5, 1},
    {"large Down scrolls", large, 300, 124, 20, 3, 0, key_down, true, 4, 1},
    {"unknown mode scrolls as compact", mode_value(9), 300, 104, 20, 4, 0, key_down, true, 5, 1},
    {"Page Down moves a page and scrolls to it", report, 300, 230, 20, 2, 0, key_page_down, true,
     13, 3},
    {"Page Down stops at the last row", report, 300, 230, 20, 15, 9, key_page_down, true, 19, 9},
    {"Page Up moves a page", report, 300, 230, 20, 15, 9, key_page_up, true, 4, 4},
    {"Page Up stops at the first row", report, 300, 230, 20, 3, 0, key_page_up, true, 0, 0},
    {"Home selects the first row and shows it", report, 300, 230, 20, 15, 9, key_home, true, 0, 0},
    {"End selects the last row and shows it", report, 300, 230, 20, 2, 0, key_end, true, 19, 9},
    {"End from no selection", report, 300, 230, 20, -1, 0, key_end, true, 19, 9},
    {"grid End selects the last item", grid, 920, 300, 20, 2, 0, key_end, true, 19, 0},
    {"compact Page Down by its five lines", compact, 300, 104, 20, 0, 0, key_page_down, true, 5, 1},
    {"other keys pass on", report, 300, 230, 20, 4, 0, key_insert, false, 4, 0},
    {"printable keys pass on", report, 300, 230, 20, 4, 0, 'j', false, 4, 0},
    {"keys on an empty table pass on", report, 300, 230, 0, 0, 0, key_down, false, 0, 0},
};

} // namespace

TEST(ListCreate, FrameDemoContentAndColours) {
    BareList f(report, 200, 100, 0);
    // Creates the same view a second time. BareList had changed its rows and set a callback, and
    // all of that has to be replaced by the defaults.
    create_list_view(f.list, nullptr, 0, 0, nullptr, &f.set, 3, 4, 200, 100);
    const ListView& l = f.list;
    EXPECT_EQ(l.class_name, "TListView");
    EXPECT_EQ(l.text, "TListView");
    EXPECT_EQ(l.view_mode, ViewMode::report);
    // Size checks that stop the test, as the lines after them index into the vectors.
    ASSERT_EQ(l.columns.size(), 3u);
    EXPECT_EQ(l.columns[0].title, "Name");
    EXPECT_EQ(l.columns[1].width, 70);
    EXPECT_EQ(l.columns[2].title, "Type");
    ASSERT_EQ(l.rows.size(), 6u);
    EXPECT_EQ(l.rows[3], (ListRow{"delta.zip", "1.2 MB", "Archive"}));
    EXPECT_EQ(l.rows[4], (ListRow{"epsilon", "-", "Folder"}));
    EXPECT_EQ(l.selected, 0);
    EXPECT_EQ(l.top_row, 0);
    EXPECT_EQ(l.header_height, 20);
    EXPECT_EQ(l.row_height, 18);
    EXPECT_FALSE(l.on_select);
    EXPECT_EQ(l.bg_rgb, (Rgb{255, 255, 255}));
    EXPECT_EQ(l.selection_rgb, (Rgb{180, 205, 240}));
    EXPECT_EQ(l.grid_rgb, (Rgb{215, 215, 215}));
    EXPECT_EQ(l.disabled_rgb, (Rgb{140, 140, 140}));

    StyleSet themed_set;
    themed_set.theme = &test_theme;
    ListView themed;
    create_list_view(themed, nullptr, 0, 0, nullptr, &themed_set, 0, 0, 10, 10);
    EXPECT_EQ(themed.bg_rgb, theme_rgb(test_theme, slot_background));
    // The theme supplies the background, grid and disabled colours, but the selection keeps its
    // fixed one.
    EXPECT_EQ(themed.selection_rgb, (Rgb{180, 205, 240}));
    EXPECT_EQ(themed.grid_rgb, theme_rgb(test_theme, slot_border));
    EXPECT_EQ(themed.disabled_rgb, theme_rgb(test_theme, slot_muted));
}

TEST(ListCreate, AddColumnAppends) {
    BareList f(report, 200, 100, 0);
    // Creation leaves three demo columns, and added columns go behind those already there.
    f.list.columns.clear();
    list_add_column(f.list, "INTERFACE", 160);
    list_add_column(f.list, "RX-ERR/s", 130);
    ASSERT_EQ(f.list.columns.size(), 2u);
    EXPECT_EQ(f.list.columns[1].title, "RX-ERR/s");
    EXPECT_EQ(f.list.columns[1].width, 130);
}

TEST(ListPress, HitTestingInEveryLayout) {
    for (const PressCase& c : press_cases) {
        SCOPED_TRACE(c.name);
        BareList f(c.mode, c.width, c.height, c.rows);
        f.list.top_row = c.top_row;
        f.list.selected = 4;
        EXPECT_EQ(list_press(f.list, c.x, c.y, c.button), c.consumed);
        EXPECT_EQ(f.list.focused, c.consumed);
        EXPECT_EQ(f.list.selected, c.selected);
        // A hit calls on_select once and a miss leaves it alone. Row 4 serves as the marker for a
        // miss, so no case may aim at row 4.
        EXPECT_EQ(f.selects, c.selected != 4 ? 1 : 0);
        EXPECT_EQ(f.list.top_row, c.top_row); // a press never scrolls
    }
}

TEST(ListPress, ReselectingARowStillReports) {
    BareList f(report, 300, 230, 20);
    f.list.selected = 2;
    EXPECT_TRUE(list_press(f.list, 50, ly + 22 + 36, 1));
    EXPECT_EQ(f.selects, 1);
}

TEST(ListPress, HiddenOrInsensitiveTableTakesNothing) {
    BareList hidden(report, 300, 230, 20);
    // A press inside the table is passed on while it is hidden or insensitive, and it does not
    // take the focus either.
    hidden.list.visible = false;
    EXPECT_FALSE(list_press(hidden.list, 50, ly + 60, 1));
    BareList insensitive(report, 300, 230, 20);
    insensitive.list.sensitive = false;
    EXPECT_FALSE(list_press(insensitive.list, 50, ly + 60, 1));
    EXPECT_FALSE(insensitive.list.focused);
}

TEST(ListPress, ZeroRowHeightSelectsNothing) {
    BareList f(report, 300, 230, 20);
    // A height of 0 cannot be divided by to find a line. The press is still consumed but the
    // selection stays at 0, and the Down key, which needs no position, moves on to row 1.
    f.list.row_height = 0;
    EXPECT_TRUE(list_press(f.list, 50, ly + 60, 1));
    EXPECT_EQ(f.list.selected, 0);
    f.list.focused = true;
    EXPECT_TRUE(list_key(f.list, key_down));
    EXPECT_EQ(f.list.selected, 1);
}

TEST(ListKey, NavigationInEveryLayout) {
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(c.name);
        BareList f(c.mode, c.width, c.height, c.rows);
        f.list.focused = true;
        f.list.selected = c.selected;
        f.list.top_row = c.top_row;
        EXPECT_EQ(list_key(f.list, c.key), c.consumed);
        EXPECT_EQ(f.list.selected, c.selected_after);
        EXPECT_EQ(f.list.top_row, c.top_after);
        // A consumed key reports exactly once, also when the selection was already at the end and
        // did not move.
        EXPECT_EQ(f.selects, c.consumed ? 1 : 0);
    }
}

TEST(ListKey, NeedsFocusAndSensitivity) {
    BareList unfocused(report, 300, 230, 20);
    // Nothing has given this table the focus; creation alone does not let it take keys.
    EXPECT_FALSE(list_key(unfocused.list, key_down));
    BareList insensitive(report, 300, 230, 20);
    insensitive.list.focused = true;
    insensitive.list.sensitive = false;
    EXPECT_FALSE(list_key(insensitive.list, key_down));
    EXPECT_EQ(insensitive.list.selected, 0);
    EXPECT_EQ(unfocused.selects + insensitive.selects, 0);
}

TEST(ListKey, ClickThenKeysOnATwentyRowReport) {
    BareList f(report, 300, 230, 20);
    ASSERT_TRUE(list_press(f.list, 50, ly + 22 + 18 * 10 + 1, 1)); // line 10
    ASSERT_EQ(f.list.selected, 10);
    EXPECT_TRUE(list_key(f.list, key_down));
    EXPECT_EQ(f.list.top_row, 1);
    // More steps than there are rows: the selection stops at 19, and the view at 19 - 11 + 1 = 9.
    for (int i = 0; i < 30; ++i) list_key(f.list, key_down);
    EXPECT_EQ(f.list.selected, 19);
    EXPECT_EQ(f.list.top_row, 9);
    // From 19 up to 7. The view stays at 9 until the selection passes above it, then follows row
    // by row to 7.
    for (int i = 0; i < 12; ++i) list_key(f.list, key_up);
    EXPECT_EQ(f.list.selected, 7);
    EXPECT_EQ(f.list.top_row, 7);
}

// Report 300 x 230 at (10, 20) with 100 rows: 11 lines from y 42 to 240, the scroll bar at x
// 296-307 over y 42-247 (206 pixels), its thumb 22 high (206 * 11 / 100) travelling 184 pixels
// over the 89 first rows.
struct ScrollCase {
    const char* name;
    int top_row;
    // Holds its own checks on each return value, since a case may send several events; the test
    // itself compares only the final state.
    std::function<void(ListView&)> act;
    int top_after;
    int selected_after; // starts at 4
};

// A point inside the scroll bar's 12 pixels, 4 from its left edge.
constexpr int bar_x = 300;

// The wheel moves 3 rows and the trough a page of 11, both held within 0 and 89: from 88 a notch
// down ends at 89. Dragging keeps the point at which the thumb was taken, so only the distance
// moved counts: 184 pixels is the full travel, and 92 gives 44.5 rows, rounded to 45. None of this
// touches the selection, which stays at 4 unless a row is pressed.
const ScrollCase scroll_cases[] = {
    {"a wheel notch down scrolls three rows", 0,
     [](ListView& l) { EXPECT_TRUE(list_press(l, 50, ly + 100, 5)); }, 3, 4},
    {"a wheel notch up scrolls three rows", 10,
     [](ListView& l) { EXPECT_TRUE(list_press(l, 50, ly + 100, 4)); }, 7, 4},
    {"the wheel stops at the first row", 1,
     [](ListView& l) { EXPECT_TRUE(list_press(l, 50, ly + 100, 4)); }, 0, 4},
    {"the wheel stops with the last row on the last line", 88,
     [](ListView& l) { EXPECT_TRUE(list_press(l, 50, ly + 100, 5)); }, 89, 4},
    {"the wheel over the header scrolls too", 0,
     [](ListView& l) { EXPECT_TRUE(list_press(l, 50, ly + 5, 5)); }, 3, 4},
    {"the trough below the thumb pages down", 0,
     [](ListView& l) { EXPECT_TRUE(list_press(l, bar_x, ly + 200, 1)); }, 11, 4},
    {"the trough above the thumb pages up", 50,
     [](ListView& l) { EXPECT_TRUE(list_press(l, bar_x, ly + 30, 1)); }, 39, 4},
    {"the thumb dragged to the bottom shows the last row", 0,
     [](ListView& l) {
         // Five pixels into the thumb. The drag adds those five again, so the thumb itself moves
         // by just its full travel of 184.
         EXPECT_TRUE(list_press(l, bar_x, ly + 22 + 5, 1));
         EXPECT_TRUE(list_drag(l, ly + 22 + 5 + 184));
         EXPECT_TRUE(list_release(l));
     },
     89, 4},
    {"the thumb dragged past the ends stops there", 40,
     [](ListView& l) {
         // The thumb is asked for its place because it depends on top_row 40. The press has to
         // land on it, as one in the trough would page.
         const ListScrollBar bar = list_scroll_bar(l);
         EXPECT_TRUE(list_press(l, bar_x, bar.thumb_top + 1, 1));
         // Far past the bottom, then far past the top in the same drag: the position is held at
         // each end and the drag goes on until the release.
         EXPECT_TRUE(list_drag(l, ly + 2000));
         EXPECT_EQ(l.top_row, 89);
         EXPECT_TRUE(list_drag(l, -2000));
         EXPECT_TRUE(list_release(l));
     },
     0, 4},
    {"the thumb dragged half way shows the middle rows", 0,
     [](ListView& l) {
         EXPECT_TRUE(list_press(l, bar_x, ly + 22 + 10, 1));
         EXPECT_TRUE(list_drag(l, ly + 22 + 10 + 92));
         EXPECT_TRUE(list_release(l));
     },
     45, 4},
    {"motion after the release drags nothing", 0,
     [](ListView& l) {
         EXPECT_TRUE(list_press(l, bar_x, ly + 22 + 5, 1));
         EXPECT_TRUE(list_release(l));
         // Both calls return false once no drag is in progress, so the caller can tell that the
         // event was not used.
         EXPECT_FALSE(list_drag(l, ly + 150));
         EXPECT_FALSE(list_release(l));
     },
     0, 4},
    {"a press on the bar selects no row", 0,
     [](ListView& l) { EXPECT_EQ(list_row_at(l, bar_x, ly + 60), -1); }, 0, 4},
    {"a press left of the bar still selects", 0,
     [](ListView& l) { EXPECT_TRUE(list_press(l, bar_x - 5, ly + 22 + 18 * 2 + 1, 1)); }, 0, 2},
};

TEST(ListScroll, WheelTroughAndThumb) {
    for (const ScrollCase& c : scroll_cases) {
        SCOPED_TRACE(c.name);
        BareList f(report, 300, 230, 100);
        f.list.top_row = c.top_row;
        f.list.selected = 4;
        c.act(f.list);
        EXPECT_EQ(f.list.top_row, c.top_after);
        EXPECT_EQ(f.list.selected, c.selected_after);
    }
}

TEST(ListScroll, BarOnlyWhileTheLinesDoNotFit) {
    BareList fits(report, 300, 230, 11);
    // A width of 0 stands for no bar: the 11 rows fill the 11 lines and nothing is left to scroll.
    EXPECT_EQ(list_scroll_bar(fits.list).width, 0);
    // The wheel is consumed all the same, although the view cannot move.
    EXPECT_TRUE(list_press(fits.list, 50, ly + 100, 5));
    EXPECT_EQ(fits.list.top_row, 0); // nothing to scroll
    BareList over(report, 300, 230, 12);
    const ListScrollBar bar = list_scroll_bar(over.list);
    EXPECT_EQ(bar.x, 10 + 300 - 2 - 12);
    EXPECT_EQ(bar.width, 12);
    EXPECT_EQ(bar.trough_top, ly + 22);
    EXPECT_EQ(bar.trough_height, 206);
    // The thumb takes the share of rows in view: 206 * 11 / 12 = 188 pixels of the trough.
    EXPECT_EQ(bar.thumb_height, 206 * 11 / 12);
    over.list.top_row = 1;
    // With 12 rows in 11 lines, row 1 is the last possible first row, so the bottom of the thumb
    // must meet the bottom of the trough: 42 + 206 - 188 = 60.
    EXPECT_EQ(list_scroll_bar(over.list).thumb_top, ly + 22 + 206 - 206 * 11 / 12);
    BareList many(report, 300, 230, 10000);
    // The share alone would be 206 * 11 / 10000, which is 0, so a minimum of 16 applies.
    EXPECT_EQ(list_scroll_bar(many.list).thumb_height, 16); // still a thumb to take
}

TEST(ListScroll, ClampKeepsTheFirstShownRowWithinTheRows) {
    BareList f(report, 300, 230, 100);
    f.list.top_row = 95;
    list_clamp_scroll(f.list);
    // 100 rows less 11 lines leaves 89 as the last first row, which keeps the final line filled.
    EXPECT_EQ(f.list.top_row, 89);
    // Rows can go away under a scrolled view. Five rows are fewer than the lines, where the plain
    // difference would be negative, so the limit becomes 0.
    f.list.rows.resize(5);
    list_clamp_scroll(f.list);
    EXPECT_EQ(f.list.top_row, 0);
    f.list.top_row = -3;
    list_clamp_scroll(f.list);
    EXPECT_EQ(f.list.top_row, 0);
}

TEST(ListSelectKey, FollowsTheFirstCell) {
    BareList f(report, 300, 230, 5);
    f.list.selected = 3;
    EXPECT_EQ(list_selected_key(f.list), "row 3");
    // Row 3 moves to the top, as when a table is sorted or refreshed. Selecting by the remembered
    // first cell finds it at its new index, 0.
    std::swap(f.list.rows[0], f.list.rows[3]);
    list_select_key(f.list, "row 3");
    EXPECT_EQ(f.list.selected, 0);
    // A key that no row has clears the selection instead of leaving it on an unrelated row, and
    // the key of no selection is empty.
    list_select_key(f.list, "gone");
    EXPECT_EQ(f.list.selected, -1);
    EXPECT_EQ(list_selected_key(f.list), "");
}

TEST(ListScroll, IconGridNeverScrolls) {
    BareList f(grid, 300, 100, 20);
    // The last item lies below the bottom of this 100-pixel grid, yet top_row keeps even the stray
    // value given here.
    f.list.selected = 19;
    f.list.top_row = 2;
    list_scroll_to_selection(f.list);
    EXPECT_EQ(f.list.top_row, 2);
}

namespace {

// The colours an unthemed view is created with; the paint tests look for them in the snapshots.
constexpr Rgb white{255, 255, 255};
constexpr Rgb selection_fill{180, 205, 240};
constexpr Rgb grid_line{215, 215, 215};

struct PaintedList {
    // Comes before the list so that the window, graphics context and style set exist when the list
    // is created on them, and go away after it.
    Scene scene;
    ListView list;
    PaintedList(int x, int y, int w, int h, int window_w, int window_h)
        : scene(window_w, window_h) {
        create_list_view(list, scene.win.display(), scene.set.screen, scene.win.window(),
                         scene.win.gc(), &scene.set, x, y, w, h);
    }
    XFontStruct* font() { return scene.font(); }
    // The width of one character; the tests multiply it by a length, which holds because the font
    // has a fixed width.
    int cw() { return XTextWidth(font(), "a", 1); }
};

// Pixels inside the rectangle where the masks of a whole window disagree.
int diff_in(const std::vector<bool>& a, const std::vector<bool>& b, int width, int x, int y, int w,
            int h) {
    // Both masks are stored row by row and must share this width: pixel (i, j) is at j * width +
    // i. The rectangle has to lie inside the window, as no bounds are checked.
    int n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            size_t k = size_t(j) * width + i;
            n += a[k] != b[k];
        }
    return n;
}

} // namespace

// 331 x 121 at (7, 5): columns start at 9, 139 and 209; five lines fit.
TEST(ListPaint, ReportHeaderRowsAndGridLines) {
    PaintedList p(7, 5, 331, 121, 345, 131);
    ListView& l = p.list;
    l.selected = 2;
    paint_list_view(l);
    Snapshot s(p.scene.win);
    // The far edges are 7 + 331 and 5 + 121. They lie one past the widget: its frame is at x2 - 1
    // and x2 itself is still paper.
    const int x1 = 7, y1 = 5, x2 = 338, y2 = 126;
    EXPECT_EQ(s.at(x1, y1 + 60), edge);
    EXPECT_EQ(s.at(x2 - 1, y1 + 60), edge);
    EXPECT_EQ(s.at(x1 + 200, y2 - 1), edge);
    EXPECT_EQ(s.at(x2, y1 + 60), paper);

    // One header across the width, to x2 - 2 past the last column's end at 319: its top and
    // bottom edges unbroken, the columns parted by a line.
    const int cx[] = {9, 139, 209};
    const int header_right = x2 - 2;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.at(cx[i] + 2, y1 + 3), face);
        EXPECT_EQ(s.at(cx[i], y1 + 10), edge);
    }
    EXPECT_EQ(s.at(header_right, y1 + 10), edge);
    EXPECT_EQ(s.at(header_right - 2, y1 + 10), face);
    // Counts the edge colour along a strip one pixel high. A count equal to the strip's full
    // length, both ends included, proves the line unbroken.
    EXPECT_EQ(s.count(edge, cx[0], y1 + 1, header_right - cx[0] + 1, 1), header_right - cx[0] + 1);
    EXPECT_EQ(s.count(edge, cx[0], y1 + 20, header_right - cx[0] + 1, 1), header_right - cx[0] + 1);
    XFontStruct* font = p.font();
    // Titles are centred in the 20-pixel header, one row higher than the formula for the cells
    // would put them.
    int title_base = y1 + 1 + (20 + font->ascent - font->descent - 1) / 2;
    std::vector<TextRun> runs = {
        {"Name", 14, title_base}, {"Size", 144, title_base}, {"Type", 214, title_base}};
    for (int k = 0; k < 5; ++k) // every demo cell fits its column
        for (int i = 0; i < 3; ++i)
            runs.push_back({l.rows[k][i], cx[i] + 5,
                            y1 + 22 + k * 18 + (18 + font->ascent - font->descent) / 2});
    // The mask covers the whole window, so it also shows that no text turns up anywhere else, such
    // as a sixth row.
    auto text = expected_ink(p.scene.win.display(), font, s.width(), s.height(), runs);
    EXPECT_EQ(mask_diff(s.mask(ink), text), 0);

    // Goes through the same 22 pixels of header and inset that the press tests use for the first
    // line.
    auto line_top = [&](int k) { return y1 + 20 + k * 18 + 2; };
    // six rows in five lines: the scroll bar takes the 12 pixels inside the right inset
    const int bar = x2 - 2 - 12;
    // the selected line is filled from x1 + 2 to the bar
    EXPECT_EQ(s.at(bar - 1, line_top(2) + 1), selection_fill);
    EXPECT_EQ(s.at(x1 + 2, line_top(2) + 17), selection_fill);
    EXPECT_NE(s.at(bar, line_top(2) + 1), selection_fill);
    EXPECT_EQ(s.at(bar - 1, line_top(1) + 1), white);
    // each grid line runs from x1 + 2 to the bar (the end pixel depends on the line width)
    for (int k : {0, 2, 4}) {
        SCOPED_TRACE(k);
        // A grid line lies on the first pixel row of the line below it, at line_top(k) + 18.
        Box line = bounds(s, grid_line, 0, line_top(k) + 18, bar, 1);
        EXPECT_EQ(line.left, x1 + 2);
        EXPECT_GE(line.right, bar - 2);
        EXPECT_LE(line.right, bar - 1);
        EXPECT_EQ(s.count(grid_line, 0, line_top(k) + 18, s.width(), 1),
                  line.right - line.left + 1);
    }
    // the selected line's fill covers the grid line above it
    EXPECT_LE(s.count(grid_line, 0, line_top(1) + 18, s.width(), 1), 1);
    // the sixth row does not fit
    EXPECT_EQ(s.count(ink, 0, line_top(5) + 1, s.width(), y2 - line_top(5) - 1), 0);
    // The lowest grid line is the one under the fifth row, so none is drawn for the row that does
    // not fit.
    EXPECT_EQ(bounds(s, grid_line, 0, 0, s.width(), s.height()).bottom, line_top(4) + 18);
}

TEST(ListPaint, EmptyReportShowsOnlyTheFrame) {
    PaintedList p(7, 5, 331, 121, 345, 131);
    p.list.rows.clear();
    paint_list_view(p.list);
    Snapshot s(p.scene.win);
    EXPECT_EQ(s.count(selection_fill), 0);
    EXPECT_EQ(s.count(grid_line), 0);
    // The header ends at y 5 + 20 = 25, so the titles are the only ink, and all of it lies above
    // row 26.
    EXPECT_GT(s.count(ink, 0, 0, s.width(), 26), 0);
    EXPECT_EQ(s.count(ink, 0, 26, s.width(), s.height() - 26), 0);
    EXPECT_EQ(s.at(100, 80), white);
}

// A cell gets its column width less 8 (122 pixels in a 130-pixel column; here trimmed to whole
// characters so that both limits are met exactly). 16 is the narrowest column that shows text.
TEST(ListPaint, CellsShortenToTheirColumns) {
    PaintedList p(7, 5, 331, 121, 345, 131);
    int cw = p.cw();
    ListView& l = p.list;
    // 122 / 7 * 7 gives 119 pixels, which is 17 characters. Adding 8 makes the column whose text
    // room is exactly that.
    int room = 122 / cw * cw;
    l.columns = {{"A", room + 8}, {"B", 15}, {"C", 16}};
    l.selected = -1;
    std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    std::string fits = alphabet.substr(0, room / cw);
    // Two characters make way for the two dots, so a shortened cell is as wide as the longest
    // whole one.
    std::string cut = alphabet.substr(0, room / cw - 2) + "..";
    // Confirms that the shortened text fills the room to the pixel, on which the limit case
    // depends.
    ASSERT_EQ(XTextWidth(p.font(), cut.data(), int(cut.size())), room);
    // The first row fits exactly and the second is one letter too long. Column B, 15 wide, gets
    // text it must not show. In column C, 16 wide, the room is 8 pixels: "W" fits, while "WWWW"
    // shrinks to the two dots alone. The second row has no third cell, which must paint as
    // nothing.
    l.rows = {
        {fits, "WWW", "W"}, {alphabet.substr(0, fits.size() + 1), "W"}, {alphabet, "", "WWWW"}};
    paint_list_view(l);
    Snapshot long_cells(p.scene.win);

    XFontStruct* font = p.font();
    int cx_c = 9 + room + 8 + 15;
    auto baseline = [&](int k) {
        return 5 + 22 + k * 18 + (18 + font->ascent - font->descent) / 2;
    };
    int title = 5 + 1 + (20 + font->ascent - font->descent - 1) / 2;
    // The title "B" is expected although the cells of that column stay blank: the narrowest width
    // applies to the cells, not to the titles.
    auto expected =
        expected_ink(p.scene.win.display(), font, long_cells.width(), long_cells.height(),
                     {{"A", 14, title},
                      {"B", 14 + room + 8, title},
                      {"C", cx_c + 5, title},
                      {fits, 14, baseline(0)},
                      {"W", cx_c + 5, baseline(0)},
                      {cut, 14, baseline(1)},
                      {cut, 14, baseline(2)},
                      {"..", cx_c + 5, baseline(2)}}); // ".." even where it overflows
    EXPECT_EQ(mask_diff(long_cells.mask(ink), expected), 0);

    int b = 9 + room + 8; // column B
    int rows_top = 5 + 22, rows_h = 3 * 18;
    EXPECT_EQ(long_cells.count(ink, b, rows_top, 15, rows_h), 0);
    // The same rows do show text one column further on, so the blank column B is not just a table
    // without text.
    EXPECT_GT(long_cells.count(ink, b + 15, rows_top, 16, 18), 0);
}

TEST(ListPaint, InsensitiveTextInTheDisabledColour) {
    PaintedList p(7, 5, 331, 121, 345, 131);
    p.list.sensitive = false;
    paint_list_view(p.list);
    Snapshot s(p.scene.win);
    // No ink is left anywhere in the window, so the header titles change colour along with the
    // cells.
    EXPECT_EQ(s.count(ink), 0);
    EXPECT_GT(s.count(p.list.disabled_rgb), 0);
}

TEST(ListPaint, SelectedItemInTheListAndGridLayouts) {
    struct Case {
        const char* name;
        ViewMode mode;
        int w, h, selected;
        Box fill; // relative to the widget's corner
    };
    // grid 240 wide: three cells per line; item 4 is line 1, column 1
    const Case cases[] = {
        // six rows in five and four lines: the fill stops at the 12-pixel scroll bar
        {"compact", compact, 200, 104, 1, {2, 22, 185, 41}},
        {"large", large, 200, 124, 1, {2, 32, 185, 61}},
        {"grid", grid, 240, 141, 4, {82, 70, 155, 131}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintedList p(7, 5, c.w, c.h, c.w + 14, c.h + 10);
        p.list.view_mode = c.mode;
        p.list.selected = c.selected;
        paint_list_view(p.list);
        Snapshot s(p.scene.win);
        Box b = bounds(s, selection_fill, 0, 0, s.width(), s.height());
        EXPECT_EQ(b.left, 7 + c.fill.left);
        EXPECT_EQ(b.top, 5 + c.fill.top);
        EXPECT_EQ(b.right, 7 + c.fill.right);
        EXPECT_EQ(b.bottom, 5 + c.fill.bottom);
    }
}

TEST(ListPaint, ListLinesShowTheFirstCellBesideTheIcon) {
    struct Case {
        ViewMode mode;
        int line, icon, shown;
    };
    // The last entry is a mode value outside the enumeration and carries the compact list's
    // numbers.
    const Case cases[] = {{compact, 20, 14, 5}, {large, 30, 22, 3}, {mode_value(5), 20, 14, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // One pixel short of another full line, so exactly `shown` lines fit: 4 + 5 * 20 + 19 =
        // 123 for the compact list. A part of a line must not be painted.
        PaintedList p(7, 5, 150, 4 + c.shown * c.line + c.line - 1, 170, 200);
        p.list.view_mode = c.mode;
        // Starts at the second row, so text taken from the wrong index would show. It also moves
        // the selected row 0 out of view, which leaves the background beside the icons white.
        p.list.top_row = 1;
        paint_list_view(p.list);
        Snapshot s(p.scene.win);
        XFontStruct* font = p.font();
        std::vector<TextRun> runs;
        for (int k = 0; k < c.shown; ++k)
            runs.push_back({p.list.rows[1 + k][0], 7 + 12 + c.icon,
                            5 + 2 + k * c.line + (c.line + font->ascent - font->descent) / 2});
        auto text = expected_ink(p.scene.win.display(), font, s.width(), s.height(), runs);
        EXPECT_EQ(mask_diff(s.mask(ink), text), 0);
        // Centres the icon in its line: (20 - 14) / 2 = 3, or (30 - 22) / 2 = 4 for the large
        // list.
        int offset = (c.line - c.icon) / 2; // icon panel of the first shown line
        EXPECT_EQ(s.at(7 + 6, 5 + 2 + offset + 2), edge);
        EXPECT_EQ(s.at(7 + 6 + c.icon, 5 + 2 + offset + 2), edge);
        EXPECT_EQ(s.at(7 + 8, 5 + 2 + offset + 2), face);
        // The pixel just above the panel is still background, which pins down its top edge.
        EXPECT_EQ(s.at(7 + 8, 5 + 2 + offset - 1), white);
    }
}

// "alpha.txt" is 63 pixels in the 7-pixel font: whole and centred in its 74-pixel cell.
TEST(ListPaint, GridLabelsCentredUnderTheirIcons) {
    PaintedList p(7, 5, 240, 141, 254, 151);
    p.list.view_mode = grid;
    p.list.selected = -1;
    p.list.rows[1][0] = "a-rather-long-name";
    paint_list_view(p.list);
    Snapshot s(p.scene.win);
    XFontStruct* font = p.font();
    int cw = p.cw();
    // The label's band is 22 high and starts 40 below the top of the cell, under the icon.
    int baseline = 5 + 4 + 40 + ((22) + font->ascent - font->descent) / 2;
    // A label may take 68 of the cell's 74 pixels. With 14 for the dots, (68 - 14) / 7 leaves 7
    // characters: "a-rathe..". The 63 pixels of "alpha.txt" fit whole.
    std::string cut = std::string("a-rather-long-name").substr(0, (68 - 2 * cw) / cw) + "..";
    int cut_w = XTextWidth(font, cut.data(), int(cut.size()));
    auto labels = expected_ink(p.scene.win.display(), font, s.width(), s.height(),
                               {{"alpha.txt", 7 + 4 + (74 - 9 * cw) / 2, baseline},
                                {cut, 7 + 78 + 4 + (74 - cut_w) / 2, baseline}});
    // Compares only the first two cells of the first line; the other items have labels too, which
    // the expected mask does not hold.
    EXPECT_EQ(diff_in(s.mask(ink), labels, s.width(), 0, 0, 7 + 4 + 156, 5 + 70), 0);
    // icon panels from (gx + 20, gy + 3) to (gx + 54, gy + 37)
    EXPECT_EQ(s.at(7 + 4 + 20, 5 + 4 + 20), edge);
    EXPECT_EQ(s.at(7 + 4 + 54, 5 + 4 + 20), edge);
    EXPECT_EQ(s.at(7 + 4 + 30, 5 + 4 + 20), face);
}

// Lines of 18 from y1 + 22 in the report layout (header 20, inset 2).
TEST(ListPaint, MarkedRowsInTheMarkedColourTheOthersAsBefore) {
    constexpr Rgb marked{160, 0, 0};
    // The same rows without marks give the reference for the amount of text in each line.
    PaintedList plain(7, 5, 331, 121, 345, 131);
    plain.list.rows = numbered_rows(4);
    paint_list_view(plain.list);
    Snapshot before(plain.scene.win);

    PaintedList p(7, 5, 331, 121, 345, 131);
    p.list.rows = numbered_rows(4);
    // One flag a row, by index, and anything but 0 marks it.
    p.list.marked = {0, 1, 0, 1}; // rows 1 and 3
    p.list.marked_rgb = marked;
    paint_list_view(p.list);
    Snapshot s(p.scene.win);
    const int rows_top = 5 + 22;
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        bool is_marked = r % 2 == 1;
        int y = rows_top + r * 18;
        EXPECT_EQ(s.count(marked, 7, y, 331, 18) > 0, is_marked);
        // A row is painted wholly in one colour or the other, so a marked row holds no normal ink
        // at all.
        EXPECT_EQ(s.count(ink, 7, y, 331, 18) > 0, !is_marked);
        // The same text, in another colour where marked.
        EXPECT_EQ(s.count(marked, 7, y, 331, 18) + s.count(ink, 7, y, 331, 18),
                  before.count(ink, 7, y, 331, 18));
    }
    // The rows stay while the flags go, so the list of marks may be shorter than the rows; a row
    // without a flag counts as unmarked.
    p.list.marked.clear();
    paint_list_view(p.list);
    EXPECT_EQ(Snapshot(p.scene.win).count(marked), 0) << "no marks: painted as before";
}
