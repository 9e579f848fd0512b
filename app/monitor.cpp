#include "app/monitor.h"

#include "toolkit/render/paint_pass.h"
#include "toolkit/render/frame_cache.h"
#include "toolkit/render/shapes.h"

#include <array>

namespace {

// The widgets whose soft boxes blend over the window background (the table's header panels
// shadow its surroundings too).
std::array<const Widget*, 7> soft_widgets(const MonitorApp& app) {
    return {app.rate_graph,     app.rate_table,  app.top_entry,     app.show_all_check,
            app.refresh_button, app.stop_button, app.example_button};
}

} // namespace

MonitorApp& monitor_app() {
    static MonitorApp* app = new MonitorApp; // process lifetime (docs/ARCHITECTURE.md)
    return *app;
}

void paint_widgets(MonitorApp& app) {
    if (app.title_label) paint_label(*app.title_label);
    if (app.status_label) paint_label(*app.status_label);
    if (app.rate_graph) paint_graph(*app.rate_graph);
    if (app.rate_table) paint_list_view(*app.rate_table);
    if (app.top_label) paint_label(*app.top_label);
    if (app.top_entry) paint_entry(*app.top_entry);
    if (app.show_all_check) paint_check_button(*app.show_all_check);
    if (app.refresh_button) paint_button(*app.refresh_button);
    if (app.stop_button) paint_button(*app.stop_button);
    if (app.example_button) paint_button(*app.example_button);
    if (app.summary_label) paint_label(*app.summary_label);
}

void repaint_all(MonitorApp& app) {
    for (const LayoutRect& band : cleared_bands)
        XClearArea(app.display, app.window, band.x, band.y, static_cast<unsigned>(band.width),
                   static_cast<unsigned>(band.height), False);
    for (const Widget* widget : soft_widgets(app))
        clear_soft_surround(app.display, app.window, widget->x1, widget->y1, widget->x2,
                            widget->y2);
    {
        PaintPass pass; // one flush below; nothing here resizes the window
        paint_widgets(app);
    }
    XFlush(app.display);
    capture_frame(app.display, app.window);
}

void repaint_all() {
    repaint_all(monitor_app());
}
