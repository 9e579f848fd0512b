// The text entry's paint as display-list commands, state by state: a 60 x 34 entry at (10, 20)
// in the fixture's style (radius 0, line width 1, the 7 x 13 font with ascent 11 and descent 2)
// without the modern style, so its text starts at x 18 on the baseline 20 + (34 + 11 - 2) / 2.
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/render/xrenderer.h"
#include "toolkit/widgets/entry.h"

#include <functional>
#include <string>

using namespace widget_test;

namespace {

// create_entry's colours without a theme.
constexpr Rgb field_white{255, 255, 255};
// Fill for an insensitive entry, which the insensitive case expects in place of field_white.
constexpr Rgb field_disabled{235, 235, 235};
constexpr Rgb focus_blue{60, 120, 200};
constexpr Rgb selection_blue{180, 205, 245};
constexpr Rgb placeholder_grey{150, 150, 150};
constexpr Rgb disabled_grey{140, 140, 140};
constexpr Rgb caret_black{20, 20, 20};
constexpr Rgb error_red{204, 0, 0};
// The division is an integer one: 43 / 2 gives 21, so 20 + 21 = 41.
constexpr int baseline = 41;

// One state of the entry and the list it must paint. A null change leaves the entry as created
// with its text; a null want expects an empty list.
struct EntryCase {
    const char* name;
    const char* text;
    std::function<void(Entry&)> change;
    std::function<void(DisplayList&, FontRef)> want;
};

// The corners are the entry's own: 10 + 60 = 70 and 20 + 34 = 54. Both edge colours are the same
// here; the later cases replace only the second.
void plain_frame(DisplayList& l, FontRef f, Rgb fill = field_white) {
    add_field(l, 10, 20, 70, 54, fill, edge, edge, 0, 1, f);
}
// Focus changes two things against plain_frame: the second edge colour turns blue and the line
// width goes from 1 to 2.
void focus_frame(DisplayList& l, FontRef f) {
    add_field(l, 10, 20, 70, 54, field_white, edge, focus_blue, 0, 2, f);
}
// One text command per character, 7 pixels apart from x.
void characters(DisplayList& l, FontRef f, const std::string& text, int x, Rgb colour = ink) {
    // x advances by the same 7 that is passed as the command's width, so each command starts where
    // the one before ends.
    for (char c : text) {
        add_text(l, x, baseline, f, colour, std::string(1, c), 7);
        x += 7;
    }
}
// The caret runs from 5 pixels below the entry's top (20 + 5) to 5 above its bottom (54 - 5). Its
// x is the text start plus 7 for each character before it.
void caret_at(DisplayList& l, int x) {
    add_line(l, x, 25, x, 49, caret_black, 2);
}

// Names must differ, since they become the test names and gtest rejects duplicates.
const EntryCase entry_cases[] = {
    {"unfocused: the frame and the text, no caret", "20", nullptr,
     [](DisplayList& l, FontRef f) {
         plain_frame(l, f);
         characters(l, f, "20", 18);
     }},
    {"focused: the focus border and the caret after the text", "20",
     [](Entry& e) { e.focused = true; },
     [](DisplayList& l, FontRef f) {
         focus_frame(l, f);
         characters(l, f, "20", 18);
         // Two characters of 7 pixels after the start at 18: 18 + 14 = 32.
         caret_at(l, 32);
     }},
    {"a selection: the band under the text", "20",
     [](Entry& e) {
         e.focused = true;
         // The caret stands after the last character, so an anchor at 0 selects the whole text.
         e.anchor = 0;
     },
     [](DisplayList& l, FontRef f) {
         focus_frame(l, f);
         // The band is 2 x 7 = 14 wide and keeps 4 pixels from top and bottom: 24 to 50 within 20
         // to 54. It is added before the characters so that they are drawn over it.
         add_fill_rect(l, 18, 24, 14, 26, selection_blue);
         characters(l, f, "20", 18);
         caret_at(l, 32);
     }},
    {"a selection hidden while unfocused on request", "20",
     [](Entry& e) {
         e.anchor = 0;
         // Focus is left off here; the anchor alone would make a selection, and this flag is what
         // keeps the band out of the list.
         e.hide_selection_unfocused = true;
     },
     [](DisplayList& l, FontRef f) {
         plain_frame(l, f);
         characters(l, f, "20", 18);
     }},
    {"insensitive: the disabled fill and text, no caret", "20",
     [](Entry& e) {
         e.sensitive = false;
         // Focus is set as well, to show that an insensitive entry keeps the focus border but gets
         // no caret.
         e.focused = true;
     },
     [](DisplayList& l, FontRef f) {
         add_field(l, 10, 20, 70, 54, field_disabled, edge, focus_blue, 0, 2, f);
         characters(l, f, "20", 18, disabled_grey);
     }},
    {"refused text: the error outline, as wide as the focus border", "abc",
     [](Entry& e) { e.error = true; },
     [](DisplayList& l, FontRef f) {
         // Only the second edge colour turns red; the fill and the first edge colour stay as in
         // plain_frame.
         add_field(l, 10, 20, 70, 54, field_white, edge, error_red, 0, 2, f);
         characters(l, f, "abc", 18);
     }},
    {"refused text while focused: the error shows through the focus", "0",
     [](Entry& e) {
         e.error = true;
         e.focused = true;
     },
     [](DisplayList& l, FontRef f) {
         add_field(l, 10, 20, 70, 54, field_white, edge, error_red, 0, 2, f);
         characters(l, f, "0", 18);
         // One character before the caret: 18 + 7 = 25.
         caret_at(l, 25);
     }},
    {"empty: the placeholder at the text origin", "", [](Entry& e) { e.placeholder = "Top"; },
     [](DisplayList& l, FontRef f) {
         plain_frame(l, f);
         // Unlike the entry's own text, the placeholder is a single command, 3 x 7 = 21 wide.
         add_text(l, 18, baseline, f, placeholder_grey, "Top", 21);
     }},
    {"password: a star for each character", "ab", [](Entry& e) { e.password = true; },
     [](DisplayList& l, FontRef f) {
         plain_frame(l, f);
         characters(l, f, "**", 18);
     }},
    {"password revealed: the characters", "ab", [](Entry& e) { e.password = e.reveal = true; },
     [](DisplayList& l, FontRef f) {
         plain_frame(l, f);
         characters(l, f, "ab", 18);
     }},
    // The caret at the end scrolls 70 - 44 = 26 pixels out: "0".."2" lie wholly left of the
    // clip margin at x 13, "3" starts on it.
    {"scrolled: only the characters inside the field", "0123456789", nullptr,
     [](DisplayList& l, FontRef f) {
         plain_frame(l, f);
         // Scrolled by 26, the text starts at 18 - 26 = -8, so "3" lands at -8 + 3 x 7 = 13 and
         // "9" ends at 62, 8 pixels inside the right edge.
         characters(l, f, "3456789", 13);
     }},
    {"hidden: nothing", "20", [](Entry& e) { e.visible = false; }, nullptr},
};

class EntryDisplayList : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryDisplayList, GivesTheCommands) {
    const EntryCase& c = GetParam();
    Scene scene(200, 100);
    ASSERT_NE(scene.font(), nullptr);
    Entry entry;
    create_entry(entry, scene.win.display(), scene.set.screen, scene.win.window(), scene.win.gc(),
                 &scene.set, 10, 20, 60, 34);
    entry_set_text(entry, c.text);
    // The change comes after the text is set, so the fields a case sets are the last word before
    // the paint. The test is needed because calling an empty std::function throws.
    if (c.change) c.change(entry);
    DisplayList got, want;
    paint_entry(entry, got);
    // Without a want function the expected list stays empty, which is what the hidden entry must
    // give.
    if (c.want) c.want(want, font_ref(scene.font()));
    EXPECT_EQ(got, want) << "got:\n" << describe(got) << "want:\n" << describe(want);
}

INSTANTIATE_TEST_SUITE_P(States, EntryDisplayList, ::testing::ValuesIn(entry_cases),
                         [](const auto& info) { return case_name(info.param.name); });

} // namespace
