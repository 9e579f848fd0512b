#pragma once
// The window's fixed layout: one rectangle per widget. The widgets are placed from it, the
// repaint clears its text bands from it, and the end-to-end tests click its points. No display
// needed.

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

constexpr WindowLayout window_layout{
    .title = {20, 12, 920, 26},
    .status = {20, 40, 920, 26},
    .graph = {20, 70, 920, 220},
    .table = {20, 300, 920, 230},
    .top_label = {20, 545, 50, 34},
    .top_entry = {75, 545, 60, 34},
    .show_all = {150, 545, 130, 34},
    .refresh = {295, 545, 120, 34},
    .stop = {430, 545, 120, 34},
    .example = {565, 545, 180, 34},
    .summary = {20, 600, 920, 28},
};

// The bands a repaint clears before painting: the texts painted without a background of their own.
constexpr LayoutRect cleared_bands[] = {window_layout.status, window_layout.summary,
                                        window_layout.top_entry};
