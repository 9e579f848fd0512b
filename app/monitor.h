#pragma once
// The monitor: its display, window and widgets, the order they are painted in and the full
// repaint. The widgets sit where the layout table puts them.
#include "app/counters.h"
#include "app/interface_identity.h"
#include "app/layout.h"
#include "app/rate_model.h"
#include "app/wm_properties.h"
#include "toolkit/render/style.h"
#include "toolkit/render/xrenderer.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/entry.h"
#include "toolkit/widgets/graph.h"
#include "toolkit/widgets/label.h"
#include "toolkit/widgets/list_view.h"

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

struct Alerting;
struct DetailView;
struct FaultBreakdown;
struct FleetSource;
struct NamespaceWatch;

// One widget of the window, by its kind.
using MonitorWidget = std::variant<Label*, Graph*, ListView*, Entry*, CheckButton*, Button*>;

// The program's display, window and widgets, and what they show: the rate model, the counter
// table of the last reading and the file it reads. Set up once, alive until the process exits;
// everything below the driver is handed the one it works on.
struct MonitorApp {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    CloseRequestAtoms close_atoms;
    // The window's background; unset, repaints read the window back under soft boxes.
    std::optional<unsigned long> background_pixel;
    XRenderer renderer;     // draws every frame: the window's back buffer, its copies and clears
    DisplayList frame_list; // each widget's commands in turn, its memory kept from frame to frame
    StyleSet styles;
    // The display's scale in quarters (scale.h), read once at start-up.
    int scale = scale_one;
    // Where the widgets are: the layout of the size it was computed for, which the window's
    // structure events may since have changed.
    WindowLayout layout = window_layout;
    LayoutSize laid_out_for{0, 0};
    // Set by a new layout: the next repaint clears the whole window first, since a repaint
    // clears only the bands and surrounds of its own layout and the last frame may have had
    // another.
    bool clear_window_due = false;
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
    // The check button's focus outline lies on the window's background, not on a face of its
    // own: the repaint after it went must clear it.
    bool show_all_ring_painted = false;
    // Every widget above in the window's paint order, for what is done to all of them.
    std::vector<MonitorWidget> widgets;
    // The rows "Top:" lets through: its last acceptable text's limit.
    int top_limit = top_limit_default;
    RateModel model;
    uint64_t graph_pushed = 0; // the model's history_pushed when the graph was last refilled
    CounterTable counters;     // grows to the largest reading and keeps its memory
    std::string counter_path = default_counter_path; // another file only in tests and benchmarks
    InterfaceIdentity identity; // the interface indexes of the counter file's readings
    // What the program's own options chose to watch; none: its own counter file, as it always
    // did (set once at start-up, process lifetime).
    NamespaceWatch* watch = nullptr;
    Alerting* alerting = nullptr;        // with --alert
    DetailView* detail = nullptr;        // the interface detail that can take the table's place
    FaultBreakdown* breakdown = nullptr; // with --breakdown: the console's split of each sample
    FleetSource* fleet = nullptr;        // with --prometheus: the rows are the fleet's
};

// The widget's common frame.
const Widget& widget_frame(const MonitorWidget& widget);

// Paints every widget, in the window's order.
void paint_widgets(MonitorApp& app);

// Hands the look (the options' modern style at the display's scale, the render mode) to the
// monitor's renderer and to its widgets' style set.
void set_monitor_look(MonitorApp& app, const ModernStyle& modern, RenderMode render_mode);

// The window's size as the renderer knows it from the window's structure events.
LayoutSize window_size(const MonitorApp& app);

// One frame: clears the text bands and the soft surrounds (the whole back buffer after a new
// layout) and paints every widget into the renderer's back buffer, then copies it to the
// window.
void repaint_all(MonitorApp& app);
