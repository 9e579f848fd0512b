#include "app/window.h"

#include "app/commands.h"
#include "app/detail_view.h"
#include "app/rate_model.h"
#include "app/sample_schedule.h"
#include "toolkit/render/backdrop.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int style_radius = 6;
constexpr int style_line_width = 1;
constexpr int top_entry_max_length = 6; // characters; the limit itself has at most 3 digits

struct ColumnSpec {
    const char* title;
    int width;
    bool numbers; // right-aligned, as the console aligns them
};
constexpr ColumnSpec table_columns[] = {
    {"INTERFACE", 160, false}, {"RX-ERR/s", 130, true},  {"RX-DROP/s", 130, true},
    {"TX-ERR/s", 130, true},   {"TX-DROP/s", 130, true}, {"TOTAL ERRORS", 160, true},
};

// The styles, drawn by the window's renderer through its caches, in the theme's colours.
void add_styles(MonitorApp& app, const Theme* theme) {
    StyleSet& set = app.styles;
    set.display = app.display;
    set.window = app.window;
    set.screen = app.screen;
    set.gc = DefaultGC(app.display, app.screen);
    set.colors = &app.renderer.colors;
    set.fonts = &app.renderer.fonts;
    set.theme = theme;
    const Rgb face = theme_or(theme, slot_surface, {225, 225, 225});
    const Rgb pressed = theme_or(theme, slot_border, {120, 120, 120});
    const Rgb border = theme_or(theme, slot_foreground, {60, 60, 60});
    const Rgb ink = theme_or(theme, slot_foreground, {20, 20, 20});
    const Rgb colours[] = {face,         pressed,      border,          ink,
                           {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}};
    // One round trip for the lot where the server must be asked.
    prefetch_colors(*set.colors, app.display, app.screen, colours, std::size(colours));
    set.scale = app.scale;
    const std::string style_font = text_font_name(app.scale);
    const int radius = scaled(style_radius, app.scale);
    // Borders stay one pixel wide at every scale: the client's copy of the frame, which soft
    // boxes blend over on a remote display, knows the pixels of one-pixel outlines only; wider
    // ones would be read back, a round trip each, on every frame.
    const int line_width = style_line_width;
    add_style(set, "default", face, pressed, border, ink, radius, line_width, style_font);
    add_style(set, "dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, radius,
              line_width, style_font);
    for (std::size_t i = 0; i < set.styles.size(); ++i)
        if (set.styles[i].name == "default") {
            set.current = static_cast<int>(i);
            break;
        }
}

// Every widget is created with the same display, window, shared GC and style set.
template <typename W, typename Create>
W* make_widget(MonitorApp& app, Create create, const LayoutRect& at) {
    W* widget = new W; // process lifetime (docs/ARCHITECTURE.md)
    create(*widget, app.display, app.screen, app.window, DefaultGC(app.display, app.screen),
           &app.styles, at.x, at.y, at.width, at.height);
    return widget;
}

Label* make_label(MonitorApp& app, const LayoutRect& at, const char* text) {
    Label* label = make_widget<Label>(app, create_label, at);
    if (const Theme* theme = app.styles.theme)
        label->selection_rgb = theme_rgb(*theme, slot_surface);
    set_label_text(*label, text);
    return label;
}

Button* make_button(MonitorApp& app, const LayoutRect& at, const char* caption,
                    void (*command)(MonitorApp&)) {
    Button* button = make_widget<Button>(app, create_button, at);
    button->text = caption;
    button->command = [&app, command] { command(app); };
    return button;
}

Graph* make_graph(MonitorApp& app) {
    Graph* graph = make_widget<Graph>(app, create_graph, app.layout.graph);
    if (const Theme* theme = app.styles.theme) {
        graph->bg_rgb = theme_rgb(*theme, slot_background);
        graph->grid_rgb = theme_rgb(*theme, slot_border);
        graph->axis_rgb = theme_rgb(*theme, slot_muted);
    }
    graph->min_left_margin = scaled(graph->min_left_margin, app.scale);
    graph->axis_band = scaled(graph->axis_band, app.scale);
    graph_clear_series(*graph);
    graph_reset_view(*graph);
    graph->auto_range = true;
    graph->from_zero = true; // rates
    graph->sample_seconds = double(sample_period_ns) / 1e9;
    return graph;
}

ListView* make_table(MonitorApp& app) {
    ListView* table = make_widget<ListView>(app, create_list_view, app.layout.table);
    if (const Theme* theme = app.styles.theme) {
        table->bg_rgb = theme_rgb(*theme, slot_surface);
        table->selection_rgb = theme_rgb(*theme, slot_selection);
        table->grid_rgb = theme_rgb(*theme, slot_border);
        table->disabled_rgb = theme_rgb(*theme, slot_foreground);
    }
    table->columns.clear();
    for (const ColumnSpec& column : table_columns)
        list_add_column(*table, column.title, column_width(column.width, app.layout.table.width),
                        column.numbers);
    table->header_height = table_header_height(app.scale);
    table->row_height = table_row_height(app.scale);
    return table;
}

// An acceptable text becomes the limit; any other shows the error look and keeps the last one,
// so a half-typed limit never empties the table.
void take_top_limit(MonitorApp& app) {
    const std::optional<int> limit = parse_top_limit(app.top_entry->text);
    app.top_entry->error = !limit;
    if (limit) app.top_limit = *limit;
}

Entry* make_top_entry(MonitorApp& app) {
    Entry* entry = make_widget<Entry>(app, create_entry, app.layout.top_entry);
    if (const Theme* theme = app.styles.theme) entry->bg_rgb = theme_rgb(*theme, slot_surface);
    entry->max_length = top_entry_max_length;
    entry_set_text(*entry, std::to_string(top_limit_default));
    entry->placeholder = "";
    entry->hide_selection_unfocused = true; // Tab selects the text, leaving it shows no band
    entry->on_change = [&app] { take_top_limit(app); };
    return entry;
}

CheckButton* make_show_all(MonitorApp& app) {
    CheckButton* check = make_widget<CheckButton>(app, create_check_button, app.layout.show_all);
    if (const Theme* theme = app.styles.theme) check->box_rgb = theme_rgb(*theme, slot_surface);
    check->text = "Show all";
    check_set_inactive(*check);
    check->on_toggled = [&app](bool) {
        rebuild_views(app);
        repaint_all(app);
    };
    return check;
}

void place(Widget& widget, const LayoutRect& at) {
    widget.x1 = at.x;
    widget.y1 = at.y;
    widget.x2 = at.x + at.width;
    widget.y2 = at.y + at.height;
}

// The colours each kind of widget paints with besides its style's.
void add_paint_colours(std::vector<Rgb>& colours, const Label& l) {
    colours.insert(colours.end(), {l.disabled_rgb, l.selection_rgb});
}
void add_paint_colours(std::vector<Rgb>& colours, const Entry& e) {
    colours.insert(colours.end(), {e.bg_rgb, e.disabled_bg_rgb, e.focus_rgb, e.selection_rgb,
                                   e.placeholder_rgb, e.disabled_rgb, e.caret_rgb, e.error_rgb});
}
void add_paint_colours(std::vector<Rgb>& colours, const Graph& g) {
    colours.insert(colours.end(), {g.bg_rgb, g.grid_rgb, g.axis_rgb});
}
void add_paint_colours(std::vector<Rgb>& colours, const ListView& t) {
    colours.insert(colours.end(), {t.bg_rgb, list_selection_colour(t), t.grid_rgb, t.disabled_rgb,
                                   t.trough_rgb, t.thumb_rgb, t.focus_rgb});
}
void add_paint_colours(std::vector<Rgb>& colours, const CheckButton& c) {
    colours.insert(colours.end(), {c.disabled_rgb, c.box_rgb});
}
void add_paint_colours(std::vector<Rgb>& colours, const Button& b) {
    colours.push_back(b.disabled_rgb);
}

// The controls Tab walks through, in its order (Shift-Tab the other way, both wrapping).
std::array<Widget*, 6> focus_order(const MonitorApp& app) {
    return {app.top_entry,   app.show_all_check, app.refresh_button,
            app.stop_button, app.example_button, app.rate_table};
}

Widget& frame_of(const MonitorWidget& widget) {
    return std::visit([](auto* w) -> Widget& { return *w; }, widget);
}

// One control has the focus at a time: every other one gives it up.
void keep_focus_only(MonitorApp& app, const Widget& holder) {
    for (const MonitorWidget& widget : app.widgets) {
        Widget& w = frame_of(widget);
        if (&w != &holder) w.focused = false;
    }
}

bool can_focus(const Widget& widget) {
    return widget.visible && widget.sensitive;
}

// Tab's step: from the focused control to the next one that can take it; from none (or the
// graph, which a click focuses) to the first or, backwards, the last.
bool move_focus(MonitorApp& app, bool backward) {
    const std::array<Widget*, 6> order = focus_order(app);
    const int n = static_cast<int>(order.size());
    int at = backward ? 0 : -1;
    for (int i = 0; i < n; ++i)
        if (order[static_cast<std::size_t>(i)]->focused) at = i;
    for (int step = 1; step <= n; ++step) {
        Widget& next =
            *order[static_cast<std::size_t>(((at + (backward ? -step : step)) % n + n) % n)];
        if (!can_focus(next)) continue;
        keep_focus_only(app, next);
        next.focused = true;
        if (&next == app.top_entry) { // typing replaces the limit, as in every form
            app.top_entry->anchor = 0;
            app.top_entry->cursor = static_cast<int32_t>(app.top_entry->text.size());
            app.top_entry->caret_visible = true;
        }
        if (app.detail) app.detail->table_last = &next == app.rate_table;
        return true;
    }
    return false;
}

bool is_tab(KeySym keysym) {
    return keysym == XK_Tab || keysym == XK_ISO_Left_Tab || keysym == XK_KP_Tab;
}

// Opens the detail of the table's selected row, or goes back to the table with that row
// selected again. Live data only: the example's interfaces are not the kernel's.
bool toggle_detail(MonitorApp& app) {
    DetailView& view = *app.detail;
    ListView& table = *app.rate_table;
    const RateModel& model = app.model;
    if (view.open) {
        close_detail_view(view, table);
        if (app.fleet) watch_fleet_detail(*app.fleet, nullptr);
        rebuild_views(app);
        select_row_named(table, view.selected_name);
        return true;
    }
    // The fleet's interfaces are other hosts': their exporter's counters, not this kernel's.
    if (app.fleet ? !open_fleet_detail_view(view, table, *app.fleet)
                  : !model.live_source ||
                        !open_detail_view(view, table, model.previous, model.previous_count,
                                          boottime_now_ns(), app.counter_path.c_str()))
        return false;
    rebuild_views(app);
    return true;
}

// Return on the table (the last widget clicked) opens the detail; Escape, Backspace or Return
// close it.
bool detail_key(MonitorApp& app, KeySym keysym) {
    if (!app.detail || !app.detail->table_last) return false;
    bool enter = keysym == XK_Return || keysym == XK_KP_Enter;
    if (app.detail->open && (enter || keysym == XK_Escape || keysym == XK_BackSpace))
        return toggle_detail(app);
    return enter && app.rate_table->focused && toggle_detail(app);
}

bool table_press(MonitorApp& app, const XButtonEvent& event) {
    ListView& table = *app.rate_table;
    int row = list_row_at(table, event.x, event.y);
    if (!list_press(table, event.x, event.y, static_cast<int>(event.button))) return false;
    if (app.detail && event.button == Button1) {
        app.detail->table_last = true;
        if (is_double_click(*app.detail, row, event.time)) toggle_detail(app);
    }
    return true;
}

// Each kind of widget's own handlers; a label takes no input. Each answers whether it took the
// event, and only the focused control takes keys.
bool widget_key(MonitorApp&, Label&, KeySym, std::string_view) {
    return false;
}
bool widget_key(MonitorApp&, Graph& graph, KeySym keysym, std::string_view) {
    return graph_key(graph, keysym);
}
bool widget_key(MonitorApp&, ListView& table, KeySym keysym, std::string_view) {
    return list_key(table, keysym);
}
bool widget_key(MonitorApp&, Entry& entry, KeySym keysym, std::string_view typed) {
    return entry_key(entry, keysym, typed);
}
bool widget_key(MonitorApp&, CheckButton& check, KeySym keysym, std::string_view) {
    return button_key(check, keysym);
}
bool widget_key(MonitorApp&, Button& button, KeySym keysym, std::string_view) {
    return button_key(button, keysym);
}

bool widget_press(MonitorApp&, Label&, const XButtonEvent&) {
    return false;
}
bool widget_press(MonitorApp&, Graph& graph, const XButtonEvent& e) {
    return graph_press(graph, e.x, e.y, static_cast<int>(e.button));
}
bool widget_press(MonitorApp& app, ListView&, const XButtonEvent& e) {
    return table_press(app, e);
}
bool widget_press(MonitorApp&, Entry& entry, const XButtonEvent& e) {
    return entry_press(entry, e.x, e.y, static_cast<int>(e.button));
}
bool widget_press(MonitorApp&, CheckButton& check, const XButtonEvent& e) {
    return button_press(check, e.x, e.y, e.button);
}
bool widget_press(MonitorApp&, Button& button, const XButtonEvent& e) {
    return button_press(button, e.x, e.y, e.button);
}

// A drag (the entry's selection, the graph's pan, the table's thumb) ends with the button that
// began it.
bool widget_release(Label&, const XButtonEvent&) {
    return false;
}
bool widget_release(Graph& graph, const XButtonEvent& e) {
    return e.button == Button1 && graph_release(graph);
}
bool widget_release(ListView& table, const XButtonEvent& e) {
    return e.button == Button1 && list_release(table); // the scroll bar's thumb let go
}
bool widget_release(Entry& entry, const XButtonEvent& e) {
    return e.button == Button1 && entry_release(entry);
}
bool widget_release(CheckButton& check, const XButtonEvent& e) {
    return button_release(check, e.x, e.y, e.button);
}
bool widget_release(Button& button, const XButtonEvent& e) {
    return button_release(button, e.x, e.y, e.button);
}

bool dispatch_key(MonitorApp& app, XKeyEvent& event) {
    char typed[32];
    KeySym keysym = 0;
    int count = XLookupString(&event, typed, sizeof typed - 1, &keysym, nullptr);
    count = count < 0 ? 0 : count;
    typed[count] = '\0';
    if (is_tab(keysym))
        return move_focus(app, keysym == XK_ISO_Left_Tab || (event.state & ShiftMask));
    if (detail_key(app, keysym)) return true;
    const std::string_view text(typed, static_cast<std::size_t>(count));
    for (const MonitorWidget& widget : app.widgets)
        if (std::visit([&](auto* w) { return widget_key(app, *w, keysym, text); }, widget))
            return true;
    return false;
}

// The widget a press lands on takes the focus from all others when it takes it at all.
bool dispatch_press(MonitorApp& app, const XButtonEvent& event) {
    if (app.detail) app.detail->table_last = false;
    for (const MonitorWidget& widget : app.widgets) {
        Widget& frame = frame_of(widget);
        const bool had_focus = frame.focused;
        const bool taken =
            std::visit([&](auto* w) { return widget_press(app, *w, event); }, widget);
        if (frame.focused && !had_focus) keep_focus_only(app, frame);
        if (taken) return true;
    }
    return false;
}

bool dispatch_release(MonitorApp& app, const XButtonEvent& event) {
    for (const MonitorWidget& widget : app.widgets)
        if (std::visit([&](auto* w) { return widget_release(*w, event); }, widget)) return true;
    return false;
}

// The pointer's place decides which button is lit; outside the window none is.
bool track_hover(MonitorApp& app, int x, int y, bool inside) {
    bool changed = false;
    for (const MonitorWidget& widget : app.widgets)
        if (Button* const* button = std::get_if<Button*>(&widget))
            changed |= button_hover(**button, inside && button_hit(**button, x, y));
    return changed;
}

} // namespace

void lay_out_widgets(MonitorApp& app, LayoutSize size) {
    app.laid_out_for = size;
    app.clear_window_due = true;
    app.layout = compute_layout(size.width, size.height, app.scale);
    const WindowLayout& at = app.layout;
    place(*app.title_label, at.title);
    place(*app.status_label, at.status);
    place(*app.rate_graph, at.graph);
    place(*app.rate_table, at.table);
    place(*app.top_label, at.top_label);
    place(*app.top_entry, at.top_entry);
    place(*app.show_all_check, at.show_all);
    place(*app.refresh_button, at.refresh);
    place(*app.stop_button, at.stop);
    place(*app.example_button, at.example);
    place(*app.summary_label, at.summary);
    // The rate table's columns, shown or kept aside while the detail has the table.
    std::vector<ListColumn>& columns =
        app.detail->open ? app.detail->table_columns : app.rate_table->columns;
    for (std::size_t i = 0; i < columns.size() && i < std::size(table_columns); ++i)
        columns[i].width = column_width(table_columns[i].width, at.table.width);
    if (app.detail->open) size_detail_columns(*app.rate_table);
    list_scroll_to_selection(*app.rate_table); // fewer rows may show now
}

void assemble_window(MonitorApp& app, LayoutSize size, const Theme* theme) {
    app.laid_out_for = size;
    app.layout = compute_layout(size.width, size.height, app.scale);
    const WindowLayout& at = app.layout;
    add_styles(app, theme);
    app.title_label =
        make_label(app, at.title, "ifpulse -- interface error and drop counter monitor");
    app.status_label = make_label(app, at.status, "starting live watch...");
    app.rate_graph = make_graph(app);
    app.rate_table = make_table(app);
    app.top_label = make_label(app, at.top_label, "Top:");
    app.top_entry = make_top_entry(app);
    app.show_all_check = make_show_all(app);
    app.refresh_button = make_button(app, at.refresh, "Refresh", refresh);
    app.stop_button = make_button(app, at.stop, "Stop", stop);
    app.example_button = make_button(app, at.example, "Show example data", show_example);
    app.summary_label = make_label(app, at.summary, "");
    app.widgets = {app.title_label, app.status_label,   app.rate_graph,     app.rate_table,
                   app.top_label,   app.top_entry,      app.show_all_check, app.refresh_button,
                   app.stop_button, app.example_button, app.summary_label};
    app.detail = new DetailView(); // process lifetime, as the widgets
}

void prefetch_widget_colors(MonitorApp& app) {
    std::vector<Rgb> colours;
    if (const Theme* theme = app.styles.theme)
        for (int slot = 0; slot < theme_slot_count; ++slot)
            colours.push_back(theme_rgb(*theme, static_cast<ThemeSlot>(slot)));
    for (const MonitorWidget& widget : app.widgets)
        std::visit([&colours](const auto* w) { add_paint_colours(colours, *w); }, widget);
    prefetch_colors(app.renderer.colors, app.display, app.screen, colours.data(), colours.size());
}

bool dispatch_input(MonitorApp& app, XEvent& event) {
    switch (event.type) {
    case KeyPress:
        return dispatch_key(app, event.xkey);
    case ButtonPress:
        return dispatch_press(app, event.xbutton);
    case ButtonRelease:
        return dispatch_release(app, event.xbutton);
    case MotionNotify:
        track_hover(app, event.xmotion.x, event.xmotion.y, true);
        if (app.top_entry->mouse_selecting)
            entry_drag(*app.top_entry, event.xmotion.x);
        else if (!list_drag(*app.rate_table, event.xmotion.y))
            graph_motion(*app.rate_graph, event.xmotion.x, event.xmotion.y);
        return true;
    case LeaveNotify: {
        const bool graph_changed = graph_leave(*app.rate_graph);
        return track_hover(app, 0, 0, false) || graph_changed;
    }
    default:
        return false;
    }
}
