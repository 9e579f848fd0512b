// The program under a real window manager (openbox on the private server): what the window
// tells it, where it puts the window, focus, iconify and restore, and its close.
#include <gtest/gtest.h>

#include "app/icon.h"
#include "support/e2e.h"
#include "support/openbox_fixture.h"
#include "support/png_read.h"
#include "support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs the built program under openbox and compares what X reports with fixed expectations. Each
// test starts a ProgramRun from a RunSetup and must wait for the window before it reads
// properties, pixels or geometry through the shared test connection that this function returns.
// Window manager actions go through xdotool and wmctrl, and their effects arrive later, so the
// helpers poll for the new state. Samples are followed through the tables on standard output,
// since those can be read even while the window is iconified.
Display* d() {
    return test_display();
}

class UnderWindowManager : public UnderOpenbox {
  protected:
    // By default the run has no counter file, so no live sample changes the picture between two
    // captures. Tests that need printed tables pass true.
    static RunSetup setup(std::vector<std::string> args = {}, bool counters = false) {
        RunSetup s;
        s.args = std::move(args);
        s.counters_present = counters;
        s.counters = counters_a();
        return s;
    }
};

// Polls up to 200 times with 50 ms between tries, so it gives up after roughly ten seconds. A
// failed attribute query counts as "not yet" and is tried again.
bool wait_for_map_state(Window window, int state) {
    for (int i = 0; i < 200; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d(), window, &a) && a.map_state == state) return true;
        pause_ms(50);
    }
    return false;
}

// The command may return before the window manager has acted, so the unmapped state is awaited
// before the caller goes on. ASSERT_TRUE needs a function that returns void.
void iconify(ProgramRun& run) {
    run_command("xdotool windowminimize " + std::to_string(run.window()));
    ASSERT_TRUE(wait_for_map_state(run.window(), IsUnmapped));
}

void restore(ProgramRun& run) {
    run_command("wmctrl -i -a " + std::to_string(run.window()));
    ASSERT_TRUE(wait_for_map_state(run.window(), IsViewable));
}

// Covers the default window size of 960 by 680, so it suits only runs without --fullscreen.
std::vector<unsigned long> whole_window(ProgramRun& run) {
    return settled_pixels(run.window(), 0, 0, 960, 680);
}

// The icon file the build installs for one size, as 0xAARRGGBB words.
std::vector<long> installed_icon(int size) {
    std::string side = std::to_string(size);
    std::filesystem::path file = std::filesystem::path(IFPULSE_BINARY).parent_path() /
                                 "generated/icons" / (side + "x" + side) / "apps/ifpulse.png";
    DecodedPng png = decode_png_rgba(read_bytes(file.string()));
    // Width and height come first because _NET_WM_ICON stores each image that way, which lets the
    // result be compared with the property word for word.
    std::vector<long> words{png.width, png.height};
    for (size_t i = 0; i + 3 < png.rgba.size(); i += 4) {
        const uint8_t* p = &png.rgba[i];
        // The bytes come as red, green, blue, alpha: 12 34 56 ff becomes 0xff123456. Widening to
        // long before the shift keeps an alpha of 0x80 or more from reaching the sign bit of an
        // int.
        words.push_back(long{p[3]} << 24 | long{p[0]} << 16 | long{p[1]} << 8 | p[2]);
    }
    return words;
}

} // namespace

TEST_F(UnderWindowManager, TheWindowShowsTheIconFilesTheBuildInstalls) {
    ProgramRun run(setup());
    Window w = run.wait_for_window();
    ASSERT_NE(w, 0u) << run.err();
    Property icon = read_property(w, "_NET_WM_ICON");
    std::vector<long> files;
    for (int size : {16, 32, 48}) {
        std::vector<long> file = installed_icon(size);
        // Two size words plus one per pixel: 258 for size 16, 1026 for 32 and 2306 for 48.
        ASSERT_EQ(file.size(), 2u + size * size) << "no icon file of " << size;
        files.insert(files.end(), file.begin(), file.end());
    }
    // Compared inside EXPECT_TRUE so that a mismatch reports the item count instead of dumping
    // thousands of words.
    EXPECT_TRUE(icon.items == files) << icon.items.size() << " items";
}

TEST_F(UnderWindowManager, TheWindowTellsWhatItIsWhereItWantsToBeAndItsIcon) {
    struct Case {
        std::vector<std::string> args;
        long x, y, width, height;
    };
    for (const Case& c : {Case{{}, 20, 20, 960, 680}, Case{{"--fullscreen"}, 0, 0, 1278, 1022}}) {
        SCOPED_TRACE(c.args.empty() ? "default" : c.args[0]);
        ProgramRun run(setup(c.args));
        Window w = run.wait_for_window();
        ASSERT_NE(w, 0u) << run.err();

        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(d(), w, &hints, &supplied));
        EXPECT_EQ(hints.flags & (PPosition | PSize), PPosition | PSize);
        EXPECT_EQ(hints.flags & PWinGravity, 0) << "NorthWest, the default";
        EXPECT_EQ((std::vector<long>{hints.x, hints.y, hints.width, hints.height}),
                  (std::vector<long>{c.x, c.y, c.width, c.height}));

        Property wm_class = read_property(w, "WM_CLASS");
        // The explicit length of 16 keeps both embedded nulls; without it the string would end
        // after the first "ifpulse".
        EXPECT_EQ(wm_class.text, std::string("ifpulse\0Ifpulse\0", 16));
        // Zero-filled and passed one byte short, so the name stays terminated even if it is cut
        // off.
        char host[HOST_NAME_MAX + 1] = {};
        gethostname(host, sizeof host - 1);
        EXPECT_EQ(read_property(w, "WM_CLIENT_MACHINE").text, host);
        EXPECT_EQ(read_property(w, "_NET_WM_PID").items, std::vector<long>{run.pid()});
        // WM_COMMAND holds each argument followed by a null, the last one included.
        std::string command = std::string(IFPULSE_BINARY) + '\0';
        for (const std::string& a : c.args) command += a + '\0';
        EXPECT_EQ(read_property(w, "WM_COMMAND").text, command);
        EXPECT_EQ(read_property(w, "WM_NAME").text, "ifpulse - toolbench");
        EXPECT_EQ(read_property(w, "WM_ICON_NAME").text, "ifpulse");
        Atom utf8 = XInternAtom(d(), "UTF8_STRING", False);
        for (auto [name, text] : {std::pair{"_NET_WM_NAME", "ifpulse - toolbench"},
                                  std::pair{"_NET_WM_ICON_NAME", "ifpulse"}}) {
            Property p = read_property(w, name);
            EXPECT_EQ(p.type, utf8) << name;
            EXPECT_EQ(p.text, text) << name;
        }
        XWMHints* wm_hints = XGetWMHints(d(), w);
        ASSERT_NE(wm_hints, nullptr);
        EXPECT_TRUE(wm_hints->flags & InputHint);
        EXPECT_TRUE(wm_hints->input);
        XFree(wm_hints);

        Property icon = read_property(w, "_NET_WM_ICON");
        EXPECT_EQ(icon.type, XA_CARDINAL);
        std::vector<long> expected;
        // The images are joined in this order, so the program must write its sizes as 16, 32, 48.
        // Here the pixels come from the renderer, not from the installed files.
        for (int size : {16, 32, 48}) {
            IconImage image = render_icon(size);
            expected.insert(expected.end(), {size, size});
            expected.insert(expected.end(), image.argb.begin(), image.argb.end());
        }
        EXPECT_TRUE(icon.items == expected) << icon.items.size() << " items";
    }
}

TEST_F(UnderWindowManager, TheFrameCornerIsWhereTheProgramAskedAndTheCloseEndsItWithZero) {
    ProgramRun run(setup());
    Window w = run.wait_for_window();
    ASSERT_NE(w, 0u) << run.err();
    Window frame = top_level_of(w);
    EXPECT_NE(frame, w) << "the window manager framed the window";
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d(), frame, &a));
    // With NorthWest gravity the requested position applies to the frame's outer corner, so the
    // frame is measured and not the client window inside it.
    EXPECT_EQ(a.x, 20);
    EXPECT_EQ(a.y, 20);
    pause_ms(500);
    // This asks the window manager to close the window politely; exit status 0 then shows that the
    // program ended by itself.
    EXPECT_EQ(run_command("wmctrl -i -c " + std::to_string(w)), 0);
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

TEST_F(UnderWindowManager, KeysReachTheTopEntryAfterAClick) {
    ProgramRun run(setup({}, true));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();
    // Show all is switched on so that lo, which has no faults, can appear as the second row.
    run.click(show_all_x, bottom_row_y);
    run.click(top_entry_x, bottom_row_y);
    // Typed as a keyboard types: to whichever window has the focus.
    run_command("xdotool key End BackSpace BackSpace 2");
    const std::string two_rows =
        console_table_header +
        "eth0                    0.0        0.0        0.0        0.0           10\n"
        "lo                      0.0        0.0        0.0        0.0            0\n";
    bool listed = false;
    // Starts at the first table not yet printed. Tables made before the keys took effect may still
    // arrive, so later ones are tried until one matches, a wait runs out or n reaches 20.
    for (int n = count_occurrences(run.out(), console_table_header) + 1; n < 20 && !listed; ++n) {
        if (!run.wait_for_out(console_table_header, 10, n)) break;
        listed = nth_console_table(run.out(), n) == two_rows;
    }
    EXPECT_TRUE(listed) << run.out();
}

TEST_F(UnderWindowManager, IconifyAndRestoreShowTheSamePicture) {
    ProgramRun run(setup());
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    const auto before = whole_window(run);
    iconify(run);
    restore(run);
    EXPECT_TRUE(whole_window(run) == before);
}

TEST_F(UnderWindowManager, ASampleTakenWhileIconifiedShowsOnRestore) {
    ProgramRun run(setup({}, true));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    // The second table shows that the first sample has been handled, so the picture taken next
    // already holds live data.
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 2)) << run.err();
    pause_ms(200);
    const auto before = settled_pixels(run.window(), window_layout.table);
    iconify(run);
    run.set_counters(counters_b());
    // These are eth0's new receive rates, 10 errors and 20 drops. Seeing them printed before the
    // restore proves that the sample was taken while the window was unmapped.
    ASSERT_TRUE(run.wait_for_out("       10.0       20.0", 20)) << run.out();
    restore(run);
    // Every frame after the sample lists the new fault totals.
    EXPECT_TRUE(settled_pixels(run.window(), window_layout.table) != before)
        << "the table of before the sample came back";
}
