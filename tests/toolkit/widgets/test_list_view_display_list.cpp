// The table's paint as display-list commands, state by state, in the fixture's style (radius 0,
// line width 1, the 7 x 13 font with ascent 11 and descent 2) without the modern style: a 200 x
// 100 table at (10, 20) with the columns "Name" (60) and "Size" (50) shows four report lines.
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/render/scale.h"
#include "toolkit/render/xrenderer.h"
#include "toolkit/widgets/list_view.h"

#include <functional>
#include <string>
#include <vector>

using namespace widget_test;

namespace {

// The expected colours. Only the disabled colour and, in some cases, the marked one are handed to
// the list; background, selection, grid, trough, thumb and focus have to match what a new list
// already paints with, so a changed default shows up here as a mismatch.
constexpr Rgb background{255, 255, 255};
constexpr Rgb selection{180, 205, 240};
constexpr Rgb grid{215, 215, 215};
constexpr Rgb disabled{150, 100, 50};
constexpr Rgb marked{200, 0, 0};
constexpr Rgb trough{238, 238, 238};
constexpr Rgb thumb{150, 150, 150};
constexpr Rgb focus{60, 120, 200};
constexpr int char_w = 7;

// Builds the expected commands by hand, in painting order, from fixed pixel numbers rather than
// the painter's own arithmetic. It writes through a reference into the caller's list, which must
// outlive it.
struct Expect {
    DisplayList& l;
    FontRef f;
    // Set this before the first line() call, since it alters the selection's width and the end of
    // each grid line.
    bool bar = false; // the lines do not fit: they end at the scroll bar, 12 pixels in
    void text(int x, int baseline, Rgb colour, const std::string& s) {
        // The width counts 7 pixels for each byte, so "eth0" is 28 wide; a string with multi-byte
        // characters would get a wrong width.
        add_text(l, x, baseline, f, colour, s, char_w * static_cast<int>(s.size()));
    }
    void frame() {
        add_known_fill(l, 10, 20, 200, 100, background);
        add_frame_rect(l, 10, 20, 199, 99, edge, 1);
    }
    // One panel across the width, the columns parted at x 72.
    void header(Rgb colour = ink, bool size_right = false) {
        add_raised_panel(l, 12, 21, 208, 40, face, edge, 0, 1, f);
        text(17, 35, colour, "Name");
        add_known_fill(l, 72, 22, 1, 18, edge);
        // Right-aligned, the title starts at 89: the column ends at 72 + 50 = 122, less 5 of
        // padding and 4 x 7 of text. Left-aligned, it starts 5 pixels into the column, at 77.
        text(size_right ? 122 - 5 - 28 : 77, 35, colour, "Size");
    }
    // Report line k (0 at the top) showing the cells.
    void line(int k, const std::vector<std::string>& cells, bool selected = false,
              Rgb colour = ink) {
        // Lines are 18 high from y 42, so four take 72 of the 76 pixels down to 118, and a fifth
        // would not fit.
        const int top = 42 + 18 * k;
        // The order within a line is selection, grid line, text. The full width is 196, from 12 to
        // 208; the bar's 12 pixels leave 184.
        if (selected) add_known_fill(l, 12, top, bar ? 184 : 196, 18, selection);
        add_line(l, 12, top + 18, bar ? 195 : 208, top + 18, grid, 1);
        const int x[] = {17, 77};
        // The baseline sits 13 below the line's top: 2 pixels to centre the 13-pixel font in 18,
        // plus its ascent of 11. The bound of 2 keeps the index inside x, and a short row simply
        // adds fewer texts.
        for (size_t i = 0; i < cells.size() && i < 2; ++i) text(x[i], top + 13, colour, cells[i]);
    }
    // The focus: two pixels inside the table's edge, over everything else.
    void ring() {
        add_frame_rect(l, 10, 20, 199, 99, focus, 1);
        add_frame_rect(l, 11, 21, 197, 97, focus, 1);
    }
    // The trough beside the lines, from under the header to the inset; the thumb inside it.
    void scroll_bar(int thumb_top, int thumb_height) {
        add_known_fill(l, 196, 42, 12, 76, trough);
        add_known_fill(l, 198, thumb_top, 8, thumb_height, thumb);
    }
};

std::vector<ListRow> rows_named(int n) {
    std::vector<ListRow> rows;
    // Both cells derive from the row number, row 5 being "eth5" and "15", so a line showing the
    // wrong row differs in both columns.
    for (int i = 0; i < n; ++i) rows.push_back({"eth" + std::to_string(i), std::to_string(i * 3)});
    return rows;
}

// One state of the table: change adjusts the prepared list and want writes the expected commands.
// An empty want leaves the expectation empty, meaning that nothing may be painted.
struct ListCase {
    const char* name;
    std::function<void(ListView&)> change;
    std::function<void(Expect&)> want;
};

const ListCase list_cases[] = {
    {"rows under the header, the first selected", [](ListView& l) { l.rows = rows_named(3); },
     [](Expect& e) {
         e.frame();
         e.header();
         e.line(0, {"eth0", "0"}, true);
         e.line(1, {"eth1", "3"});
         e.line(2, {"eth2", "6"});
     }},
    {"scrolled: the lines from the first shown row, as many as fit",
     [](ListView& l) {
         l.rows = rows_named(10);
         l.top_row = 5;
         l.selected = 6;
     },
     [](Expect& e) {
         e.bar = true;
         e.frame();
         e.header();
         e.line(0, {"eth5", "15"});
         e.line(1, {"eth6", "18"}, true);
         e.line(2, {"eth7", "21"});
         e.line(3, {"eth8", "24"});
         // In whole numbers the thumb is 76 * 4 / 10 = 30 high and starts at 42 + 46 * 5 / 6 = 80.
         // The product comes before the division, or the fraction would be lost.
         e.scroll_bar(42 + (76 - 30) * 5 / 6, 76 * 4 / 10); // five of the six first rows down
     }},
    {"the last rows shown: the thumb at the trough's end",
     [](ListView& l) {
         l.rows = rows_named(5);
         l.top_row = 1;
         l.selected = -1;
     },
     [](Expect& e) {
         e.bar = true;
         e.frame();
         e.header();
         e.line(0, {"eth1", "3"});
         e.line(1, {"eth2", "6"});
         e.line(2, {"eth3", "9"});
         e.line(3, {"eth4", "12"});
         // The thumb is 60 high and starts at 58, so it ends at 118, exactly where the trough
         // does.
         e.scroll_bar(42 + 76 - 60, 76 * 4 / 5);
     }},
    {"a selection outside the rows lights nothing",
     [](ListView& l) {
         l.rows = rows_named(2);
         l.selected = -1;
     },
     [](Expect& e) {
         e.frame();
         e.header();
         e.line(0, {"eth0", "0"});
         e.line(1, {"eth1", "3"});
     }},
    {"a marked row in the marked colour",
     [](ListView& l) {
         l.rows = rows_named(2);
         // One flag per row: row 0 is unmarked and row 1 marked.
         l.marked = {0, 1};
         l.marked_rgb = marked;
     },
     [](Expect& e) {
         e.frame();
         e.header();
         e.line(0, {"eth0", "0"}, true);
         e.line(1, {"eth1", "3"}, false, marked);
     }},
    {"insensitive: every text in the disabled colour, marks too",
     [](ListView& l) {
         l.rows = rows_named(1);
         l.marked = {1};
         l.marked_rgb = marked;
         l.sensitive = false;
     },
     [](Expect& e) {
         e.frame();
         e.header(disabled);
         // The selection fill keeps its usual colour; only the text changes.
         e.line(0, {"eth0", "0"}, true, disabled);
     }},
    {"a cell longer than its column cut with the mark",
     [](ListView& l) {
         l.rows = {{"interface-name", "12345678"}};
     },
     [](Expect& e) {
         e.frame();
         e.header();
         // The room is the column's width less 5: 55 pixels hold seven characters (49) and 45 hold
         // six (42), the two dots included.
         e.line(0, {"inter..", "1234.."}, true);
     }},
    {"missing cells stay blank, extra cells are not shown",
     [](ListView& l) {
         l.rows = {{"lo"}, {"a", "b", "c"}};
     },
     [](Expect& e) {
         e.frame();
         e.header();
         e.line(0, {"lo"}, true);
         e.line(1, {"a", "b"});
     }},
    {"a right-aligned column ends its title and cells 5 pixels from its right",
     [](ListView& l) {
         l.columns[1].align_right = true;
         l.rows = {{"a", "7"}, {"b", "12345"}};
         l.selected = -1;
     },
     [](Expect& e) {
         e.frame();
         e.header(ink, true);
         // Written out because line() places the second cell at 77 regardless of alignment.
         add_line(e.l, 12, 60, 208, 60, grid, 1);
         e.text(17, 55, ink, "a");
         e.text(122 - 5 - 7, 55, ink, "7");
         add_line(e.l, 12, 78, 208, 78, grid, 1);
         e.text(17, 73, ink, "b");
         e.text(122 - 5 - 35, 73, ink, "12345");
     }},
    {"empty: the header and the reason in the first line",
     [](ListView& l) { l.empty_text = "(nothing here)"; },
     [](Expect& e) {
         e.frame();
         e.header();
         e.text(17, 55, ink, "(nothing here)");
     }},
    {"empty, with a reason too long for the table: cut with the mark",
     [](ListView& l) { l.empty_text = std::string(40, 'x'); },
     [](Expect& e) {
         e.frame();
         e.header();
         // 26 characters take 182 pixels; a 27th would need 189.
         e.text(17, 55, ink, std::string(24, 'x') + ".."); // 186 pixels at most
     }},
    {"a selection colour too close to the rows' is shaded until it stands out",
     [](ListView& l) {
         l.rows = rows_named(1);
         l.selection_rgb = background;
     },
     [](Expect& e) {
         e.frame();
         e.header();
         // Row and selection colours are equal here, so the expected shade comes from the same
         // helper, asking for a contrast of 1.5.
         const Rgb shade = with_contrast(background, background, 1.5);
         add_known_fill(e.l, 12, 42, 196, 18, shade);
         add_line(e.l, 12, 60, 208, 60, grid, 1);
         e.text(17, 55, ink, "eth0");
         e.text(77, 55, ink, "0");
     }},
    {"focused: the ring drawn last, over the lines and the scroll bar",
     [](ListView& l) {
         l.rows = rows_named(5);
         l.top_row = 1;
         l.selected = -1;
         l.focused = true;
     },
     [](Expect& e) {
         e.bar = true;
         e.frame();
         e.header();
         e.line(0, {"eth1", "3"});
         e.line(1, {"eth2", "6"});
         e.line(2, {"eth3", "9"});
         e.line(3, {"eth4", "12"});
         e.scroll_bar(42 + 76 - 60, 76 * 4 / 5);
         // Must stay the last call, as the ring is painted over everything before it.
         e.ring();
     }},
    {"focused but insensitive: no ring",
     [](ListView& l) {
         l.rows = rows_named(1);
         l.focused = true;
         l.sensitive = false;
     },
     [](Expect& e) {
         e.frame();
         e.header(disabled);
         e.line(0, {"eth0", "0"}, true, disabled);
     }},
    {"hidden: nothing", [](ListView& l) { l.visible = false; }, nullptr},
};

class ListDisplayList : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListDisplayList, GivesTheCommands) {
    const ListCase& c = GetParam();
    Scene scene(240, 140);
    ASSERT_NE(scene.font(), nullptr);
    ListView list;
    create_list_view(list, scene.win.display(), scene.set.screen, scene.win.window(),
                     scene.win.gc(), &scene.set, 10, 20, 200, 100);
    list.columns = {{"Name", 60}, {"Size", 50}};
    list.rows.clear();
    list.disabled_rgb = disabled;
    // Runs after the defaults above, so a case can override the columns, rows or colours.
    if (c.change) c.change(list);
    DisplayList got, want;
    paint_list_view(list, got);
    Expect e{want, font_ref(scene.font())};
    if (c.want) c.want(e);
    EXPECT_EQ(got, want) << "got:\n" << describe(got) << "want:\n" << describe(want);
}

INSTANTIATE_TEST_SUITE_P(States, ListDisplayList, ::testing::ValuesIn(list_cases),
                         [](const auto& info) { return case_name(info.param.name); });

// The focus ring widens with the scale, in one-pixel frames each a pixel further in.
TEST(ListDisplayListScale, TheFocusRingWidensWithTheScale) {
    for (int times : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(times));
        Scene scene(240, 140);
        scene.set.scale = times * scale_one;
        ListView list;
        create_list_view(list, scene.win.display(), scene.set.screen, scene.win.window(),
                         scene.win.gc(), &scene.set, 10, 20, 200, 100);
        list.focused = true;
        DisplayList got;
        paint_list_view(list, got);
        std::vector<DrawCommand> ring;
        for (const DrawCommand& c : got.commands)
            if (c.colour == focus && c.op == got.commands.back().op) ring.push_back(c);
        // Stops here on a wrong count, because the loop below indexes the frames without checking.
        ASSERT_EQ(ring.size(), std::size_t(2 * times));
        for (int k = 0; k < 2 * times; ++k) {
            // At scale 2 there are four frames, the last at x 13 and 193 wide; the line width
            // stays 1 at both scales.
            EXPECT_EQ(ring[std::size_t(k)].x, 10 + k);
            EXPECT_EQ(ring[std::size_t(k)].width, 199 - 2 * k);
            EXPECT_EQ(ring[std::size_t(k)].line_width, 1);
        }
    }
}

} // namespace
