// Every widget of the window, painted alone with a fresh GC, looks exactly as it does inside the
// full repaint, where it is painted with whatever state the widgets before it left in the shared
// GC (font, colour, line width and style, ...), and as it does after a GC left in a state no
// widget draws with. Checked in every theme and in the flat look.
#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/driver.h"
#include "app/window.h"
#include "frame/themes.h"
#include "support/monitor_scene.h"
#include "support/xvfb.h"
#include "toolkit/render/color.h"
#include "toolkit/render/theme.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The shared GC back to the values of a newly created one, as the program starts with.
void reset_gc(Display* display, GC gc) {
    GC fresh = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
    XCopyGC(display, fresh, (1UL << (GCLastBit + 1)) - 1, gc);
    XFreeGC(display, fresh);
}

// The shared GC as a careless paint could leave it: every value a widget paint draws with set to
// something no widget uses (the GC's function, fill and clip are never changed by any paint).
void spoil_gc(Display* display, GC gc) {
    XGCValues values;
    values.foreground = 0x13579b;
    values.background = 0xfdb975;
    values.line_width = 7;
    values.line_style = LineDoubleDash;
    values.cap_style = CapButt;
    values.join_style = JoinMiter;
    values.font = XLoadFont(display, "cursor");
    XChangeGC(display, gc,
              GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle |
                  GCFont,
              &values);
}

std::vector<unsigned long> snapshot(Display* display, Window window) {
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, default_window_width, default_window_height,
                              AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    if (!image) return pixels;
    EXPECT_EQ(image->bits_per_pixel, 32);
    EXPECT_EQ(image->byte_order, LSBFirst);
    pixels.resize(static_cast<size_t>(default_window_width) * default_window_height);
    unsigned long* out = pixels.data();
    for (int y = 0; y < default_window_height; ++y) {
        const char* row = image->data + static_cast<size_t>(y) * image->bytes_per_line;
        for (int x = 0; x < default_window_width; ++x) {
            uint32_t p; // the private server's 24-bit TrueColor: 32 bits per pixel
            std::memcpy(&p, row + 4 * x, 4);
            *out++ = p & 0xffffff;
        }
    }
    XDestroyImage(image);
    return pixels;
}

// The program's window contents on a test window, with the example data, the check button on,
// a focused entry, table and button, a pressed button and the pointer over the graph.
struct AssembledWindow {
    TestWindow window;
    MonitorApp app;

    AssembledWindow(const Theme* theme, const ModernStyle& modern)
        : window(default_window_width, default_window_height, background_of(theme)) {
        app.display = window.display();
        app.screen = DefaultScreen(app.display);
        app.window = window.window();
        // No background pixel: the soft boxes read what lies under them back, as locally.
        start_window_renderer(
            app.renderer, app.display, app.window, default_window_width, default_window_height,
            DefaultDepth(app.display, app.screen),
            alloc_color(app.renderer.colors, app.display, app.screen, background_of(theme)));
        set_monitor_look(app, modern, render_retained);
        assemble_window(app, {default_window_width, default_window_height}, theme);
        silently([this] {
            show_example(app);
            check_toggle(*app.show_all_check);
        });
        app.top_entry->focused = true;
        app.rate_table->focused = true;
        app.rate_table->selected = 1;
        app.stop_button->focused = true;
        app.example_button->pressed = true;
        graph_motion(*app.rate_graph, 400, 150);
    }
    ~AssembledWindow() { free_widgets(app); }
};

struct Part {
    const char* name;
    Widget* widget;
    std::function<void()> paint;
};

std::vector<Part> parts_of(MonitorApp& a) {
    return {
        {"title_label", a.title_label, [&a] { paint_label(*a.title_label); }},
        {"status_label", a.status_label, [&a] { paint_label(*a.status_label); }},
        {"rate_graph", a.rate_graph, [&a] { paint_graph(*a.rate_graph); }},
        {"rate_table", a.rate_table, [&a] { paint_list_view(*a.rate_table); }},
        {"top_label", a.top_label, [&a] { paint_label(*a.top_label); }},
        {"top_entry", a.top_entry, [&a] { paint_entry(*a.top_entry); }},
        {"show_all_check", a.show_all_check, [&a] { paint_check_button(*a.show_all_check); }},
        {"refresh_button", a.refresh_button, [&a] { paint_button(*a.refresh_button); }},
        {"stop_button", a.stop_button, [&a] { paint_button(*a.stop_button); }},
        {"example_button", a.example_button, [&a] { paint_button(*a.example_button); }},
        {"summary_label", a.summary_label, [&a] { paint_label(*a.summary_label); }},
    };
}

// Paints one widget alone on a fresh window of the background colour, after prepare set the
// shared GC up; the window's pixels.
std::vector<unsigned long> paint_alone(MonitorApp& app, const Part& part, Rgb background,
                                       void (*prepare)(Display*, GC) = reset_gc) {
    TestWindow alone(default_window_width, default_window_height, background);
    Window own = part.widget->window;
    part.widget->window = alone.window();
    app.styles.window = alone.window();
    prepare(app.display, DefaultGC(app.display, app.screen));
    part.paint();
    std::vector<unsigned long> pixels = snapshot(app.display, alone.window());
    part.widget->window = own;
    app.styles.window = own;
    return pixels;
}

void expect_same_alone_and_in_full_pass(const Theme* theme) {
    const Rgb background = background_of(theme);
    unsigned long background_pixel =
        static_cast<unsigned long>(background.red << 16 | background.green << 8 | background.blue);
    AssembledWindow scene(theme, modern_style_for(theme));
    MonitorApp& app = scene.app;
    std::vector<Part> parts = parts_of(app);

    reset_gc(app.display, DefaultGC(app.display, app.screen));
    XClearWindow(app.display, app.window);
    repaint_all(app);
    std::vector<unsigned long> full = snapshot(app.display, app.window);
    ASSERT_FALSE(full.empty());

    std::vector<std::vector<unsigned long>> alone;
    for (const Part& part : parts) alone.push_back(paint_alone(app, part, background));

    // Where another widget paints too (its shadow, say), the pass rightly differs.
    std::vector<unsigned char> painters(full.size());
    for (const std::vector<unsigned long>& pixels : alone)
        for (size_t at = 0; at < pixels.size(); ++at)
            painters[at] += pixels[at] != background_pixel;
    for (size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE(parts[k].name);
        const Widget& w = *parts[k].widget;
        const unsigned long* own = alone[k].data();
        auto painted_by_other = [&](size_t at) {
            return painters[at] > (own[at] != background_pixel ? 1 : 0);
        };
        int compared = 0, differing = 0, first_x = -1, first_y = -1;
        for (int y = w.y1; y < w.y2; ++y)
            for (int x = w.x1; x < w.x2; ++x) {
                size_t at = static_cast<size_t>(y) * default_window_width + x;
                if (painted_by_other(at)) continue;
                ++compared;
                if (full[at] == own[at]) continue;
                if (differing++ == 0) first_x = x, first_y = y;
            }
        EXPECT_EQ(differing, 0) << "first at " << first_x << "," << first_y;
        EXPECT_GT(compared, (w.x2 - w.x1) * (w.y2 - w.y1) / 2);
    }
}

// Each widget sets every value of the shared GC it draws with, so a spoilt GC changes nothing.
void expect_same_after_a_spoilt_gc(const Theme* theme) {
    const Rgb background = background_of(theme);
    AssembledWindow scene(theme, modern_style_for(theme));
    for (const Part& part : parts_of(scene.app)) {
        SCOPED_TRACE(part.name);
        std::vector<unsigned long> fresh = paint_alone(scene.app, part, background);
        std::vector<unsigned long> spoilt = paint_alone(scene.app, part, background, spoil_gc);
        ASSERT_EQ(fresh.size(), spoilt.size());
        size_t differing = 0;
        for (size_t at = 0; at < fresh.size(); ++at) differing += fresh[at] != spoilt[at];
        EXPECT_EQ(differing, 0u);
    }
    reset_gc(scene.app.display, DefaultGC(scene.app.display, scene.app.screen));
}

} // namespace

TEST(PaintAlone, EveryWidgetLooksTheSameAloneAsInTheFullPassFlat) {
    expect_same_alone_and_in_full_pass(nullptr);
}

TEST(PaintAlone, EveryWidgetLooksTheSameAloneAsInTheFullPassInEveryTheme) {
    for (const Theme& theme : theme_table) {
        SCOPED_TRACE(theme.name);
        expect_same_alone_and_in_full_pass(&theme);
    }
}

TEST(PaintAlone, EveryWidgetIgnoresWhatAnEarlierPaintLeftInTheGc) {
    {
        SCOPED_TRACE("flat");
        expect_same_after_a_spoilt_gc(nullptr);
    }
    for (const Theme& theme : theme_table) {
        SCOPED_TRACE(theme.name);
        expect_same_after_a_spoilt_gc(&theme);
    }
}
