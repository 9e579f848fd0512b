#include "app/monitor.h"

#include "toolkit/render/backdrop.h"
#include "toolkit/render/paint_pass.h"
#include "toolkit/render/shapes.h"
#include "toolkit/widgets/paint_list.h"

#include <algorithm>

const Widget& widget_frame(const MonitorWidget& widget) {
    return *std::visit([](const auto* w) -> const Widget* { return w; }, widget);
}

namespace {

// Every widget but the labels draws soft boxes that blend over the window background (the
// table's header panels shadow its surroundings too).
bool draws_soft_boxes(const MonitorWidget& widget) {
    return !std::holds_alternative<Label*>(widget);
}

// Each widget's list is made in the one list of the frame and drawn by the window's renderer.
void paint_widget(Label* label, XRenderer& r, DisplayList& list) {
    draw_widget<Label>(*label, paint_label, r, list);
}
void paint_widget(Graph* graph, XRenderer& r, DisplayList& list) {
    if (!graph->visible) return;
    graph->left_margin = graph_left_margin(*graph); // the input operations place the plot by it
    draw_widget<Graph>(*graph, paint_graph, r, list);
}
void paint_widget(ListView* table, XRenderer& r, DisplayList& list) {
    draw_widget<ListView>(*table, paint_list_view, r, list);
}
void paint_widget(Entry* entry, XRenderer& r, DisplayList& list) {
    draw_widget<Entry>(*entry, paint_entry, r, list);
}
void paint_widget(CheckButton* check, XRenderer& r, DisplayList& list) {
    draw_widget<CheckButton>(*check, paint_check_button, r, list);
}
void paint_widget(Button* button, XRenderer& r, DisplayList& list) {
    draw_widget<Button>(*button, paint_button, r, list);
}

// The soft boxes of a repaint blend over what the client knows it drew when it knows the
// window's background and size (kept from its structure events); the flat look has none.
void open_repaint_backdrop(MonitorApp& app) {
    XRenderer& r = app.renderer;
    if (r.client_copy && modern_active(r.modern) && app.background_pixel && r.window == app.window)
        open_backdrop(r.backdrop, screen_pixel_format(r.colors, app.display), app.display,
                      r.drawable, r.width, r.height, *app.background_pixel);
}

// What a frame draws over: the cleared bands and every widget with what it paints beyond its
// edges (its soft boxes' shadows, a focus border two pixels wide).
void note_frame_damage(MonitorApp& app) {
    XRenderer& r = app.renderer;
    for (const LayoutRect& band : cleared_bands_of(app.layout))
        note_damage(r, band.x, band.y, band.width, band.height);
    const int reach = std::max(soft_surround_margin(r.modern), 2);
    for (const MonitorWidget& widget : app.widgets) {
        const Widget& w = widget_frame(widget);
        note_damage(r, w.x1 - reach, w.y1 - reach, w.x2 - w.x1 + 2 * reach,
                    w.y2 - w.y1 + 2 * reach);
    }
}

} // namespace

void set_monitor_look(MonitorApp& app, const ModernStyle& modern, RenderMode render_mode) {
    app.renderer.modern = modern;
    app.renderer.render_mode = render_mode;
    app.styles.modern = modern;
}

LayoutSize window_size(const MonitorApp& app) {
    const XRenderer& r = app.renderer;
    if (r.window != app.window || r.width <= 0 || r.height <= 0) return app.laid_out_for;
    return {r.width, r.height};
}

void paint_widgets(MonitorApp& app) {
    for (const MonitorWidget& widget : app.widgets) {
        std::visit([&app](auto* w) { paint_widget(w, app.renderer, app.frame_list); }, widget);
        // What a widget drew besides its soft boxes is not known to the backdrop: its rectangle
        // is forgotten once it has painted, with the outlines drawn on its edges (a focus border
        // two pixels wide reaches one pixel outside the near edges, two beyond the far ones).
        // Labels' texts are noted by the renderer.
        if (draws_soft_boxes(widget)) {
            const Widget& w = widget_frame(widget);
            forget_backdrop(app.renderer.backdrop, w.x1 - 1, w.y1 - 1, w.x2 + 2, w.y2 + 2);
        }
    }
}

void repaint_all(MonitorApp& app) {
    XRenderer& r = app.renderer;
    begin_frame(r);
    const Drawable target = r.drawable;
    open_repaint_backdrop(app);
    const bool whole_window = app.clear_window_due;
    if (whole_window) {
        const LayoutSize size = window_size(app);
        clear_known(r.backdrop, app.display, target, 0, 0, size.width, size.height);
        app.clear_window_due = false;
    }
    for (const LayoutRect& band : cleared_bands_of(app.layout))
        clear_known(r.backdrop, app.display, target, band.x, band.y, band.width, band.height);
    // The "Top:" label lies under the entry's shadow: cleared, its pixels are known.
    if (const Widget* top = app.top_label)
        clear_known(r.backdrop, app.display, target, top->x1, top->y1, top->x2 - top->x1,
                    top->y2 - top->y1);
    for (const MonitorWidget& widget : app.widgets)
        if (draws_soft_boxes(widget)) {
            const Widget& w = widget_frame(widget);
            clear_soft_surround(shape_target(r), w.x1, w.y1, w.x2, w.y2);
        }
    if (const CheckButton* check = app.show_all_check) {
        if (app.show_all_ring_painted && !check->focused)
            clear_known(r.backdrop, app.display, target, check->x1, check->y1,
                        check->x2 - check->x1 + 1,
                        check->y2 - check->y1 + 1); // the outline's far edges included
        app.show_all_ring_painted = check->focused;
    }
    {
        PaintPass pass(r.pass); // one flush below; nothing here resizes the window
        paint_widgets(app);
    }
    close_backdrop(r.backdrop);
    if (whole_window) note_damage(r, 0, 0, r.width, r.height);
    note_frame_damage(app);
    end_frame(r);
    if (!r.display) XFlush(app.display); // drawn on the window itself
}
