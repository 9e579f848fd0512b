/*
 * Captures real windows on the test X server with capture_window_png, decodes the PNG it writes
 * and compares every pixel with a known picture. One function draws that picture and a second
 * predicts its colour at a coordinate, so the two have to change together. The refusal cases check
 * the returned error text and that no file was left behind. Timing matters as well: the capture
 * pauses before each read, and the black-window tests depend on when those reads fall.
 */
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "frame/capture.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "toolkit/render/xrenderer.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Capture : public testing::Test {
  protected:
    TempDir temp{"capture"};
    // Initialised from temp, so it has to stay declared after it: members are constructed in
    // declaration order.
    std::string dir = temp.path();
};

// Packs the channels as 0xRRGGBB: red {200, 10, 20} becomes 0xC80A14. Visuals with another layout
// need their own conversion, which Painting::paint accepts as a parameter.
unsigned long pixel_of(Rgb c) {
    return (static_cast<unsigned long>(c.red) << 16) | (static_cast<unsigned long>(c.green) << 8) |
           static_cast<unsigned long>(c.blue);
}

// Three bands of different widths on a grey window, plus one odd pixel: no symmetry.
struct Painting {
    // Where rows are padded to 32 bits, 37 pixels of 16 bits take 74 bytes and are stored in 76,
    // so a reader that ignored the padding would shear the picture.
    static constexpr int width = 37, height = 23;
    static constexpr Rgb background{90, 90, 90}, red{200, 10, 20}, blue{5, 30, 220}, dot{1, 255, 3};

    // `pixel` gives the colours' pixels: by default those of a 24-bit TrueColor screen.
    static void paint(
        Display* display, Window window, GC gc,
        unsigned long (*pixel)(Display*, Rgb) = [](Display*, Rgb c) { return pixel_of(c); }) {
        XSetForeground(display, gc, pixel(display, red));
        XFillRectangle(display, window, gc, 0, 0, 11, 7);
        XSetForeground(display, gc, pixel(display, blue));
        // Ends exactly at the right and bottom edges (20 + 17 = 37, 7 + 16 = 23), so a lost last
        // column or row shows up as wrong pixels.
        XFillRectangle(display, window, gc, 20, 7, 17, 16);
        XSetForeground(display, gc, pixel(display, dot));
        XDrawPoint(display, window, gc, 36, 0);
        // Waits until the server has carried out the drawing, so a read that follows, even from
        // another connection, finds the finished picture.
        XSync(display, False);
    }
    // Mirrors the rectangles in paint: (10, 6) is red and (11, 6) background, (20, 7) is blue and
    // (20, 6) background. The dot lies outside both bands, so the order of the tests does not
    // matter.
    static Rgb expected(int x, int y) {
        if (x == 36 && y == 0) return dot;
        if (x < 11 && y < 7) return red;
        if (x >= 20 && y >= 7) return blue;
        return background;
    }
};

// The ASSERTs leave only this helper, and the calling test goes on. The size checks also guard the
// indexing below.
void expect_painting(const DecodedPng& decoded) {
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.width, Painting::width);
    ASSERT_EQ(decoded.height, Painting::height);
    int wrong = 0;
    for (int y = 0; y < Painting::height; ++y) {
        for (int x = 0; x < Painting::width; ++x) {
            // Three bytes per pixel, row by row: (20, 7) starts at (7 * 37 + 20) * 3 = 837.
            const uint8_t* p = &decoded.rgb[(static_cast<size_t>(y) * Painting::width + x) * 3];
            Rgb want = Painting::expected(x, y);
            // The counter moves only on a mismatch, so the first five are printed while the total
            // still counts them all.
            if (Rgb{p[0], p[1], p[2]} != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[0]) << ","
                              << int(p[1]) << "," << int(p[2]);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Capture, PaintedWindowIsWrittenWithItsPixelsAtItsOwnSize) {
    TestWindow window(Painting::width, Painting::height, Painting::background);
    Painting::paint(window.display(), window.window(), window.gc());
    struct Case {
        int width, height; // replaced by the window's own size
    };
    // Neither the zero size nor 5 x 300 may affect the result, which has to be 37 x 23 both times.
    // The width also names the file, so each case decodes its own output.
    for (Case given : {Case{0, 0}, Case{5, 300}}) {
        std::string path = dir + "/shot_" + std::to_string(given.width) + ".png";
        std::string error;
        ASSERT_TRUE(capture_window_png(window.display(), window.window(), given.width, given.height,
                                       path, error))
            << error;
        expect_painting(decode_png(read_bytes(path)));
    }
}

// Each pixel becomes what the server says it shows: at 24 and 30 bits the painted colours
// themselves, at 16 bits and in an 8-bit colormap the colours the server made of them.
TEST_F(Capture, PaintingIsWrittenAsTheServerShowsItAtEveryDepth) {
    for (int depth : {8, 16, 24, 30}) {
        Display* display = test_display(depth);
        TestWindow window(Painting::width, Painting::height, Painting::background, 0, 0, display);
        // The pixel value of a colour differs with the depth, so it is asked for per display
        // instead of being packed by pixel_of.
        Painting::paint(display, window.window(), window.gc(), [](Display* d, Rgb c) {
            return static_cast<unsigned long>(screen_pixel(d, c));
        });
        std::string path = dir + "/depth" + std::to_string(depth) + ".png";
        std::string error;
        ASSERT_TRUE(capture_window_png(display, window.window(), 0, 0, path, error)) << error;
        DecodedPng png = decode_png(read_bytes(path));
        // With at least 8 bits per channel the painted colours survive exactly; the lower depths
        // are compared with the server's rounded colours below.
        if (depth >= 24) {
            SCOPED_TRACE("depth " + std::to_string(depth));
            expect_painting(png);
            continue;
        }
        ASSERT_TRUE(png.ok) << png.error;
        int wrong = 0;
        for (int y = 0; y < Painting::height; ++y)
            for (int x = 0; x < Painting::width; ++x) {
                const uint8_t* p = &png.rgb[(static_cast<size_t>(y) * Painting::width + x) * 3];
                Rgb want = server_quantised(display, Painting::expected(x, y));
                if (Rgb{p[0], p[1], p[2]} != want && wrong++ < 5)
                    ADD_FAILURE() << "depth " << depth << ": pixel " << x << "," << y << " is "
                                  << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << ", not "
                                  << want.red << "," << want.green << "," << want.blue;
            }
        EXPECT_EQ(wrong, 0) << "depth " << depth;
        // At 16 bits the server's colours are not the painted ones: the case tells them apart.
        if (depth == 16) {
            EXPECT_NE(server_quantised(display, Painting::red), Painting::red);
        }
    }
}

TEST_F(Capture, WindowThatStaysBlackIsRefusedAfterThreeReads) {
    TestWindow window(20, 10, Rgb{0, 0, 0});
    std::string path = dir + "/black.png";
    std::string error;
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(capture_window_png(window.display(), window.window(), 0, 0, path, error));
    // Three reads with a 300 ms pause before each: 3 * 0.3 = 0.9 s at the least.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.9);
    EXPECT_EQ(error, "screenshot is solid black after retries");
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Capture, WindowPaintedBeforeTheThirdReadIsWritten) {
    TestWindow window(Painting::width, Painting::height, Rgb{0, 0, 0});
    // Another client paints between the second read (after 600 ms) and the third (after 900 ms).
    Display* painter = XOpenDisplay(test_display_name().c_str());
    // Has to come before the thread starts: returning from the test with a joinable std::thread
    // would terminate the program.
    ASSERT_NE(painter, nullptr);
    // The thread draws over its own connection, so it shares no Display with the capture running
    // in the main thread.
    std::thread paint([painter, id = window.window()] {
        // 720 ms leaves 120 ms after the second read and 180 ms before the third.
        std::this_thread::sleep_for(std::chrono::milliseconds(720));
        GC gc = XCreateGC(painter, id, 0, nullptr);
        // The window's own background is black, so the grey has to be filled in before the bands
        // are drawn over it.
        XSetForeground(painter, gc, pixel_of(Painting::background));
        XFillRectangle(painter, id, gc, 0, 0, Painting::width, Painting::height);
        Painting::paint(painter, id, gc);
        XFreeGC(painter, gc);
        XSync(painter, False);
    });
    std::string path = dir + "/late.png";
    std::string error;
    // The result is kept and asserted only after the join, because a failing ASSERT would leave
    // while the thread is still joinable. The painter connection is closed after the join too,
    // since the thread uses it until its end.
    bool ok = capture_window_png(window.display(), window.window(), 0, 0, path, error);
    paint.join();
    XCloseDisplay(painter);
    ASSERT_TRUE(ok) << error;
    expect_painting(decode_png(read_bytes(path)));
}

TEST_F(Capture, UnreadableWindowFailsAndTheConnectionLivesOn) {
    // On the 1280-wide screen the window reaches 120 px beyond the edge: XGetImage raises BadMatch.
    TestWindow off_screen(200, 100, Rgb{10, 20, 30}, 1200, 0);
    // Keeps the id beyond the block, whose end destroys the window and leaves the id naming
    // nothing.
    Window gone = 0;
    {
        TestWindow destroyed(30, 30);
        gone = destroyed.window(); // its attributes cannot be read either: BadWindow
    }
    for (Window window : {off_screen.window(), gone}) {
        std::string path = dir + "/failed.png";
        std::string error;
        EXPECT_FALSE(capture_window_png(test_display(), window, 0, 0, path, error));
        EXPECT_EQ(error, "XGetImage failed");
        EXPECT_FALSE(fs::exists(path));
    }
    // Xlib's default error handler ends the process, so getting here already shows that the errors
    // were caught. A new window and a read prove that requests still work afterwards.
    TestWindow after(9, 9, Rgb{1, 2, 3});
    EXPECT_EQ(read_rgb(after.display(), after.window(), 4, 4), (Rgb{1, 2, 3}));
}

// With the window's renderer the capture reads its back buffer: the whole frame, wherever the
// window is and whatever covers it; before the first frame it reads the window as without one.
TEST_F(Capture, ARendererFrameIsReadFromTheBackBufferWhereverTheWindowIs) {
    struct Case {
        const char* name;
        int x, y;
        bool covered;
    };
    // The window is 37 x 23, so 17 columns lie beyond the right edge in the second case and 13
    // rows below the bottom in the third.
    const Case cases[] = {
        {"on the screen", 0, 0, false},
        {"partly off the screen's right edge", 1280 - 20, 0, false},
        {"partly off its bottom edge", 0, 1024 - 10, false},
        {"covered", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(Painting::width, Painting::height, Painting::background, c.x, c.y);
        // Filled only in the covered case, and it then lives until the end of the iteration, so
        // the cover is still there during the capture.
        std::optional<CoverWindow> cover;
        if (c.covered) cover.emplace(5, 3, 20, 12);
        Display* d = window.display();
        XRenderer renderer;
        start_window_renderer(renderer, d, window.window(), Painting::width, Painting::height,
                              DefaultDepth(d, DefaultScreen(d)), pixel_of(Painting::background));
        std::string path = dir + "/frame.png", error;
        // Only the two off-screen cases fail without a frame; a window wholly on the screen could
        // be read directly.
        if (c.x != 0 || c.y != 0) {
            EXPECT_FALSE(capture_window_png(d, window.window(), &renderer, path, error))
                << "no frame yet: the window itself, which cannot be read";
            EXPECT_EQ(error, "XGetImage failed");
        }
        begin_frame(renderer);
        // Draws into the renderer's drawable, not the window, and between begin_frame and
        // end_frame. Only the bands and the dot are painted, so the grey expected elsewhere has to
        // be in the buffer already.
        Painting::paint(d, renderer.drawable, window.gc());
        note_damage(renderer, 0, 0, Painting::width, Painting::height);
        end_frame(renderer);
        ASSERT_TRUE(capture_window_png(d, window.window(), &renderer, path, error)) << error;
        expect_painting(decode_png(read_bytes(path)));
        // Stopped while the window still exists; the window goes at the end of the iteration.
        stop_window_renderer(renderer);
    }
}

} // namespace
