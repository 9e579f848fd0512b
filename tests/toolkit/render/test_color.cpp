// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "toolkit/render/color.h"
#include "toolkit/render/theme.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Caching is decided once per process, so this binary always runs with the caches on.
[[maybe_unused]] const int no_cache_unset = unsetenv("SLATEUI_NO_CACHE");

constexpr Theme dark_theme{
    "test-dark", "Test Dark", "", 1, {{13, 17, 23}, {201, 209, 217}, {22, 27, 34}, {88, 166, 255}}};
constexpr Theme light_theme{"test-light",
                            "Test Light",
                            "",
                            0,
                            {{250, 249, 247}, {36, 41, 47}, {240, 240, 240}, {9, 105, 218}}};

unsigned long requests_of(Display* display, auto&& work) {
    unsigned long before = XNextRequest(display);
    work();
    return XNextRequest(display) - before;
}

// Sets or unsets SLATEUI_ROUNDED for one scope.
class RoundedEnv {
  public:
    explicit RoundedEnv(std::optional<std::string> value) {
        if (const char* old = std::getenv("SLATEUI_ROUNDED")) saved_ = old;
        set(value);
    }
    ~RoundedEnv() { set(saved_); }
    RoundedEnv(const RoundedEnv&) = delete;
    RoundedEnv& operator=(const RoundedEnv&) = delete;

    static void set(const std::optional<std::string>& value) {
        if (value)
            setenv("SLATEUI_ROUNDED", value->c_str(), 1);
        else
            unsetenv("SLATEUI_ROUNDED");
    }

  private:
    std::optional<std::string> saved_;
};

// Each test starts with SLATEUI_ROUNDED unset.
class ModernStyleTest : public ::testing::Test {
  protected:
    RoundedEnv rounded_{std::nullopt};
};

} // namespace

// Where the visual's layout gives XAllocColor's answer (24 and 30 bits) nothing is asked; where
// it does not (16 bits, 8-bit PseudoColor) the server is asked once per colour and cache.
TEST(AllocColor, AsksTheServerOncePerColourAndCacheWhereItMust) {
    ASSERT_FALSE(cache_disabled());
    struct Case {
        int depth;
        unsigned long first_requests; // for a colour not asked before
    };
    for (Case c : {Case{24, 0}, Case{30, 0}, Case{16, 1}, Case{8, 1}}) {
        SCOPED_TRACE(c.depth);
        Display* display = test_display(c.depth);
        int screen = DefaultScreen(display);
        ColorCache colors;
        uint32_t first = 0, second = 0;
        EXPECT_EQ(requests_of(display,
                              [&] { first = alloc_color(colors, display, screen, 255, 128, 65); }),
                  c.first_requests);
        EXPECT_EQ(requests_of(display,
                              [&] { second = alloc_color(colors, display, screen, 255, 128, 65); }),
                  0u);
        EXPECT_EQ(first, second);
        // Only the low 8 bits of a channel count, so these are the colour above.
        EXPECT_EQ(
            requests_of(display,
                        [&] { second = alloc_color(colors, display, screen, 255 + 256, 128, 65); }),
            0u);
        EXPECT_EQ(second, first);
        // A neighbouring colour is a new entry.
        EXPECT_EQ(requests_of(display,
                              [&] {
                                  second = alloc_color(colors, display, screen, Rgb{255, 128, 63});
                              }),
                  c.first_requests);
        if (c.depth == 24) {
            EXPECT_EQ(first, 0xff8041u); // 24-bit TrueColor: the pixel is the packed colour
            EXPECT_EQ(second, 0xff803fu);
        }
    }
}

// A cache holds the pixels of one display: handed another connection, it asks that one again
// instead of answering with the first one's pixels, and so does another cache.
TEST(AllocColor, ACacheAsksAnotherDisplayAgain) {
    Display* other = XOpenDisplay(test_display_name(16).c_str());
    ASSERT_NE(other, nullptr);
    Display* display = test_display(16);
    const int screen = DefaultScreen(other);
    ColorCache colors;
    const uint32_t first = alloc_color(colors, display, screen, 255, 128, 65);
    uint32_t second = 0;
    EXPECT_EQ(
        requests_of(other, [&] { second = alloc_color(colors, other, screen, 255, 128, 65); }), 1u);
    EXPECT_EQ(requests_of(other, [&] { alloc_color(colors, other, screen, 255, 128, 65); }), 0u);
    EXPECT_EQ(second, first);
    ColorCache fresh;
    EXPECT_EQ(requests_of(other, [&] { alloc_color(fresh, other, screen, 255, 128, 65); }), 1u);
    XCloseDisplay(other);
}

TEST(AllocColor, PaintsTheAskedColour) {
    Display* display = test_display();
    int screen = DefaultScreen(display);
    TestWindow win(13, 7, Rgb{0, 0, 0});
    ColorCache colors;
    const Rgb colours[] = {{0, 0, 0}, {255, 255, 255}, {1, 2, 3}, {200, 17, 99}};
    for (Rgb c : colours) {
        XSetForeground(display, win.gc(), alloc_color(colors, display, screen, c));
        XFillRectangle(display, win.window(), win.gc(), 0, 0, 13, 7);
        EXPECT_EQ(read_rgb(display, win.window(), 12, 6), c)
            << c.red << "," << c.green << "," << c.blue;
    }
}

TEST(LightenDarken, RoundHalvesAwayFromZero) {
    struct Case {
        Rgb in;
        double f;
        Rgb lightened, darkened;
    };
    const Case cases[] = {
        {{0, 128, 255}, 0.07, {18, 137, 255}, {0, 119, 237}},  // 17.85, 136.89 | 119.04, 237.15
        {{0, 128, 255}, 0.05, {13, 134, 255}, {0, 122, 242}},  // 12.75, 134.35 | 121.6, 242.25
        {{1, 3, 255}, 0.5, {128, 129, 255}, {1, 2, 128}},      // 128, 129 | 0.5, 1.5, 127.5
        {{200, 100, 50}, 0.22, {212, 134, 95}, {156, 78, 39}}, // border colour of a fill
        {{10, 20, 30}, 0.0, {10, 20, 30}, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lighten(c.in, c.f), c.lightened) << "f=" << c.f;
        EXPECT_EQ(darken(c.in, c.f), c.darkened) << "f=" << c.f;
    }
}

TEST_F(ModernStyleTest, DarkThemeSetsStrongShadowAndBackdrop) {
    const ModernStyle style = modern_style_for(&dark_theme);
    EXPECT_TRUE(style.modern);
    EXPECT_TRUE(modern_active(style));
    EXPECT_DOUBLE_EQ(style.shadow_strength, 0.45);
    EXPECT_EQ(style.backdrop_rgb, (Rgb{13, 17, 23}));
    // The fixed parameters are untouched.
    EXPECT_DOUBLE_EQ(style.radius_factor_large, 1.1);
    EXPECT_DOUBLE_EQ(style.radius_factor_small, 0.5);
    EXPECT_DOUBLE_EQ(style.padding_factor, 0.9);
    EXPECT_EQ(style.base_size_min, 16);
    EXPECT_EQ(style.shadow_offset_y, 6);
    EXPECT_EQ(style.shadow_softness, 16);
    EXPECT_DOUBLE_EQ(style.lighten_factor, 0.07);
    EXPECT_DOUBLE_EQ(style.darken_factor, 0.05);
}

TEST_F(ModernStyleTest, LightThemeSetsSoftShadow) {
    const ModernStyle style = modern_style_for(&light_theme);
    EXPECT_TRUE(modern_active(style));
    EXPECT_DOUBLE_EQ(style.shadow_strength, 0.18);
    EXPECT_EQ(style.backdrop_rgb, (Rgb{250, 249, 247}));
}

TEST_F(ModernStyleTest, NoThemeKeepsTheFlatLookWhateverRoundedSays) {
    const std::optional<std::string> values[] = {std::nullopt, "1", "on"};
    for (const auto& value : values) {
        RoundedEnv env(value);
        const ModernStyle style = modern_style_for(nullptr);
        EXPECT_FALSE(style.modern);
        EXPECT_FALSE(modern_active(style));
    }
}

TEST_F(ModernStyleTest, RoundedOffOnlyForExactZeroOrOff) {
    struct Case {
        std::optional<std::string> value;
        bool active;
    };
    const Case cases[] = {
        {std::nullopt, true}, {"0", false}, {"off", false}, {"OFF", true}, {"00", true},
        {"", true},           {"1", true},  {"off ", true}, {"no", true},
    };
    for (const Case& c : cases) {
        const char* shown = c.value ? c.value->c_str() : "(unset)";
        // At start-up: an off value keeps the style from being set at all.
        {
            RoundedEnv env(c.value);
            const ModernStyle style = modern_style_for(&dark_theme);
            EXPECT_EQ(style.modern, c.active) << shown;
            EXPECT_EQ(modern_active(style), c.active) << shown;
        }
        // Later: the variable is read again at every test of the look.
        const ModernStyle style = modern_style_for(&dark_theme);
        ASSERT_TRUE(modern_active(style));
        RoundedEnv env(c.value);
        EXPECT_EQ(modern_active(style), c.active) << shown;
    }
}

TEST_F(ModernStyleTest, CornerRadiusFollowsSizeBaseAndBox) {
    struct Case {
        int w, h, font_height, radius;
    };
    const Case cases[] = {
        {120, 34, 13, 8},                    // small box: 16 * 0.5
        {920, 220, 13, 18},                  // large box: 16 * 1.1 = 17.6
        {300, 20, 0, 10},                    // the width rule makes it large, then capped at 20 / 2
        {299, 89, 0, 8},                     // just below both large thresholds
        {50, 90, 0, 18},                     // the height rule
        {10, 10, 40, 5},                     // capped at half the box
        {2, 40, 0, 1},      {11, 11, 0, 5},  // the cap truncates
        {200, 60, 30, 15},                   // base from the font
        {400, 400, 60, 44},                  // base bounded at 40: 40 * 1.1
        {0, 50, 13, 0},     {-4, 50, 13, 0}, // a degenerate box never gives a negative radius
    };
    for (const Case& c : cases)
        EXPECT_EQ(corner_radius(ModernStyle{}, c.w, c.h, c.font_height), c.radius)
            << c.w << "x" << c.h << " font " << c.font_height;
    // The rule holds for the flat look's style, and the same for a theme's.
    EXPECT_EQ(corner_radius(modern_style_for(&dark_theme), 120, 34, 13), 8);
}

TEST_F(ModernStyleTest, TextPaddingScalesTheBoundedBase) {
    const int cases[][2] = {{0, 14}, {13, 14}, {16, 14}, {30, 27}, {40, 36}, {50, 36}, {-3, 14}};
    for (const auto& c : cases)
        EXPECT_EQ(text_padding(ModernStyle{}, c[0]), c[1]) << "font " << c[0];
}

TEST_F(ModernStyleTest, RoundedHitTestCutsCornersOnlyWhenModern) {
    struct Case {
        int px, py, x1, y1, x2, y2, r;
        bool modern_hit, flat_hit;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 120, 34, 8, false, true},
        {2, 2, 0, 0, 120, 34, 8, false, true}, // 36 + 36 = 72 > 64
        {3, 3, 0, 0, 120, 34, 8, true, true},  // 25 + 25 = 50 <= 64
        {60, 0, 0, 0, 120, 34, 8, true, true},
        {117, 31, 0, 0, 120, 34, 8, true, true},   // mirrored corner, 25 + 25
        {118, 32, 0, 0, 120, 34, 8, false, true},  // 36 + 36
        {120, 34, 0, 0, 120, 34, 0, true, true},   // both edges inside
        {121, 17, 0, 0, 120, 34, 8, false, false}, // outside stays outside
        {60, -1, 0, 0, 120, 34, 8, false, false},
        {60, 35, 0, 0, 120, 34, 8, false, false},
        {-1, 17, 0, 0, 120, 34, 8, false, false},
        {0, 0, 0, 0, 120, 34, -3, true, true}, // no radius: a rectangle
        // The cut is bounded by half the smaller side: a 10 x 10 box is a circle of 5.
        {1, 1, 0, 0, 10, 10, 100, false, true}, // 16 + 16 > 25
        {2, 2, 0, 0, 10, 10, 100, true, true},  // 9 + 9 <= 25
        {5, 0, 0, 0, 10, 10, 100, true, true},
        // Boxes away from the origin.
        {101, 51, 100, 50, 131, 67, 6, false, true}, // 25 + 25 > 36
        {102, 52, 100, 50, 131, 67, 6, true, true},  // 16 + 16 <= 36
        {130, 66, 100, 50, 131, 67, 6, false, true},
    };
    ModernStyle modern, flat;
    modern.modern = true;
    for (const Case& c : cases) {
        EXPECT_EQ(hit_test_rounded(modern, c.px, c.py, c.x1, c.y1, c.x2, c.y2, c.r), c.modern_hit)
            << "modern (" << c.px << "," << c.py << ") r " << c.r;
        EXPECT_EQ(hit_test_rounded(flat, c.px, c.py, c.x1, c.y1, c.x2, c.y2, c.r), c.flat_hit)
            << "flat (" << c.px << "," << c.py << ") r " << c.r;
    }
    // The modern style turned off by the environment tests plain rectangles as well.
    RoundedEnv env(std::string("off"));
    EXPECT_TRUE(hit_test_rounded(modern, 0, 0, 0, 0, 120, 34, 8));
}
