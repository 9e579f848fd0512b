#pragma once
// The program driver: start-up, the window, the event loop and the full repaint.
#include "toolkit/render/style.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/entry.h"
#include "toolkit/widgets/graph.h"
#include "toolkit/widgets/label.h"
#include "toolkit/widgets/list_view.h"

#include <X11/Xlib.h>

#include <optional>

struct CommonOptions;

constexpr const char* app_name = "ifpulse";
constexpr const char* app_version = "1.0.0";
constexpr const char* window_title = "ifpulse - toolbench";
constexpr int default_window_width = 960;
constexpr int default_window_height = 680;
constexpr int window_origin = 20;
constexpr int window_border = 1;

// The program's display, window and widgets; set up once, alive until the process exits.
struct MonitorApp {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    Atom delete_atom = 0;
    // The window's background; unset, repaints read the window back under soft boxes.
    std::optional<unsigned long> background_pixel;
    StyleSet styles;
    // The widgets, each allocated once by assemble_window and never freed.
    Label* title_label = nullptr;
    Label* status_label = nullptr;
    Graph* rate_graph = nullptr;
    ListView* rate_table = nullptr;
    Label* top_label = nullptr;
    Entry* top_entry = nullptr;
    CheckButton* show_all_check = nullptr;
    Button* refresh_button = nullptr;
    Button* stop_button = nullptr;
    Button* example_button = nullptr;
    Label* summary_label = nullptr;
};

MonitorApp& monitor_app();

struct WindowGeometry {
    int x, y, width, height; // the border lies outside
};
// Where the window goes on a screen of the given size: full-screen or the options' size (the
// default for a size left at 0). None when the screen cannot hold the smallest window the
// options allow, so no size ever reaches X as 0 or a wrapped negative value.
std::optional<WindowGeometry> window_geometry(const CommonOptions& options, int screen_width,
                                              int screen_height);

int run_monitor(int argc, char** argv);

// Clears the three text bands, paints every widget, flushes and captures the frame.
void repaint_all();
