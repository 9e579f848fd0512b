#pragma once
// Table widget: columns and rows of cell strings in one of four layouts, a selected row,
// a scroll position, selection by mouse button 1 and by the arrow keys.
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
    int32_t width = 0; // pixels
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
    Rgb selection_rgb;
    Rgb grid_rgb;                // line under each report row
    Rgb disabled_rgb;            // text while not sensitive
    std::vector<uint8_t> marked; // per row: non-zero draws its text in marked_rgb (report)
    Rgb marked_rgb;
    std::function<void()> on_select; // after a mouse or key action changed selected
};

void create_list_view(ListView& list, Display* display, int screen, Window window, GC gc,
                      StyleSet* styles, int x, int y, int width, int height);
void list_add_column(ListView& list, const std::string& title, int width);

// Input; true when the event was consumed.
bool list_press(ListView& list, int x, int y, int button);
bool list_key(ListView& list, KeySym keysym);
void list_scroll_to_selection(ListView& list);
// The row under the point; -1 where there is none (the header, empty space, outside).
int list_row_at(const ListView& list, int x, int y);

// The paint as commands, from the record and its style alone.
void paint_list_view(const ListView& list, DisplayList& out);
void paint_list_view(const ListView& list);
