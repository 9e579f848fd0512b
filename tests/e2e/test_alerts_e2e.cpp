// Alerts of the real program under a real window manager (openbox on the private server): the
// counter fixture's faults raise and clear them as the rule says, shown in the status line, the
// row's colour, WM_HINTS and _NET_WM_STATE; the --on-alert program and its limits; a real
// kernel's tx drops raising and clearing one.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/netns.h"
#include "support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Display* d() {
    return test_display();
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr unsigned long alert_red = 0xa00000; // the flat look's error colour

// Records every event's environment and argument count as one line of "events" in its folder:
// interface|kind|rate|state|argc.
constexpr const char* recording_script = R"(#!/bin/sh
printf '%s|%s|%s|%s|%s\n' "$IFPULSE_INTERFACE" "$IFPULSE_KIND" "$IFPULSE_RATE" \
    "$IFPULSE_STATE" "$#" >> "$(dirname "$0")/events"
)";
// Records its pid, then sleeps until it is killed.
constexpr const char* sleeping_script = R"(#!/bin/sh
echo $$ >> "$(dirname "$0")/sleepers"
exec sleep 600
)";

// --on-alert is given the script's own path, so the script needs its execute bit.
void make_executable(const std::string& dir, const char* name) {
    chmod((dir + "/" + name).c_str(), 0755);
}

// What the status line says without an alert (live_status_text).
std::string live_status(const std::vector<Faults>& interfaces) {
    long with_errors = 0;
    unsigned long long total = 0;
    for (const Faults& f : interfaces) {
        // The comparison binds looser than the additions, so this adds 1 for an interface with a
        // fault of either kind. One interface with 38 errors and 6 drops reads "1 interfaces with
        // errors; 44 total errors".
        with_errors += f.errors + f.drops != 0;
        total += f.errors + f.drops;
    }
    return "live: " + std::to_string(with_errors) + " interfaces with errors; " +
           std::to_string(total) + " total errors";
}

bool asks_for_urgency(Window w) {
    // Null when the window has no WM_HINTS, which counts as not urgent. The returned structure
    // belongs to the caller.
    XWMHints* hints = XGetWMHints(d(), w);
    bool urgent = hints && (hints->flags & XUrgencyHint);
    if (hints) XFree(hints);
    return urgent;
}

bool demands_attention(Window w) {
    Atom demands = XInternAtom(d(), "_NET_WM_STATE_DEMANDS_ATTENTION", False);
    std::vector<long> state = read_property(w, "_NET_WM_STATE").items;
    return std::find(state.begin(), state.end(), static_cast<long>(demands)) != state.end();
}

// Waits until both attention requests stand as wanted; false after the timeout.
bool wait_for_attention(Window w, bool wanted, double timeout_seconds = 5) {
    auto start = Clock::now();
    // Checks at least once, whatever the timeout. Both signs have to agree with `wanted` in the
    // same round, so a window that shows only one of them satisfies neither a wait for true nor a
    // wait for false.
    do {
        if (asks_for_urgency(w) == wanted && demands_attention(w) == wanted) return true;
        pause_ms(50);
    } while (seconds_since(start) < timeout_seconds);
    return false;
}

// Whether the interface's row of the window's table (its place in the console table) shows
// text in the error colour.
bool row_in_alert_colour(ProgramRun& run, const std::string& table, const std::string& name) {
    std::vector<std::string> lines = lines_of(table);
    for (size_t k = 1; k < lines.size(); ++k) {
        // The blank after the name keeps "eth1" from matching the row of "eth10".
        if (lines[k].rfind(name + " ", 0) != 0) continue;
        const LayoutRect& t = window_layout.table;
        // The row's place among the console lines gives its height in the window: for k = 3 the
        // strip starts at t.y + 22 + 36 = t.y + 58. This relies on both tables listing the
        // interfaces in the same order, and the offsets must follow the drawn table.
        int y = t.y + 20 + 2 + static_cast<int>(k - 1) * 18;
        std::vector<unsigned long> row = window_pixels(run.window(), t.x + 2, y, t.width - 4, 18);
        // The mask leaves the 24 colour bits, so whatever the server keeps in the bits above them
        // cannot spoil the match.
        return std::any_of(row.begin(), row.end(),
                           [](unsigned long p) { return (p & 0xffffff) == alert_red; });
    }
    // Recorded as a failure of its own, because a plain false would pass for an interface that is
    // expected not to be alerting.
    ADD_FAILURE() << name << " is not in the table:\n" << table;
    return false;
}

// The lines of the recording script once `count` are there (or after 5 s, what there is).
std::vector<std::string> recorded_events(ProgramRun& run, size_t count) {
    auto start = Clock::now();
    std::vector<std::string> events;
    do {
        events = lines_of(read_file(run.dir() + "/events"));
        // Returns every line present, not just `count` of them, so a surplus event shows up in the
        // caller's comparison. With a count of 0 the first read is the answer.
        if (events.size() >= count) break;
        pause_ms(50);
    } while (seconds_since(start) < 5);
    return events;
}

// A window of the test's that takes the focus away from the program's.
class FocusThief {
  public:
    FocusThief() : window_(200, 100, Rgb{200, 200, 200}, 900, 700) {
        // wmctrl takes the window by its numeric id (-i) and activates it (-a) through the window
        // manager, so one must be running.
        run_command("wmctrl -i -a " + std::to_string(window_.window()));
    }
    Window window() const { return window_.window(); }

  private:
    TestWindow window_;
};

// Waits until the window (or its frame's client) holds the input focus, or does not.
bool wait_for_focus(Window w, bool wanted) {
    // 100 looks 50 ms apart allow about 5 s for the focus to move, which the window manager does
    // in its own time.
    for (int i = 0; i < 100; ++i) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d(), &focus, &revert);
        if ((focus == w) == wanted) return true;
        pause_ms(50);
    }
    return false;
}

class Alerts : public ::testing::Test {
  protected:
    // One openbox serves the whole suite. It is reset explicitly at the end of the suite instead
    // of being left to the destruction of static objects.
    static void SetUpTestSuite() { wm = std::make_unique<WindowManager>("openbox --sm-disable"); }
    static void TearDownTestSuite() { wm.reset(); }
    void SetUp() override {
        // A fatal failure or a skip in SetUp keeps the test body from running, so the bodies can
        // take the window manager and the counter fixture for granted.
        ASSERT_TRUE(wm->ready()) << "openbox did not start (install openbox)";
        if (!can_fake_counters()) GTEST_SKIP() << "needs root for a private mount namespace";
    }
    // The common ground of the suite's runs: counters from the fixture, both scripts in the run's
    // folder, and no session bus. Without the bus address the program writes one known line to
    // stderr, which lets tests compare its whole error output.
    static RunSetup setup(std::vector<std::string> args, const std::vector<Faults>& start) {
        RunSetup s;
        s.args = std::move(args);
        s.wait_scale = paced_waits;
        s.counters = counters_of(start);
        s.unset_env = {"DBUS_SESSION_BUS_ADDRESS"};
        s.files = {{"record.sh", recording_script}, {"sleep.sh", sleeping_script}};
        s.prepare = [](const std::string& dir) {
            make_executable(dir, "record.sh");
            make_executable(dir, "sleep.sh");
        };
        return s;
    }
    static std::unique_ptr<WindowManager> wm;
};
std::unique_ptr<WindowManager> Alerts::wm;

// One second's faults of one interface.
struct Rise {
    const char* name;
    int errors, drops;
};

// The status does double duty: an interface named in it must also have its row in the error
// colour, and a status that is not empty means that the window must be asking for attention.
struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::vector<Rise>> steps; // one sample each
    bool last_step_late;                  // the program is stopped for 3 periods before the last
    std::vector<std::string> events;      // what the --on-alert program was told, in order
    std::string status;                   // after the last step; empty: the live summary
};

// Without --alert-for the span is 3 s, hence the runs of three steps. The limit itself counts as
// reached: three samples at 10.0 raise under --alert=10, three at 9.0 do not. Clearing takes the
// same span below the limit.
const Case cases[] = {
    {"below the rate",
     {"--alert=10"},
     {{{"eth0", 9, 0}}, {{"eth0", 9, 0}}, {{"eth0", 9, 0}}},
     false,
     {},
     ""},
    {"at the rate",
     {"--alert=10"},
     {{{"eth0", 10, 0}}, {{"eth0", 10, 0}}, {{"eth0", 10, 0}}},
     false,
     {"eth0|errors|10.0|raised|0"},
     "alert: eth0 10.0 errors/s for 3 s"},
    {"above, then cleared after as long below",
     {"--alert=10"},
     {{{"eth0", 5, 6}},
      {{"eth0", 11, 0}},
      {{"eth0", 11, 0}},
      {{"eth0", 11, 0}},
      {{"eth0", 0, 0}},
      {{"eth0", 0, 0}},
      {{"eth0", 0, 0}}},
     false,
     {"eth0|errors|11.0|raised|0", "eth0|errors|0.0|cleared|0"},
     ""},
    {"a blip of one second",
     {"--alert=10"},
     {{{"eth0", 40, 0}}, {{"eth0", 0, 0}}, {{"eth0", 0, 0}}},
     false,
     {},
     ""},
    {"drops without --alert-drops",
     {"--alert=10"},
     {{{"eth0", 0, 20}}, {{"eth0", 0, 20}}, {{"eth0", 0, 20}}},
     false,
     {},
     ""},
    {"drops with --alert-drops",
     {"--alert=10", "--alert-drops"},
     {{{"eth0", 0, 20}}, {{"eth0", 0, 20}}, {{"eth0", 0, 20}}},
     false,
     {"eth0|drops|20.0|raised|0"},
     "alert: eth0 20.0 drops/s for 3 s"},
    {"two interfaces at once",
     {"--alert=10", "--alert-drops", "--alert-for=2"},
     {{{"eth0", 15, 0}, {"wlan0", 0, 14}}, {{"eth0", 15, 0}, {"wlan0", 0, 14}}},
     false,
     {"eth0|errors|15.0|raised|0", "wlan0|drops|14.0|raised|0"},
     "alert: eth0 15.0 errors/s for 2 s; wlan0 14.0 drops/s for 2 s"}, // in the rows' order
    // 24 errors over a sample 3 periods late are 8 a period: below, though more than 10 came.
    {"a late sample",
     {"--alert=10"},
     {{{"eth0", 10, 0}}, {{"eth0", 10, 0}}, {{"eth0", 24, 0}}},
     true,
     {},
     ""},
};

} // namespace

namespace {

// Runs the case's steps and checks what they should have shown; false when a sample came off
// its schedule, so its rates were not the steps' own (the case is then run again).
bool run_case(const Case& c, const RunSetup& base) {
    std::vector<Faults> faults;
    // The first step fixes the list of interfaces. A name that appears only in a later step would
    // find no entry to add to, so each case has to name all its interfaces here.
    for (const Rise& r : c.steps[0]) faults.push_back({r.name});
    RunSetup s = base;
    s.counters = counters_of(faults);
    ProgramRun run(s);
    Window w = run.wait_for_window();
    if (w == 0 || !run.wait_for_out(console_table_header, 20)) {
        ADD_FAILURE() << "no window or no first sample: " << run.err();
        // True means "do not run again": the failure is already recorded and another attempt could
        // not take it back. Only a sample off its schedule returns false.
        return true;
    }
    // The window must be without the focus while alerts are raised, since gaining it ends the
    // request for attention. The thief has to live until the end of the run.
    FocusThief thief;
    EXPECT_TRUE(wait_for_focus(thief.window(), true)) << "the test's window took no focus";

    std::string table;
    for (size_t step = 0; step < c.steps.size(); ++step) {
        for (const Rise& r : c.steps[step])
            for (Faults& f : faults)
                if (f.name == r.name) f.errors += r.errors, f.drops += r.drops;
        // Counted before the counters change, so the table awaited below is the next one after
        // this point. If a sample slips in before the new counters are written, its rates do not
        // match the step's faults and the case is run again.
        int tables = count_occurrences(run.out(), console_table_header);
        run.set_counters(counters_of(faults));
        bool late = c.last_step_late && step + 1 == c.steps.size();
        if (late) {
            // The counters are already raised when the program is stopped, so its next sample sees
            // all of the step's faults spread over the long gap. The pause is scaled by the same
            // factor as the program's own waits.
            kill(run.pid(), SIGSTOP);
            pause_ms(static_cast<int>(3000 * paced_waits));
            kill(run.pid(), SIGCONT);
        }
        if (!run.wait_for_out(console_table_header, 10, tables + 1)) {
            ADD_FAILURE() << "no sample after step " << step << ": " << run.err();
            return true;
        }
        table = nth_console_table(run.out(), tables + 1);
        // The rates the rule saw: one second's faults each (a late sample's fewer).
        for (const Rise& r : c.steps[step]) {
            std::vector<double> row = console_row(table, r.name);
            // Five numbers follow the name: the four rates and the total. Index 0 is RX-ERR/s,
            // where the fixture's errors show, and index 3 is TX-DROP/s, where its drops show.
            if (row.size() != 5) {
                ADD_FAILURE() << r.name << " is not listed:\n" << table;
                return true;
            }
            if (late) {
                // The exact rate depends on how long the stop really lasted, so only the bound is
                // checked: 24 errors over 3 periods are about 8, under the limit of 10.
                EXPECT_LT(row[0], 10) << table;
            } else if (row[0] != r.errors || row[3] != r.drops) {
                std::fprintf(stderr, "a sample off its schedule, again:\n%s", table.c_str());
                return false;
            }
        }
    }
    // The counters stand still from here on, so a raised alert clears by itself once its span has
    // passed. The checks of status, colour and attention have to come before that; a long wait
    // added between them would find the alert gone.
    std::string status = c.status.empty() ? live_status(faults) : c.status;
    EXPECT_EQ(run.wait_for_text(status_band, {status}, 3), 0) << status;
    for (const Faults& f : faults) {
        // The blanks on both sides make this match whole names: "alert: eth0 15.0 errors/s for 2
        // s; wlan0 14.0 drops/s for 2 s" contains both " eth0 " and " wlan0 ".
        bool alerting = c.status.find(" " + f.name + " ") != std::string::npos;
        EXPECT_EQ(row_in_alert_colour(run, table, f.name), alerting) << f.name;
    }
    bool raised = !c.status.empty();
    EXPECT_TRUE(wait_for_attention(w, raised)) << "urgency and demands-attention";
    // The programs of one sample run side by side: their lines come in any order.
    std::vector<std::string> events = recorded_events(run, c.events.size());
    std::vector<std::string> wanted = c.events;
    std::sort(events.begin(), events.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(events, wanted);
    if (raised) {
        // Hands the focus back from the thief's window to the program's, as a user answering the
        // alert would.
        run_command("wmctrl -i -a " + std::to_string(w));
        EXPECT_TRUE(wait_for_attention(w, false)) << "still asking after the focus came";
    }
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    // Compares the whole of stderr, so any further message from the program or from the recording
    // script fails the case.
    EXPECT_EQ(run.err(),
              "notifications off: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)\n");
    return true;
}

} // namespace

TEST_F(Alerts, RaisedAndClearedAsTheRateStaysShownAndAnsweredByTheFocus) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.push_back("--on-alert=./record.sh");
        bool done = false;
        // A busy machine can delay a sample, so a case gets up to three runs, each with a new
        // program. Failed expectations inside a run are not forgiven by a later one.
        for (int attempt = 0; attempt < 3 && !done; ++attempt) done = run_case(c, setup(args, {}));
        EXPECT_TRUE(done) << "every run had a sample off its schedule";
    }
}

TEST_F(Alerts, TheProgramGetsTheNameOnlyInItsEnvironment) {
    // Were the name ever pasted into a shell command, the part after the semicolon would run and
    // leave a file "injected" in the run's folder. The recorded 0 at the end of each line shows
    // that the name did not come as an argument either.
    const std::string name = "x y;touch injected";
    ProgramRun run(setup({"--alert=5", "--alert-for=1", "--on-alert=./record.sh"}, {{name}}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();
    // Set once and not raised again: with a span of 1 s the next sample sees 9 errors and raises,
    // and the one after it sees none and clears.
    run.set_counters(counters_of({{name, 9, 0}}));
    std::vector<std::string> events = recorded_events(run, 2); // raised, then cleared
    EXPECT_EQ(events, (std::vector<std::string>{name + "|errors|9.0|raised|0",
                                                name + "|errors|0.0|cleared|0"}));
    EXPECT_FALSE(access((run.dir() + "/injected").c_str(), F_OK) == 0) << "a shell ran the name";
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

TEST_F(Alerts, ProgramsThatNeverEndHoldNoSampleBackAndTheFifthIsCounted) {
    std::vector<Faults> faults;
    for (const char* name : {"a0", "a1", "a2", "a3", "a4"}) faults.push_back({name});
    ProgramRun run(setup({"--alert=5", "--alert-for=1", "--on-alert=./sleep.sh"}, faults));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();
    // The first four raises take the four places and the fifth is only counted. The counters then
    // stand still, so five clears follow while the four still sleep: 1 + 5 = 6 alerts not run.
    for (Faults& f : faults) f.errors = 50; // five raises in one sample
    run.set_counters(counters_of(faults));
    int tables = count_occurrences(run.out(), console_table_header);
    ASSERT_TRUE(run.wait_for_out(console_table_header, 10, tables + 1));
    auto start = Clock::now();
    // Samples go on once a second while four programs sleep.
    EXPECT_TRUE(run.wait_for_out(console_table_header, 10, tables + 4));
    // Three more samples at one a second take about 3 s. The remaining 1.5 s is slack for a busy
    // machine, but too little for a sample held up by a sleeping program.
    EXPECT_LT(seconds_since(start), 4.5);
    std::vector<std::string> sleepers;
    // The scripts write their pids in their own time, so this polls for up to about 5 s.
    for (int i = 0; i < 100 && sleepers.size() < 4; ++i, pause_ms(50))
        sleepers = lines_of(read_file(run.dir() + "/sleepers"));
    EXPECT_EQ(sleepers.size(), 4u);
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    // The script replaces itself with sleep through exec, so the pid it wrote is the sleeper's
    // own. They are killed only after the program has ended, because the expected count rests on
    // all four running until then.
    for (const std::string& pid : sleepers) kill(std::stoi(pid), SIGKILL);
    EXPECT_EQ(run.err(),
              "notifications off: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)\n"
              "ifpulse: --on-alert: 4 programs still running; alerts meanwhile are counted, not "
              "run\n"
              "ifpulse: --on-alert: alerts not run while 4 programs ran: 6\n")
        << "the fifth raise and the five clears";
}

TEST_F(Alerts, AProgramThatCannotStartIsReportedOnce) {
    ProgramRun run(setup({"--alert=5", "--alert-for=1", "--on-alert=./missing"}, {{"eth0"}}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();
    // With a span of 1 s this gives two events, and each tries to start the missing program. Only
    // one message may come of it.
    run.set_counters(counters_of({{"eth0", 9, 0}})); // a raise, then a clear
    int tables = count_occurrences(run.out(), console_table_header);
    // Three samples cover the raise and the clear with one to spare.
    ASSERT_TRUE(run.wait_for_out(console_table_header, 10, tables + 3));
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    // Counts this line instead of comparing all of stderr, which also holds the notice about the
    // absent session bus.
    EXPECT_EQ(count_occurrences(run.err(), "ifpulse: --on-alert: cannot run './missing': No such "
                                           "file or directory\n"),
              1)
        << run.err();
}

TEST(AlertOptionErrors, EndTheProgramWithTheUsageAndStatus2) {
    // In turn: a rate that is not a number, a span without --alert, --alert without its value, and
    // a value given to an option that takes none.
    for (const char* arg : {"--alert=fast", "--alert-for=2", "--alert", "--alert-drops=1"}) {
        SCOPED_TRACE(arg);
        RunSetup s;
        // Uses the real counters, so this test needs neither root nor the suite's fixture; the
        // program ends before it samples.
        s.fake_counters = false;
        s.args = {arg};
        ProgramRun run(s);
        EXPECT_EQ(run.wait_exit(), 2);
        // rfind with position 0 tests for a prefix: the error has to come before the usage.
        EXPECT_EQ(run.err().rfind("error: ", 0), 0u) << run.err();
        EXPECT_NE(run.err().find("usage: ifpulse [common options] [app options]\n"),
                  std::string::npos);
        EXPECT_EQ(run.out(), "");
    }
}

TEST(RealAlerts, TxDropsOfAVethPairRaiseAndClearWithinTheirSpanAndASample) {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    VethPair pair;
    if (!pair.ok()) GTEST_SKIP() << "network namespaces or veth pairs cannot be made here";
    RunSetup s;
    s.fake_counters = false;
    // Starts the program inside the near namespace, so the interfaces it reads are that
    // namespace's own, with the kernel's real counters. No wait_scale is set here, so the bounds
    // below are in plain seconds.
    s.launcher = {"ip", "netns", "exec", pair.near_namespace()};
    s.args = {"--alert=10", "--alert-drops", "--on-alert=./record.sh"};
    s.unset_env = {"DBUS_SESSION_BUS_ADDRESS"};
    s.files = {{"record.sh", recording_script}};
    s.prepare = [](const std::string& dir) { make_executable(dir, "record.sh"); };
    ProgramRun run(s);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    // Waiting for a second table makes sure that the program is sampling steadily before the first
    // drop.
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 2)) << run.err();
    // Taken before the sender starts, so its start-up counts towards the time measured.
    auto started = Clock::now();
    auto sender = std::make_unique<PacedSender>(pair.near_namespace(), 40,
                                                ethernet_frames(VethPair::near_name, 1400));
    std::vector<std::string> events = recorded_events(run, 1);
    double raised_after = seconds_since(started);
    ASSERT_EQ(events.size(), 1u);
    // The rate comes from the kernel and varies from run to run, so the raise is checked by
    // interface, kind and state only.
    EXPECT_EQ(events[0].rfind(std::string(VethPair::near_name) + "|drops|", 0), 0u) << events[0];
    EXPECT_NE(events[0].find("|raised|"), std::string::npos) << events[0];
    // The default span of 3 s plus one sample of 1 s. recorded_events waits 5 s, so an alert that
    // is slightly late still arrives and fails here with its time.
    EXPECT_LE(raised_after, 4.0) << "raised after " << raised_after << " s";
    auto stopped = Clock::now();
    // Destroying the sender ends the traffic, which is why it is held by pointer. The drop counter
    // then stands still, so the clear must report exactly 0.0.
    sender.reset();
    events = recorded_events(run, 2);
    double cleared_after = seconds_since(stopped);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], std::string(VethPair::near_name) + "|drops|0.0|cleared|0");
    EXPECT_LE(cleared_after, 4.0) << "cleared after " << cleared_after << " s";
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
}
