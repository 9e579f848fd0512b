#include "app/monitor.h"

#include "toolkit/render/backdrop.h"
#include "toolkit/render/paint_pass.h"
#include "toolkit/render/shapes.h"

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
    const XRenderer& r = app.renderer;
    if (r.client_copy && modern_active() && app.background_pixel && r.window == app.window)
        open_backdrop(app.display, r.drawable, r.width, r.height, *app.background_pixel);
}

// Every widget paints where the renderer draws the frame (the back buffer is made anew when
// the window's size changes).
void aim_widgets(MonitorApp& app, Drawable drawable) {
    for (MonitorWidget& widget : app.widgets)
        std::visit([drawable](auto* w) { w->window = drawable; }, widget);
}

// What a frame draws over: the cleared bands and every widget with what it paints beyond its
// edges (its soft boxes' shadows, a focus border two pixels wide).
void note_frame_damage(MonitorApp& app) {
    XRenderer& r = app.renderer;
    for (const LayoutRect& band : cleared_bands)
        note_damage(r, band.x, band.y, band.width, band.height);
    const int reach = std::max(soft_surround_margin(), 2);
    for (const MonitorWidget& widget : app.widgets) {
        const Widget& w = widget_frame(widget);
        note_damage(r, w.x1 - reach, w.y1 - reach, w.x2 - w.x1 + 2 * reach,
                    w.y2 - w.y1 + 2 * reach);
    }
}

} // namespace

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
    XRenderer& r = app.renderer;
    begin_frame(r);
    const Drawable target = r.drawable ? r.drawable : app.window;
    aim_widgets(app, target);
    open_repaint_backdrop(app);
    for (const LayoutRect& band : cleared_bands)
        clear_known(app.display, target, band.x, band.y, band.width, band.height);
    // The "Top:" label lies under the entry's shadow: cleared, its pixels are known.
    if (const Widget* top = app.top_label)
        clear_known(app.display, target, top->x1, top->y1, top->x2 - top->x1, top->y2 - top->y1);
    for (const MonitorWidget& widget : app.widgets)
        if (draws_soft_boxes(widget)) {
            const Widget& w = widget_frame(widget);
            clear_soft_surround(app.display, target, w.x1, w.y1, w.x2, w.y2);
        }
    if (const CheckButton* check = app.show_all_check) {
        if (app.show_all_ring_painted && !check->focused)
            clear_known(app.display, target, check->x1, check->y1, check->x2 - check->x1 + 1,
                        check->y2 - check->y1 + 1); // the outline's far edges included
        app.show_all_ring_painted = check->focused;
    }
    {
        PaintPass pass; // one flush below; nothing here resizes the window
        paint_widgets(app);
    }
    close_backdrop();
    note_frame_damage(app);
    end_frame(r);
    if (!r.display) XFlush(app.display); // drawn on the window itself
}
