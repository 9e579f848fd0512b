#pragma once
// Table widget: columns and rows of cell strings in one of four layouts, a selected row,
// a scroll position, selection by mouse button 1 and by the keys, scrolling by the wheel, the
// keys and a scroll bar shown whenever the lines do not fit.
#include "toolkit/render/color.h"
#include "toolkit/render/display_list.h"
#include "toolkit/widgets/widget.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Values other than these paint and hit-test like compact_list.
enum class ViewMode : int32_t {
    icon_grid = 0,    // 78 x 66 cells, row-major, icon with the first cell under it
    compact_list = 1, // 20-pixel lines: small icon, first cell
    large_list = 2,   // 30-pixel lines: larger icon, first cell
    report = 3,       // header of column panels, then one line per row with every cell
};

struct ListColumn {
    std::string title;
    int32_t width = 0;        // pixels
    bool align_right = false; // title and cells end at the column's right (numbers)
};

// Cell k belongs to column k; missing cells stay blank, extra cells are not shown.
using ListRow = std::vector<std::string>;

struct ListView : Widget {
    ViewMode view_mode = ViewMode::report;
    std::vector<ListColumn> columns;
    std::vector<ListRow> rows;
    int32_t selected = 0;       // not validated against the rows; outside them nothing is lit
    int32_t top_row = 0;        // first row shown by the list and report layouts
    int32_t header_height = 20; // report header, pixels
    int32_t row_height = 18;    // report line, pixels
    Rgb bg_rgb;
    Rgb selection_rgb; // a shade of it where it stands out too little (list_selection_colour)
    Rgb grid_rgb;      // line under each report row
    Rgb disabled_rgb;  // text while not sensitive
    std::vector<uint8_t> marked; // per row: non-zero draws its text in marked_rgb (report)
    Rgb marked_rgb;
    Rgb trough_rgb; // scroll bar
    Rgb thumb_rgb;
    Rgb focus_rgb;                   // border while the keys go to it
    int32_t drag_offset = -1;        // while the thumb is dragged: pointer y less its top
    std::string empty_text;          // the report's body while it has no rows
    std::function<void()> on_select; // after a mouse or key action changed selected
};

void create_list_view(ListView& list, Display* display, int screen, Window window, GC gc,
                      StyleSet* styles, int x, int y, int width, int height);
void list_add_column(ListView& list, const std::string& title, int width, bool align_right = false);

// The least contrast ratio of the selected row to the others.
constexpr double list_selection_contrast = 1.5;
// The selected row's colour: selection_rgb, or a shade of it that stands out from bg_rgb.
Rgb list_selection_colour(const ListView& list);

constexpr int list_wheel_rows = 3; // rows scrolled by one notch of the wheel

// Input; true when the event was consumed. Button 1 selects a row, or on the scroll bar drags
// its thumb or pages through its trough; the wheel (buttons 4 and 5) scrolls.
bool list_press(ListView& list, int x, int y, int button);
// Pointer motion while the thumb is dragged.
bool list_drag(ListView& list, int y);
bool list_release(ListView& list);
// The arrows, Page Up and Down, Home and End move the selection and scroll to it.
bool list_key(ListView& list, KeySym keysym);
// Scrolls by `rows` (negative: up), within the rows.
void list_scroll(ListView& list, int rows);
void list_scroll_to_selection(ListView& list);
// Report and list lines that fit the widget (0 for the icon grid's layout).
int list_shown_rows(const ListView& list);
// The first shown row kept within the rows: no line left blank below the last row that could
// show one.
void list_clamp_scroll(ListView& list);
// The selected row's first cell; "" when no row is selected.
std::string list_selected_key(const ListView& list);
// Selects the first row whose first cell is `key`, or none (-1) when no row has it.
void list_select_key(ListView& list, const std::string& key);
// The row under the point; -1 where there is none (the header, empty space, the scroll bar,
// outside).
int list_row_at(const ListView& list, int x, int y);

// The scroll bar's trough and thumb, in window coordinates; both empty (width 0) while every
// line fits.
struct ListScrollBar {
    int x = 0, width = 0;
    int trough_top = 0, trough_height = 0;
    int thumb_top = 0, thumb_height = 0;
};
ListScrollBar list_scroll_bar(const ListView& list);

// The paint as commands, from the record and its style alone.
void paint_list_view(const ListView& list, DisplayList& out);
void paint_list_view(const ListView& list);
