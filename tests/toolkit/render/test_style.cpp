// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "toolkit/render/style.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Caching is decided once per process, so this binary always runs with the caches on.
[[maybe_unused]] const int no_cache_unset = unsetenv("SLATEUI_NO_CACHE");

const char* const misc_font = "-misc-fixed-medium-r-normal--13-*";
constexpr Rgb fill{240, 241, 242}, pressed{200, 201, 202}, border{90, 91, 92}, fg{10, 11, 12};

unsigned long requests_of(Display* display, auto&& work) {
    unsigned long before = XNextRequest(display);
    work();
    return XNextRequest(display) - before;
}

// A style set of the display made through caches of its own, as a renderer's.
struct Styles {
    explicit Styles(Display* display) {
        set.display = display;
        set.screen = DefaultScreen(display);
        set.window = RootWindow(display, set.screen);
        set.gc = DefaultGC(display, set.screen);
        set.colors = &colors;
        set.fonts = &fonts;
    }
    Styles(const Styles&) = delete;
    Styles& operator=(const Styles&) = delete;
    uint32_t pixel(Rgb c) { return alloc_color(colors, set.display, set.screen, c); }

    ColorCache colors;
    FontCache fonts;
    StyleSet set;
};

// Points the server's font path at an empty font directory, so that no core font loads.
class EmptyFontPath {
  public:
    explicit EmptyFontPath(Display* display) : display_(display) {
        saved_ = XGetFontPath(display_, &saved_count_);
        if (FILE* f = std::fopen(dir_.file("fonts.dir").c_str(), "w")) {
            std::fputs("0\n", f);
            std::fclose(f);
        }
        std::string dir = dir_.path();
        char* path[] = {dir.data()};
        XSetFontPath(display_, path, 1);
        XSync(display_, False);
    }
    ~EmptyFontPath() {
        XSetFontPath(display_, saved_, saved_count_);
        XSync(display_, False);
        XFreeFontPath(saved_);
    }
    EmptyFontPath(const EmptyFontPath&) = delete;
    EmptyFontPath& operator=(const EmptyFontPath&) = delete;

  private:
    Display* display_;
    char** saved_ = nullptr;
    int saved_count_ = 0;
    TempDir dir_{"ifpulse-fonts"};
};

} // namespace

TEST(AddStyle, StoresColoursSizesAndTheRequestedFont) {
    Display* display = test_display();
    Styles styles(display);
    StyleSet& set = styles.set;
    testing::internal::CaptureStdout();
    add_style(set, "default", fill, pressed, border, fg, 7, 3, misc_font);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(set.styles.size(), 1u);
    const Style& s = set.styles[0];
    EXPECT_EQ(s.name, "default");
    EXPECT_EQ(s.fill_pixel, styles.pixel(fill));
    EXPECT_EQ(s.pressed_pixel, styles.pixel(pressed));
    EXPECT_EQ(s.border_pixel, styles.pixel(border));
    EXPECT_EQ(s.fg_pixel, styles.pixel(fg));
    EXPECT_EQ(s.fg_pixel, 0x0a0b0cu); // 24-bit TrueColor
    EXPECT_EQ(s.fill_rgb, fill);
    EXPECT_EQ(s.pressed_rgb, pressed);
    EXPECT_EQ(s.border_rgb, border);
    EXPECT_EQ(s.fg_rgb, fg);
    EXPECT_TRUE(s.rgb_known);
    EXPECT_EQ(s.radius, 7);
    EXPECT_EQ(s.line_width, 3);
    ASSERT_EQ(s.font, load_font(styles.fonts, display, misc_font));
    ASSERT_NE(s.font, nullptr);
    EXPECT_EQ(font_height(s), 13); // the 13-pixel misc font
}

TEST(AddStyle, FallsBackToFixedWithoutAMessage) {
    Display* display = test_display();
    Styles styles(display);
    StyleSet& set = styles.set;
    XFontStruct* fixed = load_font(styles.fonts, display, "fixed");
    ASSERT_NE(fixed, nullptr);
    testing::internal::CaptureStdout();
    add_style(set, "unknown", fill, pressed, border, fg, 0, 1, "-nobody-nofont-*");
    add_style(set, "unnamed", fill, pressed, border, fg, 0, 1, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(set.styles.size(), 2u);
    EXPECT_EQ(set.styles[0].font, fixed);
    EXPECT_EQ(set.styles[1].font, fixed);
}

TEST(AddStyle, ReportsEveryFontTriedWhenNoneLoads) {
    // A connection of its own, whose font path the test may change.
    static Display* display = XOpenDisplay(test_display_name().c_str());
    ASSERT_NE(display, nullptr);
    Styles styles(display);
    StyleSet& set = styles.set;
    {
        EmptyFontPath no_fonts(display);
        testing::internal::CaptureStdout();
        add_style(set, "default", fill, pressed, border, fg, 4, 1, misc_font);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Failed to load any font (tried: -misc-fixed-medium-r-normal--13-*, fixed, "
                  "helvetica)\n");
        testing::internal::CaptureStdout();
        add_style(set, "dark", fill, pressed, border, fg, 4, 1, "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Failed to load any font (tried: fixed, helvetica)\n");
        EXPECT_TRUE(set.styles.empty());
    }
    // The failures were not remembered: with the fonts back, the server is asked again.
    XFontStruct* fixed = nullptr;
    EXPECT_GT(requests_of(display, [&] { fixed = load_font(styles.fonts, display, "fixed"); }), 0u);
    EXPECT_NE(fixed, nullptr);
}

TEST(LoadFont, AsksTheServerOncePerNameAndCache) {
    Display* display = test_display();
    FontCache fonts;
    XFontStruct* first = load_font(fonts, display, "7x13");
    ASSERT_NE(first, nullptr);
    XFontStruct* again = nullptr;
    EXPECT_EQ(requests_of(display, [&] { again = load_font(fonts, display, "7x13"); }), 0u);
    EXPECT_EQ(again, first);

    // Names are compared as given: another spelling of the same font is loaded on its own.
    EXPECT_GT(
        requests_of(display,
                    [&] { again = load_font(fonts, display, "-misc-fixed-medium-r-*-13-*"); }),
        0u);

    EXPECT_EQ(requests_of(display, [&] { again = load_font(fonts, display, ""); }), 0u);
    EXPECT_EQ(again, nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(
            requests_of(display, [&] { again = load_font(fonts, display, "-nobody-nofont-*"); }),
            0u);
        EXPECT_EQ(again, nullptr);
    }

    // Another cache (another renderer's) loads a font of its own.
    FontCache other;
    EXPECT_GT(requests_of(display, [&] { again = load_font(other, display, "7x13"); }), 0u);
    EXPECT_NE(again, first);
}

// A cache's fonts are the server's until the cache goes: a renderer made and dropped again and
// again leaves no font behind (nor the ISO 10646 face a text made it find).
TEST(LoadFont, TheCacheFreesItsFontsWithIt) {
    Display* display = test_display();
    Font font = 0;
    {
        FontCache fonts;
        XFontStruct* loaded = load_font(fonts, display, "-misc-fixed-medium-r-normal--13-*");
        ASSERT_NE(loaded, nullptr);
        font = loaded->fid;
        EXPECT_EQ(text_width(loaded, "gr\xc3\xbcn"), 4 * 7);
        XFontStruct* open = XQueryFont(display, font);
        ASSERT_NE(open, nullptr);
        XFreeFontInfo(nullptr, open, 1);
    }
    // Xlib answers a query of an unknown font with none (its BadFont is no error here).
    XFontStruct* gone = XQueryFont(display, font);
    EXPECT_EQ(gone, nullptr);
    if (gone) XFreeFontInfo(nullptr, gone, 1);
}

TEST(AddStyle, ASecondStyleOfKnownColoursAndFontIsFree) {
    Display* display = test_display();
    Styles styles(display);
    StyleSet& set = styles.set;
    add_style(set, "first", fill, pressed, border, fg, 0, 1, misc_font);
    EXPECT_EQ(
        requests_of(display,
                    [&] { add_style(set, "second", fill, pressed, border, fg, 0, 1, misc_font); }),
        0u);
    ASSERT_EQ(set.styles.size(), 2u);
    EXPECT_EQ(set.styles[1].font, set.styles[0].font);
}

TEST(FindStyle, ExactNameFirstThenTheCurrentStyle) {
    Styles styles(test_display());
    StyleSet& set = styles.set;
    add_style(set, "default", fill, pressed, border, fg, 1, 1, misc_font);
    add_style(set, "dark", fill, pressed, border, fg, 2, 1, misc_font);
    add_style(set, "dark", fill, pressed, border, fg, 3, 1, misc_font);
    ASSERT_EQ(set.styles.size(), 3u);

    struct Case {
        const char* name;
        int current;
        int radius; // identifies the style returned
        int current_after;
    };
    const Case cases[] = {
        {"dark", 0, 2, 0},                          // the first of equal names
        {"default", 2, 1, 2},                       // a match leaves current alone
        {"", 1, 2, 1},        {"Dark", 0, 1, 0},    // byte for byte
        {"unknown", 2, 3, 2}, {"unknown", 5, 1, 0}, // out of range: back to the first style
        {"", 3, 1, 0},        {"", -1, 1, 0},
    };
    for (const Case& c : cases) {
        set.current = c.current;
        Style s = find_style(set, c.name);
        EXPECT_EQ(s.radius, c.radius) << '"' << c.name << "\" current " << c.current;
        EXPECT_EQ(set.current, c.current_after) << '"' << c.name << "\" current " << c.current;
    }

    // A copy: changing it leaves the set alone.
    Style copy = find_style(set, "default");
    copy.fg_pixel = 12345;
    EXPECT_EQ(find_style(set, "default").fg_pixel, styles.pixel(fg));
}

TEST(FindStyle, EmptySetGivesTheEmptyStyle) {
    Styles styles(test_display());
    StyleSet& set = styles.set;
    add_style(set, "default", fill, pressed, border, fg, 5, 2, misc_font);
    clear_styles(set);
    EXPECT_TRUE(set.styles.empty());
    for (const char* name : {"", "default"}) {
        set.current = 3;
        Style s = find_style(set, name);
        EXPECT_EQ(s.fill_pixel | s.pressed_pixel | s.border_pixel | s.fg_pixel, 0u);
        EXPECT_EQ(s.fill_rgb, Rgb{});
        EXPECT_EQ(s.pressed_rgb, Rgb{});
        EXPECT_EQ(s.border_rgb, Rgb{});
        EXPECT_EQ(s.fg_rgb, Rgb{});
        EXPECT_FALSE(s.rgb_known);
        EXPECT_EQ(s.radius, 0);
        EXPECT_EQ(s.line_width, 1);
        EXPECT_EQ(s.font, nullptr);
        EXPECT_EQ(s.name, "");
        EXPECT_EQ(font_height(s), 0);
    }
}

TEST(TextWidth, WithoutAFontEightPixelsPerCharacter) {
    EXPECT_EQ(text_width(nullptr, "abc"), 24);
    EXPECT_EQ(text_width(nullptr, ""), 0);
    EXPECT_EQ(text_width(nullptr, "\xc3\xa9"), 8); // characters, not bytes
    EXPECT_EQ(text_width(nullptr, "\x1b!"), 40);   // as shown: "\x1b!"
}

TEST(TextWidth, MeasuresWithTheFont) {
    Display* display = test_display();
    FontCache fonts;
    XFontStruct* narrow = load_font(fonts, display, "6x13");
    XFontStruct* wide = load_font(fonts, display, "10x20");
    ASSERT_TRUE(narrow && wide);

    EXPECT_EQ(text_width(narrow, "WWW measured"), 72);
    EXPECT_EQ(text_width(wide, "WWW measured"), 120);
    // Measured as shown: a NUL byte is escaped, not the text's end.
    const std::string with_nul("WWW\0x", 5);
    EXPECT_EQ(text_width(narrow, with_nul), XTextWidth(narrow, "WWW\\x00x", 8));
    EXPECT_EQ(text_width(narrow, "WWW"), 18);
    EXPECT_EQ(text_width(narrow, ""), 0);
}

TEST(Ellipsize, CutsCharactersFromTheEndWithOrWithoutDots) {
    // Without a font every character is 8 pixels wide and "..." is 24.
    struct Case {
        const char* text;
        int max_width;
        const char* result;
    };
    const Case cases[] = {
        {"abcdefgh", 0, ""},
        {"abcdefgh", -7, ""},
        {"abcdefgh", 64, "abcdefgh"},
        {"abcdefgh", 500, "abcdefgh"},
        {"abcdefgh", 63, "abcd..."},
        {"abcdefgh", 32, "a..."},
        {"abcdefgh", 31, "..."},
        {"abcdefgh", 24, "..."}, // holds "..." and no character more
        {"abcdefgh", 23, "ab"},  // below "...": cut without dots
        {"abcdefgh", 7, ""},     // nothing fits
        {"", 5, ""},
        {"a\xc3\xa9"
         "b",
         23, "a\xc3\xa9"}, // whole characters, never a part of one
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 39, "\xc3\xa9..."},
        {"ab\x1b[2K", 40, "ab..."}, // as shown: "ab\x1b[2K" is 10 characters
    };
    const Style style; // no font
    for (const Case& c : cases)
        EXPECT_EQ(ellipsize(style, c.text, c.max_width), c.result)
            << '"' << c.text << "\" in " << c.max_width;
}

TEST(Ellipsize, UsesTheStyleFont) {
    FontCache fonts;
    Style style;
    style.font = load_font(fonts, test_display(), "6x13");
    ASSERT_NE(style.font, nullptr);
    const std::string text = "Interface eth0 dropped";
    const int dots = text_width(style.font, "...");
    ASSERT_EQ(dots, 18);
    EXPECT_EQ(ellipsize(style, text, text_width(style.font, text)), text);
    EXPECT_EQ(ellipsize(style, text, text_width(style.font, "Interface...")), "Interface...");
    EXPECT_EQ(ellipsize(style, text, text_width(style.font, "Interface...") + 5), "Interface...");
    EXPECT_EQ(ellipsize(style, text, dots), "...");
    EXPECT_EQ(ellipsize(style, text, dots - 1), "In");
}
