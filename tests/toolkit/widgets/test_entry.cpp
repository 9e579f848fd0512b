/*
 * Checks a text entry widget from creation through keys, mouse and layout to the painted pixels.
 * Most of the logic runs without a display, on a style set that measures 8 pixels per byte, so
 * positions can be worked out by hand; the scrolling and paint tests use a real window and font.
 * The tests share one model: cursor and anchor are byte positions whose span is the selection, and
 * scroll_x follows the caret. Keys edit that state and report through callbacks, while
 * entry_set_text and the mouse change it silently.
 */
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/widgets/entry.h"

#include <string>
#include <string_view>

using namespace widget_test;

namespace {

// These are the X11 keysym values of the keys. Keys are recognised by keysym and not by the bytes
// they type: BackSpace erases in the table below whether it comes with "\b" or with nothing.
constexpr KeySym key_backspace = 0xff08;
constexpr KeySym key_delete = 0xffff;
constexpr KeySym key_left = 0xff51;
constexpr KeySym key_up = 0xff52;
constexpr KeySym key_right = 0xff53;
constexpr KeySym key_home = 0xff50;
constexpr KeySym key_end = 0xff57;
constexpr KeySym key_return = 0xff0d;
constexpr KeySym key_kp_enter = 0xff8d;

// A field without a display: the empty style set measures 8 pixels per byte.
struct BareEntry {
    StyleSet set;
    Entry entry;
    int changes = 0;
    int activations = 0;
    explicit BareEntry(int width = 121, const Theme* theme = nullptr) {
        // Set before create_entry, which takes the entry's colours from the theme.
        set.theme = theme;
        create_entry(entry, nullptr, 0, 0, nullptr, &set, 13, 7, width, 27);
        entry.on_change = [this] { ++changes; };
        entry.on_activate = [this] { ++activations; };
    }
};

// The state of the field before the key. The defaults describe a focused, editable field without
// filters, so a row spells out no more than what it is about; the order of the members matters, as
// the rows fill them by position.
struct Setup {
    const char* text;
    int cursor;
    // The other end of the selection, which may lie on either side of the cursor; equal values
    // mean that nothing is selected.
    int anchor;
    bool digits_only = false;
    // 0 means no limit. With 5 and the text "abc" there is room for two bytes, so typing "xyz" at
    // 1 gives "axybc" with the caret at 3.
    int max_length = 0;
    // Cast to CaseMode by the test: 0 keeps the case, 1 folds to upper and 2 to lower.
    int case_mode = 0;
    bool editable = true;
    bool focused = true;
};

struct Outcome {
    // False means the key is passed on to others, and then the text, the positions and both
    // counters must be as they were.
    bool consumed;
    const char* text;
    int cursor;
    int anchor;
    // Counts calls of on_change, not differences in the text. A letter typed into a digits-only
    // "12" is filtered out and still counts 1, BackSpace at 0 counts none, and typing over a
    // selection counts 1 although it erases and inserts.
    int changes;
    int activations = 0;
};

struct KeyCase {
    const char* name;
    Setup setup;
    KeySym key;
    // The first byte decides whether the input is taken: "\x01x" is passed on whole, while
    // "x\x01y~" is taken and loses just its control byte.
    std::string_view typed;
    Outcome expect;
};

// keysym of a typed printable character is its code
const KeyCase key_cases[] = {
    {"digit into digits-only", {"12", 2, 2, true}, '7', "7", {true, "127", 3, 3, 1}},
    {"letter into digits-only still reports a change",
     {"12", 2, 2, true},
     'a',
     "a",
     {true, "12", 2, 2, 1}},
    {"digits pass the filter one by one", {"", 0, 0, true}, '1', "1x2", {true, "12", 2, 2, 1}},
    {"full field ignores the byte", {"123", 3, 3, false, 3}, '4', "4", {true, "123", 3, 3, 1}},
    {"insertion stops at the cap", {"abc", 1, 1, false, 5}, 'x', "xyz", {true, "axybc", 3, 3, 1}},
    {"BackSpace at 0 without callback", {"abc", 0, 0}, key_backspace, "\b", {true, "abc", 0, 0, 0}},
    {"Delete at the end without callback", {"abc", 3, 3}, key_delete, "", {true, "abc", 3, 3, 0}},
    {"BackSpace erases before the caret", {"abc", 2, 2}, key_backspace, "", {true, "ac", 1, 1, 1}},
    {"Delete erases at the caret", {"abc", 1, 1}, key_delete, "", {true, "ac", 1, 1, 1}},
    {"BackSpace erases the selection", {"abcdef", 4, 1}, key_backspace, "", {true, "aef", 1, 1, 1}},
    {"Delete erases the selection", {"abcdef", 1, 4}, key_delete, "", {true, "aef", 1, 1, 1}},
    {"Left collapses to the selection start",
     {"abcdef", 5, 2},
     key_left,
     "",
     {true, "abcdef", 2, 2, 0}},
    {"Left collapses also when the caret leads",
     {"abcdef", 2, 5},
     key_left,
     "",
     {true, "abcdef", 2, 2, 0}},
    {"Right collapses to the selection end",
     {"abcdef", 2, 5},
     key_right,
     "",
     {true, "abcdef", 5, 5, 0}},
    {"Left steps back", {"abc", 2, 2}, key_left, "", {true, "abc", 1, 1, 0}},
    {"Left at 0 stays", {"abc", 0, 0}, key_left, "", {true, "abc", 0, 0, 0}},
    {"Right at the end stays", {"abc", 3, 3}, key_right, "", {true, "abc", 3, 3, 0}},
    {"Home drops the selection", {"abcdef", 5, 2}, key_home, "", {true, "abcdef", 0, 0, 0}},
    {"End", {"abcdef", 1, 1}, key_end, "", {true, "abcdef", 6, 6, 0}},
    {"typing replaces the selection", {"hello", 4, 1}, 'X', "X", {true, "hXo", 2, 2, 1}},
    {"multi-byte input inserts every printable byte",
     {"ab", 1, 1},
     'x',
     "x\x01y~",
     {true, "axy~b", 4, 4, 1}},
    {"input starting with a control byte passes on",
     {"ab", 1, 1},
     'x',
     "\x01x",
     {false, "ab", 1, 1, 0}},
    {"input starting with a high byte passes on",
     {"ab", 1, 1},
     'e',
     "\xc3\xa9",
     {false, "ab", 1, 1, 0}},
    {"a key without bytes passes on", {"ab", 1, 1}, key_up, "", {false, "ab", 1, 1, 0}},
    {"fold to upper case", {"", 0, 0, false, 0, 1}, 'a', "aB", {true, "AB", 2, 2, 1}},
    {"fold to lower case", {"", 0, 0, false, 0, 2}, 'a', "aB", {true, "ab", 2, 2, 1}},
    {"Return activates", {"abc", 1, 1}, key_return, "\r", {true, "abc", 1, 1, 0, 1}},
    {"keypad Enter activates", {"abc", 1, 1}, key_kp_enter, "\r", {true, "abc", 1, 1, 0, 1}},
    {"read-only field still navigates",
     {"abc", 1, 1, false, 0, 0, false},
     key_end,
     "",
     {true, "abc", 3, 3, 0}},
    {"read-only field passes typing on",
     {"abc", 1, 1, false, 0, 0, false},
     'x',
     "x",
     {false, "abc", 1, 1, 0}},
    {"read-only field passes BackSpace on",
     {"abc", 1, 1, false, 0, 0, false},
     key_backspace,
     "",
     {false, "abc", 1, 1, 0}},
    {"unfocused field takes nothing",
     {"abc", 1, 1, false, 0, 0, true, false},
     'x',
     "x",
     {false, "abc", 1, 1, 0}},
    {"unfocused field ignores Return",
     {"abc", 1, 1, false, 0, 0, true, false},
     key_return,
     "\r",
     {false, "abc", 1, 1, 0}},
    {"positions past a directly assigned text are pulled in",
     {"ab", 9, 9},
     key_backspace,
     "",
     {true, "a", 1, 1, 1}},
};

} // namespace

TEST(EntryCreate, FrameAndDefaults) {
    BareEntry f;
    const Entry& e = f.entry;
    EXPECT_EQ(e.class_name, "GtkEntry");
    EXPECT_EQ(e.text, "Sample text");
    EXPECT_EQ(e.placeholder, "Type here...");
    // "Sample text" has 11 bytes, so the caret starts at the end with nothing selected.
    EXPECT_EQ(e.cursor, 11);
    EXPECT_EQ(e.anchor, 11);
    EXPECT_EQ(e.x2, 13 + 121);
    EXPECT_TRUE(e.editable);
    EXPECT_TRUE(e.caret_visible);
    EXPECT_FALSE(e.focused);
    EXPECT_EQ(e.bg_rgb, (Rgb{255, 255, 255}));
    EXPECT_EQ(e.disabled_bg_rgb, (Rgb{235, 235, 235}));
    EXPECT_EQ(e.focus_rgb, (Rgb{60, 120, 200}));
    EXPECT_EQ(e.selection_rgb, (Rgb{180, 205, 245}));
    EXPECT_EQ(e.placeholder_rgb, (Rgb{150, 150, 150}));
    EXPECT_EQ(e.disabled_rgb, (Rgb{140, 140, 140}));
    EXPECT_EQ(e.caret_rgb, (Rgb{20, 20, 20}));
}

// Each colour has a slot of its own except the placeholder and the disabled text, which share the
// muted one.
TEST(EntryCreate, ColoursComeFromTheTheme) {
    BareEntry f(121, &test_theme);
    const Entry& e = f.entry;
    EXPECT_EQ(e.bg_rgb, theme_rgb(test_theme, slot_background));
    EXPECT_EQ(e.disabled_bg_rgb, theme_rgb(test_theme, slot_surface));
    EXPECT_EQ(e.focus_rgb, theme_rgb(test_theme, slot_accent));
    EXPECT_EQ(e.selection_rgb, theme_rgb(test_theme, slot_selection));
    EXPECT_EQ(e.placeholder_rgb, theme_rgb(test_theme, slot_muted));
    EXPECT_EQ(e.disabled_rgb, theme_rgb(test_theme, slot_muted));
    EXPECT_EQ(e.caret_rgb, theme_rgb(test_theme, slot_foreground));
}

TEST(EntryCreate, TheErrorOutlineIsTheThemesRedOrAReadableOne) {
    // A copy, so that the red set here does not leak into the tests that share test_theme.
    Theme with_red = test_theme;
    with_red.colors[slot_red][0] = 220;
    with_red.colors[slot_red][1] = 50;
    with_red.colors[slot_red][2] = 47;
    struct Case {
        const char* name;
        const Theme* theme;
        Rgb error;
    };
    for (const Case& c : {Case{"no theme", nullptr, {204, 0, 0}},
                          Case{"a theme without a red of its own", &test_theme, {204, 0, 0}},
                          Case{"a theme's red", &with_red, {220, 50, 47}}}) {
        BareEntry f(121, c.theme);
        EXPECT_EQ(f.entry.error_rgb, c.error) << c.name;
        // The colour is prepared at creation, but the error state itself starts switched off.
        EXPECT_FALSE(f.entry.error) << c.name;
    }
}

TEST(EntryKey, EditsAndTheirCallbacks) {
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(c.name);
        // A new field for each row keeps the counters and any leftover selection from carrying
        // over.
        BareEntry f;
        Entry& e = f.entry;
        // Assigned directly, because entry_set_text would filter the text and move the caret. It
        // also allows positions past the end: with "ab" and 9, the key first pulls the caret back
        // to 2, and BackSpace then leaves "a" with the caret at 1.
        e.text = c.setup.text;
        e.cursor = c.setup.cursor;
        e.anchor = c.setup.anchor;
        e.digits_only = c.setup.digits_only;
        e.max_length = c.setup.max_length;
        e.case_mode = CaseMode(c.setup.case_mode);
        e.editable = c.setup.editable;
        e.focused = c.setup.focused;
        EXPECT_EQ(entry_key(e, c.key, c.typed), c.expect.consumed);
        EXPECT_EQ(e.text, c.expect.text);
        EXPECT_EQ(e.cursor, c.expect.cursor);
        EXPECT_EQ(e.anchor, c.expect.anchor);
        EXPECT_EQ(f.changes, c.expect.changes);
        EXPECT_EQ(f.activations, c.expect.activations);
    }
}

TEST(EntryKey, InsensitiveFieldTakesNothing) {
    BareEntry f;
    f.entry.focused = true;
    f.entry.sensitive = false;
    EXPECT_FALSE(entry_key(f.entry, 'x', "x"));
    // Stricter than a read-only field, which still lets the caret move.
    EXPECT_FALSE(entry_key(f.entry, key_left, ""));
    EXPECT_EQ(f.entry.text, "Sample text");
}

TEST(EntryKey, EmptyCallbacksAreSkipped) {
    BareEntry f;
    f.entry.on_change = nullptr;
    f.entry.on_activate = nullptr;
    f.entry.focused = true;
    // The caret starts at 11, the end of the sample text, so the x is appended although nobody is
    // told.
    EXPECT_TRUE(entry_key(f.entry, 'x', "x"));
    EXPECT_TRUE(entry_key(f.entry, key_return, "\r"));
    EXPECT_EQ(f.entry.text, "Sample textx");
}

TEST(EntrySetText, FiltersWithoutCallback) {
    struct Case {
        bool digits_only;
        int max_length;
        int case_mode;
        const char* input;
        const char* text;
    };
    // The cap counts the bytes that pass the filter, not those given: "x9y87" with digits only and
    // a cap of 2 gives "98". Unlike typed input, a text set by the program keeps its control
    // bytes, as the tab in "ABC-Z\t" shows.
    const Case cases[] = {
        {false, 3, 0, "12345", "123"},   {true, 0, 0, "a1b2\t3", "123"},
        {true, 2, 0, "x9y87", "98"},     {false, 0, 1, "aBc-z\t", "ABC-Z\t"},
        {false, 0, 2, "aBc-Z", "abc-z"}, {false, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        BareEntry f;
        f.entry.digits_only = c.digits_only;
        f.entry.max_length = c.max_length;
        f.entry.case_mode = CaseMode(c.case_mode);
        // Moved away from the end, so that the checks below can tell that setting the text places
        // both positions there.
        f.entry.cursor = f.entry.anchor = 1;
        entry_set_text(f.entry, c.input);
        EXPECT_EQ(f.entry.text, c.text);
        EXPECT_EQ(f.entry.cursor, static_cast<int>(f.entry.text.size()));
        EXPECT_EQ(f.entry.anchor, f.entry.cursor);
        EXPECT_EQ(f.changes, 0);
    }
}

TEST(EntrySetText, LongTextScrollsToItsEnd) {
    BareEntry f(60); // 44 pixels inside the classic padding
    // A leftover scroll that must be replaced, not added to.
    f.entry.scroll_x = 3;
    entry_set_text(f.entry, "abcdefgh"); // 64 pixels
    EXPECT_EQ(f.entry.scroll_x, 64 - 44);
    // 16 pixels fit into the 44, so the scroll has to return to 0 and not stay at 20.
    entry_set_text(f.entry, "ab");
    EXPECT_EQ(f.entry.scroll_x, 0);
}

// Origin 13 + 8 = 21; boundaries at 21, 29, 37, ...
TEST(EntryPress, CaretGoesToTheNearestBoundary) {
    struct Case {
        int x;
        int cursor;
    };
    // A press halfway between two boundaries goes to the left one: 25 is 4 pixels from both 21 and
    // 29 and gives 0, and 41 lies between 37 and 45 and gives 2. 50 is nearer to 53 than to 45 and
    // gives 4. Presses in the left padding give 0, and those past the text's end at 21 + 88 = 109
    // give its length.
    const Case cases[] = {{13, 0}, {24, 0}, {25, 0}, {26, 1}, {41, 2}, {133, 11}, {50, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        BareEntry f;
        EXPECT_TRUE(entry_press(f.entry, c.x, 10, 1));
        EXPECT_EQ(f.entry.cursor, c.cursor);
        EXPECT_EQ(f.entry.anchor, c.cursor);
        EXPECT_TRUE(f.entry.focused);
        EXPECT_TRUE(f.entry.mouse_selecting);
    }
}

TEST(EntryPress, RefusedPresses) {
    struct Case {
        const char* name;
        int x, y, button;
        bool visible, sensitive;
    };
    // The field starts at x 13 and ends at y 34, so 12 and 35 are the first pixels outside it.
    const Case cases[] = {
        {"button 3", 40, 10, 3, true, true},        {"left of the field", 12, 10, 1, true, true},
        {"below the field", 40, 35, 1, true, true}, {"insensitive", 40, 10, 1, true, false},
        {"hidden", 40, 10, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareEntry f;
        f.entry.visible = c.visible;
        f.entry.sensitive = c.sensitive;
        EXPECT_FALSE(entry_press(f.entry, c.x, c.y, c.button));
        EXPECT_FALSE(f.entry.focused);
        EXPECT_FALSE(f.entry.mouse_selecting);
        // A refused press leaves the caret where creation put it.
        EXPECT_EQ(f.entry.cursor, 11);
    }
    BareEntry edges; // both edges count as inside
    EXPECT_TRUE(entry_press(edges.entry, 13 + 121, 7 + 27, 1));
}

TEST(EntryPress, SelectAllOnFocus) {
    BareEntry f;
    f.entry.select_all_on_focus = true;
    ASSERT_TRUE(entry_press(f.entry, 30, 10, 1));
    // Without the option a press at 30 would put both positions at 1, next to the boundary at 29.
    EXPECT_EQ(f.entry.anchor, 0);
    EXPECT_EQ(f.entry.cursor, 11);
}

TEST(EntryPress, DragSelectsFromThePressPoint) {
    BareEntry f;
    // 21 + 16 is exactly the boundary after two characters, which becomes the fixed end of the
    // selection.
    ASSERT_TRUE(entry_press(f.entry, 21 + 16, 10, 1));
    // 47 pixels past the origin is one short of 48, so the nearest boundary is the sixth.
    entry_drag(f.entry, 21 + 47);
    EXPECT_EQ(f.entry.anchor, 2);
    EXPECT_EQ(f.entry.cursor, 6);
    entry_drag(f.entry, 0); // far left clamps to the start
    EXPECT_EQ(f.entry.cursor, 0);
    // Release reports whether it ended a drag, hence true once and false after that.
    EXPECT_TRUE(entry_release(f.entry));
    EXPECT_FALSE(f.entry.mouse_selecting);
    EXPECT_FALSE(entry_release(f.entry));
    EXPECT_EQ(f.entry.anchor, 2);
    // Selecting with the mouse is no edit, so on_change stays quiet.
    EXPECT_EQ(f.changes, 0);
}

TEST(EntryLayout, TextOriginByAlignment) {
    struct Case {
        int alignment;
        const char* text;
        int origin;
    };
    // 121 wide, 16 of padding: "abc" leaves 81 free
    const Case cases[] = {{0, "abc", 21},      {1, "abc", 21 + 40}, {2, "abc", 21 + 81},
                          {7, "abc", 21 + 81}, {2, "", 21},         {1, "abcdefghijklmnop", 21}};
    // Centring halves the free 81 pixels to 40, and the unlisted value 7 is laid out like 2.
    // Alignment is given up in two cases, where the text starts at the left padding: when it is
    // empty, and when it is too wide, as with 16 characters of 128 pixels for the 105 inside.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        BareEntry f;
        f.entry.alignment = EntryAlignment(c.alignment);
        f.entry.text = c.text;
        EXPECT_EQ(entry_text_origin(f.entry), c.origin);
    }
}

TEST(EntryLayout, ModernLookPadsByTheTextPadding) {
    ModernLook modern;
    BareEntry f(60);
    // Set after creation on purpose: the layout functions ask the style set at each call, so a
    // change of look needs no new entry.
    f.set.modern = modern.modern;
    EXPECT_EQ(entry_text_origin(f.entry), 13 + 14);
    // The modern padding is 14 on each side, which leaves 60 - 28 = 32. A text of exactly that
    // width must not scroll; one more character scrolls by its 8 pixels.
    entry_set_text(f.entry, "abcd"); // 32 pixels, 32 inside
    EXPECT_EQ(f.entry.scroll_x, 0);
    entry_set_text(f.entry, "abcde");
    EXPECT_EQ(f.entry.scroll_x, 40 - 32);
}

TEST(EntryLayout, PrefixWidthClampsToTheText) {
    BareEntry f;
    f.entry.text = "abc";
    // A count outside the text is no error: -1 measures like 0, and 9 like the whole text's 3
    // characters, 24 pixels.
    EXPECT_EQ(entry_prefix_width(f.entry, -1), 0);
    EXPECT_EQ(entry_prefix_width(f.entry, 0), 0);
    EXPECT_EQ(entry_prefix_width(f.entry, 2), 16);
    EXPECT_EQ(entry_prefix_width(f.entry, 9), 24);
}

// The classic field of 60 pixels keeps 44 pixels for the text.
TEST(EntryScroll, FollowsTheCaretInARealFont) {
    Scene scene(80, 40);
    XFontStruct* font = scene.font();
    ASSERT_NE(font, nullptr);
    int cw = XTextWidth(font, "m", 1);
    Entry e;
    create_entry(e, scene.win.display(), scene.set.screen, scene.win.window(), scene.win.gc(),
                 &scene.set, 5, 5, 60, 24);
    // Removes the sample text, so that the caret stands at k characters after k keys.
    entry_set_text(e, "");
    e.focused = true;
    for (int k = 1; k <= 10; ++k) {
        ASSERT_TRUE(entry_key(e, 'm', "m"));
        SCOPED_TRACE(k);
        // The scroll is the least that keeps the caret inside. With 7-pixel characters it stays 0
        // up to k = 6, at 42 pixels, becomes 5 at k = 7 and 26 at k = 10.
        EXPECT_EQ(e.scroll_x, std::max(0, k * cw - 44));
    }
    // Without a scroll to undo, the check after Home would prove nothing.
    ASSERT_GT(e.scroll_x, 0);
    entry_key(e, key_home, "");
    EXPECT_EQ(e.scroll_x, 0);
    entry_key(e, key_end, "");
    EXPECT_EQ(e.scroll_x, 10 * cw - 44);
    // Ten steps bring the caret from the end to 0, and the text has to scroll back along with it.
    for (int k = 10; k > 0; --k) entry_key(e, key_left, "");
    EXPECT_EQ(e.scroll_x, 0);
}

namespace {

// The right and bottom borders are drawn at ex + ew = 132 and ey + eh = 34, so the frame covers
// one pixel more than the size in each direction.
constexpr int ex = 11, ey = 7, ew = 121, eh = 27; // the painted field

// A field in a real window, as creation leaves it: unfocused, with the sample text. The scene
// comes before the entry because the constructor takes the window, the gc and the style set from
// it.
struct PaintedEntry {
    Scene scene{150, 45};
    Entry entry;
    PaintedEntry() {
        create_entry(entry, scene.win.display(), scene.set.screen, scene.win.window(),
                     scene.win.gc(), &scene.set, ex, ey, ew, eh);
    }
    int char_width() { return XTextWidth(scene.font(), "a", 1); }
};

} // namespace

TEST(EntryPaint, FocusBorderAndBackground) {
    PaintedEntry p;
    paint_entry(p.entry);
    {
        Snapshot s(p.scene.win);
        EXPECT_EQ(s.at(ex, ey + 13), edge);
        EXPECT_EQ(s.at(ex + ew, ey + 13), edge);
        EXPECT_EQ(s.at(ex + 2, ey + 2), p.entry.bg_rgb);
        EXPECT_EQ(s.count(p.entry.focus_rgb), 0);
        // The caret is drawn only with the focus, although caret_visible is already true.
        EXPECT_EQ(s.count(p.entry.caret_rgb), 0);
    }
    p.entry.focused = true;
    paint_entry(p.entry);
    Snapshot s(p.scene.win);
    // One point on each side of the frame: left, right, top and bottom.
    for (auto [x, y] :
         {std::pair{ex, ey + 13}, {ex + ew, ey + 13}, {ex + 50, ey}, {ex + 50, ey + eh}})
        EXPECT_EQ(s.at(x, y), p.entry.focus_rgb) << x << "," << y;
    EXPECT_EQ(s.count(edge), 0); // the 2-pixel focus border covers the plain one
}

TEST(EntryPaint, InsensitiveFieldUsesItsDisabledColours) {
    PaintedEntry p;
    p.entry.sensitive = false;
    paint_entry(p.entry);
    Snapshot s(p.scene.win);
    EXPECT_EQ(s.at(ex + 2, ey + 2), p.entry.disabled_bg_rgb);
    EXPECT_GT(s.count(p.entry.disabled_rgb), 0);
    // The sample text must be drawn wholly in the disabled colour, with no trace of the normal
    // one.
    EXPECT_EQ(s.count(ink), 0);
}

TEST(EntryPaint, SelectionBandAndCaret) {
    PaintedEntry p;
    int cw = p.char_width();
    int ox = ex + 8;
    p.entry.focused = true;
    p.entry.anchor = 2;
    p.entry.cursor = 6;
    paint_entry(p.entry);
    Snapshot s(p.scene.win);
    // The band runs from y1 + 4 to y2 - 4, above the glyphs at its top row.
    Box band = bounds(s, p.entry.selection_rgb, 0, 0, s.width(), s.height());
    // The text starts at x 19, so with 7-pixel characters the band covers 33 to 60; its right end
    // is exclusive, which is why 1 is taken off.
    EXPECT_EQ(band.left, ox + 2 * cw);
    EXPECT_EQ(band.right, ox + 6 * cw - 1);
    EXPECT_EQ(band.top, ey + 4);
    // y2 - 4 is exclusive as well: 34 - 4 = 30, so the last row is 29.
    EXPECT_EQ(band.bottom, ey + eh - 5);
    // In the top row neither glyphs nor the caret, which starts one row lower, hide the band, so
    // its pixels there give exactly the four selected characters.
    EXPECT_EQ(s.count(p.entry.selection_rgb, 0, ey + 4, s.width(), 1), 4 * cw);
    // The caret sits at the cursor, inside the band's top rows.
    int caret_x = ox + 6 * cw;
    EXPECT_EQ(s.at(caret_x, ey + 5), p.entry.caret_rgb);
    EXPECT_EQ(s.at(caret_x, ey + 6), p.entry.caret_rgb);
    EXPECT_NE(s.at(caret_x, ey + 3), p.entry.caret_rgb);
    Box caret = bounds(s, p.entry.caret_rgb, 0, 0, s.width(), s.height());
    // Allows a caret two pixels wide, which also covers the column to the left of its position.
    EXPECT_GE(caret.left, caret_x - 1);
    EXPECT_LE(caret.right, caret_x);
    EXPECT_GE(caret.top, ey + 5);
    EXPECT_LE(caret.bottom, ey + eh - 5);
}

TEST(EntryPaint, SelectionHiddenWhileUnfocusedOnRequest) {
    PaintedEntry p;
    p.entry.anchor = 0;
    p.entry.cursor = 3;
    paint_entry(p.entry);
    // By default a selection stays visible without the focus; hiding it has to be asked for.
    EXPECT_GT(Snapshot(p.scene.win).count(p.entry.selection_rgb), 0);
    p.entry.hide_selection_unfocused = true;
    paint_entry(p.entry);
    EXPECT_EQ(Snapshot(p.scene.win).count(p.entry.selection_rgb), 0);
}

TEST(EntryPaint, ScrolledSelectionStaysInsideTheField) {
    PaintedEntry p;
    // 280 pixels of text in the 105 inside. The caret goes to the end and the field scrolls there,
    // so the selection from 0 starts far to the left of the window and the band has to be cut at
    // the border.
    entry_set_text(p.entry, std::string(40, 'w'));
    p.entry.anchor = 0;
    p.entry.focused = true;
    paint_entry(p.entry);
    Snapshot s(p.scene.win);
    Box band = bounds(s, p.entry.selection_rgb, 0, 0, s.width(), s.height());
    ASSERT_FALSE(band.empty());
    EXPECT_GE(band.left, ex + 2);
    EXPECT_LE(band.right, ex + ew - 3);
    // Just outside the frame, in the band's top row, where a band that is not cut would show.
    EXPECT_EQ(s.at(ex - 3, ey + 4), paper);
}

TEST(EntryPaint, PlaceholderAndCaretAtTheOrigin) {
    PaintedEntry p;
    entry_set_text(p.entry, "");
    p.entry.focused = true;
    paint_entry(p.entry);
    Snapshot s(p.scene.win);
    XFontStruct* font = p.scene.font();
    // 7 + (27 + 11 - 2) / 2 = 25 in the fixture's font.
    int baseline = ey + (eh + font->ascent - font->descent) / 2;
    auto expected = expected_ink(p.scene.win.display(), font, s.width(), s.height(),
                                 {{"Type here...", ex + 8, baseline}});
    auto drawn = s.mask(p.entry.placeholder_rgb);
    // Two empty masks would also compare equal, so the placeholder has to have left some ink
    // first.
    EXPECT_GT(mask_count(drawn), 0);
    EXPECT_EQ(mask_diff(drawn, expected), 0);
    EXPECT_EQ(s.at(ex + 8, ey + 5), p.entry.caret_rgb);
}

// A proportional font, so that every star must sit where its real character starts.
TEST(EntryPaint, PasswordStarsAtTheRealWidths) {
    // The false is followed by a default style of the test's own, which differs from the usual one
    // in its font.
    Scene scene(150, 45, false);
    add_style(scene.set, "default", face, face_pressed, edge, ink, 0, 1,
              "-mutt-clearlyu-medium-r-normal--17-120-100-100-p-123-iso10646-1");
    XFontStruct* font = scene.font();
    ASSERT_NE(font, nullptr);
    // Makes sure the font is proportional; with equal widths the two star layouts compared below
    // would be the same.
    ASSERT_NE(XTextWidth(font, "i", 1), XTextWidth(font, "W", 1));
    Entry e;
    create_entry(e, scene.win.display(), scene.set.screen, scene.win.window(), scene.win.gc(),
                 &scene.set, ex, ey, ew, eh);
    entry_set_text(e, "iWm");
    e.password = true;
    paint_entry(e);
    Snapshot s(scene.win);
    int ox = ex + 8;
    int baseline = ey + (eh + font->ascent - font->descent) / 2;
    // Each star is placed by the width of the real text before it: 0, then "i", then "iW".
    auto stars = expected_ink(scene.win.display(), font, s.width(), s.height(),
                              {{"*", ox, baseline},
                               {"*", ox + XTextWidth(font, "i", 1), baseline},
                               {"*", ox + XTextWidth(font, "iW", 2), baseline}});
    auto run =
        expected_ink(scene.win.display(), font, s.width(), s.height(), {{"***", ox, baseline}});
    auto drawn = s.mask(ink);
    EXPECT_EQ(mask_diff(drawn, stars), 0);
    // Shows that the check above can tell the layouts apart: stars set one after another as "***"
    // would land elsewhere.
    EXPECT_GT(mask_diff(drawn, run), 0);

    // password stays on; reveal alone brings back the real characters, at the same origin.
    e.reveal = true;
    paint_entry(e);
    auto real =
        expected_ink(scene.win.display(), font, s.width(), s.height(), {{"iWm", ox, baseline}});
    EXPECT_EQ(mask_diff(Snapshot(scene.win).mask(ink), real), 0);
}

// Painting measured every prefix of the text afresh, so a long text cost the square of its
// length at every repaint. Each character is measured once now, and the characters still stand
// where the whole prefixes' widths put them.
TEST(EntryPaint, ALongTextIsMeasuredOneCharacterAtATime) {
    PaintedEntry p;
    p.entry.focused = true;
    // Assigned after the entry was created with its sample text, so the widths checked below have
    // to be those of the new text.
    p.entry.text = std::string(3000, 'w');
    p.entry.cursor = p.entry.anchor = 1500;
    paint_entry(p.entry);
    const int w = p.char_width();
    // Covers the empty prefix, short ones and the whole text, whose 3000 characters of 7 pixels
    // make 21000.
    for (int n : {0, 1, 7, 3000}) EXPECT_EQ(entry_prefix_width(p.entry, n), n * w) << n;
}
