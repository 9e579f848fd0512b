#include "toolkit/widgets/list_view.h"

#include "toolkit/render/shapes.h"
#include "toolkit/render/style.h"
#include "toolkit/render/text_escape.h"
#include "toolkit/render/theme.h"
#include "toolkit/widgets/paint_list.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cassert>

namespace {

constexpr int inset = 2;         // inner margin of the outline, pixels
constexpr int cell_text_x = 5;   // text offset in a header panel and a report cell
constexpr int cell_slack = 8;    // a report cell's text gets its column width less this
constexpr int min_cell_text = 8; // narrower text widths leave the cell blank
constexpr int grid_cell_w = 78;  // icon-grid cell, pixels
constexpr int grid_cell_h = 66;
constexpr int grid_margin = 4;     // cell origin inside the widget and around the highlight
constexpr int grid_label_max = 68; // widest icon-grid label, pixels
constexpr const char* cut_mark = "..";
constexpr int scroll_bar_width = 12; // pixels, inside the outline's inset
constexpr int min_thumb_height = 16;
constexpr int focus_ring_width = 2; // the keys' target's border, as wide as the entry's
constexpr unsigned wheel_up = 4;    // X's buttons for one notch of the wheel
constexpr unsigned wheel_down = 5;

struct LineMetrics {
    int height; // item line, pixels
    int icon;   // icon panel side
};
constexpr LineMetrics compact_metrics{20, 14};
constexpr LineMetrics large_metrics{30, 22};

struct DemoRow {
    const char* name;
    const char* size;
    const char* type;
};
constexpr DemoRow demo_rows[] = {
    {"alpha.txt", "12 KB", "Text file"}, {"beta.png", "340 KB", "PNG image"},
    {"gamma.cpp", "8 KB", "C++ source"}, {"delta.zip", "1.2 MB", "Archive"},
    {"epsilon", "-", "Folder"},          {"zeta.dat", "96 KB", "Data file"},
};

int width_of(const ListView& l) {
    return l.x2 - l.x1;
}
int height_of(const ListView& l) {
    return l.y2 - l.y1;
}
int row_count(const ListView& l) {
    return static_cast<int>(l.rows.size());
}

// Any value other than the grid, the report and the large list lays out as the compact list.
ViewMode layout_of(const ListView& l) {
    switch (l.view_mode) {
    case ViewMode::icon_grid:
    case ViewMode::large_list:
    case ViewMode::report:
        return l.view_mode;
    default:
        return ViewMode::compact_list;
    }
}

LineMetrics line_metrics(const ListView& l) {
    return layout_of(l) == ViewMode::large_list ? large_metrics : compact_metrics;
}

int grid_columns(const ListView& l) {
    return std::max(1, width_of(l) / grid_cell_w);
}

// Lines the list and report layouts show; a row height of 0 shows none.
int shown_lines(const ListView& l) {
    if (layout_of(l) == ViewMode::report)
        return l.row_height > 0 ? (height_of(l) - l.header_height - 4) / l.row_height : 0;
    return (height_of(l) - 4) / line_metrics(l).height;
}

// Where the first report or list line starts.
int lines_top(const ListView& l) {
    return layout_of(l) == ViewMode::report ? l.y1 + l.header_height + 2 : l.y1 + inset;
}

// Lines that do not fit the widget: the scroll bar is shown.
bool scrolls(const ListView& l) {
    return layout_of(l) != ViewMode::icon_grid && row_count(l) > std::max(0, shown_lines(l));
}

// The right end (exclusive) of the lines' fills: the scroll bar's left edge while it shows.
int lines_right(const ListView& l) {
    return scrolls(l) ? l.x2 - inset - scroll_bar_width : l.x2 - inset;
}

bool on_scroll_bar(const ListView& l, int x, int y) {
    const ListScrollBar bar = list_scroll_bar(l);
    return bar.width > 0 && x >= bar.x && x < bar.x + bar.width && y >= bar.trough_top &&
           y < bar.trough_top + bar.trough_height;
}

int max_top_row(const ListView& l) {
    return std::max(0, row_count(l) - std::max(0, shown_lines(l)));
}

// Rows a page key moves the selection by: the shown lines, or the grid's shown cells.
int page_rows(const ListView& l) {
    if (layout_of(l) == ViewMode::icon_grid)
        return grid_columns(l) * std::max(1, height_of(l) / grid_cell_h);
    return std::max(1, shown_lines(l));
}

// Row under a press inside the widget, -1 for none.
int row_at(const ListView& l, int x, int y) {
    switch (layout_of(l)) {
    case ViewMode::report:
        if (y < l.y1 + l.header_height || l.row_height <= 0) return -1;
        return (y - l.y1 - l.header_height - 2) / l.row_height + l.top_row;
    case ViewMode::icon_grid: {
        int col = (x - l.x1 - grid_margin) / grid_cell_w;
        int line = (y - l.y1 - grid_margin) / grid_cell_h;
        if (col < 0 || line < 0 || col >= grid_columns(l)) return -1;
        return line * grid_columns(l) + col;
    }
    default:
        return (y - l.y1 - 2) / line_metrics(l).height + l.top_row;
    }
}

// Everything one paint needs besides the record.
struct Painter {
    const ListView& l;
    DisplayList& out;
    const Style& style; // panels, outline and the font
    Rgb ink;            // text
    Rgb marked;         // text of marked rows
    Rgb selection;      // the selected row's fill
    int ascent;
    int descent;
};

void add_style_text(const Painter& p, Rgb colour, int x, int baseline, const std::string& s) {
    add_text(p.out, x, baseline, font_ref(p.style.font), colour, s, text_width(p.style.font, s));
}

void add_style_panel(const Painter& p, int x1, int y1, int x2, int y2) {
    const Style& s = p.style;
    add_raised_panel(p.out, x1, y1, x2, y2, s.fill_rgb, s.border_rgb, s.radius, s.line_width,
                     font_ref(s.font));
}

// s when it fits the limit, else the longest prefix that fits with the cut mark, or the mark.
std::string shorten(const Style& style, const std::string& s, int limit) {
    if (text_width(style.font, s) <= limit) return s;
    std::string copy = escape_controls(s); // cut as it is shown, a whole character at a time
    while (!copy.empty()) {
        drop_last_character(copy);
        if (text_width(style.font, copy + cut_mark) <= limit) return copy + cut_mark;
    }
    return cut_mark;
}

// A cell's text in its column: from the left with the text margin, or ending as far from the
// right.
void add_cell_text(const Painter& p, Rgb colour, const ListColumn& column, int column_x,
                   int baseline, const std::string& s) {
    const int width = text_width(p.style.font, s);
    const int margin = widget_length(p.l, cell_text_x);
    const int x = column.align_right ? column_x + column.width - margin - width : column_x + margin;
    add_text(p.out, x, baseline, font_ref(p.style.font), colour, s, width);
}

// One panel across the whole width, the columns parted by lines in the border's colour.
void paint_report_header(const Painter& p, const std::vector<int>& cx) {
    const ListView& l = p.l;
    const int top = l.y1 + 1, bottom = l.y1 + l.header_height;
    add_style_panel(p, l.x1 + inset, top, l.x2 - inset, bottom);
    int baseline = l.y1 + 1 + (l.header_height + p.ascent - p.descent - 1) / 2;
    for (size_t i = 0; i < l.columns.size(); ++i) {
        if (i > 0 && cx[i] < l.x2 - inset) // a fill, so that the backdrop knows it
            add_known_fill(p.out, cx[i], top + 1, std::max(1, p.style.line_width), bottom - top - 1,
                           p.style.border_rgb);
        add_cell_text(p, p.ink, l.columns[i], cx[i], baseline, l.columns[i].title);
    }
}

void paint_report_row(const Painter& p, const std::vector<int>& cx, int r, int ly) {
    const ListView& l = p.l;
    const int right = lines_right(l);
    if (r == l.selected)
        add_known_fill(p.out, l.x1 + inset, ly, right - l.x1 - inset, l.row_height, p.selection);
    int grid_y = ly + l.row_height;
    // The outline's width; it ends on the outline's inset, or short of the scroll bar.
    add_line(p.out, l.x1 + inset, grid_y, scrolls(l) ? right - 1 : right, grid_y, l.grid_rgb,
             p.style.line_width);
    const ListRow& row = l.rows[static_cast<size_t>(r)];
    int baseline = ly + (l.row_height + p.ascent - p.descent) / 2;
    size_t cells = std::min(row.size(), l.columns.size());
    bool marked = static_cast<size_t>(r) < l.marked.size() && l.marked[static_cast<size_t>(r)];
    const Rgb ink = marked ? p.marked : p.ink;
    for (size_t i = 0; i < cells; ++i) {
        int available = l.columns[i].width - widget_length(l, cell_slack);
        if (available < min_cell_text) continue;
        add_cell_text(p, ink, l.columns[i], cx[i], baseline, shorten(p.style, row[i], available));
    }
}

void paint_report(const Painter& p) {
    const ListView& l = p.l;
    std::vector<int> cx; // left edge of every column; panels may run past x2
    int x = l.x1 + inset;
    for (const ListColumn& column : l.columns) {
        cx.push_back(x);
        x += column.width;
    }
    paint_report_header(p, cx);
    if (l.rows.empty() && !cx.empty()) {
        const int baseline = lines_top(l) + (l.row_height + p.ascent - p.descent) / 2;
        const int room = l.x2 - inset - cx[0] - 2 * cell_text_x;
        if (!l.empty_text.empty())
            add_style_text(p, p.ink, cx[0] + cell_text_x, baseline,
                           shorten(p.style, l.empty_text, room));
    }
    int n = shown_lines(l);
    if (n <= 0 || l.top_row < 0) return;
    for (int k = 0; k < n && l.top_row + k < row_count(l); ++k)
        paint_report_row(p, cx, l.top_row + k, l.y1 + l.header_height + k * l.row_height + 2);
}

void paint_lines(const Painter& p) {
    const ListView& l = p.l;
    LineMetrics m = line_metrics(l);
    int offset = (m.height - m.icon) / 2;
    int n = shown_lines(l);
    if (n <= 0 || l.top_row < 0) return;
    for (int k = 0; k < n && l.top_row + k < row_count(l); ++k) {
        int r = l.top_row + k;
        int iy = l.y1 + inset + k * m.height;
        if (r == l.selected)
            add_known_fill(p.out, l.x1 + inset, iy, lines_right(l) - l.x1 - inset, m.height,
                           p.selection);
        int icon_x = l.x1 + 6;
        add_style_panel(p, icon_x, iy + offset, icon_x + m.icon, iy + offset + m.icon);
        const ListRow& row = l.rows[static_cast<size_t>(r)];
        if (!row.empty())
            add_style_text(p, p.ink, l.x1 + 12 + m.icon, iy + (m.height + p.ascent - p.descent) / 2,
                           row[0]);
    }
}

void paint_grid_label(const Painter& p, int gx, int gy, const std::string& label) {
    std::string s = shorten(p.style, label, grid_label_max);
    int x = gx + (grid_cell_w - grid_margin - text_width(p.style.font, s)) / 2;
    int top = gy + 40;
    int bottom = gy + grid_cell_h - grid_margin;
    add_style_text(p, p.ink, x, top + ((bottom - top) + p.ascent - p.descent) / 2, s);
}

void paint_icon_grid(const Painter& p) {
    const ListView& l = p.l;
    int c = grid_columns(l);
    for (int i = 0; i < row_count(l); ++i) {
        int gx = l.x1 + (i % c) * grid_cell_w + grid_margin;
        int gy = l.y1 + (i / c) * grid_cell_h + grid_margin;
        if (gy + grid_cell_h > l.y2) break;
        if (i == l.selected)
            add_known_fill(p.out, gx, gy, grid_cell_w - grid_margin, grid_cell_h - grid_margin,
                           p.selection);
        add_style_panel(p, gx + 20, gy + 3, gx + 54, gy + 37);
        const ListRow& row = l.rows[static_cast<size_t>(i)];
        if (!row.empty()) paint_grid_label(p, gx, gy, row[0]);
    }
}

void paint_scroll_bar(const Painter& p) {
    const ListScrollBar bar = list_scroll_bar(p.l);
    add_known_fill(p.out, bar.x, bar.trough_top, bar.width, bar.trough_height, p.l.trough_rgb);
    add_known_fill(p.out, bar.x + 2, bar.thumb_top, bar.width - 4, bar.thumb_height, p.l.thumb_rgb);
}

void paint_background(DisplayList& out, const ListView& l, const Style& style) {
    add_known_fill(out, l.x1, l.y1, width_of(l), height_of(l), l.bg_rgb);
    if (width_of(l) > 0 && height_of(l) > 0)
        add_frame_rect(out, l.x1, l.y1, width_of(l) - 1, height_of(l) - 1, style.border_rgb,
                       style.line_width);
}

// The keys' target shows it as the entry does: a border two pixels wide in the accent colour,
// drawn last and inside the table so that no row covers it and nothing outside needs clearing.
// Nested one-pixel frames, as the backdrop knows outlines only one pixel wide.
void paint_focus_ring(DisplayList& out, const ListView& l) {
    const int ring = widget_length(l, focus_ring_width);
    if (width_of(l) < 2 * ring || height_of(l) < 2 * ring) return;
    for (int k = 0; k < ring; ++k)
        add_frame_rect(out, l.x1 + k, l.y1 + k, width_of(l) - 1 - 2 * k, height_of(l) - 1 - 2 * k,
                       l.focus_rgb, 1);
}

} // namespace

void create_list_view(ListView& list, Display* display, int screen, Window window, GC gc,
                      StyleSet* styles, int x, int y, int width, int height) {
    init_widget(list, display, screen, window, gc, styles, x, y, width, height, "TListView",
                "TListView");
    const Theme* theme = widget_theme(list);
    list.view_mode = ViewMode::report;
    list.columns = {{"Name", 130}, {"Size", 70}, {"Type", 110}};
    list.rows.clear();
    for (const DemoRow& row : demo_rows) list.rows.push_back({row.name, row.size, row.type});
    list.selected = 0;
    list.top_row = 0;
    list.header_height = 20;
    list.row_height = 18;
    list.bg_rgb = theme_or(theme, slot_background, {255, 255, 255});
    list.selection_rgb = {180, 205, 240};
    list.grid_rgb = theme_or(theme, slot_border, {215, 215, 215});
    list.disabled_rgb = theme_or(theme, slot_muted, {140, 140, 140});
    list.trough_rgb = theme_or(theme, slot_background, {238, 238, 238});
    list.thumb_rgb = theme_or(theme, slot_muted, {150, 150, 150});
    list.focus_rgb = theme_or(theme, slot_accent, {60, 120, 200});
    list.drag_offset = -1;
    list.on_select = nullptr;
}

void list_add_column(ListView& list, const std::string& title, int width, bool align_right) {
    list.columns.push_back({title, width, align_right});
}

Rgb list_selection_colour(const ListView& list) {
    return with_contrast(list.selection_rgb, list.bg_rgb, list_selection_contrast);
}

namespace {

// A press of button 1 on the scroll bar: the thumb is taken, the trough pages towards the press.
void press_scroll_bar(ListView& list, int y) {
    const ListScrollBar bar = list_scroll_bar(list);
    if (y >= bar.thumb_top && y < bar.thumb_top + bar.thumb_height)
        list.drag_offset = y - bar.thumb_top;
    else
        list_scroll(list, y < bar.thumb_top ? -page_rows(list) : page_rows(list));
}

} // namespace

bool list_press(ListView& list, int x, int y, int button) {
    if (!list.visible) return false;
    const ModernStyle& modern = widget_modern(list);
    int r = corner_radius(modern, width_of(list), height_of(list), 0);
    if (!hit_test_rounded(modern, x, y, list.x1, list.y1, list.x2, list.y2, r)) return false;
    if (!list.sensitive) return false;
    if (button == wheel_up || button == wheel_down) {
        list_scroll(list, button == wheel_up ? -list_wheel_rows : list_wheel_rows);
        return true;
    }
    if (button != 1) return false;
    list.focused = true;
    if (on_scroll_bar(list, x, y)) {
        press_scroll_bar(list, y);
        return true;
    }
    int row = row_at(list, x, y);
    if (row >= 0 && row < row_count(list)) {
        list.selected = row;
        if (list.on_select) list.on_select();
    }
    return true;
}

bool list_drag(ListView& list, int y) {
    if (list.drag_offset < 0) return false;
    const ListScrollBar bar = list_scroll_bar(list);
    const int travel = bar.trough_height - bar.thumb_height;
    if (travel <= 0) return true;
    const long along = std::clamp(y - list.drag_offset - bar.trough_top, 0, travel);
    // The nearest row to where the thumb's top now is.
    list.top_row = static_cast<int>((along * max_top_row(list) + travel / 2) / travel);
    list_clamp_scroll(list);
    return true;
}

bool list_release(ListView& list) {
    if (list.drag_offset < 0) return false;
    list.drag_offset = -1;
    return true;
}

void list_scroll(ListView& list, int rows) {
    if (layout_of(list) == ViewMode::icon_grid) return;
    list.top_row += rows;
    list_clamp_scroll(list);
}

ListScrollBar list_scroll_bar(const ListView& list) {
    ListScrollBar bar;
    if (!scrolls(list)) return bar;
    bar.x = list.x2 - inset - scroll_bar_width;
    bar.width = scroll_bar_width;
    bar.trough_top = lines_top(list);
    bar.trough_height = std::max(0, list.y2 - inset - bar.trough_top);
    const int shown = std::max(0, shown_lines(list));
    const long rows = row_count(list);
    bar.thumb_height =
        std::min(bar.trough_height,
                 std::max(min_thumb_height, static_cast<int>(bar.trough_height * shown / rows)));
    const int travel = bar.trough_height - bar.thumb_height;
    const long top = std::clamp(list.top_row, 0, max_top_row(list));
    bar.thumb_top =
        bar.trough_top +
        (max_top_row(list) > 0 ? static_cast<int>(travel * top / max_top_row(list)) : 0);
    return bar;
}

int list_row_at(const ListView& list, int x, int y) {
    if (!list.visible || x < list.x1 || x > list.x2 || y < list.y1 || y > list.y2) return -1;
    if (on_scroll_bar(list, x, y)) return -1;
    int row = row_at(list, x, y);
    return row >= 0 && row < row_count(list) ? row : -1;
}

namespace {

// The row a navigation key moves the selection to, before it is kept within the rows; `taken`
// says whether the key is one.
int key_target(const ListView& list, KeySym keysym, bool& taken) {
    const int line = layout_of(list) == ViewMode::icon_grid ? grid_columns(list) : 1;
    taken = true;
    switch (keysym) {
    case XK_Left:
        return list.selected - 1;
    case XK_Up:
        return list.selected - line;
    case XK_Right:
        return list.selected + 1;
    case XK_Down:
        return list.selected + line;
    case XK_Page_Up:
        return list.selected - page_rows(list);
    case XK_Page_Down:
        return list.selected + page_rows(list);
    case XK_Home:
        return 0;
    case XK_End:
        return row_count(list) - 1;
    default:
        taken = false;
        return list.selected;
    }
}

} // namespace

bool list_key(ListView& list, KeySym keysym) {
    if (!list.focused || !list.sensitive || list.rows.empty()) return false;
    bool taken = false;
    const int to = key_target(list, keysym, taken);
    if (!taken) return false;
    list.selected = std::clamp(to, 0, row_count(list) - 1);
    list_scroll_to_selection(list);
    if (list.on_select) list.on_select();
    return true;
}

void list_scroll_to_selection(ListView& list) {
    if (layout_of(list) == ViewMode::icon_grid) return;
    if (list.selected < 0 || list.selected >= row_count(list)) return;
    int n = shown_lines(list);
    if (list.selected < list.top_row) list.top_row = list.selected;
    if (list.selected >= list.top_row + n) list.top_row = list.selected - n + 1;
    list_clamp_scroll(list);
}

int list_shown_rows(const ListView& list) {
    return layout_of(list) == ViewMode::icon_grid ? 0 : std::max(0, shown_lines(list));
}

void list_clamp_scroll(ListView& list) {
    list.top_row =
        std::clamp(list.top_row, 0, std::max(0, row_count(list) - list_shown_rows(list)));
}

std::string list_selected_key(const ListView& list) {
    if (list.selected < 0 || list.selected >= row_count(list)) return "";
    const ListRow& row = list.rows[static_cast<size_t>(list.selected)];
    return row.empty() ? "" : row[0];
}

void list_select_key(ListView& list, const std::string& key) {
    auto named = [&key](const ListRow& row) { return !row.empty() && row[0] == key; };
    auto it = std::find_if(list.rows.begin(), list.rows.end(), named);
    list.selected = it == list.rows.end() ? -1 : static_cast<int>(it - list.rows.begin());
}

void paint_list_view(const ListView& list, DisplayList& out) {
    if (!list.visible) return;
    assert(list.styles);
    const Style style = find_style(*list.styles, list.style_name);
    paint_background(out, list, style);
    const Rgb ink = list.sensitive ? style.fg_rgb : list.disabled_rgb;
    const Rgb marked = list.sensitive ? list.marked_rgb : ink;
    const int ascent = style.font ? style.font->ascent : 0;
    const int descent = style.font ? style.font->descent : 0;
    Painter p{list, out, style, ink, marked, list_selection_colour(list), ascent, descent};
    switch (layout_of(list)) {
    case ViewMode::report:
        paint_report(p);
        break;
    case ViewMode::icon_grid:
        paint_icon_grid(p);
        break;
    default:
        paint_lines(p);
        break;
    }
    if (scrolls(list)) paint_scroll_bar(p);
    if (list.focused && list.sensitive) paint_focus_ring(out, list);
}

void paint_list_view(const ListView& list) {
    paint_on_window<ListView>(list, paint_list_view);
}
