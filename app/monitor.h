#pragma once
// The monitor: its display, window and widgets, the order they are painted in and the full
// repaint. The widgets sit where the layout table puts them.
#include "app/layout.h"
#include "app/wm_properties.h"
#include "toolkit/render/style.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/entry.h"
#include "toolkit/widgets/graph.h"
#include "toolkit/widgets/label.h"
#include "toolkit/widgets/list_view.h"

#include <X11/Xlib.h>

#include <optional>

struct Alerting;
struct DetailView;
struct FaultBreakdown;

// The program's display, window and widgets; set up once, alive until the process exits.
struct MonitorApp {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    CloseRequestAtoms close_atoms;
    // The window's background; unset, repaints read the window back under soft boxes.
    std::optional<unsigned long> background_pixel;
    StyleSet styles;
    // The widgets, each allocated once by assemble_window.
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
    Alerting* alerting = nullptr;        // with --alert
    DetailView* detail = nullptr;        // the interface detail that can take the table's place
    FaultBreakdown* breakdown = nullptr; // with --breakdown: the console's split of each sample
};

// The one monitor of the process.
MonitorApp& monitor_app();

// Paints every widget that exists, in the window's order.
void paint_widgets(MonitorApp& app);

// Clears the text bands and the soft surrounds, paints every widget, flushes and captures the
// frame.
void repaint_all(MonitorApp& app);
// The same for monitor_app().
void repaint_all();
