/*
 * Exercises push buttons and check buttons in two ways. Input and state cases build widgets with a
 * null display, feed them presses, releases and keys, and look at flags, return values and
 * callback order. Painting cases attach a widget to a Scene, which supplies the window, GC and
 * style set, paint it, and then count or probe pixels in a Snapshot; button captions are instead
 * compared as display lists. Geometry is worked out by hand from x, y, w and h, where a one-pixel
 * outline also covers x + w and y + h.
 */
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/render/shapes.h"
#include "toolkit/render/xrenderer.h"
#include "toolkit/widgets/button.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace widget_test;

namespace {

// These are the X keysyms for Return and space. Printable ASCII characters are their own keysyms,
// which is why the key tests can pass 'a' or 'x' directly.
constexpr unsigned long key_return = 0xff0d;
constexpr unsigned long key_space = 0x20;

// GoogleTest accepts only letters, digits and underscores in parameterised test names, so "odd
// height" becomes "odd_height". Case names must still differ after this replacement, because
// duplicates are rejected.
std::string case_name(const char* name) {
    std::string n = name;
    // isalnum is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast.
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// Behaviour needs no display: the hit test reads only the edges and the modern style.
Button bare_button(int w = 120, int h = 34) {
    Button b;
    // Placed at the origin, so the far edges are x2 = w and y2 = h; with the defaults, 120 and 34.
    create_button(b, nullptr, 0, 0, nullptr, nullptr, 0, 0, w, h);
    return b;
}

// The box starts out active, so the first toggle in the tests below turns it off.
CheckButton bare_check() {
    CheckButton c;
    create_check_button(c, nullptr, 0, 0, nullptr, nullptr, 0, 0, 120, 34);
    return c;
}

TEST(ButtonCreate, FramesAndInitialValues) {
    Button b;
    // These two fields are set beforehand to show that creation resets a reused object instead of
    // relying on its defaults.
    b.responded = true;
    b.command = [] {};
    create_button(b, nullptr, 0, 0, nullptr, nullptr, 3, 4, 50, 20);
    EXPECT_EQ(b.class_name, "GtkButton");
    EXPECT_EQ(b.text, "Button");
    EXPECT_EQ(b.x2, 53);
    EXPECT_EQ(b.y2, 24);
    EXPECT_FALSE(b.pressed);
    EXPECT_FALSE(b.active);
    EXPECT_EQ(b.response_id, 0);
    EXPECT_FALSE(b.responded);
    EXPECT_EQ(b.last_response, 0);
    EXPECT_FALSE(b.command);
    EXPECT_EQ(b.disabled_rgb, (Rgb{140, 140, 140}));

    CheckButton c = bare_check();
    EXPECT_EQ(c.class_name, "GtkCheckButton");
    EXPECT_EQ(c.text, "Check me");
    EXPECT_TRUE(c.active);
    EXPECT_FALSE(c.inconsistent);
    EXPECT_EQ(c.indicator_right, 0);
    EXPECT_EQ(c.box_rgb, (Rgb{255, 255, 255}));
    EXPECT_FALSE(c.on_clicked);
    EXPECT_FALSE(c.on_toggled);
}

// A point with the expected result in each style. Far edges count as inside: (120, 34) hits the
// flat button, while x = 121 misses in both styles.
struct HitCase {
    int px, py;
    bool modern_hit, flat_hit;
};

// corner_radius(120, 34, 0) = 8.
const HitCase hit_cases[] = {
    {0, 0, false, true},    {2, 2, false, true},    {3, 3, true, true},   {60, 0, true, true},
    {119, 1, false, true},  {120, 34, false, true}, {60, 17, true, true}, {121, 17, false, false},
    {60, -1, false, false}, {0, 17, true, true},
};

// With radius 8 the top left corner is an arc around (8, 8). The point (2, 2) is about 8.5 away
// and misses, while (3, 3) is about 7.1 away and hits.
TEST(ButtonHit, RoundedCornersMissOnlyInTheModernStyle) {
    Button b = bare_button();
    for (const HitCase& c : hit_cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.px << ", " << c.py << ")");
        EXPECT_EQ(button_hit(b, c.px, c.py), c.flat_hit);
        {
            ModernLook look;
            b.styles = &look.styles;
            EXPECT_EQ(button_hit(b, c.px, c.py), c.modern_hit);
            // The look dies at the end of this block, so the pointer is cleared first. That also
            // makes the next round's first check run without the modern style.
            b.styles = nullptr;
        }
    }
}

TEST(ButtonHit, InvisibleWidgetIsNeverHit) {
    Button b = bare_button();
    b.visible = false;
    EXPECT_FALSE(button_hit(b, 60, 17));
}

TEST(ButtonHit, RoundedOffNeedsTheEnvironmentAtEachCall) {
    Button b = bare_button();
    ModernLook look;
    b.styles = &look.styles;
    EXPECT_FALSE(button_hit(b, 0, 0));
    // The same button changes its answer as soon as the variable is set, so the setting must not
    // be cached between calls.
    setenv("SLATEUI_ROUNDED", "off", 1);
    EXPECT_TRUE(button_hit(b, 0, 0));
    // The environment is shared by the whole process; left set, the variable would change the
    // corner results of later tests.
    unsetenv("SLATEUI_ROUNDED");
}

TEST(PushButtonInput, CornerPressInTheModernStyleDoesNothing) {
    ModernLook look;
    int runs = 0;
    Button b = bare_button();
    b.styles = &look.styles;
    b.command = [&] { ++runs; };
    EXPECT_FALSE(button_press(b, 1, 1, 1));
    EXPECT_FALSE(b.pressed);
    EXPECT_FALSE(b.focused);
    // The refused press left pressed false, so there is nothing for this release to finish, and it
    // is not consumed either.
    EXPECT_FALSE(button_release(b, 1, 1, 1));
    EXPECT_EQ(runs, 0);
}

TEST(PushButtonInput, CornerPressWithoutTheModernStylePresses) {
    Button b = bare_button();
    EXPECT_TRUE(button_press(b, 1, 1, 1));
    EXPECT_TRUE(b.pressed);
    EXPECT_TRUE(b.focused);
}

TEST(PushButtonInput, ClickRunsTheCommandOnRelease) {
    int runs = 0;
    Button b = bare_button();
    b.command = [&] { ++runs; };
    EXPECT_TRUE(button_press(b, 10, 10, 1));
    EXPECT_EQ(runs, 0);
    // The release point may differ from the press point as long as it still hits the button.
    EXPECT_TRUE(button_release(b, 12, 11, 1));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(b.pressed);
    EXPECT_TRUE(b.focused);
}

TEST(PushButtonInput, ReleaseOutsideClearsPressedWithoutCommand) {
    int runs = 0;
    Button b = bare_button();
    b.command = [&] { ++runs; };
    ASSERT_TRUE(button_press(b, 10, 10, 1));
    // A release outside is still consumed, because it ends the press that this button took. It
    // costs the click but not the focus.
    EXPECT_TRUE(button_release(b, 200, 10, 1));
    EXPECT_FALSE(b.pressed);
    EXPECT_TRUE(b.focused);
    EXPECT_EQ(runs, 0);
}

TEST(PushButtonInput, OtherMouseButtonsAreIgnored) {
    int runs = 0;
    Button b = bare_button();
    b.command = [&] { ++runs; };
    EXPECT_FALSE(button_press(b, 10, 10, 3));
    EXPECT_FALSE(b.pressed);
    EXPECT_FALSE(b.focused);
    ASSERT_TRUE(button_press(b, 10, 10, 1));
    EXPECT_FALSE(button_release(b, 10, 10, 3)); // a pressed button waits for button 1
    EXPECT_TRUE(b.pressed);
    EXPECT_EQ(runs, 0);
}

TEST(PushButtonInput, ReleaseWithoutPressIsNotConsumed) {
    int runs = 0;
    Button b = bare_button();
    b.command = [&] { ++runs; };
    EXPECT_FALSE(button_release(b, 10, 10, 1));
    EXPECT_EQ(runs, 0);
}

TEST(PushButtonInput, InsensitiveButtonCannotBePressedNorActivatedByKey) {
    int runs = 0;
    Button b = bare_button();
    b.command = [&] { ++runs; };
    b.sensitive = false;
    EXPECT_FALSE(button_press(b, 10, 10, 1));
    EXPECT_FALSE(b.focused);
    // This refusal alone proves little, since the button has no focus either. Setting focus by
    // hand below leaves sensitivity as the one reason to refuse.
    EXPECT_FALSE(button_key(b, key_return));
    b.focused = true; // focused earlier, then made insensitive
    EXPECT_FALSE(button_key(b, key_return));
    EXPECT_EQ(runs, 0);
}

TEST(ButtonKey, ReturnAndSpaceOnAClickedButtonRunTheCommandAgain) {
    int runs = 0;
    Button b = bare_button();
    b.command = [&] { ++runs; };
    EXPECT_FALSE(button_key(b, key_return)); // never clicked
    EXPECT_EQ(runs, 0);
    // The click gives the button the focus that keys depend on and runs the command once; Return
    // and space bring the count to 3.
    button_press(b, 5, 5, 1);
    button_release(b, 5, 5, 1);
    EXPECT_TRUE(button_key(b, key_return));
    EXPECT_TRUE(button_key(b, key_space));
    EXPECT_FALSE(button_key(b, 'a'));
    EXPECT_FALSE(button_key(b, 0xff8d)); // keypad Enter is not Return
    EXPECT_EQ(runs, 3);
}

TEST(ButtonActivate, ZeroResponseLeavesRespondedAlone) {
    int runs = 0;
    Button b = bare_button();
    b.command = [&] { ++runs; };
    button_activate(b);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(b.responded);
    EXPECT_EQ(b.last_response, 0);
}

TEST(ButtonActivate, ResponseIsRecordedBeforeTheCommandRuns) {
    Button b = bare_button();
    b.response_id = 7;
    bool seen = false;
    // The flags are sampled while the command runs, so recording the response afterwards would
    // leave seen false.
    b.command = [&] { seen = b.responded && b.last_response == 7; };
    button_activate(b);
    EXPECT_TRUE(seen);
    b.response_id = 0;
    button_activate(b);
    EXPECT_TRUE(b.responded); // keeps the last non-zero response
    EXPECT_EQ(b.last_response, 7);
}

TEST(ButtonActivate, EmptyCommandIsSkipped) {
    Button b = bare_button();
    // Negative ids count as responses; zero is the value that means none. The command is empty
    // after creation, and calling an empty std::function would throw.
    b.response_id = -2;
    button_activate(b);
    EXPECT_TRUE(b.responded);
    EXPECT_EQ(b.last_response, -2);
}

TEST(CheckToggle, OnToggledRunsBeforeOnClicked) {
    CheckButton c = bare_check();
    std::vector<std::string> calls;
    c.on_toggled = [&](bool on) { calls.push_back(on ? "toggled on" : "toggled off"); };
    c.on_clicked = [&] { calls.push_back("clicked"); };
    check_toggle(c);
    EXPECT_FALSE(c.active);
    check_toggle(c);
    EXPECT_TRUE(c.active);
    EXPECT_EQ(calls, (std::vector<std::string>{"toggled off", "clicked", "toggled on", "clicked"}));
}

TEST(CheckToggle, StateIsSetWhenCallbacksRun) {
    CheckButton c = bare_check();
    // Both start as true, so a callback that did not run would fail the test just like one that
    // saw the old state.
    bool seen_in_toggled = true, seen_in_clicked = true;
    c.on_toggled = [&](bool) { seen_in_toggled = c.active; };
    c.on_clicked = [&] { seen_in_clicked = c.active; };
    check_toggle(c);
    EXPECT_FALSE(seen_in_toggled);
    EXPECT_FALSE(seen_in_clicked);
}

TEST(CheckToggle, InconsistentBecomesConsistent) {
    CheckButton c = bare_check();
    c.inconsistent = true;
    check_toggle(c);
    EXPECT_FALSE(c.inconsistent);
    // The toggle does both things at once: it drops the inconsistent mark and flips active, here
    // from true to false.
    EXPECT_FALSE(c.active);
}

TEST(CheckToggle, ClickAndKeysToggle) {
    CheckButton c = bare_check();
    int toggles = 0;
    c.on_toggled = [&](bool) { ++toggles; };
    EXPECT_FALSE(button_key(c, key_space)); // not focused yet
    EXPECT_TRUE(button_press(c, 50, 20, 1));
    EXPECT_TRUE(c.pressed);
    EXPECT_TRUE(button_release(c, 50, 20, 1));
    EXPECT_FALSE(c.active);
    EXPECT_TRUE(button_key(c, key_space));
    EXPECT_TRUE(button_key(c, key_return));
    EXPECT_FALSE(button_key(c, 'x'));
    EXPECT_FALSE(c.active);
    // One click, one space and one Return make three toggles, taking active from true to false,
    // true and false again.
    EXPECT_EQ(toggles, 3);
    EXPECT_TRUE(button_press(c, 50, 20, 1));
    EXPECT_TRUE(button_release(c, 500, 20, 1)); // outside: no toggle
    EXPECT_FALSE(c.pressed);
    EXPECT_FALSE(button_press(c, 50, 20, 2));
    EXPECT_EQ(toggles, 3);
}

// Unlike a toggle, this reports through on_toggled but not on_clicked, and a second call reports
// nothing.
TEST(CheckSetInactive, ClearsAndReportsFalseOnce) {
    CheckButton c = bare_check();
    c.inconsistent = true;
    std::vector<bool> toggled;
    int clicks = 0;
    c.on_toggled = [&](bool on) { toggled.push_back(on); };
    c.on_clicked = [&] { ++clicks; };
    check_set_inactive(c);
    EXPECT_FALSE(c.active);
    EXPECT_FALSE(c.inconsistent);
    check_set_inactive(c); // already inactive: nothing
    EXPECT_EQ(toggled, std::vector<bool>{false});
    EXPECT_EQ(clicks, 0);
}

// An inactive box is left entirely alone, so the inconsistent mark survives. Clearing it before
// testing active would break this.
TEST(CheckSetInactive, InactiveInconsistentStaysInconsistent) {
    CheckButton c = bare_check();
    c.active = false;
    c.inconsistent = true;
    check_set_inactive(c);
    EXPECT_TRUE(c.inconsistent);
}

// ---- painting ----

Button make_button(Scene& s, int x, int y, int w, int h, std::string text) {
    Button b;
    create_button(b, s.win.display(), s.set.screen, s.win.window(), s.win.gc(), &s.set, x, y, w, h);
    // The caption has to be set after creation, which overwrites the text with "Button". The
    // widget is given the address of the scene's style set, so the scene should outlive it.
    b.text = std::move(text);
    return b;
}

// The check button counterpart; here too the text comes after creation, which would reset it to
// "Check me".
CheckButton make_check(Scene& s, int x, int y, int w, int h, std::string text) {
    CheckButton c;
    create_check_button(c, s.win.display(), s.set.screen, s.win.window(), s.win.gc(), &s.set, x, y,
                        w, h);
    c.text = std::move(text);
    return c;
}

// Compares channel by channel, with the tolerance itself still accepted. It serves the modern
// style, whose pixels need not equal the style colour exactly.
bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

TEST(ButtonPaint, FlatFaceInNormalAndPressedColour) {
    constexpr int x = 5, y = 6, w = 91, h = 31;
    for (bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "pressed" : "normal");
        Scene scene(110, 45);
        Button b = make_button(scene, x, y, w, h, "");
        b.pressed = pressed;
        paint_button(b);
        Snapshot shot(scene.win);
        Rgb want = pressed ? face_pressed : face;
        // The interior is 90 x 30 = 2700 pixels and the outline 2 * (91 + 31) = 244. Together they
        // fill the 92 x 32 area, so the paper count below proves that nothing was drawn outside.
        EXPECT_EQ(shot.count(want, x + 1, y + 1, w - 1, h - 1), (w - 1) * (h - 1));
        EXPECT_EQ(shot.count(pressed ? face : face_pressed), 0);
        EXPECT_EQ(shot.count(edge), 2 * (w + h)); // outline one pixel past x2 and y2
        EXPECT_EQ(shot.count(paper), 110 * 45 - (w + 1) * (h + 1));
    }
}

TEST(ButtonPaint, ModernFaceUsesThePressedColour) {
    ModernLook look;
    for (bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "pressed" : "normal");
        Scene scene(140, 70);
        scene.set.modern = look.modern;
        Button b = make_button(scene, 20, 10, 91, 31, "");
        b.pressed = pressed;
        paint_button(b);
        Snapshot shot(scene.win);
        // The middle of the button: 20 + 45 across and 10 + 15 down. The empty caption keeps text
        // off this pixel.
        Rgb middle = shot.at(65, 25);
        EXPECT_TRUE(near(middle, pressed ? face_pressed : face, 10))
            << middle.red << "," << middle.green << "," << middle.blue;
        EXPECT_EQ(shot.at(20, 10), paper); // rounded corner
    }
}

TEST(ButtonPaint, HiddenWidgetsDrawNothing) {
    Scene scene(60, 40);
    Button b = make_button(scene, 2, 2, 50, 30, "Hidden");
    b.visible = false;
    // Focus is set so that a ring drawn without regard to visibility would show up in the count.
    b.focused = true;
    paint_button(b);
    CheckButton c = make_check(scene, 2, 2, 50, 30, "Hidden");
    c.visible = false;
    c.focused = true;
    paint_check_button(c);
    Snapshot shot(scene.win);
    EXPECT_EQ(shot.count(paper), 60 * 40);
}

// In the flat style a caption has w - 4 pixels. Ten characters need 70, so they fit at w = 74 but
// not at 73, where six characters and the dots take 63 and start at (73 - 63) / 2 = 5. At w = 20
// the 21-pixel dots no longer fit in 16, so the text is simply cut to "AB".
struct CaptionCase {
    const char* name;
    const char* text;
    int w, h;
    bool modern;
    const char* shown; // empty: no caption
    int dx;            // caption origin from x1
};

// 7 px per character; baseline = y1 + ((h + 11 - 2) >> 1).
const CaptionCase caption_cases[] = {
    {"centred", "Button", 91, 30, false, "Button", 24},
    {"odd height", "Button", 91, 31, false, "Button", 24},
    {"shortened with dots", "ABCDEFGHIJ", 50, 30, false, "ABC...", 4},
    {"exactly fits", "ABCDEFGHIJ", 74, 30, false, "ABCDEFGHIJ", 2},
    {"one short of fitting", "ABCDEFGHIJ", 73, 30, false, "ABCDEF...", 5},
    {"cut without dots", "ABCDEFGHIJ", 20, 30, false, "AB", 3},
    {"only dots fit", "ABCDEFGHIJ", 25, 30, false, "...", 2},
    {"too narrow for anything", "ABCDEFGHIJ", 4, 30, false, "", 0},
    {"empty caption", "", 91, 30, false, "", 0},
    {"modern padding", "ABCDEFGHIJ", 60, 30, true, "A...", 16},
    {"modern centred", "Button", 91, 30, true, "Button", 24},
};

// The instantiated tests are registered under "Cases/ButtonCaption", so the plain ButtonCaption
// test further down forms a suite of its own.
class ButtonCaption : public ::testing::TestWithParam<CaptionCase> {};

// The text runs of a button's paint; its face is held by the display-list cases, and the
// renderer draws a run as XDrawString does (test_xrenderer).
DisplayList caption_of(const Button& button) {
    // The button paints into a list instead of the window. Its text commands are then added afresh
    // to a second list, which makes the result comparable with one built by caption_run.
    DisplayList painted, runs;
    paint_button(button, painted);
    for (const DrawCommand& command : painted.commands)
        if (command.op == DrawOp::text)
            add_text(runs, command.x, command.y, command.font, command.colour,
                     command_text(painted, command), command.width);
    return runs;
}

DisplayList caption_run(Scene& scene, const char* text, int x, int baseline) {
    DisplayList runs;
    // The width is 7 pixels per character, matching the fixed-width font; "Button" gives 42.
    add_text(runs, x, baseline, font_ref(scene.font()), ink, text,
             static_cast<int>(7 * std::strlen(text)));
    return runs;
}

TEST_P(ButtonCaption, IsTheShortenedStringAtItsPlace) {
    const CaptionCase& c = GetParam();
    constexpr int x = 9, y = 4;
    // Declared before the scene so that it is destroyed after it, because the scene's style set
    // refers to the look. It stays empty for flat cases.
    std::optional<ModernLook> look;
    if (c.modern) look.emplace();
    Scene scene(x + c.w + 30, y + c.h + 30);
    if (look) scene.set.modern = look->modern;
    ASSERT_NE(scene.font(), nullptr);
    Button b = make_button(scene, x, y, c.w, c.h, c.text);
    // The expected baseline is the table's formula shortened: h = 30 gives 39 >> 1 = 19 and h = 31
    // gives 20.
    DisplayList got = caption_of(b),
                want = caption_run(scene, c.shown, x + c.dx, y + ((c.h + 9) >> 1));
    EXPECT_EQ(got, want) << "got:\n" << describe(got) << "want:\n" << describe(want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonCaption, ::testing::ValuesIn(caption_cases),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(ButtonCaption, BaselineRoundsDownForNegativeSpace) {
    // h = 3: (3 + 9) >> 1 = 6 below y1; a negative h - l would still floor.
    Scene scene(60, 30);
    ASSERT_NE(scene.font(), nullptr);
    Button b = make_button(scene, 4, 10, 50, 3, "ab");
    // "ab" is 14 wide, so it starts (50 - 14) / 2 = 18 in. Its baseline, y = 16, lies below the
    // bottom edge at 13: a button that is too low still shows its caption.
    EXPECT_EQ(caption_of(b), caption_run(scene, "ab", 4 + 18, 10 + 6));
}

TEST(ButtonPaint, InsensitiveCaptionUsesTheDisabledColour) {
    Scene scene(100, 40);
    Button b = make_button(scene, 4, 4, 91, 30, "Stop");
    b.sensitive = false;
    // Differs from the default grey, so the test fails if the paint code uses a fixed colour
    // instead of the field.
    b.disabled_rgb = Rgb{150, 100, 50};
    paint_button(b);
    Snapshot shot(scene.win);
    std::vector<bool> want =
        expected_ink(scene.win.display(), scene.font(), 100, 40, {{"Stop", 4 + 31, 4 + 19}});
    EXPECT_EQ(shot.count(ink), 0);
    EXPECT_EQ(mask_diff(shot.mask(b.disabled_rgb), want), 0);
}

// The rings are nested: outline at 0, active ring 1 pixel in, focus ring 3 pixels in, with face
// colour showing between the last two. Row y + 12 crosses their vertical sides well away from the
// horizontal ones.
TEST(ButtonPaint, ActiveAndFocusRectangles) {
    constexpr int x = 5, y = 6, w = 61, h = 29;
    struct Case {
        bool active, focused;
        int rings; // extra border-coloured rectangles inside the outline
    };
    for (Case c :
         {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 1}, Case{true, true, 2}}) {
        SCOPED_TRACE(::testing::Message() << "active " << c.active << " focused " << c.focused);
        Scene scene(80, 45);
        Button b = make_button(scene, x, y, w, h, "");
        b.active = c.active;
        b.focused = c.focused;
        paint_button(b);
        Snapshot shot(scene.win);
        EXPECT_EQ(shot.at(x + 1, y + 12) == edge, c.active);
        EXPECT_EQ(shot.at(x + w - 1, y + 12) == edge, c.active);
        EXPECT_EQ(shot.at(x + 3, y + 12) == edge, c.focused);
        EXPECT_EQ(shot.at(x + w - 3, y + 12) == edge, c.focused);
        EXPECT_EQ(shot.at(x + 20, y + h - 3) == edge, c.focused);
        EXPECT_EQ(shot.at(x + 2, y + 12), face);
        // With both rings the sum is 180 + 172 + 156 = 508. No pixel is shared, so the lengths
        // simply add up.
        int total = 2 * (w + h);
        if (c.active) total += 2 * (w - 2 + h - 2);
        if (c.focused) total += 2 * (w - 6 + h - 6);
        EXPECT_EQ(shot.count(edge), total);
    }
}

TEST(ButtonPaint, ModernFocusRingIsSquare) {
    ModernLook look;
    Scene scene(140, 70);
    scene.set.modern = look.modern;
    Button b = make_button(scene, 20, 10, 91, 31, "");
    b.focused = true;
    paint_button(b);
    Snapshot shot(scene.win);
    // Two opposite corner pixels of the focus ring, 3 pixels inside each edge. A ring that
    // followed the rounded face would leave them uncoloured.
    EXPECT_EQ(shot.at(23, 13), edge);
    EXPECT_EQ(shot.at(20 + 88, 10 + 28), edge);
}

TEST(ButtonPaint, TinyFocusedButtonStaysInItsBox) {
    Scene scene(30, 30);
    // At 4 x 4 the focus ring's size of w - 6 would be -2. Xlib takes rectangle sizes as unsigned,
    // so passing that on would draw far beyond the button.
    Button b = make_button(scene, 10, 10, 4, 4, "");
    b.focused = true;
    b.active = true;
    paint_button(b);
    Snapshot shot(scene.win);
    Box inked = bounds(shot, edge, 0, 0, 30, 30);
    EXPECT_GE(inked.left, 10);
    EXPECT_GE(inked.top, 10);
    EXPECT_LE(inked.right, 14);
    EXPECT_LE(inked.bottom, 14);
}

// ---- check button ----

constexpr Rgb white{255, 255, 255};

TEST(CheckPaint, FlatBoxSitsNineBelowTheTopOfA34HighButton) {
    Scene scene(150, 50);
    CheckButton c = make_check(scene, 4, 5, 120, 34, "");
    // A new check button is active; without this the tick would cover part of the white that is
    // counted.
    c.active = false;
    paint_check_button(c);
    // bx = 6, by = 14: a 15 x 15 fill with the outline covering 16 x 16.
    Snapshot shot(scene.win);
    // The outline has 2 * (15 + 15) = 60 pixels. Finding the same number in the window and in the
    // box area shows that no edge colour lies elsewhere.
    EXPECT_EQ(shot.count(edge), 60);
    EXPECT_EQ(shot.count(edge, 6, 14, 16, 16), 60);
    EXPECT_EQ(shot.count(white), 14 * 14);
    EXPECT_EQ(shot.count(white, 7, 15, 14, 14), 14 * 14);
}

TEST(CheckPaint, IndicatorRightPutsTheBoxAtTheEnd) {
    Scene scene(150, 50);
    CheckButton c = make_check(scene, 4, 5, 120, 34, "");
    c.active = false;
    c.indicator_right = 1;
    paint_check_button(c);
    Snapshot shot(scene.win);
    // The right edge is 4 + 120 = 124. A box starting 17 before it has its outline end at 122,
    // leaving the same 2-pixel gap as on the left.
    EXPECT_EQ(shot.count(edge, 124 - 17, 14, 16, 16), 60);
    EXPECT_EQ(shot.count(white, 124 - 16, 15, 14, 14), 14 * 14);
}

// The inconsistent flag decides the mark before active does: the dash is expected whether the box
// is checked or not.
struct MarkCase {
    const char* name;
    bool active, inconsistent;
    int indicator_right;
};

const MarkCase mark_cases[] = {
    {"tick left", true, false, 0},  {"tick right", true, false, 1},
    {"dash", true, true, 0},        {"dash when unchecked", false, true, 0},
    {"unchecked", false, false, 0},
};

class CheckMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(CheckMark, CentredOnTheBox) {
    const MarkCase& m = GetParam();
    constexpr int x = 4, y = 5, w = 120, h = 34;
    Scene scene(150, 50);
    CheckButton c = make_check(scene, x, y, w, h, "");
    c.active = m.active;
    c.inconsistent = m.inconsistent;
    c.indicator_right = m.indicator_right;
    paint_check_button(c);
    Snapshot shot(scene.win);
    // On the left the box spans 6..21, giving centre (13, 21); on the right it spans 107..122,
    // with cx = 114 after integer division.
    int bx = m.indicator_right == 1 ? x + w - 17 : x + 2;
    int be = bx + 15;
    int cx = (bx + be) / 2, cy = y + 16;
    int marked = shot.count(ink);
    EXPECT_EQ(shot.count(ink, bx, y + 9, 16, 16), marked); // nothing outside the box
    if (!m.active && !m.inconsistent) {
        EXPECT_EQ(marked, 0);
        // Without ink there are no bounds to measure, so the unchecked case stops here.
        return;
    }
    Box b = bounds(shot, ink, 0, 0, 150, 50);
    if (m.inconsistent) {
        // The dash may cover two rows, one of them cy. The slack of one pixel here and below
        // allows for how wide lines are rasterised.
        EXPECT_LE(b.bottom - b.top, 1);
        EXPECT_TRUE(b.top == cy || b.bottom == cy);
        EXPECT_LE(std::abs(b.left - (bx + 3)), 1);
        EXPECT_LE(std::abs(b.right - (be - 3)), 1);
    } else {
        // Two strokes from (cx - 5, cy) down to (cx - 1, cy + 5) and up to (cx + 5, cy - 5).
        EXPECT_LE(std::abs(b.left - (cx - 5)), 1);
        EXPECT_LE(std::abs(b.right - (cx + 5)), 1);
        EXPECT_LE(std::abs(b.top - (cy - 5)), 1);
        EXPECT_LE(std::abs(b.bottom - (cy + 5)), 1);
        // This pixel sits just above the point where the two strokes meet, which a tick of the
        // right size but the wrong shape would miss.
        EXPECT_EQ(shot.at(cx - 1, cy + 4), ink);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckMark, ::testing::ValuesIn(mark_cases),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(CheckPaint, MarkLeavesTheLineWidthAtOne) {
    Scene scene(150, 50);
    CheckButton c = make_check(scene, 4, 5, 120, 34, "");
    // The box is still active from creation, so a tick is drawn. The GC is shared, and a width
    // left behind would thicken the outlines of whatever is painted next.
    paint_check_button(c);
    XGCValues values;
    XGetGCValues(scene.win.display(), scene.win.gc(), GCLineWidth, &values);
    EXPECT_EQ(values.line_width, 1);
}

TEST(CheckPaint, TextFollowsTheBoxOrPrecedesIt) {
    for (int right : {0, 1}) {
        SCOPED_TRACE(right ? "box right" : "box left");
        Scene scene(150, 50);
        CheckButton c = make_check(scene, 4, 5, 120, 34, "Show all");
        // The mark uses the same ink as the text and would spoil the mask comparison over the
        // whole window.
        c.active = false;
        c.indicator_right = right;
        paint_check_button(c);
        Snapshot shot(scene.win);
        // tx = x1 + 23 (box first) or x1 + 2; baseline y1 + (34 + 9) / 2.
        std::vector<bool> want = expected_ink(scene.win.display(), scene.font(), 150, 50,
                                              {{"Show all", right ? 6 : 27, 5 + 21}});
        EXPECT_EQ(mask_diff(shot.mask(ink), want), 0);
    }
}

TEST(CheckPaint, LongTextIsNeitherShortenedNorClipped) {
    Scene scene(150, 40);
    // The 17 characters take 119 pixels from x = 27 and end near 146, far past the widget's right
    // edge at 44 but still within the window.
    CheckButton c = make_check(scene, 4, 5, 40, 30, "Very long caption");
    c.active = false;
    paint_check_button(c);
    Snapshot shot(scene.win);
    std::vector<bool> want = expected_ink(scene.win.display(), scene.font(), 150, 40,
                                          {{"Very long caption", 27, 5 + 19}});
    EXPECT_EQ(mask_diff(shot.mask(ink), want), 0);
}

TEST(CheckPaint, InsensitiveTextAndMarkUseTheDisabledColour) {
    Scene scene(150, 50);
    CheckButton c = make_check(scene, 4, 5, 120, 34, "Off");
    // The box keeps its initial active state, so there is a tick as well as text to check for the
    // disabled colour.
    c.sensitive = false;
    c.disabled_rgb = Rgb{150, 100, 50};
    paint_check_button(c);
    Snapshot shot(scene.win);
    EXPECT_EQ(shot.count(ink), 0);
    EXPECT_GT(shot.count(c.disabled_rgb, 6, 14, 16, 16), 0); // the tick
    EXPECT_GT(shot.count(c.disabled_rgb, 27, 5, 30, 34), 0); // the text
}

TEST(CheckPaint, FocusOutlinesTheWholeWidget) {
    Scene scene(150, 50);
    CheckButton c = make_check(scene, 4, 5, 120, 34, "");
    c.active = false;
    c.focused = true;
    paint_check_button(c);
    Snapshot shot(scene.win);
    EXPECT_EQ(shot.at(4, 20), edge);
    EXPECT_EQ(shot.at(124, 20), edge);
    EXPECT_EQ(shot.at(60, 5), edge);
    EXPECT_EQ(shot.at(60, 39), edge);
    // The box outline gives 60 and the focus rectangle 2 * (120 + 34) = 308. Unlike a push
    // button's ring, this one runs along the widget's own edges.
    EXPECT_EQ(shot.count(edge), 60 + 2 * (120 + 34));
}

TEST(CheckPaint, ModernBoxIsSoftInTheStyleFill) {
    ModernLook look;
    Scene scene(150, 50);
    scene.set.modern = look.modern;
    CheckButton c = make_check(scene, 4, 5, 120, 34, "");
    c.active = false;
    paint_check_button(c);
    Snapshot shot(scene.win);
    // White is replaced by the style's fill; no flat outline, and the corners stay clear.
    EXPECT_EQ(shot.count(white), 0);
    // The centre of the box. The two paper checks that follow take its opposite corners, (6, 14)
    // and (6 + 15, 14 + 15).
    EXPECT_TRUE(near(shot.at(13, 21), face, 12));
    EXPECT_EQ(shot.at(6, 14), paper);
    EXPECT_EQ(shot.at(21, 29), paper);
    EXPECT_EQ(shot.count(paper, 0, 0, 150, 12), 150 * 12); // no shadow above or below
    EXPECT_EQ(shot.count(paper, 0, 31, 150, 19), 150 * 19);
    // The border blends towards the style's border colour.
    Rgb side = shot.at(6, 21);
    // The pixel is halfway down the left border. It must be darker in red than the face and lean
    // towards blue, which avoids fixing an exact blended value.
    EXPECT_LT(side.red, face.red);
    EXPECT_GT(side.blue, side.red);
}

} // namespace
