// The window's renderer: a frame goes into the back buffer and reaches the window once, at its
// end; an Expose is copied from the back buffer as the render mode says; a new size makes a new
// back buffer; and the back buffer holds the whole frame wherever the window is (covered,
// partly off the screen, larger than the screen).
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "toolkit/render/backdrop.h"
#include "toolkit/render/color.h"
#include "toolkit/render/render_mode.h"
#include "toolkit/render/shapes.h"
#include "toolkit/render/style_rules.h"
#include "toolkit/render/theme.h"
#include "toolkit/render/x_error_trap.h"
#include "toolkit/render/xrenderer.h"

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr Rgb red{255, 0, 0}, white{255, 255, 255}, green{0, 255, 0};

// A test window with the program's renderer on it.
struct RenderedWindow {
    // Members are destroyed in reverse order, after the destructor's body: the renderer is stopped
    // while its window still exists, and the window goes last.
    TestWindow window;
    XRenderer renderer;
    // The window's background and the renderer's are the same white, so a cleared window and a
    // fresh back buffer hold no red or green; counting those two colours measures what was drawn
    // or copied.
    explicit RenderedWindow(int width = 120, int height = 80, int x = 0, int y = 0)
        : window(width, height, white, x, y) {
        Display* d = window.display();
        start_window_renderer(renderer, d, window.window(), width, height,
                              DefaultDepth(d, DefaultScreen(d)), screen_pixel(d, white));
    }
    // Runs a second time on the renderer that the last test stops itself, so stopping must bear
    // being repeated.
    ~RenderedWindow() { stop_window_renderer(renderer); }
    Display* display() const { return window.display(); }

    // One frame: a fill of the colour over the rectangle, that rectangle noted as damage.
    void frame(Rgb colour, int x, int y, int width, int height) {
        // Drawing goes to the back buffer, and end_frame copies to the window just what
        // note_damage has named; a submit without it would change the buffer and leave the window
        // as it was. The XSync waits until the server has handled the frame, so X errors surface
        // next to the frame that caused them.
        begin_frame(renderer);
        DisplayList list;
        add_fill_rect(list, x, y, width, height, colour);
        submit(renderer, list);
        note_damage(renderer, x, y, width, height);
        end_frame(renderer);
        XSync(display(), False);
    }
    void whole_frame(Rgb colour) { frame(colour, 0, 0, window.width(), window.height()); }

    int window_pixels(Rgb colour) {
        return count_rgb(display(), window.window(), 0, 0, window.width(), window.height(), colour);
    }
    int buffer_pixels(Rgb colour) {
        return count_rgb(display(), renderer.back_buffer, 0, 0, renderer.width, renderer.height,
                         colour);
    }
    // The window's contents gone (as the server drops them when it is covered).
    void lose_window_contents() {
        window.clear();
        XSync(display(), False);
    }
    // Hands the renderer an Expose of the rectangle as the event loop does; whether it asked
    // for a repaint.
    bool expose(int x, int y, int width, int height) {
        // The event is built by hand and passed straight to the renderer, so the tests do not
        // depend on which Expose events the server sends. repaint_due starts false, so a true
        // answer was set by the renderer; the call's own result says something else, that the
        // event was for this renderer's window.
        XEvent event{};
        event.xexpose.type = Expose;
        event.xexpose.display = display();
        event.xexpose.window = window.window();
        event.xexpose.x = x;
        event.xexpose.y = y;
        event.xexpose.width = width;
        event.xexpose.height = height;
        bool repaint_due = false;
        EXPECT_TRUE(renderer_window_event(renderer, event, repaint_due));
        XSync(display(), False);
        return repaint_due;
    }
    // Tells the renderer of a size without resizing the X window. An event marked as sent by a
    // client must still be claimed with a true result, even though its size is ignored.
    bool configure(int width, int height, bool sent_by_a_client = false) {
        XEvent event{};
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.send_event = sent_by_a_client;
        event.xconfigure.display = display();
        event.xconfigure.event = window.window();
        event.xconfigure.window = window.window();
        event.xconfigure.width = width;
        event.xconfigure.height = height;
        bool repaint_due = false;
        EXPECT_TRUE(renderer_window_event(renderer, event, repaint_due));
        return repaint_due;
    }
};

} // namespace

TEST(WindowRenderer, AFrameReachesTheWindowOnlyAtItsEndAndOnlyWhereItDrew) {
    RenderedWindow w;
    ASSERT_NE(w.renderer.back_buffer, 0u);
    EXPECT_EQ(w.buffer_pixels(white), 120 * 80) << "the back buffer starts as the background";
    begin_frame(w.renderer);
    DisplayList list;
    add_fill_rect(list, 10, 10, 30, 20, red);
    submit(w.renderer, list);
    XSync(w.display(), False);
    EXPECT_EQ(w.window_pixels(red), 0) << "drawn on the window before the frame ended";
    EXPECT_EQ(w.buffer_pixels(red), 30 * 20);
    note_damage(w.renderer, 10, 10, 30, 20);
    end_frame(w.renderer);
    EXPECT_EQ(w.window_pixels(red), 30 * 20);

    // A frame copies only its damage: what the window lost elsewhere stays lost.
    w.whole_frame(red);
    w.lose_window_contents();
    // In a 120 x 80 window 40 x 40 at (100, 60) leaves 20 x 20 inside, so the buffer keeps 9600 -
    // 400 = 9200 red pixels while the emptied window gets just the 400 green ones.
    w.frame(green, 100, 60, 40, 40); // reaches past the window's corner
    EXPECT_EQ(w.window_pixels(green), 20 * 20);
    EXPECT_EQ(w.window_pixels(red), 0);
    EXPECT_EQ(w.buffer_pixels(red), 120 * 80 - 20 * 20);
}

TEST(WindowRenderer, AnExposeIsServedFromTheBackBufferAsTheModeSays) {
    struct Case {
        const char* name;
        RenderMode mode;
        int x, y, width, height; // the exposed rectangle
        int red_after;           // window pixels restored from the back buffer
        bool repaint;            // the renderer asks for a repaint instead
    };
    // The window is emptied before the Expose, so the red counted afterwards is what the copy
    // brought. At (100, 70) a 50 x 50 rectangle keeps 20 x 10 = 200 pixels; one from (-5, -5) to
    // (-2, -2) keeps none and still asks for no repaint. Retained mode restores all 9600 for an
    // exposed 5 x 5.
    const Case cases[] = {
        {"dirty: the exposed part", render_dirty, 10, 10, 50, 20, 50 * 20, false},
        {"dirty: clipped to the window", render_dirty, 100, 70, 50, 50, 20 * 10, false},
        {"dirty: outside it", render_dirty, -5, -5, 3, 3, 0, false},
        {"retained: all of it", render_retained, 10, 10, 5, 5, 120 * 80, false},
        {"immediate: a repaint", render_immediate, 0, 0, 120, 80, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderedWindow w;
        w.renderer.render_mode = c.mode;
        w.whole_frame(red);
        w.lose_window_contents();
        EXPECT_EQ(w.expose(c.x, c.y, c.width, c.height), c.repaint);
        EXPECT_EQ(w.window_pixels(red), c.red_after);
    }
}

// Until a frame has been drawn the back buffer holds bare background, and copying it would pass an
// empty window off as served. Immediate mode would prove nothing here: it asks for a repaint even
// after a frame, as the table above shows.
TEST(WindowRenderer, AnExposeBeforeTheFirstFrameAsksForARepaint) {
    for (RenderMode mode : {render_dirty, render_retained}) {
        RenderedWindow w;
        w.renderer.render_mode = mode;
        EXPECT_TRUE(w.expose(0, 0, 120, 80));
        w.whole_frame(red);
        EXPECT_FALSE(w.expose(0, 0, 120, 80));
    }
}

TEST(WindowRenderer, ANewSizeMakesANewBackBufferAndAsksForARepaint) {
    struct Case {
        const char* name;
        int width, height;
        bool renewed;
    };
    const Case cases[] = {
        {"wider", 150, 80, true},      {"narrower", 100, 80, true},
        {"taller", 120, 95, true},     {"lower", 120, 60, true},
        {"both", 150, 95, true},       {"one pixel wider", 121, 80, true},
        {"same size", 120, 80, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderedWindow w;
        w.whole_frame(red);
        XResizeWindow(w.display(), w.window.window(), c.width, c.height);
        const Pixmap before = w.renderer.back_buffer;
        EXPECT_EQ(w.configure(c.width, c.height), c.renewed);
        EXPECT_EQ(w.renderer.width, c.width);
        EXPECT_EQ(w.renderer.height, c.height);
        Window root;
        int x, y;
        unsigned width, height, border, depth;
        // Asks the server for the pixmap's true size; the renderer's width and height could be
        // updated while the old pixmap stayed in use.
        ASSERT_TRUE(XGetGeometry(w.display(), w.renderer.back_buffer, &root, &x, &y, &width,
                                 &height, &border, &depth));
        EXPECT_EQ(int(width), c.width);
        EXPECT_EQ(int(height), c.height);
        // An unchanged size must keep both the pixmap and the frame in it, so an Expose is served
        // at once. A new buffer has no frame to serve until the next one is drawn.
        if (!c.renewed) {
            EXPECT_EQ(w.renderer.back_buffer, before);
            EXPECT_FALSE(w.expose(0, 0, c.width, c.height));
            continue;
        }
        EXPECT_EQ(w.buffer_pixels(white), c.width * c.height) << "filled with the background";
        EXPECT_TRUE(w.expose(0, 0, c.width, c.height)) << "served a frame of the old size";
        w.whole_frame(red);
        EXPECT_FALSE(w.expose(0, 0, 10, 10));
    }
}

TEST(WindowRenderer, SizesFromOtherClientsAndOtherWindowsAreNotTaken) {
    RenderedWindow w;
    w.whole_frame(red);
    EXPECT_FALSE(w.configure(300, 200, true));
    EXPECT_EQ(w.renderer.width, 120);
    XEvent other{};
    other.xconfigure.type = ConfigureNotify;
    // An id other than the renderer's window: the event must be refused with false and the size
    // left alone.
    other.xconfigure.window = w.window.window() + 1;
    other.xconfigure.width = 300;
    bool repaint_due = false;
    EXPECT_FALSE(renderer_window_event(w.renderer, other, repaint_due));
    EXPECT_EQ(w.renderer.width, 120);
}

TEST(WindowRenderer, TheBackBufferHoldsTheWholeFrameWhereverTheWindowIs) {
    const int screen_width = DisplayWidth(test_display(), DefaultScreen(test_display()));
    const int screen_height = DisplayHeight(test_display(), DefaultScreen(test_display()));
    struct Case {
        const char* name;
        int x, y, width, height;
        bool covered;
    };
    const Case cases[] = {
        {"covered", 0, 0, 120, 80, true},
        {"partly off the right edge", screen_width - 60, 0, 120, 80, false},
        {"partly off the bottom edge", 0, screen_height - 30, 120, 80, false},
        {"larger than the screen", 0, 0, screen_width + 40, 90, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderedWindow w(c.width, c.height, c.x, c.y);
        // Optional so that the cover can be taken away in the middle of a case. Drawing on a
        // hidden part of a window can be lost, while a pixmap takes it all, which is what the
        // count of the buffer checks.
        std::optional<CoverWindow> cover;
        if (c.covered) cover.emplace(20, 10, 60, 40);
        XSync(w.display(), False);
        w.whole_frame(red);
        EXPECT_EQ(w.buffer_pixels(red), c.width * c.height);
        // What the server shows of the window comes back from the back buffer on an Expose.
        cover.reset();
        w.lose_window_contents();
        EXPECT_FALSE(w.expose(0, 0, c.width, c.height));
        // Only the on-screen part of a window can be read back: 60 of the 120 columns at the right
        // edge, 30 of the 80 rows at the bottom, and screen_width of the screen_width + 40 columns
        // of the oversized window.
        const int visible_width = std::min(c.width, screen_width - c.x);
        const int visible_height = std::min(c.height, screen_height - c.y);
        EXPECT_EQ(
            count_rgb(w.display(), w.window.window(), 0, 0, visible_width, visible_height, red),
            visible_width * visible_height);
    }
}

TEST(WindowRenderer, ClearsOfTheBackBufferFillItWithTheBackground) {
    RenderedWindow w;
    w.whole_frame(red);
    begin_frame(w.renderer);
    clear_known(w.renderer.backdrop, w.display(), w.renderer.drawable, 10, 10, 20, 30);
    // The damage is wider than the clear, so the whole buffer is copied. Just 20 * 30 = 600 white
    // pixels then show that a new frame keeps the previous one's red everywhere else.
    note_damage(w.renderer, 0, 0, 120, 80);
    end_frame(w.renderer);
    XSync(w.display(), False);
    EXPECT_EQ(w.buffer_pixels(white), 20 * 30);
    EXPECT_EQ(w.window_pixels(white), 20 * 30);
}

TEST(WindowRenderer, CopiesToTheWindowBringNoEvents) {
    RenderedWindow w;
    w.whole_frame(red);
    EXPECT_FALSE(w.expose(0, 0, 120, 80));
    w.renderer.render_mode = render_dirty;
    EXPECT_FALSE(w.expose(10, 10, 20, 20));
    // False keeps the queued events; True would discard the very ones counted next.
    XSync(w.display(), False);
    XEvent event;
    int events = 0;
    // A copy through a GC with graphics exposures on, the X default, brings NoExpose or
    // GraphicsExpose events. XCheckTypedEvent takes one off the queue without waiting, so the loop
    // ends once neither kind is left.
    while (XCheckTypedEvent(w.display(), NoExpose, &event) ||
           XCheckTypedEvent(w.display(), GraphicsExpose, &event))
        ++events;
    EXPECT_EQ(events, 0) << "each would wake the program after every frame for nothing";
}

// An image command lands in the back buffer pixel for pixel, in the screen's own layout (16,
// 24 and 30 bits) and on a colormap screen (8 bits), where each pixel is the server's nearest
// colour. A 6 x 5 "F": no symmetry hides a row or column put the wrong way.
TEST(WindowRenderer, AnImageIsPutPixelForPixelAtEveryDepth) {
    constexpr int w = 6, h = 5;
    constexpr uint32_t ink = 0x1e90ff, paper = 0xfafad2;
    const char* const rows[h] = {"FFFFF.", "F.....", "FFFF..", "F.....", "F....."};
    uint32_t pixels[w * h];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[y * w + x] = rows[y][x] == 'F' ? ink : paper;
    for (int depth : {8, 16, 24, 30}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        // Each depth has a display of its own, which RenderedWindow cannot be given, so the window
        // and renderer are set up by hand, and the renderer is stopped before the window goes.
        Display* d = test_display(depth);
        TestWindow window(40, 30, white, 0, 0, d);
        XRenderer renderer;
        start_window_renderer(renderer, d, window.window(), 40, 30,
                              DefaultDepth(d, DefaultScreen(d)), screen_pixel(d, white));
        begin_frame(renderer);
        DisplayList list;
        add_image(list, 7, 9, w, h, pixels);
        submit(renderer, list);
        note_damage(renderer, 0, 0, 40, 30);
        end_frame(renderer);
        const std::vector<Rgb> got = read_rgb_queried(d, renderer.back_buffer, 7, 9, w, h);
        ASSERT_EQ(got.size(), std::size_t(w * h));
        auto rgb = [](uint32_t p) {
            return Rgb{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        };
        for (int k = 0; k < w * h; ++k) {
            // On 8 and 16 bit screens a pixel cannot hold 8 bits for each of three channels, so
            // the server's own rounding is the measure; at 24 and 30 bits the colour must come
            // back unchanged.
            const Rgb want = depth <= 16 ? server_quantised(d, rgb(pixels[k])) : rgb(pixels[k]);
            EXPECT_EQ(got[k], want) << "at " << k % w << "," << k / w;
        }
        // Column 6 touches the image's first column, 7, so an image put one column too far left
        // would overwrite this background pixel.
        EXPECT_EQ(read_rgb_queried(d, renderer.back_buffer, 6, 9, 1, 1)[0],
                  depth <= 16 ? server_quantised(d, white) : white)
            << "drawn left of the image";
        stop_window_renderer(renderer);
    }
}

// What the soft boxes keep on the server (a pixmap and a mask for each box blended over the
// client's copy) is the renderer's: stopping it frees them, and another renderer starts with
// none of them.
TEST(WindowRenderer, TheSoftBoxesKeptOnTheServerGoWithTheRenderer) {
    const Theme dark = {"kept-dark", "Kept Dark", "fixture", 1, {{13, 17, 23}}};
    RenderedWindow w;
    XRenderer& r = w.renderer;
    r.modern = modern_style_for(&dark);
    Display* d = w.display();
    begin_frame(r);
    open_backdrop(r.backdrop, screen_pixel_format(r.colors, d), d, r.drawable, r.width, r.height,
                  r.background);
    clear_known(r.backdrop, d, r.drawable, 0, 0, r.width, r.height);
    ASSERT_TRUE(render_soft_box(shape_target(r), 20, 15, 90, 50, 6, green, red, white, 1.0));
    close_backdrop(r.backdrop);
    note_damage(r, 0, 0, r.width, r.height);
    end_frame(r);
    ASSERT_EQ(r.shapes.boxes.size(), 1u);
    // The ids are copied out before the stop, which empties the list they are read from.
    std::vector<Pixmap> kept{r.shapes.boxes[0].pixmap, r.shapes.boxes[0].mask};
    ASSERT_NE(kept[0], 0u);
    ASSERT_NE(kept[1], 0u);
    // Started while the first renderer still holds its box, so a cache shared between renderers
    // would show up here as not empty.
    RenderedWindow other;
    EXPECT_TRUE(other.renderer.shapes.boxes.empty());
    EXPECT_EQ(shape_cache_size(other.renderer.shapes), 0u);

    stop_window_renderer(r);
    EXPECT_TRUE(r.shapes.boxes.empty());
    for (Pixmap pixmap : kept) {
        // Asking for a freed pixmap raises an X error, and Xlib's default handler would end the
        // process; the trap prevents that and leaves the 0 that XGetGeometry returns. The
        // connection is still open, so the pixmaps are gone because the renderer freed them, not
        // because the client closed.
        XErrorTrap trap(d);
        Window root;
        int x, y;
        unsigned width, height, border, depth;
        EXPECT_FALSE(XGetGeometry(d, pixmap, &root, &x, &y, &width, &height, &border, &depth))
            << "pixmap " << pixmap << " is still on the server";
    }
}
