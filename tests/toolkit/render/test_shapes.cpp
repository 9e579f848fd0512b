// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "support/window_renderer.h"
#include "support/xvfb.h"
#include "toolkit/render/color.h"
#include "toolkit/render/shapes.h"
#include "toolkit/render/soft_box.h"
#include "toolkit/render/style.h"
#include "toolkit/render/theme.h"

#include <X11/Xutil.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// A dark palette: only the dark flag and the background matter to the shapes.
const Theme test_theme = {"test-dark",
                          "Test Dark",
                          "Dark palette for the shape tests.",
                          1,
                          {{0x0d, 0x11, 0x17},
                           {0xe6, 0xed, 0xf3},
                           {0x16, 0x1b, 0x22},
                           {0x2f, 0x81, 0xf7},
                           {0x1f, 0x6f, 0xeb},
                           {0x30, 0x36, 0x3d},
                           {0x8b, 0x94, 0x9e}}};
const Rgb backdrop{0x0d, 0x11, 0x17};
const Rgb window_bg{40, 50, 60};

uint32_t pack(Rgb c) {
    return static_cast<uint32_t>(c.red << 16 | c.green << 8 | c.blue);
}
Rgb unpack(uint32_t w) {
    return Rgb{static_cast<int>(w >> 16 & 0xFF), static_cast<int>(w >> 8 & 0xFF),
               static_cast<int>(w & 0xFF)};
}

Style make_style(Rgb fill, Rgb border, int radius, int line_width) {
    Display* d = test_display();
    Style s;
    s.fill_pixel = screen_pixel(d, fill);
    s.border_pixel = screen_pixel(d, border);
    s.fill_rgb = fill;
    s.border_rgb = border;
    s.rgb_known = true;
    s.radius = radius;
    s.line_width = line_width;
    s.name = "test";
    return s;
}

// The parameters the soft path derives from its arguments with the test theme applied.
SoftBoxParams soft_params(int w, int h, int radius, Rgb top, Rgb bottom, Rgb border, double alpha) {
    SoftBoxParams p;
    p.w = w;
    p.h = h;
    p.radius = radius;
    p.shadow_alpha = alpha * 0.45;
    p.top_color = top;
    p.bottom_color = bottom;
    p.border_color = border;
    p.backdrop_color = backdrop;
    return p;
}

using Expectation = std::function<Rgb(int x, int y)>;

// The sprite blended over a plain background, as the window should show it.
Expectation blended_over(const SoftSprite& s, int x1, int y1, Rgb bg) {
    return [&s, x1, y1, bg](int x, int y) {
        int i = x - (x1 - s.margin), j = y - (y1 - s.margin);
        if (i < 0 || j < 0 || i >= s.width || j >= s.height) return bg;
        return unpack(blend_sprite_word(s.pixels[static_cast<size_t>(j) * s.width + i], pack(bg)));
    };
}

// The opaque sprite put over a plain background.
Expectation opaque_over(const SoftSprite& s, int x1, int y1, Rgb bg) {
    return [&s, x1, y1, bg](int x, int y) {
        int i = x - (x1 - s.margin), j = y - (y1 - s.margin);
        if (i < 0 || j < 0 || i >= s.width || j >= s.height) return bg;
        return unpack(s.pixels[static_cast<size_t>(j) * s.width + i]);
    };
}

// Reads the rectangle back once; counts the pixels that differ and reports the first.
int mismatches(const TestWindow& win, int x0, int y0, int w, int h, const Expectation& want) {
    XSync(win.display(), False);
    XImage* image = XGetImage(win.display(), win.window(), x0, y0, w, h, AllPlanes, ZPixmap);
    if (!image) return -1;
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb got = unpack(static_cast<uint32_t>(XGetPixel(image, x, y)));
            Rgb exp = want(x0 + x, y0 + y);
            if (got == exp) continue;
            if (bad++ == 0)
                ADD_FAILURE() << "first mismatch at " << x0 + x << "," << y0 + y << ": got "
                              << got.red << "," << got.green << "," << got.blue << " want "
                              << exp.red << "," << exp.green << "," << exp.blue;
        }
    XDestroyImage(image);
    return bad;
}
int mismatches(const TestWindow& win, const Expectation& want) {
    return mismatches(win, 0, 0, win.width(), win.height(), want);
}

unsigned long requests_of(const TestWindow& win, const std::function<void()>& draw) {
    XFlushGC(win.display(), win.gc());
    XSync(win.display(), False);
    unsigned long before = XNextRequest(win.display());
    draw();
    return XNextRequest(win.display()) - before;
}

class Shapes : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(modern_active(look)); }
    void TearDown() override {
        unsetenv("SLATEUI_ROUNDED");
        XGCValues v;
        v.line_width = 1;
        XChangeGC(test_display(), DefaultGC(test_display(), 0), GCLineWidth, &v);
    }
    // Before the test's renderer is made: it keeps a copy of the look.
    void flat() { look.modern = false; }
    ModernStyle look = modern_style_for(&test_theme);
};

const Rgb fill_rgb{40, 120, 200};
const Rgb border_rgb{250, 0, 250};

} // namespace

TEST_F(Shapes, FlatFillsRoundTheirCornersUnlessTheRadiusIsTooBig) {
    flat();
    struct Case {
        int radius, x1, y1, x2, y2;
        bool corners_cut;
    } cases[] = {
        {0, 3, 4, 20, 13, false},
        {4, 5, 6, 36, 27, true},
        {9, 7, 5, 25, 30, false}, // 2r = 18 = min(w, h): one plain rectangle
        {30, 2, 3, 13, 14, false},
    };
    for (const Case& c : cases) {
        TestWindow win(41, 37, window_bg);
        WindowRenderer r(win, look);
        Style s = make_style(fill_rgb, border_rgb, c.radius, 1);
        EXPECT_FALSE(fill_rounded(r.target(), s, c.x1, c.y1, c.x2, c.y2));
        Display* d = win.display();
        int w = c.x2 - c.x1, h = c.y2 - c.y1;
        int inside = count_rgb(d, win.window(), c.x1, c.y1, w, h, fill_rgb);
        EXPECT_EQ(count_rgb(d, win.window(), 0, 0, 41, 37, fill_rgb), inside) << "spills over";
        EXPECT_EQ(read_rgb(d, win.window(), c.x1 + w / 2, c.y1 + h / 2), fill_rgb);
        if (c.corners_cut) {
            EXPECT_LT(inside, w * h);
            EXPECT_EQ(read_rgb(d, win.window(), c.x1, c.y1), window_bg);
            EXPECT_EQ(read_rgb(d, win.window(), c.x2 - 1, c.y2 - 1), window_bg);
            EXPECT_EQ(read_rgb(d, win.window(), c.x1 + c.radius, c.y1), fill_rgb);
            EXPECT_EQ(read_rgb(d, win.window(), c.x1, c.y1 + c.radius), fill_rgb);
        } else {
            EXPECT_EQ(inside, w * h) << "radius " << c.radius;
        }
    }
}

TEST_F(Shapes, FlatOutlines) {
    flat();
    TestWindow win(43, 31, window_bg);
    WindowRenderer r(win, look);
    Display* d = win.display();
    Style square = make_style(fill_rgb, border_rgb, 0, 1);
    outline_rounded(r.target(), square, 3, 4, 20, 13);
    // XDrawRectangle covers both edges.
    EXPECT_EQ(count_rgb(d, win.window(), 0, 0, 43, 31, border_rgb), 2 * 18 + 2 * 8);
    EXPECT_EQ(read_rgb(d, win.window(), 3, 4), border_rgb);
    EXPECT_EQ(read_rgb(d, win.window(), 20, 13), border_rgb);
    EXPECT_EQ(read_rgb(d, win.window(), 4, 5), window_bg);

    win.clear();
    Style round = make_style(fill_rgb, border_rgb, 5, 2);
    outline_rounded(r.target(), round, 6, 3, 37, 26);
    EXPECT_EQ(read_rgb(d, win.window(), 6, 3), window_bg) << "corner is cut";
    EXPECT_EQ(read_rgb(d, win.window(), 20, 3), border_rgb);
    EXPECT_EQ(read_rgb(d, win.window(), 37, 15), border_rgb);
    EXPECT_EQ(read_rgb(d, win.window(), 20, 26), border_rgb);
    EXPECT_EQ(read_rgb(d, win.window(), 20, 15), window_bg);
    XGCValues v;
    XGetGCValues(d, win.gc(), GCLineWidth, &v);
    EXPECT_EQ(v.line_width, 2) << "the style's line width stays on the GC";
}

TEST_F(Shapes, FarOffFlatShapesDoNotWrapIntoTheWindow) {
    flat();
    TestWindow win(31, 23, window_bg);
    WindowRenderer r(win, look);
    Style s = make_style(fill_rgb, border_rgb, 4, 1);
    Display* d = win.display();
    fill_rounded(r.target(), s, 65536 + 2, 2, 65536 + 20, 20);
    fill_rounded(r.target(), s, -70000, 2, -65536 + 20, 20);
    outline_rounded(r.target(), s, 65536 + 2, 2, 65536 + 20, 20);
    EXPECT_EQ(count_rgb(d, win.window(), 0, 0, 31, 23, window_bg), 31 * 23);
    // A huge box still covers the window.
    fill_rounded(r.target(), s, -100000, -100000, 100000, 100000);
    EXPECT_EQ(count_rgb(d, win.window(), 0, 0, 31, 23, fill_rgb), 31 * 23);
}

TEST_F(Shapes, SoftBoxIsBlendedOverTheWindow) {
    TestWindow win(97, 61, window_bg);
    WindowRenderer r(win, look);
    const Rgb top{200, 30, 30}, bottom{30, 200, 30}, border{250, 250, 250};
    ASSERT_TRUE(render_soft_box(r.target(), 20, 12, 63, 35, 6, top, bottom, border, 1.0));
    SoftSprite s = rasterize_soft_box(soft_params(43, 23, 6, top, bottom, border, 1.0));
    ASSERT_EQ(s.margin, 24);
    EXPECT_EQ(mismatches(win, blended_over(s, 20, 12, window_bg)), 0);
    // Spot checks of the three parts.
    Display* d = win.display();
    EXPECT_EQ(read_rgb(d, win.window(), 41, 23).red, 115) << "interior gradient";
    EXPECT_EQ(read_rgb(d, win.window(), 41, 12), (Rgb{225, 140, 140})) << "border blend";
    Rgb shadow = read_rgb(d, win.window(), 41, 38);
    EXPECT_LT(shadow.blue, window_bg.blue) << "shadow darkens the background";
    EXPECT_EQ(read_rgb(d, win.window(), 41, 9), window_bg) << "no shadow three rows above";
}

TEST_F(Shapes, SoftBoxRadiusIsReducedToHalfTheSmallerSide) {
    TestWindow win(45, 33, window_bg);
    WindowRenderer r(win, look);
    const Rgb top{100, 100, 100}, bottom{200, 200, 200}, border{0, 0, 0};
    ASSERT_TRUE(render_soft_box(r.target(), 9, 11, 29, 21, 100, top, bottom, border, 0.0));
    SoftSprite s = rasterize_soft_box(soft_params(20, 10, 5, top, bottom, border, 0.0));
    EXPECT_EQ(mismatches(win, blended_over(s, 9, 11, window_bg)), 0);
}

TEST_F(Shapes, SoftBoxSendsOneReadAndOneWriteAndReusesItsSprite) {
    TestWindow win(71, 53, window_bg);
    WindowRenderer r(win, look);
    auto paint = [&](Rgb top) {
        return requests_of(win, [&] {
            EXPECT_TRUE(render_soft_box(r.target(), 13, 9, 54, 26, 5, top, Rgb{1, 2, 3},
                                        Rgb{7, 8, 9}, 0.7));
        });
    };
    std::size_t before = shape_cache_size(r.renderer.shapes);
    EXPECT_EQ(paint(Rgb{91, 92, 93}), 3u) << "geometry, read back, write";
    EXPECT_EQ(shape_cache_size(r.renderer.shapes), before + 1);
    EXPECT_EQ(paint(Rgb{91, 92, 93}), 3u);
    EXPECT_EQ(shape_cache_size(r.renderer.shapes), before + 1) << "the second paint hits the cache";
    paint(Rgb{91, 92, 94});
    EXPECT_EQ(shape_cache_size(r.renderer.shapes), before + 2) << "every field is part of the key";
}

TEST_F(Shapes, ShapeCacheIsEmptiedWhenItOverflows) {
    TestWindow win(17, 13, window_bg);
    WindowRenderer r(win, look);
    // Boxes outside the window are rasterized and cached but not drawn.
    for (int k = 0; shape_cache_size(r.renderer.shapes) <= 1024; ++k)
        render_soft_box(r.target(), 100, 100, 105, 105, 1, Rgb{k % 256, k / 256, 77}, Rgb{}, Rgb{},
                        0.0);
    EXPECT_EQ(shape_cache_size(r.renderer.shapes), 1025u);
    render_soft_box(r.target(), 100, 100, 106, 106, 1, Rgb{}, Rgb{}, Rgb{}, 0.0);
    EXPECT_EQ(shape_cache_size(r.renderer.shapes), 1u);
}

TEST_F(Shapes, SoftBoxOutsideTheWindowCountsAsDrawn) {
    TestWindow win(50, 40, window_bg);
    WindowRenderer r(win, look);
    Display* d = win.display();
    for (int x1 : {200, -200}) {
        unsigned long requests = requests_of(win, [&] {
            EXPECT_TRUE(render_soft_box(r.target(), x1, 10, x1 + 60, 30, 4, Rgb{255, 0, 0},
                                        Rgb{255, 0, 0}, Rgb{}, 1.0));
        });
        EXPECT_EQ(requests, 1u) << "only the geometry query";
    }
    EXPECT_EQ(count_rgb(d, win.window(), 0, 0, 50, 40, window_bg), 50 * 40);
}

TEST_F(Shapes, SoftBoxOnAWindowPartlyOffTheScreenFallsBackToItsOpaqueSprite) {
    // The screen is 1280 wide: columns 80 and beyond of this window are off the screen.
    TestWindow win(200, 80, window_bg, 1200, 100);
    WindowRenderer r(win, look);
    const Rgb top{200, 30, 30}, bottom{30, 200, 30}, border{250, 250, 250};
    ASSERT_TRUE(render_soft_box(r.target(), 30, 10, 150, 50, 8, top, bottom, border, 1.0));
    SoftSprite s = rasterize_soft_box_opaque(soft_params(120, 40, 8, top, bottom, border, 1.0));
    EXPECT_EQ(mismatches(win, 0, 0, 80, 80, opaque_over(s, 30, 10, window_bg)), 0)
        << "the visible part";

    // Every composite keeps working there.
    Style style = make_style(fill_rgb, border_rgb, 3, 1);
    EXPECT_TRUE(fill_rounded(r.target(), style, 10, 10, 190, 70));
    draw_panel(r.target(), style, 5, 5, 195, 75);
    win.clear();
    draw_button_face(r.target(), style, 60, 20, 140, 44);
    SoftSprite face = rasterize_soft_box_opaque(
        soft_params(80, 24, 8, lighten(fill_rgb, 0.07), darken(fill_rgb, 0.05), border_rgb, 1.0));
    EXPECT_EQ(mismatches(win, 0, 0, 80, 80, opaque_over(face, 60, 20, window_bg)), 0);
    EXPECT_TRUE(fill_color_box(r.target(), style, Rgb{9, 9, 9}, true, 0.5, 70, 30, 100, 60, false));
}

TEST_F(Shapes, SoftBoxOnABadDrawableAsksForAFlatShape) {
    TestWindow win(20, 20, window_bg);
    XRenderer bad(win.display(), DefaultScreen(win.display()), 0x7ffffff, win.gc());
    bad.modern = look;
    EXPECT_FALSE(render_soft_box(shape_target(bad), 2, 2, 18, 18, 3, Rgb{}, Rgb{}, Rgb{}, 1.0));
}

TEST_F(Shapes, PanelAndButtonFaceUseTheirRadii) {
    TestWindow win(351, 79, window_bg);
    WindowRenderer r(win, look);
    Style style = make_style(fill_rgb, border_rgb, 3, 1);
    Rgb top = lighten(fill_rgb, 0.07), bottom = darken(fill_rgb, 0.05);
    struct Case {
        void (*draw)(const ShapeTarget&, const Style&, int, int, int, int);
        int radius; // 320 wide: the large corner radius 18 for panels, the fixed 8 for buttons
        const char* what;
    } cases[] = {{draw_panel, 18, "panel"}, {draw_button_face, 8, "button face"}};
    for (const Case& c : cases) {
        win.clear();
        c.draw(r.target(), style, 15, 9, 335, 49);
        SoftSprite s =
            rasterize_soft_box(soft_params(320, 40, c.radius, top, bottom, border_rgb, 1.0));
        EXPECT_EQ(mismatches(win, blended_over(s, 15, 9, window_bg)), 0) << c.what;
    }
}

TEST_F(Shapes, OutlineOverASoftFillIsSkippedOnlyForThinLines) {
    TestWindow win(61, 47, window_bg);
    WindowRenderer r(win, look);
    Display* d = win.display();
    struct Case {
        int line_width;
        bool over_soft_fill;
        bool drawn;
    } cases[] = {
        {1, true, false},
        {1, false, true},
        {2, true, true},
    };
    for (const Case& c : cases) {
        win.clear();
        Style style = make_style(fill_rgb, border_rgb, 0, c.line_width);
        ASSERT_TRUE(fill_rounded(r.target(), style, 10, 8, 50, 38));
        unsigned long requests = requests_of(
            win, [&] { outline_rounded(r.target(), style, 10, 8, 50, 38, c.over_soft_fill); });
        EXPECT_EQ(requests > 0, c.drawn) << c.over_soft_fill << " width " << c.line_width;
        EXPECT_EQ(read_rgb(d, win.window(), 30, 8) == border_rgb, c.drawn);
    }
}

TEST_F(Shapes, FillColorBox) {
    TestWindow win(67, 43, window_bg);
    WindowRenderer r(win, look);
    Display* d = win.display();
    const Rgb white{255, 255, 255};
    struct Case {
        bool rgb_known, substitute_white;
        Rgb colour, face, border;
    } cases[] = {
        {true, true, white, fill_rgb, border_rgb},
        {true, false, white, white, border_rgb},
        {false, true, white, white, darken(white, 0.22)},
        {true, true, Rgb{200, 60, 10}, Rgb{200, 60, 10}, border_rgb},
    };
    for (const Case& c : cases) {
        win.clear();
        Style style = make_style(fill_rgb, border_rgb, 0, 1);
        style.rgb_known = c.rgb_known;
        EXPECT_TRUE(fill_color_box(r.target(), style, c.colour, true, 0.5, 12, 7, 52, 29,
                                   c.substitute_white));
        SoftSprite s = rasterize_soft_box(soft_params(40, 22, corner_radius(look, 40, 22, 0),
                                                      lighten(c.face, 0.07), darken(c.face, 0.05),
                                                      c.border, 0.5));
        EXPECT_EQ(mismatches(win, blended_over(s, 12, 7, window_bg)), 0)
            << c.rgb_known << c.substitute_white;
    }

    // Not soft: a plain rectangle in the caller's foreground.
    win.clear();
    Style style = make_style(fill_rgb, border_rgb, 4, 1);
    const Rgb plain{9, 99, 199};
    XSetForeground(d, win.gc(), screen_pixel(d, plain));
    EXPECT_FALSE(fill_color_box(r.target(), style, white, false, 0.5, 12, 7, 52, 29, true));
    EXPECT_EQ(count_rgb(d, win.window(), 0, 0, 67, 43, plain), 40 * 22);
}

TEST_F(Shapes, FlatShapesWhenTheSoftPathIsRefused) {
    struct Case {
        const char* rounded; // SLATEUI_ROUNDED, or null
        int x1, y1, x2, y2;
    } cases[] = {
        {nullptr, 5, 6, 7, 30}, // two pixels wide
        {nullptr, 5, 6, 40, 8}, // two pixels high
        {"0", 5, 6, 40, 30},
        {"off", 5, 6, 40, 30},
    };
    for (const Case& c : cases) {
        if (c.rounded) setenv("SLATEUI_ROUNDED", c.rounded, 1);
        TestWindow win(47, 37, window_bg);
        WindowRenderer r(win, look);
        Display* d = win.display();
        Style style = make_style(fill_rgb, border_rgb, 0, 1);
        int area = (c.x2 - c.x1) * (c.y2 - c.y1);
        EXPECT_FALSE(fill_rounded(r.target(), style, c.x1, c.y1, c.x2, c.y2));
        EXPECT_EQ(count_rgb(d, win.window(), 0, 0, 47, 37, fill_rgb), area);

        win.clear();
        XSetForeground(d, win.gc(), style.fill_pixel);
        EXPECT_FALSE(fill_color_box(r.target(), style, Rgb{1, 1, 1}, true, 1.0, c.x1, c.y1, c.x2,
                                    c.y2, false));
        EXPECT_EQ(count_rgb(d, win.window(), 0, 0, 47, 37, fill_rgb), area);

        win.clear();
        draw_panel(r.target(), style, c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(read_rgb(d, win.window(), c.x1, c.y1), border_rgb) << "flat outline";
        unsetenv("SLATEUI_ROUNDED");
    }
}

TEST_F(Shapes, BlendIntoImagesOfEitherByteOrderAndAnyLayoutAgrees) {
    struct Case {
        const char* name;
        int depth; // of the server whose depth the image has
        PixelFormat format;
    };
    const Case cases[] = {
        {"RGB 888", 24, pixel_format_from_masks(0xFF0000, 0xFF00, 0xFF)},
        {"BGR 888", 24, pixel_format_from_masks(0xFF, 0xFF00, 0xFF0000)},
        {"10-10-10", 30, pixel_format_from_masks(0x3FF00000, 0xFFC00, 0x3FF)},
    };
    SoftSprite s = rasterize_soft_box(
        soft_params(23, 11, 4, Rgb{200, 30, 30}, Rgb{30, 200, 30}, Rgb{250, 250, 250}, 1.0));
    const int w = 37, h = 29, ox = 3, oy = 5; // an odd window onto the sprite
    for (const Case& c : cases) {
        Display* d = test_display(c.depth);
        int screen = DefaultScreen(d);
        for (int order : {LSBFirst, MSBFirst}) {
            std::vector<uint32_t> words(w * h);
            XImage* image =
                XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                             reinterpret_cast<char*>(words.data()), w, h, 32, 0);
            ASSERT_NE(image, nullptr);
            image->byte_order = order;
            auto bg = [](int x, int y) {
                return static_cast<uint32_t>(x * 7 << 16 | y * 5 << 8 | 99);
            };
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) XPutPixel(image, x, y, encode_rgb(c.format, bg(x, y)));
            blend_sprite_into(image, s, ox, oy, c.format);
            int bad = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint32_t want = encode_rgb(
                        c.format,
                        blend_sprite_word(s.pixels[static_cast<size_t>(y + oy) * s.width + x + ox],
                                          bg(x, y)));
                    bad += (XGetPixel(image, x, y) & 0x3FFFFFFF) != want;
                }
            EXPECT_EQ(bad, 0) << c.name << (order == LSBFirst ? " LSBFirst" : " MSBFirst");
            image->data = nullptr;
            XDestroyImage(image);
        }
    }
}
