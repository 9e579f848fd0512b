/*
 * Swaps one list view between a table of interfaces and the detail of a single one. Opening reads
 * the selected row's name, has the detail record started for it, then saves the table's columns
 * and resets the selection; the rows stay as they were until show_detail rebuilds them from the
 * record. Closing restores the saved columns, and the name kept in the view lets the caller find
 * the old row again. Throughout, the list's rows and its marks are parallel vectors that must grow
 * and empty together.
 */
#include "app/detail_view.h"

#include "app/console_table.h"
#include "app/layout.h"

#include <charconv>
#include <iterator>

namespace {

constexpr int name_column_width = 400; // holds the header: name, driver, speed and state
constexpr int number_column_width = 140;
constexpr int total_column_width = 160;

std::string rate_text(double rate) {
    char text[32];
    return std::string(text, format_rate(rate, text, sizeof text));
}

std::string total_text(uint64_t total) {
    // The largest 64-bit total has 20 digits, so to_chars cannot run out of room and its error
    // code needs no check.
    char text[24];
    return std::string(text, std::to_chars(text, text + sizeof text, total).ptr);
}

void add_row(ListView& list, const DetailRow& row) {
    list.rows.push_back(
        {row.name, rate_text(row.rate), rate_text(row.peak), total_text(row.total)});
    list.marked.push_back(row.rose);
}

void add_note(ListView& list, const std::string& text) {
    list.rows.push_back({text});
    // A note is never marked, but still needs its entry: without it the marks of the rows below
    // would shift by one.
    list.marked.push_back(0);
}

} // namespace

void size_detail_columns(ListView& list) {
    constexpr int widths[] = {name_column_width, number_column_width, number_column_width,
                              total_column_width};
    const int table_width = list.x2 - list.x1;
    // Bounded by both lengths, so a list with fewer or more columns than the detail's four is
    // neither overrun nor read past the widths.
    for (std::size_t i = 0; i < list.columns.size() && i < std::size(widths); ++i)
        list.columns[i].width = column_width(widths[i], table_width);
}

void show_detail(ListView& list, const InterfaceDetail& detail, Rgb marked_rgb) {
    list.empty_text.clear();
    list.columns = {{detail_header(detail), name_column_width},
                    {"RATE/s", number_column_width, true}, // numbers end at the right
                    {"PEAK/s", number_column_width, true},
                    {"TOTAL", total_column_width, true}};
    size_detail_columns(list); // in proportion to the table's width
    list.marked_rgb = marked_rgb;
    list.rows.clear();
    list.marked.clear();
    if (!detail.missing.empty())
        add_note(list, "no kernel split: " + detail.missing +
                           (detail.counters.empty() ? "" : "; the counter file's columns"));
    for (const DetailRow& row : detail.counters) add_row(list, row);
    if (!detail.driver.empty()) add_note(list, "driver counters (" + detail.facts.driver + ")");
    for (const DetailRow& row : detail.driver) add_row(list, row);
    // A rebuild can leave fewer rows than before: selection 7 with 5 rows becomes 4. With no rows
    // it becomes -1, which selected_name reads as none.
    if (list.selected >= static_cast<int>(list.rows.size()))
        list.selected = static_cast<int>(list.rows.size()) - 1;
}

namespace {

// The name in the list's selected row; "" when none is selected.
std::string selected_name(const ListView& list) {
    if (list.selected < 0 || list.selected >= static_cast<int>(list.rows.size()) ||
        list.rows[static_cast<std::size_t>(list.selected)].empty())
        return "";
    return list.rows[static_cast<std::size_t>(list.selected)][0];
}

// The detail takes the list's place.
void take_list(DetailView& view, ListView& list) {
    view.table_columns = list.columns;
    view.open = true;
    list.selected = 0;
    list.top_row = 0;
}

} // namespace

bool open_detail_view(DetailView& view, ListView& list, const CounterTable& reading, int count,
                      int64_t boottime_ns, const char* path) {
    // Read before take_list moves the selection to row 0. On failure the list is untouched, though
    // the stored name is already overwritten.
    view.selected_name = selected_name(list);
    if (view.selected_name.empty()) return false;
    open_detail(view.detail, view.query, view.selected_name, reading, count, boottime_ns, path);
    take_list(view, list);
    return true;
}

bool open_fleet_detail_view(DetailView& view, ListView& list, FleetSource& fleet) {
    view.selected_name = selected_name(list);
    if (view.selected_name.empty() || !open_fleet_detail(fleet, view.detail, view.selected_name))
        return false;
    take_list(view, list);
    return true;
}

void close_detail_view(DetailView& view, ListView& list) {
    view.open = false;
    list.columns = view.table_columns;
    // These marks belong to the detail's rows, not to the table rows that follow.
    list.marked.clear();
}

// The first match wins; without one, selection and scroll position stay as they are.
void select_row_named(ListView& list, const std::string& name) {
    for (std::size_t i = 0; i < list.rows.size(); ++i)
        if (!list.rows[i].empty() && list.rows[i][0] == name) {
            list.selected = static_cast<int>(i);
            list_scroll_to_selection(list);
            return;
        }
}

bool is_double_click(DetailView& view, int row, Time time) {
    // Presses on row 3 at 1000, 1300 and 1500 ms give false, true, false: the second resets the
    // stored row to -1. The test for row >= 0 keeps a press outside the rows from matching that
    // -1.
    bool second =
        row >= 0 && row == view.last_press_row && time - view.last_press <= double_click_ms;
    view.last_press_row = second ? -1 : row; // a third press starts a new pair
    view.last_press = time;
    return second;
}
