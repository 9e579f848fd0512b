// The bottom row's controls under a real window manager (openbox on the private server): which
// control has the keyboard's focus and how it shows, Tab's order, Space and Return on the
// focused control, the "Top:" entry's refusal of a limit it cannot take, hover, and how soon
// the process is gone after the window manager's close.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/openbox_fixture.h"
#include "support/session_bus.h"
#include "support/xvfb.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/keysym.h>

#include <sys/stat.h>

namespace {

using Pixels = std::vector<unsigned long>;
using Clock = std::chrono::steady_clock;

constexpr unsigned long error_red = 0xcc0000; // the entry's error outline without a theme

class Controls : public UnderOpenbox {
  protected:
    // Three faulting interfaces (and a quiet lo) whose counters stay put: the table and the
    // controls look the same from sample to sample.
    static RunSetup three_faulting(std::vector<std::string> args = {}) {
        RunSetup s;
        s.args = std::move(args);
        s.counters = counters_of({{"eth1", 5, 0}, {"eth2", 3, 0}, {"eth3", 1, 0}});
        return s;
    }
};

Pixels pixels_of(ProgramRun& run, const LayoutRect& r) {
    return window_pixels(run.window(), r.x, r.y, r.width, r.height);
}

// The five controls whose focus shows as a ring or border, in Tab's order; the table comes
// after them.
constexpr std::array<LayoutRect, 5> ringed = {window_layout.top_entry, window_layout.show_all,
                                              window_layout.refresh, window_layout.stop,
                                              window_layout.example};
constexpr int entry_at = 0, show_all_at = 1, refresh_at = 2, stop_at = 3, example_at = 4;
constexpr int table_at = 5; // none of the five shows a ring

struct Looks {
    std::array<Pixels, 5> unfocused;
};

Looks unfocused_looks(ProgramRun& run) {
    Looks looks;
    for (std::size_t i = 0; i < ringed.size(); ++i)
        looks.unfocused[i] = settled_pixels(run.window(), ringed[i], 0);
    return looks;
}

// Waits until exactly the control at `focused` looks other than unfocused (none of them for
// the table); false after the timeout, with what was seen.
::testing::AssertionResult shows_focus_on(ProgramRun& run, const Looks& looks, int focused,
                                          double timeout_seconds = 10) {
    std::string seen;
    bool ok = wait_until(
        [&] {
            seen.clear();
            bool all = true;
            for (int i = 0; i < static_cast<int>(ringed.size()); ++i) {
                const bool differs = pixels_of(run, ringed[static_cast<std::size_t>(i)]) !=
                                     looks.unfocused[static_cast<std::size_t>(i)];
                if (differs) seen += " " + std::to_string(i);
                all = all && differs == (i == focused);
            }
            return all;
        },
        timeout_seconds);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "wanted the focus shown on control " << focused << ", shown on:" << seen;
}

int rows_of(const std::string& table) {
    return table.empty() ? -1 : static_cast<int>(lines_of(table).size()) - 1;
}

// Waits for the second console table printed from now on (the first may have been taken before
// the keys) and gives its number of rows.
int rows_listed_next(ProgramRun& run) {
    const int now = count_occurrences(run.out(), console_table_header);
    if (!run.wait_for_out(console_table_header, 10, now + 2)) return -1;
    return rows_of(nth_console_table(run.out(), now + 2));
}

int error_pixels(ProgramRun& run) {
    const Pixels p = pixels_of(run, window_layout.top_entry);
    return static_cast<int>(std::count(p.begin(), p.end(), error_red));
}

} // namespace

// In the flat look and in a modern one, whose soft boxes blend over what lies under them.
TEST_F(Controls, TabAndShiftTabWalkTheControlsInOrderAndWrap) {
    for (const char* look : {"flat", "github-dark"}) {
        SCOPED_TRACE(look);
        std::vector<std::string> args;
        if (std::string(look) != "flat") args = {"--theme", look};
        ProgramRun run(three_faulting(args));
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        ASSERT_TRUE(run.wait_for_out(console_table_header)) << run.err();
        run.move_pointer(centre_x(window_layout.graph), centre_y(window_layout.table));
        const Looks looks = unfocused_looks(run);
        const Pixels table_before = settled_pixels(run.window(), window_layout.table, 0);
        struct Step {
            const char* keys;
            int focused;
        };
        for (Step step : {Step{"Tab", entry_at},
                          {"Tab", show_all_at},
                          {"Tab", refresh_at},
                          {"Tab", stop_at},
                          {"Tab", example_at},
                          {"Tab", table_at},
                          {"Tab", entry_at},
                          {"shift+Tab", table_at},
                          {"shift+Tab", example_at},
                          {"shift+Tab", stop_at}}) {
            SCOPED_TRACE(std::string(step.keys) + " to " + std::to_string(step.focused));
            run.key(step.keys);
            ASSERT_TRUE(shows_focus_on(run, looks, step.focused));
        }
        // The table's keys go to it once it has the focus: Down selects the second row.
        run.key("Tab Tab");
        ASSERT_TRUE(shows_focus_on(run, looks, table_at));
        run.key("Down");
        EXPECT_TRUE(wait_until([&] { return pixels_of(run, window_layout.table) != table_before; }))
            << "Down on the focused table moved no selection";
        expect_no_crash_report(run.err());
    }
}

TEST_F(Controls, SpaceAndReturnActivateTheFocusedControl) {
    RunSetup setup = three_faulting();
    setup.counters = counters_a(); // eth0 faulting; Show all adds the quiet lo and wlan0
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header)) << run.err();
    ASSERT_EQ(rows_listed_next(run), 1) << run.out();

    run.key("Tab Tab space"); // Show all
    EXPECT_TRUE(wait_until([&] { return rows_listed_next(run) == 3; })) << run.out();

    run.key("Tab Tab Return"); // Stop
    EXPECT_TRUE(run.wait_for_out("ifpulse: stopped after")) << run.out();
    const int stopped_at = count_occurrences(run.out(), console_table_header);

    run.key("shift+Tab space"); // Refresh: live again
    EXPECT_TRUE(run.wait_for_out(console_table_header, 10, stopped_at + 1)) << run.out();
    EXPECT_EQ(count_occurrences(run.out(), "ifpulse: stopped after"), 1);
    expect_no_crash_report(run.err());
}

TEST_F(Controls, TopRefusesWhatIsNoLimitAndKeepsTheLastGoodOne) {
    ProgramRun run(three_faulting());
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header)) << run.err();
    run.key("Tab"); // the entry, its text selected: typing replaces it
    run.key("2");
    ASSERT_TRUE(wait_until([&] { return rows_listed_next(run) == 2; })) << run.out();
    EXPECT_EQ(error_pixels(run), 0);

    // Each step's keys pass through refused texts only: a good limit on the way ("1", "10",
    // "100" on the way to "1000") would rightly become the last good one.
    struct Case {
        const char* keys;
        const char* text; // what the entry holds afterwards
        int rows;
        bool refused;
    };
    for (Case c : {Case{"End BackSpace a b c", "abc", 2, true},
                   {"BackSpace BackSpace BackSpace 0", "0", 2, true},
                   {"End 0 0 Home 1", "1000", 2, true},
                   {"Home Delete Delete Delete Delete", "", 2, true},
                   {"3", "3", 3, false},
                   {"End BackSpace 9 9 9", "999", 3, false}}) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        run.key(c.keys);
        EXPECT_TRUE(wait_until([&] { return (error_pixels(run) > 0) == c.refused; }))
            << error_pixels(run) << " pixels of the error red";
        EXPECT_EQ(rows_listed_next(run), c.rows) << run.out();
    }
    expect_no_crash_report(run.err());
}

TEST_F(Controls, AClickMovesTheOneFocusRing) {
    ProgramRun run(three_faulting());
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header)) << run.err();
    const Looks looks = unfocused_looks(run);
    run.click(refresh_x, bottom_row_y);
    ASSERT_TRUE(shows_focus_on(run, looks, refresh_at));
    run.click(stop_x, bottom_row_y);
    EXPECT_TRUE(shows_focus_on(run, looks, stop_at)) << "Refresh kept its ring";
    run.click(top_entry_x, bottom_row_y);
    EXPECT_TRUE(shows_focus_on(run, looks, entry_at));
    run.key("Tab");
    EXPECT_TRUE(shows_focus_on(run, looks, show_all_at)) << "Tab goes on from the clicked control";
}

// In the modern look a button under the pointer has a lighter face; the flat look shows
// nothing, so its pixels stay as they were recorded.
TEST_F(Controls, ButtonsLightUpUnderThePointerInTheModernLookOnly) {
    struct Case {
        const char* look;
        std::vector<std::string> args;
        bool lights;
    };
    for (const Case& c :
         {Case{"flat", {}, false}, Case{"github-light", {"--theme", "github-light"}, true}}) {
        SCOPED_TRACE(c.look);
        ProgramRun run(three_faulting(c.args));
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        ASSERT_TRUE(run.wait_for_out(console_table_header)) << run.err();
        run.move_pointer(centre_x(window_layout.graph), centre_y(window_layout.table));
        const Pixels dark = settled_pixels(run.window(), window_layout.refresh, 0);
        run.move_pointer(refresh_x, bottom_row_y);
        if (c.lights) {
            EXPECT_TRUE(wait_until([&] { return pixels_of(run, window_layout.refresh) != dark; }));
            run.move_pointer(centre_x(window_layout.graph), centre_y(window_layout.table));
            EXPECT_TRUE(wait_until([&] { return pixels_of(run, window_layout.refresh) == dark; }))
                << "the button stayed lit after the pointer left it";
            run.move_pointer(refresh_x, bottom_row_y);
            ASSERT_TRUE(wait_until([&] { return pixels_of(run, window_layout.refresh) != dark; }));
            run.move_pointer(1270, 1015); // off the window
            EXPECT_TRUE(wait_until([&] { return pixels_of(run, window_layout.refresh) == dark; }))
                << "the button stayed lit after the pointer left the window";
        } else {
            // Another motion repaints too: once it has, the button is as it was.
            run.move_pointer(refresh_x + 1, bottom_row_y);
            EXPECT_EQ(settled_pixels(run.window(), window_layout.refresh, 0), dark);
        }
    }
}

// Milliseconds from the window manager's close (wmctrl asks openbox, openbox the program) to
// the process gone; -1 when it is still there after 10 s.
double close_and_time(ProgramRun& run) {
    EXPECT_EQ(run_command("wmctrl -i -c " + std::to_string(run.window())), 0);
    const auto start = Clock::now();
    if (!wait_until([&] { return !run.running(); }, 10, 1)) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// From the window manager's close to the process gone, in each state the process can be in;
// a log ends whole, with its shutdown row.
TEST_F(Controls, TheProcessIsGonePromptlyAfterTheWindowManagersClose) {
    constexpr double bound_ms = 100;
    constexpr int runs_per_state = 5;
    struct Case {
        const char* state;
        std::vector<std::string> args;
        std::function<void(ProgramRun&)> before_close;
        const char* log; // the log in the run's directory, checked after the close
    };
    const Case cases[] = {
        {"live", {}, nullptr, nullptr},
        {"live, modern look", {"--theme", "github-dark"}, nullptr, nullptr},
        {"iconified",
         {},
         [](ProgramRun& run) {
             run_command("xdotool windowminimize " + std::to_string(run.window()));
             ASSERT_TRUE(wait_until([&] {
                 XWindowAttributes a;
                 return XGetWindowAttributes(test_display(), run.window(), &a) &&
                        a.map_state == IsUnmapped;
             }));
         },
         nullptr},
        {"stopped",
         {},
         [](ProgramRun& run) {
             run.click(stop_x, bottom_row_y);
             ASSERT_TRUE(run.wait_for_out("ifpulse: stopped after")) << run.out();
         },
         nullptr},
        {"logging", {"--logging", "log.csv", "--interval", "0.1"}, nullptr, "log.csv"},
        {"capturing",
         {"--screenshot", "shot.png"},
         [](ProgramRun& run) {
             // The worker captures once the window has settled; the file appears as it writes.
             const std::string shot = run.dir() + "/shot.png";
             struct stat st;
             ASSERT_TRUE(wait_until([&] { return stat(shot.c_str(), &st) == 0; })) << run.err();
         },
         nullptr},
    };
    for (const Case& c : cases) {
        std::vector<double> took_ms;
        for (int i = 0; i < runs_per_state; ++i) {
            SCOPED_TRACE(std::string(c.state) + ", run " + std::to_string(i + 1));
            ProgramRun run(three_faulting(c.args));
            ASSERT_NE(run.wait_for_window(), 0u) << run.err();
            ASSERT_TRUE(run.wait_for_out(console_table_header)) << run.err();
            if (c.before_close) c.before_close(run);
            if (!run.running()) continue; // a screenshot run may have ended by itself
            const double ms = close_and_time(run);
            took_ms.push_back(ms);
            EXPECT_GE(ms, 0) << "still running 10 s after the close";
            EXPECT_LT(ms, bound_ms);
            EXPECT_EQ(run.wait_exit(), 0) << run.err();
            if (c.log) expect_complete_log(read_file(run.dir() + "/" + c.log));
            expect_no_crash_report(run.err());
        }
        std::sort(took_ms.begin(), took_ms.end());
        std::string line;
        for (double ms : took_ms) line += " " + std::to_string(static_cast<int>(ms + 0.5));
        std::printf("close to exit, %s (ms):%s\n", c.state, line.c_str());
    }
}

// With --alert the notifications still shown are closed on the way out, by a real server.
TEST_F(Controls, TheCloseIsPromptWithANotificationShown) {
    SessionBus bus(true);
    ASSERT_TRUE(bus.ready()) << "dbus-daemon, dbus-monitor or dunst did not start";
    std::vector<double> took_ms;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        RunSetup setup = three_faulting({"--alert=10", "--alert-for=1"});
        setup.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
        ProgramRun run(setup);
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        ASSERT_TRUE(run.wait_for_out(console_table_header)) << run.err();
        const int tables = count_occurrences(run.out(), console_table_header);
        run.set_counters(counters_of({{"eth1", 500, 0}, {"eth2", 3, 0}, {"eth3", 1, 0}}));
        ASSERT_TRUE(run.wait_for_out(console_table_header, 10, tables + 1));
        const int notified = 1 + i; // one more on the bus with every run
        ASSERT_TRUE(wait_until([&] {
            return count_occurrences(bus.monitor_log(), "member=Notify") >= notified;
        })) << bus.monitor_log();
        const double ms = close_and_time(run);
        took_ms.push_back(ms);
        EXPECT_GE(ms, 0) << "still running 10 s after the close";
        EXPECT_LT(ms, 100);
        EXPECT_EQ(run.wait_exit(), 0) << run.err();
    }
    std::string line;
    for (double ms : took_ms) line += " " + std::to_string(static_cast<int>(ms + 0.5));
    std::printf("close to exit, a notification shown (ms):%s\n", line.c_str());
}

// Sent straight to the window, without a process in between, so that their spacing holds to
// a fraction of a millisecond.
void send_motion(Window window, int x, int y) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.window = window;
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.same_screen = True;
    XSendEvent(test_display(), window, False, NoEventMask, &e);
    XFlush(test_display());
}

void send_tab(Window window) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.window = window;
    e.xkey.keycode = XKeysymToKeycode(test_display(), XK_Tab);
    e.xkey.same_screen = True;
    XSendEvent(test_display(), window, False, NoEventMask, &e);
    XFlush(test_display());
}

// A motion right after a frame waits for the pace's next one; in the modern look that repaint
// reads the window back, and whatever comes meanwhile lands in Xlib's queue. A key sent at
// every moment of it must still be handled at once, not when the next event or sample wakes
// the loop (stopped: none comes).
TEST_F(Controls, KeysThatComeDuringAPacedRepaintAreHandledAtOnce) {
    ProgramRun run(three_faulting({"--theme", "github-dark"}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header)) << run.err();
    run.click(stop_x, bottom_row_y);
    ASSERT_TRUE(run.wait_for_out("ifpulse: stopped after")) << run.out();
    run.click(centre_x(window_layout.graph), centre_y(window_layout.graph)); // no ring shown
    const Looks looks = unfocused_looks(run);
    constexpr int tries = 240;
    int at = -1, late = 0;
    for (int i = 0; i < tries; ++i) {
        send_motion(run.window(), 400 + i % 3, 150); // a frame at once
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        send_motion(run.window(), 405, 150); // a frame when the pace allows
        std::this_thread::sleep_for(std::chrono::microseconds(125 * i % 30000));
        send_tab(run.window());
        at = (at + 1) % 6;
        const int shown = at == 5 ? table_at : at;
        if (shows_focus_on(run, looks, shown, 0.5)) continue;
        ++late;
        send_motion(run.window(), 410, 150); // wakes a loop that slept over the key
        ASSERT_TRUE(shows_focus_on(run, looks, shown)) << "the key was lost";
    }
    EXPECT_EQ(late, 0) << "of " << tries << " keys, handled only after another event";
}
