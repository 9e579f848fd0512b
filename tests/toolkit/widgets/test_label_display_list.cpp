// A label's paint as display-list commands, state by state: where each line's text run starts,
// in which colour, and where a selection's fill lies, in the fixture's 7 x 13 font (ascent 11)
// without the modern style (2 pixels of padding, lines of 13 + 2).
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/render/xrenderer.h"
#include "toolkit/widgets/label.h"

#include <functional>
#include <string>

using namespace widget_test;

namespace {

// These two repeat the metrics of the scene's font; the expected positions below are worked out
// from them.
constexpr int char_width = 7;
constexpr int ascent = 11;
// Unlike the grey that creation sets, so the insensitive case shows that the label's own field is
// used.
constexpr Rgb disabled{150, 100, 50};
constexpr Rgb selection{160, 190, 230};

struct LabelCase {
    const char* name;
    int width, height; // the label at (10, 20)
    const char* text;
    // Applied to the finished label before painting; null leaves it as created.
    std::function<void(Label&)> change;
    // The commands as the label's font gives them.
    std::function<void(DisplayList&, FontRef)> want;
};

// With the label at (10, 20) text starts at x 12. One line in a height of 25 leaves 10 spare
// pixels, so its top is 20 + 5 = 25 and its baseline 36.
const LabelCase label_cases[] = {
    {"left-aligned text, centred in the height", 100, 25, "Off", nullptr,
     [](DisplayList& l, FontRef f) {
         add_text(l, 12, 25 + ascent, f, ink, "Off", 3 * char_width);
     }},
    {"insensitive text in the disabled colour", 100, 25, "Off",
     [](Label& label) { label.sensitive = false; },
     [](DisplayList& l, FontRef f) {
         add_text(l, 12, 25 + ascent, f, disabled, "Off", 3 * char_width);
     }},
    {"hidden: nothing", 100, 25, "Off", [](Label& label) { label.visible = false; }, nullptr},
    {"right-aligned in the free width", 100, 25, "Off", [](Label& label) { label.xalign = 1.0; },
     [](DisplayList& l, FontRef f) {
         // 96 is the free width, 100 less 2 on each side, and 21 the width of the three
         // characters.
         add_text(l, 12 + 96 - 21, 25 + ascent, f, ink, "Off", 3 * char_width);
     }},
    {"a selection's fill under its characters, then the text", 100, 25, "Hello",
     [](Label& label) {
         label.selectable = true;
         label.selection_start = 1;
         label.selection_end = 3;
     },
     [](DisplayList& l, FontRef f) {
         // The fill starts one character in and one row below the line top of 25, two characters
         // wide and as high as the font.
         add_fill_rect(l, 12 + char_width, 26, 2 * char_width, 13, selection);
         add_text(l, 12, 25 + ascent, f, ink, "Hello", 5 * char_width);
     }},
    {"a stale selection past the end is clamped", 100, 25, "Hi",
     [](Label& label) {
         label.selectable = true;
         label.selection_start = 1;
         label.selection_end = 9;
     },
     [](DisplayList& l, FontRef f) {
         // The range 1 to 9 is cut at the end of "Hi", which leaves one character to fill.
         add_fill_rect(l, 12 + char_width, 26, char_width, 13, selection);
         add_text(l, 12, 25 + ascent, f, ink, "Hi", 2 * char_width);
     }},
    {"mnemonic ampersands left out", 100, 25, "&Quit && go", nullptr,
     [](DisplayList& l, FontRef f) {
         add_text(l, 12, 25 + ascent, f, ink, "Quit & go", 9 * char_width);
     }},
    {"wrapped lines one under the other", 40, 40, "one two",
     [](Label& label) { label.wrap = true; },
     [](DisplayList& l, FontRef f) {
         // 36 free pixels cannot hold the 49 of "one two". The two lines take 30 of the height of
         // 40, so their tops are 25 and 40.
         add_text(l, 12, 25 + ascent, f, ink, "one", 3 * char_width);
         add_text(l, 12, 40 + ascent, f, ink, "two", 3 * char_width);
     }},
    {"a line taller than the label: nothing", 100, 10, "Off", nullptr, nullptr},
    {"empty text: nothing", 100, 25, "", nullptr, nullptr},
};

class LabelDisplayList : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelDisplayList, GivesTheCommands) {
    const LabelCase& c = GetParam();
    Scene scene(200, 100);
    ASSERT_NE(scene.font(), nullptr);
    Label label;
    create_label(label, scene.win.display(), scene.set.screen, scene.win.window(), scene.win.gc(),
                 &scene.set, 10, 20, c.width, c.height);
    // Has to come before the change: new text drops the selection, which would undo the selection
    // cases.
    set_label_text(label, c.text);
    label.disabled_rgb = disabled;
    label.selection_rgb = selection;
    if (c.change) c.change(label);
    DisplayList got, want;
    paint_label(label, got);
    // The font is known only once the scene exists, so the cases hold functions that build the
    // commands. Without one the expected list stays empty and the label must paint nothing.
    if (c.want) c.want(want, font_ref(scene.font()));
    EXPECT_EQ(got, want) << "got:\n" << describe(got) << "want:\n" << describe(want);
}

INSTANTIATE_TEST_SUITE_P(States, LabelDisplayList, ::testing::ValuesIn(label_cases),
                         [](const auto& info) { return case_name(info.param.name); });

} // namespace
