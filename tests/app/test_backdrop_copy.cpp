// The client's copy of the window says what the window shows: after a tracked repaint every
// pixel the copy knows as a colour has that colour on the server, and every pixel of a text it
// has read back is the server's. Every theme, at window sizes wider and taller than they are
// long, with texts that reach below their baseline, twice at a size (boxes uploaded, then
// copied) and after a resize to a window of the same area the other way round.
#include <gtest/gtest.h>

#include "frame/themes.h"
#include "support/monitor_scene.h"
#include "toolkit/render/backdrop.h"
#include "toolkit/render/theme.h"
#include "toolkit/widgets/paint_list.h"

#include <climits>
#include <string>
#include <vector>

namespace {

// Where the copy and the window (or the drawable it stands for) differ, above the row `below`
// only: their number and the first.
::testing::AssertionResult copy_matches_window(const Backdrop& b, Display* display, Drawable window,
                                               int width, int height, int below = INT_MAX) {
    if (b.width != width || b.height != height || b.cells.size() != size_t(width) * height)
        return ::testing::AssertionFailure() << "the copy is " << b.width << "x" << b.height;
    const std::vector<unsigned long> pixels = read_pixels(display, window, 0, 0, width, height);
    if (pixels.size() != b.cells.size()) return ::testing::AssertionFailure() << "no read-back";
    long wrong = 0, known = 0;
    std::string first;
    for (int y = 0; y < height && y < below; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t k = size_t(y) * width + x;
            const uint32_t cell = b.cells[k];
            uint32_t colour = 0;
            if (cell_is_colour(cell))
                colour = cell;
            else if (!(cell & cell_text) || !text_pixel(b, cell, x, y, colour))
                continue;
            ++known;
            const uint32_t shown = static_cast<uint32_t>(pixels[k]) & 0xFFFFFFu;
            if (shown == colour) continue;
            if (wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at %d,%d: copy %06x, window %06x", x, y,
                              colour, shown);
                first = text;
            }
        }
    if (known == 0) return ::testing::AssertionFailure() << "the copy knows nothing";
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << wrong << " of " << known << " known pixels differ, " << first;
}

void repaint_tracked(MonitorScene& scene) {
    scene.app.renderer.client_copy = true;
    XClearWindow(scene.app.display, scene.app.window);
    repaint_all(scene.app);
    XSync(scene.app.display, False);
}

void expect_copy_holds(const Theme& theme) {
    struct Size {
        int width, height;
    };
    for (Size size : {Size{default_window_width, default_window_height}, Size{900, 500},
                      Size{560, 820}, Size{1000, 400}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        MonitorScene scene(size.width, size.height, &theme, modern_style_for(&theme));
        Display* d = scene.app.display;
        const Backdrop& copy = scene.app.renderer.backdrop;
        set_label_text(*scene.app.status_label, "typing: gyp jq (descenders) y,g;p|Q_");
        set_label_text(*scene.app.summary_label, "mock: jumpy glyphs, quietly playing | gyp_");
        for (const char* pass : {"uploaded", "copied"}) {
            SCOPED_TRACE(pass);
            repaint_tracked(scene);
            EXPECT_TRUE(copy_matches_window(copy, d, scene.app.window, size.width, size.height));
        }
        // The same number of pixels the other way round: a copy that kept the last frame's
        // cells would keep them all.
        XResizeWindow(d, scene.app.window, size.height, size.width);
        XSync(d, False);
        stop_window_renderer(scene.app.renderer); // as its ConfigureNotify would have it
        start_renderer(scene.app, size.height, size.width);
        SCOPED_TRACE("resized");
        repaint_tracked(scene);
        EXPECT_TRUE(copy_matches_window(copy, d, scene.app.window, size.height, size.width));
    }
}

} // namespace

TEST(BackdropCopy, WhatTheCopyKnowsIsWhatTheWindowShowsInEveryTheme) {
    for (const Theme& theme : theme_table) {
        SCOPED_TRACE(theme.name);
        expect_copy_holds(theme);
    }
}

// Inside a repaint the soft boxes of the table's header and of the widgets painted later blend
// over what the table noted before its rectangle is forgotten. Painted alone into an open copy,
// the copy holds down to the first row's grid line (the lines under the rows are the table's own
// to forget) at every width its columns can end at (short of its edge, on it, past it), with
// names that reach below the baseline.
TEST(BackdropCopy, ATableNotesWhatItDrawsWhereverItsColumnsEnd) {
    for (const Theme& theme : theme_table) {
        SCOPED_TRACE(theme.name);
        MonitorScene scene(default_window_width, default_window_height, &theme,
                           modern_style_for(&theme));
        Display* d = scene.app.display;
        XRenderer& r = scene.app.renderer;
        DisplayList list;
        ListView& table = *scene.app.rate_table;
        table.rows[0][0] = "gyp0";
        table.rows[1][0] = "jq_y";
        int columns = 0;
        for (const ListColumn& c : table.columns) columns += c.width;
        for (int width : {columns - 1, columns, columns + 1, columns + 80}) {
            SCOPED_TRACE("table " + std::to_string(width) + " wide");
            table.x2 = table.x1 + width;
            const Drawable target = r.drawable; // where the repaints draw
            open_backdrop(r.backdrop, screen_pixel_format(r.colors, d), d, target,
                          default_window_width, default_window_height, *scene.app.background_pixel);
            clear_known(r.backdrop, d, target, 0, 0, default_window_width, default_window_height);
            draw_widget<ListView>(table, paint_list_view, r, list);
            close_backdrop(r.backdrop);
            XSync(d, False);
            const int first_grid_line = table.y1 + table.header_height + 2 + table.row_height;
            EXPECT_TRUE(copy_matches_window(r.backdrop, d, target, default_window_width,
                                            default_window_height, first_grid_line));
        }
    }
}
