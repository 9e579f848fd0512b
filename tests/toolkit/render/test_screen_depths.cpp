// Colours on screens of every depth Xvfb offers: the toolkit's pixel layouts against the
// server's own answers, and soft boxes at 30 bits against the same boxes at 24.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "support/window_renderer.h"
#include "support/xvfb.h"
#include "toolkit/render/color.h"
#include "toolkit/render/paint_pass.h"
#include "toolkit/render/shapes.h"
#include "toolkit/render/theme.h"

#include <optional>
#include <vector>

namespace {

constexpr int true_colour_depths[] = {16, 24, 30};

uint32_t server_field(Display* display, int channel, int value) {
    XColor x{};
    unsigned short* asked[] = {&x.red, &x.green, &x.blue};
    *asked[channel] = static_cast<unsigned short>(value << 8);
    x.flags = DoRed | DoGreen | DoBlue;
    EXPECT_TRUE(XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &x));
    return static_cast<uint32_t>(x.pixel);
}

// Every field of the channel through XQueryColors, high 8 bits.
std::vector<int> server_ramp(Display* display, const ChannelFormat& c, int channel) {
    std::vector<XColor> colours(std::size_t{1} << c.bits);
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i].pixel = i << c.shift;
    XQueryColors(display, DefaultColormap(display, DefaultScreen(display)), colours.data(),
                 static_cast<int>(colours.size()));
    std::vector<int> ramp;
    for (const XColor& x : colours)
        ramp.push_back((channel == 0 ? x.red : channel == 1 ? x.green : x.blue) >> 8);
    return ramp;
}

// The layout the toolkit uses agrees with the server for all 256 values of every channel and
// every field read back; the local formulas are used only where they agree too.
TEST(ScreenDepths, PixelLayoutIsTheServersForEveryValueOfEveryChannel) {
    for (int depth : true_colour_depths) {
        Display* display = test_display(depth);
        ColorCache colors;
        const PixelFormat& used = screen_pixel_format(colors, display);
        ASSERT_TRUE(used.valid) << depth;
        Visual* visual = DefaultVisual(display, DefaultScreen(display));
        const PixelFormat formula = pixel_format_from_masks(
            static_cast<uint32_t>(visual->red_mask), static_cast<uint32_t>(visual->green_mask),
            static_cast<uint32_t>(visual->blue_mask));
        EXPECT_EQ(used.words, depth == 24);
        for (int k = 0; k < 3; ++k) {
            const ChannelFormat& c = used.channel[k];
            int wrong = 0, formula_wrong = 0;
            for (int v = 0; v < 256; ++v) {
                uint32_t field = server_field(display, k, v) & c.mask;
                wrong += c.encode[v] != field;
                formula_wrong += formula.channel[k].encode[v] != field;
            }
            EXPECT_EQ(wrong, 0) << "depth " << depth << " channel " << k;
            // Truncation is trusted exactly where it is the server's rule.
            if (encoding_by_truncation(c.bits)) {
                EXPECT_EQ(formula_wrong, 0) << depth << " " << k;
            }
            std::vector<int> ramp = server_ramp(display, c, k);
            int unread = 0;
            for (std::size_t i = 0; i < ramp.size(); ++i) unread += c.decode[i] != ramp[i];
            EXPECT_EQ(unread, 0) << "depth " << depth << " channel " << k;
        }
    }
    // At 16 bits the server's encoding is neither truncation nor rounding: 5 is red field 1.
    ColorCache colors_16;
    const PixelFormat& f16 = screen_pixel_format(colors_16, test_display(16));
    EXPECT_EQ(f16.channel[0].encode[5], 1u << 11);
    EXPECT_FALSE(query_pixel_format(test_display(8), DefaultVisual(test_display(8), 0),
                                    DefaultColormap(test_display(8), 0), true)
                     .valid);
}

// alloc_color gives XAllocColor's pixel for all 256 values of every channel: computed from the
// layout at 24 and 30 bits, asked in one batch at 16; and so does true_color_pixel for requests
// that fill the low byte too (value * 257), where it answers.
TEST(ScreenDepths, AllocColorIsTheServersForEveryValueOfEveryChannel) {
    for (int depth : true_colour_depths) {
        Display* display = test_display(depth);
        const int screen = DefaultScreen(display);
        for (int k = 0; k < 3; ++k) {
            std::vector<Rgb> colours;
            for (int v = 0; v < 256; ++v)
                colours.push_back(Rgb{k == 0 ? v : 0, k == 1 ? v : 0, k == 2 ? v : 0});
            ColorCache colors;
            prefetch_colors(colors, display, screen, colours.data(), colours.size());
            int wrong = 0, wrong_full = 0, answered = 0;
            for (int v = 0; v < 256; ++v) {
                wrong +=
                    alloc_color(colors, display, screen, colours[v]) != server_field(display, k, v);
                XColor x{};
                unsigned short* asked[] = {&x.red, &x.green, &x.blue};
                *asked[k] = static_cast<unsigned short>(v * 257);
                x.flags = DoRed | DoGreen | DoBlue;
                std::optional<uint32_t> local =
                    true_color_pixel(display, screen, x.red, x.green, x.blue);
                ASSERT_TRUE(XAllocColor(display, DefaultColormap(display, screen), &x));
                if (!local) continue;
                ++answered;
                wrong_full += *local != x.pixel;
            }
            EXPECT_EQ(wrong, 0) << "depth " << depth << " channel " << k;
            EXPECT_EQ(wrong_full, 0) << "depth " << depth << " channel " << k;
            EXPECT_EQ(answered, depth == 16 ? 0 : 256) << depth;
        }
    }
}

// On an 8-bit PseudoColor screen every colour is a colormap cell: the batch allocates the
// cells XAllocColor would, and alloc_color then has them without asking.
TEST(ScreenDepths, PseudoColorColoursComeInOneBatch) {
    Display* display = test_display(8);
    const int screen = DefaultScreen(display);
    std::vector<Rgb> colours;
    for (int i = 0; i < 24; ++i)
        colours.push_back(Rgb{(i * 37) % 256, (i * 91) % 256, (i * 13) % 256});
    ColorCache colors;
    prefetch_colors(colors, display, screen, colours.data(), colours.size());
    for (const Rgb& c : colours) {
        const unsigned long before = XNextRequest(display);
        const uint32_t pixel = alloc_color(colors, display, screen, c);
        EXPECT_EQ(XNextRequest(display), before);
        XColor x{};
        x.red = static_cast<unsigned short>(c.red << 8);
        x.green = static_cast<unsigned short>(c.green << 8);
        x.blue = static_cast<unsigned short>(c.blue << 8);
        x.flags = DoRed | DoGreen | DoBlue;
        ASSERT_TRUE(XAllocColor(display, DefaultColormap(display, screen), &x));
        EXPECT_EQ(pixel, x.pixel) << c.red << "," << c.green << "," << c.blue;
    }
}

const Theme dark_theme = {"test-dark",
                          "Test Dark",
                          "Dark palette for the depth tests.",
                          1,
                          {{0x0d, 0x11, 0x17},
                           {0xe6, 0xed, 0xf3},
                           {0x16, 0x1b, 0x22},
                           {0x2f, 0x81, 0xf7},
                           {0x1f, 0x6f, 0xeb},
                           {0x30, 0x36, 0x3d},
                           {0x8b, 0x94, 0x9e}}};

class SoftBoxDepths : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(modern_active(modern_style_for(&dark_theme))); }
};

constexpr int scene_w = 173, scene_h = 119;

// Stripes of several colours under a small and a large box (the large one's interior is
// filled rather than blended) and a box half outside the window, drawn in or out of a pass.
// Returns whether every box took the soft path.
bool draw_scene(const TestWindow& win, bool in_pass) {
    Display* d = win.display();
    const Rgb stripes[] = {{200, 30, 40}, {250, 250, 250}, {3, 254, 124}, {90, 91, 92}};
    for (int i = 0; i < 4; ++i) {
        XSetForeground(d, win.gc(), screen_pixel(d, stripes[i]));
        XFillRectangle(d, win.window(), win.gc(), 0, i * 30, scene_w, 30);
    }
    WindowRenderer r(win, modern_style_for(&dark_theme));
    std::optional<PaintPass> pass;
    if (in_pass) pass.emplace(r.renderer.pass);
    bool soft = render_soft_box(r.target(), 7, 9, 48, 37, 7, {47, 129, 247}, {22, 27, 34},
                                {240, 200, 20}, 1.0);
    soft &= render_soft_box(r.target(), 40, 30, 165, 112, 12, {230, 237, 243}, {139, 148, 158},
                            {48, 54, 61}, 0.5);
    soft &= render_soft_box(r.target(), 150, -10, 200, 20, 9, {1, 2, 3}, {254, 253, 252},
                            {128, 0, 255}, 1.0);
    pass.reset();
    XSync(d, False);
    return soft;
}

TEST_F(SoftBoxDepths, ThirtyBitBoxesShowTheColoursOfTwentyFourBitOnes) {
    for (bool in_pass : {false, true}) {
        TestWindow at24(scene_w, scene_h, {13, 17, 23}, 0, 0, test_display(24));
        TestWindow at30(scene_w, scene_h, {13, 17, 23}, 0, 0, test_display(30));
        ASSERT_TRUE(draw_scene(at24, in_pass));
        ASSERT_TRUE(draw_scene(at30, in_pass));
        std::vector<Rgb> want =
            read_rgb_queried(at24.display(), at24.window(), 0, 0, scene_w, scene_h);
        std::vector<Rgb> got =
            read_rgb_queried(at30.display(), at30.window(), 0, 0, scene_w, scene_h);
        ASSERT_EQ(got.size(), want.size());
        int wrong = 0;
        for (std::size_t k = 0; k < got.size(); ++k)
            if (got[k] != want[k] && wrong++ < 5)
                ADD_FAILURE() << (in_pass ? "in a pass, " : "") << "pixel " << k % scene_w << ","
                              << k / scene_w << " is " << got[k].red << "," << got[k].green << ","
                              << got[k].blue << ", at 24 bits " << want[k].red << ","
                              << want[k].green << "," << want[k].blue;
        EXPECT_EQ(wrong, 0);
    }
}

// Partly off the screen the window cannot be read back: the box goes on over its backdrop.
TEST_F(SoftBoxDepths, UnreadableThirtyBitWindowGetsTheBackdropBoxOfTwentyFourBits) {
    const int x = 1280 - 60;
    TestWindow at24(scene_w, scene_h, {13, 17, 23}, x, 0, test_display(24));
    TestWindow at30(scene_w, scene_h, {13, 17, 23}, x, 0, test_display(30));
    for (const TestWindow* w : {&at24, &at30}) {
        WindowRenderer r(*w, modern_style_for(&dark_theme));
        ASSERT_TRUE(render_soft_box(r.target(), 5, 6, 52, 40, 8, {47, 129, 247}, {22, 27, 34},
                                    {240, 200, 20}, 1.0));
    }
    EXPECT_EQ(read_rgb_queried(at30.display(), at30.window(), 0, 0, 60, scene_h),
              read_rgb_queried(at24.display(), at24.window(), 0, 0, 60, scene_h));
}

TEST_F(SoftBoxDepths, ShallowScreensKeepTheFlatLook) {
    for (int depth : {8, 16}) {
        TestWindow win(scene_w, scene_h, {13, 17, 23}, 0, 0, test_display(depth));
        WindowRenderer r(win, modern_style_for(&dark_theme));
        EXPECT_FALSE(render_soft_box(r.target(), 7, 9, 48, 37, 7, {47, 129, 247}, {22, 27, 34},
                                     {240, 200, 20}, 1.0))
            << depth;
    }
}

} // namespace
