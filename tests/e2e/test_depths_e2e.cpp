// The themed window and its screenshot on screens of 8, 16 and 30 bits against 24 bits.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "support/e2e.h"
#include "support/png_read.h"
#include "support/xvfb.h"

#include <map>

namespace {

struct Shot {
    int depth = 0;
    std::vector<Rgb> window; // as the server shows it
    std::vector<uint8_t> png_file;
    DecodedPng png;
};

Rgb png_rgb(const DecodedPng& png, std::size_t k) {
    return Rgb{png.rgb[3 * k], png.rgb[3 * k + 1], png.rgb[3 * k + 2]};
}

// A run without a counter file, so that nothing samples and the window holds still: it is read
// once two reads in a row agree, well before its screenshot is taken.
Shot themed_run(int depth, bool rounded) {
    Shot shot;
    shot.depth = depth;
    RunSetup setup;
    setup.depth = depth;
    setup.counters_present = false;
    setup.args = {"--theme", "github-dark", "--screenshot", "shot.png"};
    if (!rounded) setup.env = {{"SLATEUI_ROUNDED", "0"}};
    ProgramRun run(setup);
    const Window window = run.wait_for_window();
    EXPECT_NE(window, 0u) << run.err();
    Display* display = test_display(depth);
    XWindowAttributes a{};
    if (window && XGetWindowAttributes(display, window, &a)) {
        std::vector<unsigned long> last;
        while (run.running()) {
            pause_ms(150);
            std::vector<unsigned long> now = read_pixels(display, window, 0, 0, a.width, a.height);
            if (!now.empty() && now == last) break;
            last = std::move(now);
        }
        // Asked while the program still holds its colours (a colormap's cells go with it).
        shot.window = query_rgb(display, a.colormap, last);
    }
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    shot.png_file = read_bytes(run.dir() + "/shot.png");
    shot.png = decode_png(shot.png_file);
    EXPECT_TRUE(shot.png.ok) << shot.png.error;
    // The screenshot is the window as the server shows it.
    EXPECT_EQ(shot.window.size() * 3, shot.png.rgb.size()) << "depth " << depth;
    int wrong = 0;
    for (std::size_t k = 0; k < shot.window.size() && k * 3 < shot.png.rgb.size(); ++k)
        wrong += png_rgb(shot.png, k) != shot.window[k];
    EXPECT_EQ(wrong, 0) << "screenshot pixels unlike the window's at depth " << depth;
    return shot;
}

int differing(const std::vector<Rgb>& got, const std::vector<Rgb>& want, int depth) {
    EXPECT_EQ(got.size(), want.size()) << depth;
    int wrong = 0;
    for (std::size_t k = 0; k < got.size() && k < want.size(); ++k)
        if (got[k] != want[k] && wrong++ < 3)
            ADD_FAILURE() << "depth " << depth << ": pixel " << k % 960 << "," << k / 960 << " is "
                          << got[k].red << "," << got[k].green << "," << got[k].blue << ", not "
                          << want[k].red << "," << want[k].green << "," << want[k].blue;
    return wrong;
}

TEST(Depths, ThirtyBitWindowAndScreenshotAreThoseOfTwentyFourBits) {
    if (!can_fake_counters()) GTEST_SKIP() << "needs root and mount namespaces";
    Shot at24 = themed_run(24, true);
    Shot at30 = themed_run(30, true);
    EXPECT_EQ(differing(at30.window, at24.window, 30), 0);
    EXPECT_TRUE(at30.png_file == at24.png_file) << "the PNG files differ";
}

// Soft boxes are for 24 bits and more, so the flat look is compared: each pixel is the server's
// colour for the 24-bit one.
TEST(Depths, ShallowWindowsAndScreenshotsAreTwentyFourBitsAsTheServerQuantisesThem) {
    if (!can_fake_counters()) GTEST_SKIP() << "needs root and mount namespaces";
    Shot at24 = themed_run(24, false);
    for (int depth : {16, 8}) {
        Shot shallow = themed_run(depth, false);
        Display* display = test_display(depth);
        std::map<int, Rgb> quantised;
        std::vector<Rgb> want;
        for (Rgb c : at24.window) {
            auto [it, fresh] = quantised.try_emplace(c.red << 16 | c.green << 8 | c.blue);
            if (fresh) it->second = server_quantised(display, c);
            want.push_back(it->second);
        }
        EXPECT_EQ(differing(shallow.window, want, depth), 0);
    }
}

} // namespace
