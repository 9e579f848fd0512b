// The window's contents follow its size under a real window manager (openbox on the private
// server): resized larger, to its minimum and back, every control is drawn where the layout of
// that size puts it and works there, and a taller table shows more rows.
#include <gtest/gtest.h>

#include "app/layout.h"
#include "support/e2e.h"
#include "support/openbox_fixture.h"
#include "support/png_read.h"
#include "support/xvfb.h"

#include <X11/Xutil.h>

#include <memory>
#include <string>
#include <vector>

namespace {

Display* d() {
    return test_display();
}

constexpr Rgb flat_button_face{225, 225, 225};
constexpr Rgb flat_background{255, 255, 255};

// Twenty interfaces, each with errors, so the table has more rows than it can show.
std::string many_interfaces() {
    std::vector<Faults> interfaces;
    for (int i = 0; i < 20; ++i)
        interfaces.push_back({"eth" + std::to_string(i), 100ull + static_cast<unsigned>(i), 0});
    return counters_of(interfaces);
}

class ResizedWindow : public UnderOpenbox {};

LayoutSize size_of(Window window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d(), window, &a)) return {0, 0};
    return {a.width, a.height};
}

// Asks the window manager for the size; the size it gave once the window has it.
LayoutSize resize(Window window, int width, int height, LayoutSize expected) {
    run_command("xdotool windowsize " + std::to_string(window) + " " + std::to_string(width) + " " +
                std::to_string(height));
    LayoutSize now = size_of(window);
    for (int i = 0; i < 200 && (now.width != expected.width || now.height != expected.height);
         ++i) {
        pause_ms(50);
        now = size_of(window);
    }
    return now;
}

// The rows of the table with text in the INTERFACE column.
int rows_with_ink(Window window, const LayoutRect& table) {
    const int top = table.y + table_header_height(scale_one) + 2, row = table_row_height(scale_one);
    int rows = 0;
    for (int y = top; y + row <= table.y + table.height; y += row)
        if (count_rgb(d(), window, table.x + 4, y + 2, 100, row - 4, flat_background) <
            100 * (row - 4))
            ++rows;
    return rows;
}

// Waits until every push button's face shows at its place in the layout of this size.
bool buttons_drawn(Window window, const WindowLayout& l) {
    for (int i = 0; i < 100; ++i) {
        bool all = true;
        for (const LayoutRect* b : {&l.refresh, &l.stop, &l.example})
            all = all && read_rgb(d(), window, b->x + 6, centre_y(*b)) == flat_button_face &&
                  read_rgb(d(), window, b->x + b->width - 6, centre_y(*b)) == flat_button_face;
        if (all) return true;
        pause_ms(50);
    }
    return false;
}

} // namespace

TEST_F(ResizedWindow, EveryControlIsDrawnAndWorksAtEverySize) {
    RunSetup setup;
    setup.counters = many_interfaces();
    ProgramRun run(setup);
    Window w = run.wait_for_window();
    ASSERT_NE(w, 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 2)) << run.err();

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(d(), w, &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, minimum_window_size().width);
    EXPECT_EQ(hints.min_height, minimum_window_size().height);

    const LayoutSize least = minimum_window_size();
    struct Step {
        const char* name;
        int width, height; // asked for
        LayoutSize expected;
    };
    const Step steps[] = {
        {"larger", 1200, 900, {1200, 900}},
        {"below the minimum", 300, 200, least},
        {"back to the default", 960, 680, {960, 680}},
    };
    int rows_at_default = 0, rows_larger = 0;
    int typed = 15; // more than the default table shows
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const LayoutSize got = resize(w, step.width, step.height, step.expected);
        ASSERT_EQ(got.width, step.expected.width);
        ASSERT_EQ(got.height, step.expected.height);
        const WindowLayout l = compute_layout(got.width, got.height);
        EXPECT_TRUE(buttons_drawn(w, l)) << "the push buttons at their places";
        // The summary's text in its band at the bottom.
        EXPECT_LT(count_rgb(d(), w, l.summary.x, l.summary.y, l.summary.width, l.summary.height,
                            flat_background),
                  l.summary.width * l.summary.height);
        const int rows = rows_with_ink(w, l.table);
        EXPECT_GE(rows, 3);
        if (step.expected.width == 1200) rows_larger = rows;
        if (step.expected.width == 960) rows_at_default = rows;

        // Typing into "Top:" at its place limits the console table to that many rows.
        run.click(centre_x(l.top_entry), centre_y(l.top_entry));
        const std::string digits = std::to_string(typed);
        run_command("xdotool key End BackSpace BackSpace BackSpace " + digits.substr(0, 1) + " " +
                    digits.substr(1));
        bool limited = false;
        for (int n = count_occurrences(run.out(), console_table_header) + 1; n < 40 && !limited;
             ++n) {
            if (!run.wait_for_out(console_table_header, 10, n)) break;
            limited = lines_of(nth_console_table(run.out(), n)).size() ==
                      static_cast<std::size_t>(typed + 1);
        }
        EXPECT_TRUE(limited) << "Top: " << typed;
        ++typed;
        // Refresh at its place starts the history again: the summary's sample count restarts.
        const int tables = count_occurrences(run.out(), console_table_header);
        run.click(centre_x(l.refresh), centre_y(l.refresh));
        EXPECT_TRUE(run.wait_for_out(console_table_header, 10, tables + 1));
    }
    EXPECT_EQ(rows_at_default, 11);
    EXPECT_GT(rows_larger, rows_at_default) << "a taller table shows more rows";

    // Stop at its place in the default layout ends the watch.
    run.click(centre_x(window_layout.stop), centre_y(window_layout.stop));
    EXPECT_TRUE(run.wait_for_out("ifpulse: stopped after", 10)) << run.out();
}

namespace {

// A server of the test's own, large enough for the window at scale 2, with the resource
// database a desktop sets for a 192 dpi screen.
struct HiDpiServer {
    ExtraXServer server{"3840x2400x24"};
    Display* display = nullptr;
    HiDpiServer() {
        if (server.name().empty()) return;
        // Connected first: the server resets, its resources gone, when its last client leaves.
        display = XOpenDisplay(server.name().c_str());
        run_command("echo 'Xft.dpi: 192' | DISPLAY=" + server.name() + " xrdb -nocpp -merge");
    }
    ~HiDpiServer() {
        if (display) XCloseDisplay(display);
    }
    Window find_window(double timeout_seconds = 20) {
        for (int i = 0; i < timeout_seconds * 20; ++i) {
            Window root_out, parent, *children = nullptr;
            unsigned count = 0;
            XQueryTree(display, DefaultRootWindow(display), &root_out, &parent, &children, &count);
            Window found = 0;
            for (unsigned k = 0; k < count && !found; ++k) {
                char* name = nullptr;
                XWindowAttributes a{};
                if (XFetchName(display, children[k], &name) && name &&
                    std::string(name) == "ifpulse - toolbench" &&
                    XGetWindowAttributes(display, children[k], &a) && a.map_state == IsViewable)
                    found = children[k];
                XFree(name);
            }
            XFree(children);
            if (found) return found;
            pause_ms(50);
        }
        return 0;
    }
    void click(Window window, int x, int y) {
        XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
        XSync(display, False);
        run_command("DISPLAY=" + server.name() + " xdotool click 1");
    }
    // The rows of the rectangle that hold a pixel other than the background.
    int inked_rows(Window window, const LayoutRect& r) {
        XImage* image = XGetImage(display, window, r.x, r.y, static_cast<unsigned>(r.width),
                                  static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
        if (!image) return -1;
        int first = -1, last = -1;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
                if ((XGetPixel(image, x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        XDestroyImage(image);
        return first < 0 ? 0 : last - first + 1;
    }
};

} // namespace

TEST(HiDpi, At192DpiTheWindowOpensTwiceAsLargeWithTextOfTheScaledFace) {
    if (!can_fake_counters()) GTEST_SKIP() << "needs root and mount namespaces";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        int quarters;
    };
    const Case cases[] = {
        {"Xft.dpi 192", {}, 2 * scale_one},
        {"SLATEUI_SCALE=1 over it", {{"SLATEUI_SCALE", "1"}}, scale_one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HiDpiServer hidpi;
        ASSERT_NE(hidpi.display, nullptr) << "no second Xvfb";
        RunSetup setup;
        setup.counters = counters_a();
        setup.display = hidpi.server.name();
        setup.env = c.env;
        ProgramRun run(setup);
        Window w = hidpi.find_window();
        ASSERT_NE(w, 0u) << run.err();
        ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 2)) << run.err();
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(hidpi.display, w, &a));
        const LayoutSize expected = default_window_size(c.quarters);
        EXPECT_EQ(a.width, expected.width);
        EXPECT_EQ(a.height, expected.height);
        // The title's glyphs: 13-pixel misc-fixed reaches at most 11 rows; the face for scale 2
        // (a line of 26 pixels) well over that.
        const WindowLayout l = compute_layout(a.width, a.height, c.quarters);
        int ink = 0;
        for (int i = 0; i < 100 && ink == 0; ++i, pause_ms(50)) ink = hidpi.inked_rows(w, l.title);
        if (c.quarters == scale_one) {
            EXPECT_GT(ink, 0);
            EXPECT_LE(ink, 11);
        } else {
            EXPECT_GE(ink, 16);
        }
        // "Stop" and "Show example data" at their scaled places.
        hidpi.click(w, centre_x(l.stop), centre_y(l.stop));
        EXPECT_TRUE(run.wait_for_out("ifpulse: stopped after", 10)) << run.out();
        hidpi.click(w, centre_x(l.example), centre_y(l.example));
        EXPECT_TRUE(run.wait_for_out("example: ok", 30)) << run.out();
    }
}

// The screenshot is the window at its real size, with its controls where that size's layout
// puts them.
TEST(ResizedScreenshot, CapturesTheWindowAtItsSizeWithItsLayout) {
    if (!can_fake_counters()) GTEST_SKIP() << "needs root and mount namespaces";
    struct Case {
        std::vector<std::string> args;
        LayoutSize expected;
    };
    const Case cases[] = {
        {{"--geometry", "1200x900"}, {1200, 900}},
        {{"--geometry", "200x150"}, minimum_window_size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        RunSetup setup;
        setup.counters = counters_a();
        setup.args = c.args;
        setup.args.insert(setup.args.end(), {"--screenshot", "shot.png"});
        ProgramRun run(setup);
        EXPECT_EQ(run.wait_exit(), 0) << run.err();
        DecodedPng png = decode_png(read_bytes(run.dir() + "/shot.png"));
        ASSERT_TRUE(png.ok) << png.error;
        ASSERT_EQ(png.width, c.expected.width);
        ASSERT_EQ(png.height, c.expected.height);
        const WindowLayout l = compute_layout(png.width, png.height);
        for (const LayoutRect* b : {&l.refresh, &l.stop, &l.example}) {
            const std::size_t at =
                (static_cast<std::size_t>(centre_y(*b)) * png.width + b->x + 6) * 3;
            EXPECT_EQ((Rgb{png.rgb[at], png.rgb[at + 1], png.rgb[at + 2]}), flat_button_face);
        }
    }
}
