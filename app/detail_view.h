#pragma once
// The interface detail in the window: Return or a double-click on a table row shows that
// interface's detail in the table's place (its list view), Escape, Backspace or the same gesture
// goes back. The detail's data is the plain InterfaceDetail record; show_detail alone turns it
// into what the list view paints.
#include "app/fleet_source.h"
#include "app/interface_detail.h"
#include "app/link_query.h"
#include "toolkit/widgets/list_view.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

constexpr unsigned long double_click_ms = 400; // two presses on one row within it

struct DetailView {
    bool open = false;
    InterfaceDetail detail;
    LinkQuery query;
    std::vector<ListColumn> table_columns; // the rate table's, while the detail has the list
    std::string selected_name;             // the table's selected row when the detail opened
    Time last_press = 0;                   // of mouse button 1 on a table row
    int last_press_row = -1;
    bool table_last = false; // the last press went to the table: Return is the detail's
};

// Fills the list view with the detail: its header as the first column's title, a row per
// counter (name, rate, peak, total), the rows that rose marked in `marked_rgb`.
// The detail's columns widened with the list, as the rate table's are.
void size_detail_columns(ListView& list);
void show_detail(ListView& list, const InterfaceDetail& detail, Rgb marked_rgb);

// Opens the detail of the list's selected row (its first cell names the interface) from the
// model's last reading; false when no row is selected.
bool open_detail_view(DetailView& view, ListView& list, const CounterTable& reading, int count,
                      int64_t boottime_ns, const char* path);
// Opens the detail of the list's selected fleet row: its counters come with the fleet's next
// samples. False when no row is selected.
bool open_fleet_detail_view(DetailView& view, ListView& list, FleetSource& fleet);
// Gives the list its table columns back; the caller refills the rows and then calls
// select_row_named with view.selected_name.
void close_detail_view(DetailView& view, ListView& list);
void select_row_named(ListView& list, const std::string& name);

// Whether a press on `row` at `time` is the second of a double-click (and remembers it).
bool is_double_click(DetailView& view, int row, Time time);
