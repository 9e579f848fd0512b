// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "support/window_renderer.h"
#include "support/xvfb.h"
#include "toolkit/render/color.h"
#include "toolkit/render/paint_pass.h"
#include "toolkit/render/shapes.h"
#include "toolkit/render/soft_box.h"
#include "toolkit/render/theme.h"

#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

const Theme dark_theme = {"pass-dark",
                          "Pass Dark",
                          "Dark palette for the paint pass tests.",
                          1,
                          {{0x0d, 0x11, 0x17}, {0xe6, 0xed, 0xf3}, {0x16, 0x1b, 0x22}}};
const Rgb backdrop{0x0d, 0x11, 0x17};
const Rgb top{90, 40, 160}, bottom{20, 140, 60}, border{240, 230, 20};

uint32_t pack(Rgb c) {
    return static_cast<uint32_t>(c.red << 16 | c.green << 8 | c.blue);
}

// A background of stripes and a gradient, so that a read-back of the wrong place shows.
uint32_t background(int x, int y) {
    return static_cast<uint32_t>((x * 7 % 256) << 16 | (y * 5 % 256) << 8 | ((x + y) % 3) * 90);
}

void paint_background(const TestWindow& win) {
    Display* d = win.display();
    for (int y = 0; y < win.height(); ++y)
        for (int x = 0; x < win.width(); x += 4) {
            XSetForeground(d, win.gc(), background(x, y));
            XFillRectangle(d, win.window(), win.gc(), x, y, 4, 1);
        }
    XSync(d, False);
}

std::vector<uint32_t> read_window(const TestWindow& win, int width, int height) {
    XSync(win.display(), False);
    XImage* image = XGetImage(win.display(), win.window(), 0, 0, width, height, AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels;
    if (!image) return pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

SoftBoxParams params(int w, int h, int radius, double alpha) {
    SoftBoxParams p;
    p.w = w, p.h = h, p.radius = radius, p.shadow_alpha = alpha * 0.45;
    p.top_color = top, p.bottom_color = bottom, p.border_color = border;
    p.backdrop_color = backdrop;
    return p;
}

// What the window must show: the sprite blended over what was there.
std::vector<uint32_t> expected(const std::vector<uint32_t>& before, int width, int height,
                               const SoftSprite& s, int x1, int y1) {
    std::vector<uint32_t> want = before;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int i = x - (x1 - s.margin), j = y - (y1 - s.margin);
            if (i < 0 || j < 0 || i >= s.width || j >= s.height) continue;
            uint32_t& w = want[static_cast<std::size_t>(y) * width + x];
            w = blend_sprite_word(s.pixels[static_cast<std::size_t>(j) * s.width + i], w);
        }
    return want;
}

int differences(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int width) {
    int bad = 0;
    for (std::size_t k = 0; k < want.size() && k < got.size(); ++k)
        if (got[k] != want[k] && bad++ == 0)
            ADD_FAILURE() << "first difference at " << k % width << "," << k / width;
    return got.size() == want.size() ? bad : -1;
}

unsigned long requests_of(Display* d, const std::function<void()>& draw) {
    XSync(d, False);
    unsigned long before = XNextRequest(d);
    draw();
    return XNextRequest(d) - before;
}

class PaintPassTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(modern_active(modern)); }
    const ModernStyle modern = modern_style_for(&dark_theme);
};

} // namespace

TEST_F(PaintPassTest, LargeBoxesBlendOverEveryPixelAsOneReadBackWould) {
    // Boxes with a large opaque interior are read back around it and filled inside; placed so
    // that their sprites run past each edge of the window, or lie inside it.
    struct Case {
        int x1, y1, w, h;
        double alpha;
    };
    const Case cases[] = {{30, 30, 181, 97, 1.0},
                          {-20, 12, 150, 90, 1.0},
                          {90, 60, 163, 77, 0.5},
                          {40, 20, 140, 70, 0.0}};
    TestWindow win(233, 129, Rgb{0, 0, 0});
    Display* d = win.display();
    WindowRenderer r(win, modern);
    // Outside a pass the whole clipped sprite is read back; inside one, on a window known to read
    // back everywhere, only where the sprite is not transparent.
    for (bool in_pass : {false, true})
        for (const Case& c : cases) {
            std::optional<PaintPass> pass;
            if (in_pass) pass.emplace(r.renderer.pass);
            paint_background(win);
            std::vector<uint32_t> before = read_window(win, win.width(), win.height());
            XSetForeground(d, win.gc(), 0x123456);
            int radius = corner_radius(modern, c.w, c.h, 13);
            ASSERT_TRUE(render_soft_box(r.target(), c.x1, c.y1, c.x1 + c.w, c.y1 + c.h, radius, top,
                                        bottom, border, c.alpha));
            SoftSprite s = rasterize_soft_box(params(c.w, c.h, radius, c.alpha));
            EXPECT_EQ(differences(read_window(win, win.width(), win.height()),
                                  expected(before, win.width(), win.height(), s, c.x1, c.y1),
                                  win.width()),
                      0)
                << "box at " << c.x1 << "," << c.y1 << (in_pass ? " in a pass" : "");
            XGCValues v;
            XGetGCValues(d, win.gc(), GCForeground, &v);
            EXPECT_EQ(v.foreground, 0x123456u) << "the GC's foreground is left as it was";
        }
}

TEST_F(PaintPassTest, LargeBoxReadsFourBandsAroundItsInterior) {
    TestWindow win(301, 157, Rgb{10, 20, 30});
    Display* d = win.display();
    WindowRenderer r(win, modern);
    int radius = corner_radius(modern, 200, 100, 13);
    render_soft_box(r.target(), 50, 30, 250, 130, radius, top, bottom, border, 1.0);
    unsigned long n = requests_of(d, [&] {
        render_soft_box(r.target(), 50, 30, 250, 130, radius, top, bottom, border, 1.0);
    });
    // The geometry, four reads and four writes, then the interior's fills (a foreground and a
    // rectangle for each run of rows) and the foreground put back.
    EXPECT_GT(n, 9u);
    EXPECT_LT(n, 9u + 2 * 100 + 1);
}

TEST_F(PaintPassTest, LargeBoxOnAWindowPartlyOffTheScreenFallsBackToItsOpaqueSprite) {
    // The screen is 1280 wide: from column 80 on, this window is off the screen, while the
    // box's left band and interior are on it. The whole box still goes opaque, as when the
    // window is read back in one piece, in a pass or not.
    TestWindow win(300, 140, Rgb{40, 50, 60}, 1200, 100);
    Display* d = win.display();
    WindowRenderer r(win, modern);
    int radius = corner_radius(modern, 200, 100, 13);
    {
        PaintPass pass(r.renderer.pass);
        ASSERT_TRUE(
            render_soft_box(r.target(), 30, 20, 230, 120, radius, top, bottom, border, 1.0));
        ASSERT_TRUE(
            render_soft_box(r.target(), 30, 20, 230, 120, radius, top, bottom, border, 1.0));
    }
    win.clear();
    ASSERT_TRUE(render_soft_box(r.target(), 30, 20, 230, 120, radius, top, bottom, border, 1.0));
    SoftSprite s = rasterize_soft_box_opaque(params(200, 100, radius, 1.0));
    XSync(d, False);
    XImage* image = XGetImage(d, win.window(), 0, 0, 80, 140, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int bad = 0;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 80; ++x) {
            int i = x - (30 - s.margin), j = y - (20 - s.margin);
            uint32_t want = i >= 0 && j >= 0 && i < s.width && j < s.height
                                ? s.pixels[static_cast<std::size_t>(j) * s.width + i]
                                : pack(Rgb{40, 50, 60});
            bad += (static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF) != want;
        }
    XDestroyImage(image);
    EXPECT_EQ(bad, 0);
}

TEST_F(PaintPassTest, InsideAPassTheDrawableIsAskedAboutOnce) {
    TestWindow win(120, 90, Rgb{10, 20, 30});
    Display* d = win.display();
    WindowRenderer r(win, modern);
    auto box = [&](int x) {
        return requests_of(d, [&] {
            render_soft_box(r.target(), x, 20, x + 30, 50, 4, top, bottom, border, 0.0);
        });
    };
    box(10); // rasterizes the sprite
    EXPECT_EQ(box(10), 3u) << "geometry, read, write";
    {
        PaintPass pass(r.renderer.pass);
        EXPECT_EQ(box(10), 5u) << "geometry, the first and last pixel, read, write";
        EXPECT_EQ(box(60), 2u) << "what was learnt is remembered";
    }
    {
        PaintPass pass(r.renderer.pass);
        EXPECT_EQ(box(10), 5u) << "a new pass asks again";
    }
    EXPECT_EQ(box(60), 3u);
}

TEST_F(PaintPassTest, AWindowShrunkDuringAPassIsAskedForAgain) {
    TestWindow win(200, 120, Rgb{0, 0, 0});
    Display* d = win.display();
    WindowRenderer r(win, modern);
    PaintPass pass(r.renderer.pass);
    render_soft_box(r.target(), 10, 10, 40, 40, 4, top, bottom, border, 0.0);
    XResizeWindow(d, win.window(), 100, 120);
    XSync(d, False);
    paint_background(win);
    std::vector<uint32_t> before = read_window(win, 100, 120);
    // The remembered width (200) would read past the window's edge.
    ASSERT_TRUE(render_soft_box(r.target(), 50, 30, 120, 80, 6, top, bottom, border, 1.0));
    SoftSprite s = rasterize_soft_box(params(70, 50, 6, 1.0));
    EXPECT_EQ(differences(read_window(win, 100, 120), expected(before, 100, 120, s, 50, 30), 100),
              0);
}

TEST_F(PaintPassTest, PaintsInsideAPassLeaveTheFlushToItsOwner) {
    TestWindow win(40, 30, Rgb{0, 0, 0});
    Display* d = win.display();
    // A second connection sees only what has reached the server.
    Display* other = XOpenDisplay(test_display_name().c_str());
    ASSERT_NE(other, nullptr);
    auto seen = [&] {
        XImage* image = XGetImage(other, win.window(), 5, 5, 1, 1, AllPlanes, ZPixmap);
        uint32_t p = image ? static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF : 1;
        if (image) XDestroyImage(image);
        return p;
    };
    // Only what reached the server shows there; a flushed request is carried out soon after.
    auto shown_within = [&](std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (seen() == 0xFFFFFFu) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    };
    XSetForeground(d, win.gc(), 0xFFFFFF);
    PassState passes;
    {
        PaintPass pass(passes);
        XFillRectangle(d, win.window(), win.gc(), 0, 0, 40, 30);
        flush_paint(d, passes);
        EXPECT_FALSE(shown_within(std::chrono::milliseconds(100))) << "still in the client";
    }
    flush_paint(d, passes);
    EXPECT_TRUE(shown_within(std::chrono::seconds(5)));
    XCloseDisplay(other);
}

TEST(BlendSpriteInto, EveryPartialAlphaAndChannelPairAgreesWithTheBlendOfOneWord) {
    // Every alpha strictly between 0 and 255, and for each every pair of sprite and background
    // value in each channel: the read-back's blend must be exactly blend_sprite_word.
    Display* d = test_display();
    int screen = DefaultScreen(d);
    std::vector<uint32_t> words(256 * 256);
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                                 reinterpret_cast<char*>(words.data()), 256, 256, 32, 0);
    ASSERT_NE(image, nullptr);
    image->byte_order = LSBFirst;
    SoftSprite sprite;
    sprite.width = sprite.height = 256;
    sprite.pixels.resize(256 * 256);
    int bad = 0;
    for (uint32_t a = 1; a < 255; ++a) {
        for (uint32_t j = 0; j < 256; ++j)
            for (uint32_t i = 0; i < 256; ++i) {
                sprite.pixels[j * 256 + i] = a << 24 | i << 16 | (255 - i) << 8 | (i ^ 0x5a);
                words[j * 256 + i] = j << 16 | (j * 7 & 255) << 8 | (255 - j);
            }
        std::vector<uint32_t> before = words;
        blend_sprite_into(image, sprite, 0, 0);
        for (std::size_t k = 0; k < words.size(); ++k)
            bad += words[k] != blend_sprite_word(sprite.pixels[k], before[k]);
    }
    image->data = nullptr;
    XDestroyImage(image);
    EXPECT_EQ(bad, 0);
}
