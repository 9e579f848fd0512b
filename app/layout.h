#pragma once
// The window's layout: one rectangle per widget, computed from the window's size and the
// display's scale. The widgets are placed from it, the repaint clears its text bands from it,
// and the end-to-end tests click its points. No display needed.
#include "toolkit/render/scale.h"

#include <array>

struct LayoutRect {
    int x, y, width, height;
};

constexpr int centre_x(const LayoutRect& r) {
    return r.x + r.width / 2;
}
constexpr int centre_y(const LayoutRect& r) {
    return r.y + r.height / 2;
}

struct WindowLayout {
    LayoutRect title, status, graph, table;
    LayoutRect top_label, top_entry, show_all, refresh, stop, example; // the bottom row
    LayoutRect summary;
};

struct LayoutSize {
    int width, height;
};

namespace layout_lengths {
// Unscaled lengths, in pixels at scale 1. The window they were drawn for is 960 x 680.
constexpr int margin = 20;
constexpr int title_y = 12, status_y = 40, text_height = 26;
constexpr int graph_y = 70, graph_height = 220, graph_min_height = 120;
constexpr int graph_table_gap = 10, table_height = 230;
constexpr int table_to_row = 15; // from the table's bottom to the controls row
constexpr int control_gap = 15;  // after the last control, at the least
constexpr int row_from_bottom = 135, row_height = 34;
constexpr int summary_from_bottom = 80, summary_height = 28;
// The table's report: its header, its border and three rows of 18 px.
constexpr int table_header = 20, table_border = 4, table_row = 18, table_min_rows = 3;
struct Control {
    int x, width;
};
constexpr Control top_label{20, 50}, top_entry{75, 60}, show_all{150, 130}, refresh{295, 120},
    stop{430, 120}, example{565, 180};
constexpr int default_width = 960, default_height = 680;
// The graph takes this share of the height the graph and the table gain or lose together.
constexpr int graph_share_num = 2, graph_share_den = 5;
} // namespace layout_lengths

// The smallest window at which every control and the summary are whole and the table shows
// its header and three rows.
constexpr LayoutSize minimum_window_size(int quarters = scale_one) {
    namespace l = layout_lengths;
    const int table_min = scaled(l::table_header, quarters) + scaled(l::table_border, quarters) +
                          l::table_min_rows * scaled(l::table_row, quarters);
    return {scaled(l::example.x + l::example.width + l::control_gap, quarters),
            scaled(l::graph_y, quarters) + scaled(l::graph_min_height, quarters) +
                scaled(l::graph_table_gap, quarters) + table_min +
                scaled(l::table_to_row, quarters) + scaled(l::row_from_bottom, quarters)};
}

// The largest size the contents follow, in pixels at any scale (a 4K screen, 16:10): a larger
// window keeps this layout at its top left, since the soft boxes' sprites and the client's copy
// of the frame grow with the boxes (a 20000 x 20000 window would hold gigabytes of them).
constexpr LayoutSize largest_layout_size{3840, 2400};

// The size the window opens at without --geometry, before the screen limits it.
constexpr LayoutSize default_window_size(int quarters = scale_one) {
    return {scaled(layout_lengths::default_width, quarters),
            scaled(layout_lengths::default_height, quarters)};
}

// The layout of a window of the given size (raised to the minimum, kept to the largest). The texts
// and the controls keep their heights at the top and the bottom; the graph and the table span the
// width between the margins and share the height between them, the graph taking two fifths of what
// they gain or lose against 960 x 680, each kept to its minimum.
constexpr WindowLayout compute_layout(int width, int height, int quarters = scale_one) {
    namespace l = layout_lengths;
    auto s = [quarters](int length) { return scaled(length, quarters); };
    const LayoutSize least = minimum_window_size(quarters);
    width = width > largest_layout_size.width ? largest_layout_size.width : width;
    height = height > largest_layout_size.height ? largest_layout_size.height : height;
    width = width < least.width ? least.width : width;
    height = height < least.height ? least.height : height;
    const int margin = s(l::margin), inner = width - 2 * margin;
    const int row_y = height - s(l::row_from_bottom);
    const int table_bottom = row_y - s(l::table_to_row);
    const int shared = table_bottom - s(l::graph_y) - s(l::graph_table_gap);
    const int table_min =
        s(l::table_header) + s(l::table_border) + l::table_min_rows * s(l::table_row);
    const int gained = shared - s(l::graph_height) - s(l::table_height);
    int graph = s(l::graph_height) + gained * l::graph_share_num / l::graph_share_den;
    if (graph < s(l::graph_min_height)) graph = s(l::graph_min_height);
    if (shared - graph < table_min) graph = shared - table_min;
    const int table_y = s(l::graph_y) + graph + s(l::graph_table_gap);
    auto control = [&](l::Control c) {
        return LayoutRect{s(c.x), row_y, s(c.width), s(l::row_height)};
    };
    return WindowLayout{
        .title = {margin, s(l::title_y), inner, s(l::text_height)},
        .status = {margin, s(l::status_y), inner, s(l::text_height)},
        .graph = {margin, s(l::graph_y), inner, graph},
        .table = {margin, table_y, inner, table_bottom - table_y},
        .top_label = control(l::top_label),
        .top_entry = control(l::top_entry),
        .show_all = control(l::show_all),
        .refresh = control(l::refresh),
        .stop = control(l::stop),
        .example = control(l::example),
        .summary = {margin, height - s(l::summary_from_bottom), inner, s(l::summary_height)},
    };
}

// The layout of the default window at scale 1.
constexpr WindowLayout window_layout = compute_layout(960, 680);

// The bands a repaint clears before painting: the texts painted without a background of their
// own.
constexpr std::array<LayoutRect, 3> cleared_bands_of(const WindowLayout& layout) {
    return {layout.status, layout.summary, layout.top_entry};
}
constexpr std::array<LayoutRect, 3> cleared_bands = cleared_bands_of(window_layout);

// A table column's width in a table of the given width: its width at 960 x 680 (a table 920 px
// wide at scale 1) widened in proportion.
constexpr int column_width(int width_at_default, int table_width) {
    return width_at_default * table_width /
           (layout_lengths::default_width - 2 * layout_lengths::margin);
}

// The row height, header height and the other lengths of the table's report at the scale.
constexpr int table_header_height(int quarters) {
    return scaled(layout_lengths::table_header, quarters);
}
constexpr int table_row_height(int quarters) {
    return scaled(layout_lengths::table_row, quarters);
}
