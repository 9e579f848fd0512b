#include "app/monitor.h"

#include "toolkit/render/backdrop.h"
#include "toolkit/render/frame_cache.h"
#include "toolkit/render/paint_pass.h"
#include "toolkit/render/shapes.h"

#include <array>

namespace {

// The widgets whose soft boxes blend over the window background (the table's header panels
// shadow its surroundings too).
std::array<const Widget*, 7> soft_widgets(const MonitorApp& app) {
    return {app.rate_graph,     app.rate_table,  app.top_entry,     app.show_all_check,
            app.refresh_button, app.stop_button, app.example_button};
}

// The soft boxes of a repaint blend over what the client knows it drew when it knows the
// window's background and size (kept from its structure events); the flat look has none.
void open_repaint_backdrop(const MonitorApp& app) {
    const TrackedWindow& t = tracked_window();
    if (backdrop_tracking() && modern_active() && app.background_pixel && t.window == app.window)
        open_backdrop(app.display, app.window, t.width, t.height, *app.background_pixel);
}

} // namespace

void paint_widgets(MonitorApp& app) {
    // What a widget drew besides its soft boxes is not known to the backdrop: its rectangle is
    // forgotten once it has painted (with the outlines drawn on its far edges). Labels forget
    // where their texts went themselves.
    auto painted = [](const Widget* w) { forget_backdrop(w->x1, w->y1, w->x2 + 2, w->y2 + 2); };
    if (app.title_label) paint_label(*app.title_label);
    if (app.status_label) paint_label(*app.status_label);
    if (app.rate_graph) paint_graph(*app.rate_graph), painted(app.rate_graph);
    if (app.rate_table) paint_list_view(*app.rate_table), painted(app.rate_table);
    if (app.top_label) paint_label(*app.top_label);
    if (app.top_entry) paint_entry(*app.top_entry), painted(app.top_entry);
    if (app.show_all_check) paint_check_button(*app.show_all_check), painted(app.show_all_check);
    if (app.refresh_button) paint_button(*app.refresh_button), painted(app.refresh_button);
    if (app.stop_button) paint_button(*app.stop_button), painted(app.stop_button);
    if (app.example_button) paint_button(*app.example_button), painted(app.example_button);
    if (app.summary_label) paint_label(*app.summary_label);
}

void repaint_all(MonitorApp& app) {
    open_repaint_backdrop(app);
    for (const LayoutRect& band : cleared_bands)
        clear_known(app.display, app.window, band.x, band.y, band.width, band.height);
    // The "Top:" label lies under the entry's shadow: cleared, its pixels are known.
    if (const Widget* top = app.top_label)
        clear_known(app.display, app.window, top->x1, top->y1, top->x2 - top->x1,
                    top->y2 - top->y1);
    for (const Widget* widget : soft_widgets(app))
        clear_soft_surround(app.display, app.window, widget->x1, widget->y1, widget->x2,
                            widget->y2);
    {
        PaintPass pass; // one flush below; nothing here resizes the window
        paint_widgets(app);
    }
    close_backdrop();
    XFlush(app.display);
    capture_frame(app.display, app.window);
}
