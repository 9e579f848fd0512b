// The pixels of texts the client's copy read back are kept only until the next Expose: the
// window may have been covered when they were read. Here "Top:", which the entry's shadow
// blends over, is read back while another window covers it; once that window is gone the
// Expose's repaint shows the label as it looks uncovered, not blended over the other window.
#include <gtest/gtest.h>

#include "frame/themes.h"
#include "support/e2e.h"
#include "support/loop_child.h"
#include "toolkit/render/backdrop.h"

#include <vector>

namespace {

constexpr LayoutRect label = window_layout.top_label;
constexpr std::size_t label_pixels = std::size_t(label.width) * label.height;

std::vector<unsigned long> label_pixels_of(Display* display, Window window) {
    return read_pixels(display, window, label.x, label.y, label.width, label.height);
}

} // namespace

TEST(ExposeTextPixels, TextsReadBackUnderAnotherWindowAreReadAgainAfterItsExpose) {
    LoopChild loop(
        [](MonitorApp& app, const LoopChild& child) {
            app.renderer.client_copy = true; // as over a network connection
            repaint_all(app);
            XSync(app.display, False);
            const std::vector<unsigned long> uncovered = label_pixels_of(app.display, app.window);
            if (uncovered.size() != label_pixels) _exit(1);
            child.send(uncovered.data(), label_pixels * sizeof(unsigned long));
            // Another window over the label; the texts are read back from scratch under it.
            XSetWindowAttributes a{};
            a.override_redirect = True;
            a.background_pixel = 0x00ff00;
            Window cover =
                XCreateWindow(app.display, DefaultRootWindow(app.display), label.x - 5, label.y - 5,
                              label.width + 10, label.height + 10, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
            XMapRaised(app.display, cover);
            XSync(app.display, False);
            forget_text_pixels(app.renderer.backdrop);
            repaint_all(app);
            XDestroyWindow(app.display, cover); // the label's Expose is the loop's to handle
        },
        [](MonitorApp&, const LoopChild&) {}, find_theme("github-dark"));
    ASSERT_NE(loop.window(), 0u);
    std::vector<unsigned long> uncovered(label_pixels);
    ASSERT_TRUE(loop.receive(uncovered.data(), label_pixels * sizeof(unsigned long)));
    std::vector<unsigned long> shown;
    for (int i = 0; i < 100; ++i) {
        shown = label_pixels_of(test_display(), loop.window());
        if (shown == uncovered) break;
        pause_ms(30);
    }
    int differ = 0;
    for (std::size_t k = 0; k < shown.size() && k < uncovered.size(); ++k)
        differ += shown[k] != uncovered[k];
    EXPECT_EQ(differ, 0) << "pixels of \"Top:\" blended over the window that covered it";
    EXPECT_EQ(shown.size(), label_pixels);
    loop.close_window();
}
