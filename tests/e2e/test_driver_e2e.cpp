// The program's window, its end, and how Expose events are answered.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/xvfb.h"

#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace {

const Rgb magenta{255, 0, 255};

std::string simple_counters() {
    return std::string(counter_file_header) + fault_line("lo", 0, 0, 0, 0) +
           fault_line("eth0", 1, 2, 3, 4);
}

RunSetup setup_with(std::vector<std::string> args,
                    std::vector<std::pair<std::string, std::string>> env = {}) {
    RunSetup setup;
    setup.args = std::move(args);
    setup.env = std::move(env);
    setup.fake_counters = can_fake_counters();
    setup.counters = simple_counters();
    return setup;
}

// Scribbles straight into the program's window, behind its back.
void scribble(Window window, int x, int y) {
    Display* d = test_display();
    GC gc = XCreateGC(d, window, 0, nullptr);
    XSetForeground(d, gc, 0xff00ff);
    XFillRectangle(d, window, gc, x, y, 6, 6);
    XFreeGC(d, gc);
    XSync(d, False);
}

// Maps and unmaps a small window over (x, y) of the program's window: one Expose there.
void expose_at(Window window, int x, int y) {
    Display* d = test_display();
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x00ff00;
    Window cover = XCreateWindow(d, window, x, y, 10, 10, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapWindow(d, cover);
    XSync(d, False);
    pause_ms(100);
    XDestroyWindow(d, cover);
    XSync(d, False);
    pause_ms(400);
}

// The program has painted and armed its cache (the map's Expose) and is idle.
void settle(ProgramRun& run) {
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out("INTERFACE", 20)) << run.err();
    pause_ms(300);
}

// Settled, with live sampling stopped: samples come on schedule whatever the window receives,
// and a sample's repaint would paint over (and capture) the scribbles.
void settle_stopped(ProgramRun& run) {
    settle(run);
    run.click(stop_x, bottom_row_y);
    ASSERT_TRUE(run.wait_for_out("ifpulse: stopped after ", 10));
    pause_ms(300);
}

} // namespace

TEST(Driver, WindowTitleGeometryAndBorder) {
    ProgramRun run(setup_with({}));
    Window window = run.wait_for_window();
    ASSERT_NE(window, 0u) << run.err();
    Display* d = test_display();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, window, &a));
    EXPECT_EQ(a.x, 20);
    EXPECT_EQ(a.y, 20);
    EXPECT_EQ(a.width, 960);
    EXPECT_EQ(a.height, 680);
    EXPECT_EQ(a.border_width, 1);
    EXPECT_EQ(a.all_event_masks & 0x2804D, 0x2804D); // what the program selected
    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(d, window, &protocols, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(protocols[0], XInternAtom(d, "WM_DELETE_WINDOW", False));
    XFree(protocols);
    // Without a theme the background is white.
    settle(run);
    EXPECT_EQ(run.pixel(950, 670), (Rgb{255, 255, 255}));
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

TEST(Driver, GeometryAndFullScreen) {
    {
        ProgramRun run(setup_with({"--geometry", "1280x800"}));
        Window window = run.wait_for_window();
        ASSERT_NE(window, 0u) << run.err();
        XWindowAttributes a;
        XGetWindowAttributes(test_display(), window, &a);
        EXPECT_EQ(a.x, 20);
        EXPECT_EQ(a.width, 1280);
        EXPECT_EQ(a.height, 800);
    }
    ProgramRun run(setup_with({"--fullscreen"}));
    Window window = run.wait_for_window();
    ASSERT_NE(window, 0u) << run.err();
    XWindowAttributes a;
    XGetWindowAttributes(test_display(), window, &a);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, 1280 - 2);
    EXPECT_EQ(a.height, 1024 - 2);
}

TEST(Driver, ForeignClientMessageIsIgnoredAndTheCloseRequestEndsWithZero) {
    ProgramRun run(setup_with({}));
    settle(run);
    run.send_client_message(false);
    pause_ms(500);
    EXPECT_TRUE(run.running());
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    EXPECT_EQ(run.err(), "");
}

TEST(Driver, WithoutADisplayItSaysSoAndEndsWithOne) {
    RunSetup setup = setup_with({});
    setup.env = {{"DISPLAY", ":999"}};
    ProgramRun run(setup);
    EXPECT_EQ(run.wait_exit(), 1);
    EXPECT_EQ(run.err(), "ifpulse: cannot open display\n");
}

TEST(Driver, DirtyModeServesAnExposeFromTheCacheWithoutRepainting) {
    ProgramRun run(setup_with({"--render-mode", "dirty"}));
    settle_stopped(run);
    scribble(run.window(), 300, 150); // inside the graph
    expose_at(run.window(), 700, 400);
    EXPECT_EQ(run.pixel(302, 152), magenta);          // untouched: nothing was repainted
    EXPECT_NE(run.pixel(702, 402), (Rgb{0, 255, 0})); // the exposed part came back
}

TEST(Driver, RetainedModeCopiesTheWholeFrame) {
    ProgramRun run(setup_with({}, {{"SLATEUI_RENDER_MODE", "retained"}}));
    settle(run);
    Rgb before = run.pixel(302, 152);
    scribble(run.window(), 300, 150);
    expose_at(run.window(), 700, 400);
    EXPECT_EQ(run.pixel(302, 152), before);
}

TEST(Driver, ImmediateModeRepaintsOnEveryExpose) {
    ProgramRun run(setup_with({"--render-mode", "immediate"}));
    settle(run);
    Rgb before = run.pixel(302, 152);
    scribble(run.window(), 300, 150);
    expose_at(run.window(), 700, 400);
    EXPECT_EQ(run.pixel(302, 152), before); // the graph was painted again
    scribble(run.window(), 950, 670);       // outside every widget: a repaint leaves it
    expose_at(run.window(), 700, 400);
    EXPECT_EQ(run.pixel(952, 672), magenta);
}

TEST(Driver, AResizeMakesTheNextExposeRepaintAndRecaptureAtTheNewSize) {
    ProgramRun run(setup_with({}));
    settle_stopped(run);
    XResizeWindow(test_display(), run.window(), 1100, 700);
    XSync(test_display(), False);
    pause_ms(600);
    scribble(run.window(), 1050, 650); // in the new area, outside every widget
    expose_at(run.window(), 700, 400);
    EXPECT_EQ(run.pixel(1052, 652), (Rgb{255, 255, 255})); // the new-size frame was copied back
}

// The worker of a screenshot run captures on the program's connection: closing the window just
// before or during the capture must end the process cleanly, whichever comes first.
TEST(Driver, ClosingAScreenshotRunAroundItsCaptureEndsCleanly) {
    // On a quarter of the real waits: the capture starts 500 ms after the worker, its read 75 ms
    // later; the window is mapped some 100 ms after the worker's start.
    for (int delay_ms : {425, 475, 500, 525, 575}) {
        RunSetup setup = setup_with({"--screenshot", "shot.png", "--quiet"});
        setup.wait_scale = paced_waits;
        ProgramRun run(setup);
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        pause_ms(delay_ms - 100);
        run.close_window();
        EXPECT_EQ(run.wait_exit(), 0) << "closed after " << delay_ms << " ms: " << run.err();
        EXPECT_EQ(run.err().find("ERROR"), std::string::npos) << run.err();
    }
}
