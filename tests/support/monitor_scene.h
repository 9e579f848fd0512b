#pragma once
// The program's window contents on a test window, set up as the program sets them up for a
// repaint (the window's background and size known, as from its structure events), with the
// example data, the check button on, focus in the entry, the table and a button, a selection
// in the entry and the table, a pressed button and the pointer over the graph.
#include "app/commands.h"
#include "app/detail_view.h"
#include "app/driver.h"
#include "app/window.h"
#include "support/xvfb.h"
#include "toolkit/render/style_rules.h"
#include "toolkit/render/theme.h"
#include "toolkit/render/xrenderer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

// Console reports of the commands go nowhere while the scene is set up.
inline void silently(const std::function<void()>& run) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    run();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

// The program's renderer for a test window of that size, as create_window starts it; the soft
// boxes then blend over the client's copy whatever the connection (a test that needs the
// read-back sets client_copy itself).
inline void start_renderer(MonitorApp& app, int width, int height) {
    start_window_renderer(app.renderer, app.display, app.window, width, height,
                          DefaultDepth(app.display, app.screen), *app.background_pixel);
    app.renderer.client_copy = true;
}

// The window's background in the theme (white without one), as the program's window has it.
inline Rgb background_of(const Theme* theme) {
    return theme ? theme_rgb(*theme, slot_background) : Rgb{255, 255, 255};
}

// Frees what assemble_window made for a test scene and the renderer (the program keeps them for
// good).
inline void free_widgets(MonitorApp& app) {
    stop_window_renderer(app.renderer);
    for (Label* label : {app.title_label, app.status_label, app.top_label, app.summary_label})
        delete label;
    delete app.rate_graph;
    delete app.rate_table;
    delete app.top_entry;
    delete app.show_all_check;
    delete app.refresh_button;
    delete app.stop_button;
    delete app.example_button;
    delete app.detail;
    clear_styles(app.styles);
}

struct MonitorScene {
    TestWindow window;
    MonitorApp app;

    // In the theme's colours (none: the plain ones) and the look (the flat one by default). At
    // (x, y) on the screen: a place partly off it shows what the window loses there. The widgets
    // are made for the layout of that size (0 x 0: the default size) at the scale (quarters,
    // scale.h).
    MonitorScene(int width, int height, const Theme* theme, const ModernStyle& modern = {},
                 Display* display = test_display(), int x = 0, int y = 0, int scale = scale_one,
                 LayoutSize laid_out = {0, 0})
        : window(width, height, background_of(theme), x, y, display) {
        app.display = window.display();
        app.screen = DefaultScreen(app.display);
        app.window = window.window();
        app.background_pixel =
            alloc_color(app.renderer.colors, app.display, app.screen, background_of(theme));
        start_renderer(app, width, height);
        set_monitor_look(app, modern, render_retained);
        app.scale = scale;
        assemble_window(app, laid_out.width ? laid_out : default_window_size(scale), theme);
        silently([this] {
            show_example(app);
            check_toggle(*app.show_all_check);
        });
        app.top_entry->focused = true;
        entry_set_text(*app.top_entry, "20");
        app.top_entry->anchor = 0;
        app.top_entry->cursor = 2; // a selection in the entry
        app.rate_table->focused = true;
        app.rate_table->selected = 1;
        app.stop_button->focused = true;
        app.example_button->pressed = true;
        graph_motion(*app.rate_graph, 400, 150);
    }
    ~MonitorScene() { free_widgets(app); }

    std::vector<unsigned long> repaint(bool tracking) {
        app.renderer.client_copy = tracking;
        XClearWindow(app.display, app.window);
        repaint_all(app);
        app.renderer.client_copy = true;
        return read_pixels(app.display, app.window, 0, 0, window.width(), window.height());
    }
};
