// A push button's and a check button's paint as display-list commands, state by state, in the
// fixture's style (radius 0, line width 1, the 7 x 13 font with ascent 11 and descent 2) without
// the modern style.
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/render/xrenderer.h"
#include "toolkit/widgets/button.h"

#include <functional>
#include <optional>
#include <string>

using namespace widget_test;

namespace {

// Assigned to the widgets after creation, so the insensitive rows do not depend on the disabled
// colour that creation picks.
constexpr Rgb disabled{150, 100, 50};

// One row of the table: change puts a freshly created button into a state, paint_button records
// its commands, and want builds the list they must equal. Both functions may be empty: without
// change the button is painted as created, and without want the expected list stays empty, as in
// the hidden row.
struct ButtonCase {
    const char* name;
    int width, height; // the button at (10, 20)
    const char* caption;
    std::function<void(Button&)> change;
    std::function<void(DisplayList&, FontRef)> want;
};

// An 80 x 24 button's face, and "OK" centred in it: x = 10 + (80 - 14) / 2, baseline = 20 + (24 +
// 11 - 2) / 2.
void ok_face(DisplayList& l, FontRef f, Rgb fill = face) {
    // The face is given by opposite corners, 10 + 80 = 90 and 20 + 24 = 44, whereas
    // add_outline_rect in the rows below takes a width and a height.
    add_button_face(l, 10, 20, 90, 44, fill, edge, 0, 1, f);
}
void ok_caption(DisplayList& l, FontRef f, Rgb colour = ink) {
    // The 14 is the caption's width, two characters of 7 pixels.
    add_text(l, 43, 36, f, colour, "OK", 14);
}

const ButtonCase button_cases[] = {
    {"face and centred caption", 80, 24, "OK", nullptr,
     [](DisplayList& l, FontRef f) {
         ok_face(l, f);
         ok_caption(l, f);
     }},
    {"pressed: the face in the pressed colour", 80, 24, "OK", [](Button& b) { b.pressed = true; },
     [](DisplayList& l, FontRef f) {
         ok_face(l, f, face_pressed);
         ok_caption(l, f);
     }},
    {"active: a rectangle one pixel in, under the caption", 80, 24, "OK",
     [](Button& b) { b.active = true; },
     [](DisplayList& l, FontRef f) {
         ok_face(l, f);
         // One pixel off each side leaves 80 - 2 = 78 by 24 - 2 = 22. The outline has to come
         // before the caption, because the comparison covers the order of the commands too.
         add_outline_rect(l, 11, 21, 78, 22, edge, 1);
         ok_caption(l, f);
     }},
    {"focused: a rectangle three pixels in, over the caption", 80, 24, "OK",
     [](Button& b) { b.focused = true; },
     [](DisplayList& l, FontRef f) {
         ok_face(l, f);
         ok_caption(l, f);
         // Three pixels off each side leave 80 - 6 = 74 by 24 - 6 = 18.
         add_outline_rect(l, 13, 23, 74, 18, edge, 1);
     }},
    {"insensitive: the caption in the disabled colour", 80, 24, "OK",
     [](Button& b) { b.sensitive = false; },
     [](DisplayList& l, FontRef f) {
         ok_face(l, f);
         ok_caption(l, f, disabled);
     }},
    {"a tiny button's inset rectangles shrink to nothing", 4, 4, "",
     [](Button& b) { b.active = b.focused = true; },
     [](DisplayList& l, FontRef f) {
         // The empty caption adds no text command, so the face and the two outlines are the whole
         // list.
         add_button_face(l, 10, 20, 14, 24, face, edge, 0, 1, f);
         add_outline_rect(l, 11, 21, 2, 2, edge, 1);
         // 4 - 6 would give -2, so the size is held at 0, and the command is still expected in the
         // list.
         add_outline_rect(l, 13, 23, 0, 0, edge, 1);
     }},
    {"hidden: nothing", 80, 24, "OK", [](Button& b) { b.visible = false; }, nullptr},
};

class ButtonDisplayList : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonDisplayList, GivesTheCommands) {
    const ButtonCase& c = GetParam();
    Scene scene(200, 100);
    ASSERT_NE(scene.font(), nullptr);
    Button button;
    create_button(button, scene.win.display(), scene.set.screen, scene.win.window(), scene.win.gc(),
                  &scene.set, 10, 20, c.width, c.height);
    button.text = c.caption;
    button.disabled_rgb = disabled;
    // Runs after the caption and the disabled colour are set, so that a row can override either.
    if (c.change) c.change(button);
    DisplayList got, want;
    paint_button(button, got);
    if (c.want) c.want(want, font_ref(scene.font()));
    EXPECT_EQ(got, want) << "got:\n" << describe(got) << "want:\n" << describe(want);
}

// gtest wants parameter names that are unique and made of letters, digits and underscores, so the
// readable row names go through case_name.
INSTANTIATE_TEST_SUITE_P(States, ButtonDisplayList, ::testing::ValuesIn(button_cases),
                         [](const auto& info) { return case_name(info.param.name); });

// Under the pointer the modern look lightens the face and changes nothing else; the flat look
// shows no hover at all, so a pointer over a button leaves its pixels as they were.
TEST(ButtonHover, LightensTheFaceInTheModernLookOnly) {
    struct Case {
        const char* look;
        bool modern;
    };
    for (Case c : {Case{"flat", false}, Case{"modern", true}}) {
        SCOPED_TRACE(c.look);
        // Declared before the scene and so destroyed after it, which lets the look outlive the
        // style set that is given its member.
        std::optional<ModernLook> modern;
        if (c.modern) modern.emplace();
        Scene scene(200, 100);
        if (modern) scene.set.modern = modern->modern;
        ASSERT_NE(scene.font(), nullptr);
        Button button;
        create_button(button, scene.win.display(), scene.set.screen, scene.win.window(),
                      scene.win.gc(), &scene.set, 10, 20, 80, 24);
        button.text = "OK";
        DisplayList plain, lit;
        paint_button(button, plain);
        // The result tells whether the hover state changed, not whether the paint did: it is true
        // in the flat look as well.
        EXPECT_TRUE(button_hover(button, true));
        EXPECT_FALSE(button_hover(button, true)) << "no change the second time";
        paint_button(button, lit);
        DisplayList want = plain;
        // The face is the first command; the rest must equal the paint without hover.
        if (c.modern) want.commands.front().colour = lighten(face, 0.35);
        EXPECT_EQ(lit, want) << "got:\n" << describe(lit) << "want:\n" << describe(want);
        button.pressed = true; // pressed wins over hover
        DisplayList pressed;
        paint_button(button, pressed);
        EXPECT_EQ(pressed.commands.front().colour, face_pressed);
        EXPECT_TRUE(button_hover(button, false));
    }
}

// A 120 x 34 check button at (10, 20) reading "Show": the box 15 square at (12, 29), the tick
// around (19, 36), the text at x 33 on baseline 20 + (34 + 11 - 2) / 2.
struct CheckCase {
    const char* name;
    // When empty, the button is painted as created, which is checked: the unchecked row has to
    // clear active itself.
    std::function<void(CheckButton&)> change;
    std::function<void(DisplayList&, FontRef)> want;
};

void box_at(DisplayList& l, FontRef f, int x) {
    // Centred in the height: 20 + (34 - 15) / 2 = 29, with the half pixel cut off.
    add_check_box(l, x, 29, 15, Rgb{255, 255, 255}, face, edge, f);
}
void tick(DisplayList& l, Rgb colour = ink) {
    // The two strokes share the point (18, 41), so a change to one end has to be made in both
    // lines.
    add_line(l, 14, 36, 18, 41, colour, 2);
    add_line(l, 18, 41, 24, 31, colour, 2);
}
void show_text(DisplayList& l, FontRef f, int x = 33, Rgb colour = ink) {
    add_text(l, x, 41, f, colour, "Show", 28);
}

const CheckCase check_cases[] = {
    {"checked: box, tick, text", nullptr,
     [](DisplayList& l, FontRef f) {
         box_at(l, f, 12);
         tick(l);
         show_text(l, f);
     }},
    {"unchecked: no mark", [](CheckButton& c) { c.active = false; },
     [](DisplayList& l, FontRef f) {
         box_at(l, f, 12);
         show_text(l, f);
     }},
    {"inconsistent: a dash", [](CheckButton& c) { c.inconsistent = true; },
     [](DisplayList& l, FontRef f) {
         box_at(l, f, 12);
         // active is still true in this row, so the dash takes the place of the tick instead of
         // joining it.
         add_line(l, 15, 36, 24, 36, ink, 2);
         show_text(l, f);
     }},
    {"insensitive: mark and text in the disabled colour",
     [](CheckButton& c) { c.sensitive = false; },
     [](DisplayList& l, FontRef f) {
         box_at(l, f, 12);
         tick(l, disabled);
         show_text(l, f, 33, disabled);
     }},
    {"focused: the whole widget outlined last", [](CheckButton& c) { c.focused = true; },
     [](DisplayList& l, FontRef f) {
         box_at(l, f, 12);
         tick(l);
         show_text(l, f);
         // Opposite corners again: 10 + 120 = 130 and 20 + 34 = 54.
         add_rounded_outline(l, 10, 20, 130, 54, edge, 0, 1);
     }},
    {"indicator at the right: the text first",
     [](CheckButton& c) {
         c.indicator_right = 1;
         c.active = false;
     },
     [](DisplayList& l, FontRef f) {
         // The box keeps its 2-pixel margin on the other side, 130 - 2 - 15 = 113, and the text
         // moves to the 12 that the box left. Only the places swap: the box is still the first
         // command.
         box_at(l, f, 113);
         show_text(l, f, 12);
     }},
    {"hidden: nothing", [](CheckButton& c) { c.visible = false; }, nullptr},
};

class CheckDisplayList : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckDisplayList, GivesTheCommands) {
    const CheckCase& c = GetParam();
    Scene scene(200, 100);
    ASSERT_NE(scene.font(), nullptr);
    CheckButton check;
    create_check_button(check, scene.win.display(), scene.set.screen, scene.win.window(),
                        scene.win.gc(), &scene.set, 10, 20, 120, 34);
    check.text = "Show";
    check.disabled_rgb = disabled;
    if (c.change) c.change(check);
    DisplayList got, want;
    paint_check_button(check, got);
    if (c.want) c.want(want, font_ref(scene.font()));
    EXPECT_EQ(got, want) << "got:\n" << describe(got) << "want:\n" << describe(want);
}

INSTANTIATE_TEST_SUITE_P(States, CheckDisplayList, ::testing::ValuesIn(check_cases),
                         [](const auto& info) { return case_name(info.param.name); });

} // namespace
