// The renderer draws a display list as the plain Xlib calls would, colour by colour, and tells
// the backdrop what it drew: a filled rectangle is no longer known, a text run is named.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "toolkit/render/backdrop.h"
#include "toolkit/render/color.h"
#include "toolkit/render/style.h"
#include "toolkit/render/xrenderer.h"

#include <functional>
#include <string>

namespace {

// 120 by 40 pixels is the size of each test window, and the drawings and probe points below are
// chosen to fit it.
constexpr int width = 120, height = 40;
constexpr Rgb paper{250, 248, 240};
constexpr Rgb fill{200, 30, 60};
constexpr Rgb ink{20, 40, 60};
constexpr const char* font_name = "-misc-fixed-medium-r-normal--13-*";

// Side by side on the screen, so neither covers the other.
struct Drawn {
    // Members initialise in declaration order: the window must exist before its display is taken,
    // and the display and font cache before the font is loaded. Reordering them would read
    // uninitialised members.
    explicit Drawn(int x = 0) : window(width, height, paper, x, 0) {}
    TestWindow window;
    Display* display = window.display();
    int screen = DefaultScreen(display);
    FontCache fonts;
    XFontStruct* font = load_font(fonts, display, font_name);
};

TEST(XRenderer, DrawsTheListAsThePlainCallsDo) {
    // The second window starts at x = 130, ten pixels past the first one's right edge.
    Drawn by_list(0), by_hand(width + 10);
    ASSERT_NE(by_list.font, nullptr);
    DisplayList list;
    add_fill_rect(list, 5, 6, 30, 12, fill);
    add_text(list, 40, 25, font_ref(by_list.font), ink, "rx 12", text_width(by_list.font, "rx 12"));
    XRenderer renderer(by_list.display, by_list.screen, by_list.window.window(),
                       by_list.window.gc());
    submit(renderer, list);

    Display* d = by_hand.display;
    GC gc = by_hand.window.gc();
    XSetForeground(d, gc, screen_pixel(d, fill));
    XFillRectangle(d, by_hand.window.window(), gc, 5, 6, 30, 12);
    XSetFont(d, gc, by_hand.font->fid);
    XSetForeground(d, gc, screen_pixel(d, ink));
    XDrawString(d, by_hand.window.window(), gc, 40, 25, "rx 12", 5);

    const std::vector<unsigned long> got =
        read_pixels(by_list.display, by_list.window.window(), 0, 0, width, height);
    // Two failed reads would both be empty and compare equal, so the first one has to hold pixels.
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got == read_pixels(d, by_hand.window.window(), 0, 0, width, height));
    // Two blank windows would match as well; ink-coloured pixels prove that the text was really
    // drawn.
    EXPECT_GT(count_rgb(by_list.display, by_list.window.window(), 0, 0, width, height, ink), 0);
}

TEST(XRenderer, TellsTheBackdropWhatItDrew) {
    Drawn scene;
    ASSERT_NE(scene.font, nullptr);
    const Window window = scene.window.window();
    XRenderer renderer(scene.display, scene.screen, window, scene.window.gc());
    Backdrop& b = renderer.backdrop;
    open_backdrop(b, screen_pixel_format(renderer.colors, scene.display), scene.display, window,
                  width, height, screen_pixel(scene.display, paper));
    // Clearing first gives the cells a known colour, so the checks below can tell which ones the
    // list changed and which it left alone.
    clear_known(b, scene.display, window, 0, 0, width, height);
    DisplayList list;
    add_fill_rect(list, 5, 6, 30, 12, fill);
    add_text(list, 40, 25, font_ref(scene.font), ink, "rx", text_width(scene.font, "rx"));
    submit(renderer, list);
    auto cell = [&b](int x, int y) { return b.cells[static_cast<std::size_t>(y) * b.width + x]; };
    // The rectangle covers x 5..34 and y 6..17, so (10, 10) is inside it. The text starts at x =
    // 40 on baseline 25, which puts (42, 22) in its first letter, and (100, 5) is clear of both.
    EXPECT_EQ(cell(10, 10), cell_unknown) << "the filled rectangle";
    EXPECT_NE(cell(42, 22) & cell_text, 0u) << "the text run";
    EXPECT_TRUE(cell_is_colour(cell(100, 5))) << "the cleared background";
    close_backdrop(b);
}

// Clips nest, each inside the one before; once the list ends the shared GC draws everywhere again.
TEST(XRenderer, ClipsNestAndEndWithTheirList) {
    Drawn scene;
    const Window window = scene.window.window();
    XRenderer renderer(scene.display, scene.screen, window, scene.window.gc());
    DisplayList list;
    // This clip keeps x 10..69 and y 5..34. The zigzag runs between the window's corners, so it
    // would leave marks outside if the clip were ignored.
    add_clip_push(list, 10, 5, 60, 30);
    const ListPoint zigzag[] = {{0, 0}, {119, 39}, {0, 39}, {119, 0}};
    add_polyline(list, zigzag, 4, fill, 3);
    add_clip_push(list, 50, 0, 100, 40); // inside the first: 50..69
    add_fill_rect(list, 0, 0, width, height, ink);
    add_clip_pop(list);
    add_clip_push(list, 0, 0, 5, 5); // outside the first: nothing
    add_fill_rect(list, 0, 0, width, height, ink);
    submit(renderer, list); // ends with a clip still pushed

    EXPECT_GT(count_rgb(scene.display, window, 10, 5, 40, 30, fill), 0);
    // The second clip, x 50..149 and y 0..39, meets the first in x 50..69 and y 5..34, so the
    // full-window fill leaves exactly 600 ink pixels.
    EXPECT_EQ(count_rgb(scene.display, window, 50, 5, 20, 30, ink), 20 * 30);
    // Both colours in the whole window less both colours inside the first clip gives what leaked
    // out.
    const int outside = count_rgb(scene.display, window, 0, 0, width, height, fill) +
                        count_rgb(scene.display, window, 0, 0, width, height, ink) -
                        count_rgb(scene.display, window, 10, 5, 60, 30, fill) -
                        count_rgb(scene.display, window, 10, 5, 60, 30, ink);
    EXPECT_EQ(outside, 0);

    DisplayList after;
    // This rectangle lies right of the old clip, which ended at x = 69. All 50 pixels appear only
    // if the unpopped clip was dropped with its list.
    add_fill_rect(after, 100, 30, 10, 5, ink);
    submit(renderer, after);
    EXPECT_EQ(count_rgb(scene.display, window, 100, 30, 10, 5, ink), 50);
}

// A wide or dashed line leaves solid lines one pixel wide behind, for whoever draws next with
// the shared GC.
TEST(XRenderer, WideAndDashedLinesLeaveThinSolidLines) {
    Drawn scene;
    XRenderer renderer(scene.display, scene.screen, scene.window.window(), scene.window.gc());
    struct Case {
        const char* name;
        std::function<void(DisplayList&)> add;
    } cases[] = {
        {"a dashed line", [](DisplayList& l) { add_line(l, 0, 10, 100, 10, fill, 1, true); }},
        {"a wide polyline",
         [](DisplayList& l) {
             const ListPoint points[] = {{0, 10}, {100, 10}};
             add_polyline(l, points, 2, fill, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayList list;
        c.add(list);
        submit(renderer, list);
        XGCValues values;
        // Xlib answers this from the values it keeps for the GC on the client side. A new GC has
        // line width 0, so reading 1 shows that the width was set.
        ASSERT_TRUE(
            XGetGCValues(scene.display, scene.window.gc(), GCLineWidth | GCLineStyle, &values));
        EXPECT_EQ(values.line_width, 1);
        EXPECT_EQ(values.line_style, LineSolid);
    }
}

} // namespace
