/*
 * Checks a label from its creation to its pixels: the defaults, the splitting of text into lines,
 * where each line's text run starts, the selection highlight and the colours. Layout runs in two
 * settings with their own numbers: 8 pixels a character when there is no font, and 7 pixels a
 * character with lines of 15 in the scene's font. Tables of cases feed parameterized tests that
 * compare either the lines or the display list. The other paint tests take a snapshot of the
 * window and compare its ink with the same strings drawn directly through Xlib.
 */
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/text_ink.h"
#include "toolkit/render/xrenderer.h"
#include "toolkit/widgets/label.h"

#include <optional>

using namespace widget_test;

namespace {

Label make_label(Scene& scene, int x, int y, int w, int h, std::string text) {
    Label label;
    create_label(label, scene.win.display(), scene.set.screen, scene.win.window(), scene.win.gc(),
                 &scene.set, x, y, w, h);
    // Replaces the text that creation puts in and drops any selection, so callers set a selection
    // only after this.
    set_label_text(label, std::move(text));
    return label;
}

// Without a font every character is 8 pixels wide.
Label bare_label(int width, std::string text, bool use_underline, bool wrap) {
    Label label;
    create_label(label, nullptr, 0, 0, nullptr, nullptr, 0, 0, width, 20);
    // The text and both flags go in after create_label, which sets all three to its own defaults
    // and would overwrite them.
    label.text = std::move(text);
    label.use_underline = use_underline;
    label.wrap = wrap;
    return label;
}

TEST(LabelCreate, FrameAndDefaults) {
    Label label;
    // A value left from earlier use: creation has to reset it to -1, not just leave a fresh
    // label's fields alone.
    label.selection_start = 3;
    create_label(label, nullptr, 0, 0, nullptr, nullptr, 4, 5, 60, 20);
    EXPECT_EQ(label.class_name, "GtkLabel");
    EXPECT_EQ(label.text, "Label");
    // The far edges are position plus size: 4 + 60 = 64 and 5 + 20 = 25.
    EXPECT_EQ(label.x2, 64);
    EXPECT_EQ(label.y2, 25);
    EXPECT_EQ(label.xalign, 0.0);
    EXPECT_EQ(label.yalign, 0.5);
    EXPECT_FALSE(label.wrap);
    EXPECT_FALSE(label.selectable);
    EXPECT_TRUE(label.use_underline);
    EXPECT_EQ(label.selection_start, -1);
    EXPECT_EQ(label.selection_end, -1);
    EXPECT_EQ(label.disabled_rgb, (Rgb{140, 140, 140}));
    EXPECT_EQ(label.selection_rgb, (Rgb{160, 190, 230}));
}

TEST(LabelCreate, DisabledColourComesFromTheTheme) {
    StyleSet themed;
    themed.theme = &test_theme;
    Label label;
    create_label(label, nullptr, 0, 0, nullptr, &themed, 0, 0, 10, 10);
    EXPECT_EQ(label.disabled_rgb, theme_rgb(test_theme, slot_muted));
}

TEST(LabelCreate, NewTextDropsTheSelection) {
    Label label = bare_label(50, "abcdef", true, false);
    label.selection_start = 1;
    label.selection_end = 4;
    // The old range 1 to 4 would reach past the two characters of the new text, so both ends go
    // back to -1.
    set_label_text(label, "xy");
    EXPECT_EQ(label.text, "xy");
    EXPECT_EQ(label.selection_start, -1);
    EXPECT_EQ(label.selection_end, -1);
}

// One text and the lines it must split into. With wrap, words join a line as long as the joined
// text fits the free width: at width 61 that is 57 pixels, so "one two" (56) stays together and
// "three" starts a new line. A width of 108 leaves 104, just the 13 characters of the whole text,
// and 107 is one pixel short. Ampersands are resolved before the measuring.
struct LinesCase {
    const char* name;
    const char* text;
    bool use_underline;
    bool wrap;
    int width;
    // Uses the modern style's padding of 14 a side in place of 2: a width of 84 leaves 56 pixels,
    // enough for the seven characters of "one two", and 83 leaves 55.
    bool modern;
    std::vector<std::string> lines;
};

// Wrapping splits at single spaces, so two spaces in a row have an empty piece between them. In
// "ab  cd" at width 44 the empty piece still joins the first line, giving "ab " with its space,
// and "cd" no longer fits. An empty piece at the very start leaves no trace, which is why " ab"
// loses its space while "ab " keeps it.
const LinesCase lines_cases[] = {
    {"double ampersand shows one", "A&&B", true, false, 100, false, {"A&B"}},
    {"single ampersand dropped", "&File", true, false, 100, false, {"File"}},
    {"trailing ampersand dropped", "Save&", true, false, 100, false, {"Save"}},
    {"triple ampersand", "a&&&b", true, false, 100, false, {"a&b"}},
    {"lone ampersand", "&", true, false, 100, false, {""}},
    {"underline off keeps text", "A&&B &x&", false, false, 100, false, {"A&&B &x&"}},
    {"empty text is one empty line", "", true, false, 100, false, {""}},
    {"wrap empty text", "", true, true, 100, false, {""}},
    // 8 px per character; the free width is width - 4.
    {"wrap at the width", "one two three", true, true, 61, false, {"one two", "three"}},
    {"wrap exact fit", "one two three", true, true, 108, false, {"one two three"}},
    {"wrap one past fit", "one two three", true, true, 107, false, {"one two", "three"}},
    {"long word stays whole", "abcdefghij x", true, true, 20, false, {"abcdefghij", "x"}},
    {"two spaces give an empty piece", "ab  cd", true, true, 44, false, {"ab ", "cd"}},
    {"two spaces all fit", "ab  cd", true, true, 52, false, {"ab  cd"}},
    {"leading space vanishes", " ab", true, true, 100, false, {"ab"}},
    {"trailing space", "ab ", true, true, 100, false, {"ab "}},
    {"wrap after mnemonics", "&Top &&x", true, true, 30, false, {"Top", "&x"}},
    // Modern padding without a font: max(text_padding(0), 2) = 14 on each side.
    {"modern padding narrows", "one two", true, true, 84, true, {"one two"}},
    {"modern padding wraps", "one two", true, true, 83, true, {"one", "two"}},
};

class LabelLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LabelLines, SplitsAsExpected) {
    const LinesCase& c = GetParam();
    Label label = bare_label(c.width, c.text, c.use_underline, c.wrap);
    Style no_font;
    if (c.modern) {
        // The label points into this look, which ends with the block, so the lines have to be
        // computed inside the branch.
        ModernLook look;
        label.styles = &look.styles;
        EXPECT_EQ(label_lines(label, no_font), c.lines);
    } else {
        EXPECT_EQ(label_lines(label, no_font), c.lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelLines, ::testing::ValuesIn(lines_cases), [](const auto& info) {
    // GoogleTest accepts only letters, digits and underscores in a parameter's name, so the
    // readable case names are converted. Two names that differ only in punctuation would collide,
    // and names in one suite must be unique.
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Geometry with the 13-pixel font: line height 15, 7 pixels per character, ascent 11.
struct PlaceCase {
    const char* name;
    // Given with its ampersands; the runs below hold the text as it is drawn.
    const char* text;
    int w, h;
    // Shares of the space left over, from 0 for left or top to 1 for right or bottom. "Hi" is 14
    // wide, so a width of 101 leaves 97 - 14 = 83 spare pixels: xalign 1 starts it at 2 + 83 = 85,
    // and 0.5 at 2 + 41 = 43 with the half pixel cut off.
    double xalign, yalign;
    bool wrap;
    bool modern;
    std::vector<TextRun> runs; // relative to the label's top-left corner
};

// A run's y is the baseline: the top of its line plus 11. One line in a height of 26 leaves 11
// spare pixels, so yalign 0.5 puts the top at 5 and the baseline at 16. Two lines in a height of
// 40 leave 10, giving baselines 16 and 31. A line that would pass the bottom is dropped whole: in
// a height of 32 the third line would span 30 to 45.
const PlaceCase place_cases[] = {
    {"left middle", "Hi", 101, 26, 0.0, 0.5, false, false, {{"Hi", 2, 5 + 11}}},
    {"right", "Hi", 101, 26, 1.0, 0.5, false, false, {{"Hi", 85, 16}}},
    {"centre truncates", "Hi", 101, 26, 0.5, 0.5, false, false, {{"Hi", 43, 16}}},
    {"top", "Hi", 101, 26, 0.0, 0.0, false, false, {{"Hi", 2, 11}}},
    {"bottom", "Hi", 101, 26, 0.0, 1.0, false, false, {{"Hi", 2, 22}}},
    {"too wide keeps the left padding",
     "HHHHHHHHHHHHHHHHHH",
     101,
     26,
     1.0,
     0.5,
     false,
     false,
     {{"HHHHHHHHHHHHHHHHHH", 2, 16}}},
    {"mnemonic stripped", "&Top:", 101, 26, 0.0, 0.5, false, false, {{"Top:", 2, 16}}},
    {"two wrapped lines",
     "one two three",
     61,
     40,
     0.0,
     0.5,
     true,
     false,
     {{"one two", 2, 16}, {"three", 2, 31}}},
    {"wrapped lines aligned each",
     "one two three",
     61,
     40,
     1.0,
     0.5,
     true,
     false,
     {{"one two", 10, 16}, {"three", 24, 31}}},
    {"lines below the bottom are dropped",
     "aaa bbb ccc",
     33,
     32,
     0.0,
     0.0,
     true,
     false,
     {{"aaa", 2, 11}, {"bbb", 2, 26}}},
    {"shorter than a line draws nothing", "Hi", 101, 14, 0.0, 0.5, false, false, {}},
    {"empty text draws nothing", "", 101, 26, 0.0, 0.5, false, false, {}},
    {"modern left padding", "Hi", 101, 26, 0.0, 0.5, false, true, {{"Hi", 14, 16}}},
    {"modern right padding", "Hi", 101, 26, 1.0, 0.5, false, true, {{"Hi", 73, 16}}},
};

class LabelPlacement : public ::testing::TestWithParam<PlaceCase> {};

// The renderer draws a text run as XDrawString does (test_xrenderer): the commands are enough.
TEST_P(LabelPlacement, GivesTheRunsOfPlainStrings) {
    const PlaceCase& c = GetParam();
    // Two different offsets, neither of them zero, so that a forgotten corner or a swapped x and y
    // changes the result.
    constexpr int lx = 7, ly = 11;
    Scene scene(lx + c.w + 9, ly + c.h + 13);
    ASSERT_NE(scene.font(), nullptr);
    // Declared at the level of the test so that the look, when there is one, lasts through the
    // painting.
    std::optional<ModernLook> look;
    if (c.modern) look.emplace();
    if (look) scene.set.modern = look->modern;
    Label label = make_label(scene, lx, ly, c.w, c.h, c.text);
    label.xalign = c.xalign;
    label.yalign = c.yalign;
    label.wrap = c.wrap;
    DisplayList got, want;
    paint_label(label, got);
    // Moves the expected runs from the label's corner to the window. Cases without runs leave this
    // list empty, so painting must then add no command at all.
    for (const TextRun& r : c.runs)
        add_text(want, lx + r.x, ly + r.baseline, font_ref(scene.font()), ink, r.text,
                 static_cast<int>(7 * r.text.size()));
    EXPECT_EQ(got, want) << "got:\n" << describe(got) << "want:\n" << describe(want);
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelPlacement, ::testing::ValuesIn(place_cases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(LabelPaint, FixtureFontIsThirteenPixelsHigh) {
    Scene scene(40, 40);
    ASSERT_NE(scene.font(), nullptr);
    // The line height of 15 in the placement table is this 13 plus 2; with another font its
    // numbers would not hold.
    EXPECT_EQ(scene.font()->ascent + scene.font()->descent, 13);
}

TEST(LabelPaint, InsensitiveTextUsesTheDisabledColour) {
    Scene scene(80, 36);
    Label label = make_label(scene, 3, 4, 70, 26, "Off");
    label.sensitive = false;
    label.disabled_rgb = Rgb{150, 100, 50};
    paint_label(label);
    Snapshot shot(scene.win);
    // The run starts at 3 + 2 = 5, and its baseline is the label's top 4 plus the 5 of centring
    // and the ascent of 11.
    std::vector<bool> want =
        expected_ink(scene.win.display(), scene.font(), 80, 36, {{"Off", 5, 4 + 16}});
    EXPECT_EQ(shot.count(ink), 0);
    // Two empty masks would agree too, so the expected one must hold some ink before the
    // comparison means anything.
    EXPECT_GT(mask_count(want), 0);
    EXPECT_EQ(mask_diff(shot.mask(Rgb{150, 100, 50}), want), 0);
}

TEST(LabelPaint, HiddenLabelDrawsNothing) {
    Scene scene(80, 36);
    Label label = make_label(scene, 3, 4, 70, 26, "Hidden");
    label.visible = false;
    // The selection would give a fill of its own, so an all-paper window shows that neither text
    // nor highlight is painted.
    label.selectable = true;
    label.selection_start = 0;
    label.selection_end = 3;
    paint_label(label);
    Snapshot shot(scene.win);
    EXPECT_EQ(shot.count(paper), 80 * 36);
}

TEST(LabelPaint, WithoutFontLayoutStillUsesEightPixelsAndLinesOfFourteen) {
    Scene scene(120, 50, false); // empty style set: the empty style, no font
    Label label = make_label(scene, 10, 9, 100, 30, "abcdef");
    label.selectable = true;
    label.selection_start = 1;
    label.selection_end = 3;
    paint_label(label);
    // top = 9 + (30 - 14) / 2 = 17; x = 12; the highlight starts one character in.
    Snapshot shot(scene.win);
    // Characters 1 and 2 lie at 12 + 8 = 20, 16 pixels wide. The fill leaves out one row at the
    // top and one at the bottom of the 14-pixel line, hence 18 and 12.
    EXPECT_EQ(shot.count(label.selection_rgb, 20, 18, 16, 12), 16 * 12);
    // All other pixels stay paper: without a font the text is measured but not drawn.
    EXPECT_EQ(shot.count(paper), 120 * 50 - 16 * 12);
}

// Selection highlight without a font: rectangle (x + 8 * start, top + 1, 8 * count, 12).
struct SelectionCase {
    const char* name;
    const char* text;
    // The first selected character and the one after the last. An empty, reversed or -1 range
    // shows nothing, and an end past the text is cut to its length: 1 to 10 in "abc" highlights 2
    // characters.
    int start, end;
    bool selectable;
    // The highlight is painted only while the text stays on one line. "abc def" needs 56 pixels:
    // width 100 leaves 96, and width 40 leaves 36 and breaks it in two.
    bool wrap;
    int width;
    int first, count; // characters highlighted; count 0 means no highlight
};

const SelectionCase selection_cases[] = {
    {"plain", "abcdef", 1, 3, true, false, 100, 1, 2},
    {"whole text", "abcdef", 0, 6, true, false, 100, 0, 6},
    {"not selectable", "abcdef", 1, 3, false, false, 100, 0, 0},
    {"empty range", "abcdef", 2, 2, true, false, 100, 0, 0},
    {"reversed range", "abcdef", 4, 2, true, false, 100, 0, 0},
    {"no selection", "abcdef", -1, -1, true, false, 100, 0, 0},
    {"wrapped into one line", "abc def", 1, 3, true, true, 100, 1, 2},
    {"wrapped into two lines", "abc def", 1, 3, true, true, 40, 0, 0},
    {"end past the text is clamped", "abc", 1, 10, true, false, 100, 1, 2},
    {"start at the end", "abc", 3, 5, true, false, 100, 0, 0},
    {"start past the end", "abc", 5, 8, true, false, 100, 0, 0},
};

class LabelSelection : public ::testing::TestWithParam<SelectionCase> {};

// Without a font no text run is given: the highlight's fill is the whole list.
TEST_P(LabelSelection, HighlightRectangle) {
    const SelectionCase& c = GetParam();
    Scene scene(130, 46, false);
    Label label = make_label(scene, 10, 9, c.width, 30, c.text);
    label.selectable = c.selectable;
    label.wrap = c.wrap;
    label.selection_start = c.start;
    label.selection_end = c.end;
    DisplayList got, want;
    paint_label(label, got);
    // Line top 9 + (30 - 14) / 2 = 17, and the fill starts one row lower. A count of 0 gives a
    // rectangle of no width, which has to compare equal to a label that painted no highlight.
    add_fill_rect(want, 12 + 8 * c.first, 18, 8 * c.count, 12, label.selection_rgb);
    EXPECT_EQ(got, want) << "got:\n" << describe(got) << "want:\n" << describe(want);
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelSelection, ::testing::ValuesIn(selection_cases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(LabelPaint, SelectionWithFontLiesUnderTheText) {
    Scene scene(90, 40);
    Label label = make_label(scene, 5, 6, 80, 26, "Hello");
    label.selectable = true;
    label.selection_start = 1;
    label.selection_end = 3;
    paint_label(label);
    // Line top 6 + 5 = 11, x = 7: the highlight covers "el", rows 12 to 24.
    Snapshot shot(scene.win);
    const Rgb sel = label.selection_rgb;
    // "el" starts one character in, at 7 + 7 = 14, and is two characters of 7 wide.
    int inside = shot.count(sel, 14, 12, 14, 13);
    EXPECT_GT(inside, 0);
    // No selection pixel may lie outside the rectangle.
    EXPECT_EQ(shot.count(sel), inside);
    // Inside, each pixel is either fill or ink, so the fill has no gaps. With the mask comparison
    // below it shows that the text was painted over the fill and not under it.
    EXPECT_EQ(inside + shot.count(ink, 14, 12, 14, 13), 14 * 13);
    Box b = bounds(shot, sel, 0, 0, 90, 40);
    EXPECT_EQ(b.top, 12);
    EXPECT_EQ(b.bottom, 24);
    std::vector<bool> want =
        expected_ink(scene.win.display(), scene.font(), 90, 40, {{"Hello", 7, 11 + 11}});
    EXPECT_EQ(mask_diff(shot.mask(ink), want), 0);
}

} // namespace

namespace {

// The pixels XDrawString16 of the characters leaves in the font's ISO 10646 face.
std::vector<bool> expected_wide_ink(Display* d, const char* face, int width, int height,
                                    const std::vector<XChar2b>& text, int x, int baseline) {
    Pixmap pm =
        XCreatePixmap(d, DefaultRootWindow(d), width, height, DefaultDepth(d, DefaultScreen(d)));
    GC gc = XCreateGC(d, pm, 0, nullptr);
    XSetForeground(d, gc, 0);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    XFillRectangle(d, pm, gc, 0, 0, width, height);
    XSetForeground(d, gc, 0xffffff);
    Font font = XLoadFont(d, face);
    XSetFont(d, gc, font);
    XDrawString16(d, pm, gc, x, baseline, text.data(), int(text.size()));
    std::vector<bool> m;
    {
        // The block ends the snapshot before the pixmap it was taken from is freed.
        Snapshot s(d, pm, width, height);
        m = s.mask(Rgb{255, 255, 255});
    }
    XUnloadFont(d, font);
    XFreeGC(d, gc);
    XFreePixmap(d, pm);
    return m;
}

// Splits each character into the high and low byte that XDrawString16 takes: U+00FC becomes 0x00,
// 0xFC. Two bytes are all it keeps, so the text must stay within U+FFFF.
std::vector<XChar2b> chars16(const std::u32string& text) {
    std::vector<XChar2b> out;
    for (char32_t c : text)
        out.push_back(XChar2b{static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)});
    return out;
}

} // namespace

// A name from outside was drawn byte by byte in the Latin-1 font: controls as whatever glyph
// sits at their code, UTF-8 as mojibake ("grÃ¼n"). Controls show as their escapes, and UTF-8
// text is drawn as its characters in the font's ISO 10646 face.
TEST(LabelPaint, ForeignTextShowsEscapedAndUtf8AsItsCharacters) {
    constexpr int lx = 3, ly = 4, baseline = ly + 16;
    {
        Scene scene(120, 36);
        // The two control characters must appear as visible text, four characters each, while "[A"
        // between them stays as it is.
        Label label = make_label(scene, lx, ly, 110, 26, "\x1b[A\x7f");
        paint_label(label);
        Snapshot shot(scene.win);
        std::vector<bool> want = expected_ink(scene.win.display(), scene.font(), 120, 36,
                                              {{"\\x1b[A\\x7f", lx + 2, baseline}});
        EXPECT_EQ(mask_diff(shot.mask(ink), want), 0);
    }
    {
        Scene scene(160, 36);
        // The bytes c3 bc are one character, U+00FC. The bytes e2 80 ae are U+202E, which would
        // reverse the direction of the text after it; it is shown as an escape too.
        Label label = make_label(scene, lx, ly, 150, 26,
                                 "gr\xc3\xbcn \xe2\x80\xae"
                                 "x");
        paint_label(label);
        Snapshot shot(scene.win);
        std::vector<bool> want = expected_wide_ink(
            scene.win.display(), "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1", 160,
            36, chars16(U"gr\u00fcn \\u{202e}x"), lx + 2, baseline);
        // Keeps the comparison below from passing on two empty masks.
        EXPECT_GT(mask_count(want), 0);
        EXPECT_EQ(mask_diff(shot.mask(ink), want), 0);
        EXPECT_EQ(text_width(scene.font(), "gr\xc3\xbcn"), 4 * 7); // characters, not bytes
    }
}
