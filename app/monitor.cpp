#include "app/monitor.h"

#include "toolkit/render/backdrop.h"
#include "toolkit/render/frame_cache.h"
#include "toolkit/render/paint_pass.h"
#include "toolkit/render/shapes.h"

namespace {

// Every widget but the labels draws soft boxes that blend over the window background (the
// table's header panels shadow its surroundings too).
bool draws_soft_boxes(const MonitorWidget& widget) {
    return !std::holds_alternative<Label*>(widget);
}

void paint_widget(Label* label) {
    paint_label(*label);
}
void paint_widget(Graph* graph) {
    paint_graph(*graph);
}
void paint_widget(ListView* table) {
    paint_list_view(*table);
}
void paint_widget(Entry* entry) {
    paint_entry(*entry);
}
void paint_widget(CheckButton* check) {
    paint_check_button(*check);
}
void paint_widget(Button* button) {
    paint_button(*button);
}

// The soft boxes of a repaint blend over what the client knows it drew when it knows the
// window's background and size (kept from its structure events); the flat look has none.
void open_repaint_backdrop(const MonitorApp& app) {
    const TrackedWindow& t = tracked_window();
    if (backdrop_tracking() && modern_active() && app.background_pixel && t.window == app.window)
        open_backdrop(app.display, app.window, t.width, t.height, *app.background_pixel);
}

} // namespace

const Widget& widget_frame(const MonitorWidget& widget) {
    return *std::visit([](const auto* w) -> const Widget* { return w; }, widget);
}

void paint_widgets(MonitorApp& app) {
    for (const MonitorWidget& widget : app.widgets) {
        std::visit([](auto* w) { paint_widget(w); }, widget);
        // What a widget drew besides its soft boxes is not known to the backdrop: its rectangle
        // is forgotten once it has painted, with the outlines drawn on its edges (a focus border
        // two pixels wide reaches one pixel outside the near edges, two beyond the far ones).
        // Labels' texts are noted by the renderer.
        if (draws_soft_boxes(widget)) {
            const Widget& w = widget_frame(widget);
            forget_backdrop(w.x1 - 1, w.y1 - 1, w.x2 + 2, w.y2 + 2);
        }
    }
}

void repaint_all(MonitorApp& app) {
    open_repaint_backdrop(app);
    for (const LayoutRect& band : cleared_bands)
        clear_known(app.display, app.window, band.x, band.y, band.width, band.height);
    // The "Top:" label lies under the entry's shadow: cleared, its pixels are known.
    if (const Widget* top = app.top_label)
        clear_known(app.display, app.window, top->x1, top->y1, top->x2 - top->x1,
                    top->y2 - top->y1);
    for (const MonitorWidget& widget : app.widgets)
        if (draws_soft_boxes(widget)) {
            const Widget& w = widget_frame(widget);
            clear_soft_surround(app.display, app.window, w.x1, w.y1, w.x2, w.y2);
        }
    if (const CheckButton* check = app.show_all_check) {
        if (app.show_all_ring_painted && !check->focused)
            clear_known(app.display, app.window, check->x1, check->y1, check->x2 - check->x1 + 1,
                        check->y2 - check->y1 + 1); // the outline's far edges included
        app.show_all_ring_painted = check->focused;
    }
    {
        PaintPass pass; // one flush below; nothing here resizes the window
        paint_widgets(app);
    }
    close_backdrop();
    XFlush(app.display);
    capture_frame(app.display, app.window);
}
