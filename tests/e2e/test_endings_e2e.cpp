// How the real program ends when its surroundings turn hostile: outputs that take nothing (a
// pipe nobody reads, a FIFO nobody opens, a stopped terminal), a closed terminal, a window
// destroyed by another client, a screen too small, an interval too small to wait for. The window
// close and the stop signals always end it, with its usual status and its log complete.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/temp_dir.h"
#include "x_link.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Endings : public CounterRunTest {};

// Reads what is waiting in a FIFO or pipe without blocking.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
}

// Rows that went out whole: the header, sample rows, perhaps a shutdown row last.
void expect_whole_rows(const std::string& rows) {
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), '\n') << "a torn row";
    std::vector<std::string> lines = lines_of(rows);
    EXPECT_EQ(lines[0], log_header);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(is_sample_row(lines[i]) || (i + 1 == lines.size() && is_shutdown_row(lines[i])))
            << "row " << i << ": " << lines[i];
}

// A log target that cannot take a row used to hold the worker in write() with the log's mutex
// (or start-up in open), so that neither the window close nor SIGTERM ended the program.
TEST_F(Endings, LogIntoPipesThatTakeNothingStillEndsOnCloseAndSignals) {
    enum class Target { stdout_never_read, fifo_never_opened, fifo_never_read };
    struct Case {
        const char* name;
        Target target;
        bool by_signal; // SIGTERM, else the window manager's close
    };
    const Case cases[] = {
        {"standard output never read, closed", Target::stdout_never_read, false},
        {"standard output never read, SIGTERM", Target::stdout_never_read, true},
        {"fifo nobody opens, SIGTERM", Target::fifo_never_opened, true},
        {"fifo whose reader never reads, closed", Target::fifo_never_read, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool fifo = c.target != Target::stdout_never_read;
        RunSetup setup =
            setup_with({"--logging", fifo ? "rows" : "/dev/stdout", "--interval", "0.001"});
        if (fifo)
            setup.prepare = [](const std::string& dir) { mkfifo((dir + "/rows").c_str(), 0644); };
        else
            setup.output = RunSetup::Output::full_pipe;
        int reader = -1;
        std::optional<TempDir> reader_dir;
        if (c.target == Target::fifo_never_read) {
            // The reader is there before the program, and then never reads.
            std::string path = reader_dir.emplace("ifpulse-fifo").file("rows");
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
            setup.args[1] = path;
            setup.prepare = nullptr;
        }
        auto run = std::make_unique<ProgramRun>(setup);
        ASSERT_NE(run->wait_for_window(20), 0u) << "stuck before the window";
        pause_ms(1500); // far more rows than any pipe holds
        if (c.target == Target::fifo_never_opened) {
            // A reader that comes late gets the rows that waited for it, whole.
            reader = open(run->program_path("rows").c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
        }
        if (c.by_signal)
            kill(run->pid(), SIGTERM);
        else
            run->close_window();
        EXPECT_EQ(run->wait_exit(10), 0) << "did not end";
        std::string err = run->err();
        EXPECT_TRUE(err.empty() ||
                    err.find(": Resource temporarily unavailable\n") != std::string::npos)
            << err;
        expect_no_crash_report(err);
        if (fifo) expect_whole_rows(drain(reader)); // the full standard output took none
        if (reader >= 0) close(reader);
    }
}

// A terminal whose output is stopped (Ctrl-S) used to hold the GUI thread in the next console
// table's write: the window froze and its close no longer ended the program.
TEST_F(Endings, StoppedTerminalFreezesNeitherTheWindowNorTheLog) {
    RunSetup setup = setup_with({"--logging", "log.csv", "--interval", "0.2"});
    setup.output = RunSetup::Output::terminal;
    setup.wait_scale = fast_waits; // more samples meet the stopped terminal, sooner
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(
        wait_until([&] { return run.terminal_out().find("INTERFACE") != std::string::npos; }, 10))
        << "no table on the terminal";
    run.stop_terminal_output();
    run.set_counters(counters_b());
    pause_ms(fast_periods_ms(10)); // samples that meet the stopped terminal
    size_t rows = lines_of(read_file(run.dir() + "/log.csv")).size();
    EXPECT_TRUE(run.wait_for_lines("log.csv", rows + 1, 10)) << "the log stopped";
    run.click(example_x, bottom_row_y); // the window still answers
    run.close_window();
    EXPECT_EQ(run.wait_exit(10), 0) << "frozen by the stopped terminal";
    expect_complete_log(read_file(run.dir() + "/log.csv"));
}

// A closed terminal (SIGHUP) used to kill an automated run without its shutdown row.
TEST_F(Endings, HangupEndsAnAutomatedRunAsSigtermDoes) {
    for (int signal_number : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        ProgramRun run(setup_with({"--logging", "log.csv", "--interval", "0.2"}));
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        ASSERT_TRUE(run.wait_for_lines("log.csv", 2, 10)); // the header and the first row
        kill(run.pid(), signal_number);
        EXPECT_EQ(run.wait_exit(10), 0);
        EXPECT_EQ(run.err(), "");
        std::string log = read_file(run.dir() + "/log.csv");
        expect_complete_log(log);
        EXPECT_EQ(count_occurrences(log, ",shutdown,"), 1);
    }
}

// With the X server stopped (SIGSTOP) during the capture, SIGTERM and SIGINT used to wait for
// the server, until SIGKILL; through a 0.5 Mbit/s link, for the 2.6 MB of the image (some 40 s).
// A stop signal ends the run at once in every state: the capture is abandoned, the shutdown row
// written, the status the one of every stop signal.
TEST_F(Endings, StopSignalsEndARunWhoseServerStoppedOrIsSlowInEveryState) {
    struct Case {
        const char* name;
        int signal_number;
        bool slow_link;   // through a narrow link to a running server, else the server stops
        size_t log_lines; // header and rows to wait for first: 2 early, 11 when the last sample
                          // before the capture at 200 ms (the shortened settle) is written
        int then_ms;      // before the signal
    };
    const Case cases[] = {
        {"worker asleep, server stopped, SIGTERM", SIGTERM, false, 2, 100},
        {"capture under way, server stopped, SIGTERM", SIGTERM, false, 11, 700},
        {"capture under way, server stopped, SIGINT", SIGINT, false, 11, 700},
        {"capture under way, 0.5 Mbit/s link, SIGTERM", SIGTERM, true, 11, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtraXServer server;
        ASSERT_FALSE(server.name().empty());
        std::unique_ptr<XLink> link;
        if (c.slow_link) link = std::make_unique<XLink>(server.name(), LinkParams{0, 0.5});
        RunSetup setup = fast_setup_with(
            {"--screenshot", "s.png", "--logging", "log.csv", "--interval", "0.02"});
        setup.display = link ? link->display_name() : server.name();
        ASSERT_FALSE(setup.display.empty());
        ProgramRun run(setup);
        run.wait_for_lines("log.csv", c.log_lines, 10);
        if (!c.slow_link) server.stop();
        pause_ms(c.then_ms);
        auto signalled = Clock::now();
        kill(run.pid(), c.signal_number);
        int status = run.wait_exit(5);
        double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
        server.resume();
        ASSERT_NE(status, -1) << "still waiting for the server";
        EXPECT_LT(seconds, 1.5);
        EXPECT_EQ(status, 0) << run.err();
        EXPECT_EQ(run.err(), "");
        expect_complete_log(read_file(run.dir() + "/log.csv"));
        EXPECT_FALSE(fs::exists(run.dir() + "/s.png"));
        for (const auto& entry : fs::directory_iterator(run.dir()))
            EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file was left";
    }
}

// --interval 1e-300 used to write 120,000 rows in 2 s at full CPU: elapsed + interval ==
// elapsed, so no wait was ever due. At least a millisecond lies between rows now.
TEST_F(Endings, TinyIntervalsNeverWriteRowsInABurst) {
    for (const char* interval : {"1e-300", "4e-324"}) {
        SCOPED_TRACE(interval);
        ProgramRun run(setup_with({"--logging", "log.csv", "--interval", interval}));
        auto start = Clock::now();
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        pause_ms(1000);
        kill(run.pid(), SIGTERM);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(run.wait_exit(10), 0);
        size_t samples = expect_complete_log(read_file(run.dir() + "/log.csv"));
        EXPECT_GT(samples, 10u);
        EXPECT_LT(static_cast<double>(samples), seconds * 1000 + 50) << "rows came in a burst";
    }
}

// Another client destroying the window used to end the program with Xlib's raw BadWindow
// report; the program now says so itself, with status 1, and the log is complete.
TEST_F(Endings, WindowDestroyedByAnotherClientIsReportedInTheProgramsWords) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"watching", {"--logging", "log.csv", "--interval", "0.2"}},
        {"modern look, moving pointer", {"--theme", "github-dark", "--logging", "log.csv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(setup_with(c.args));
        Window window = run.wait_for_window();
        ASSERT_NE(window, 0u) << run.err();
        ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 1));
        for (int i = 0; i < 5; ++i) run.move_pointer(100 + 40 * i, 300);
        run_command("xdotool windowclose " + std::to_string(window));
        EXPECT_EQ(run.wait_exit(10), 1);
        EXPECT_EQ(run.err(), "ifpulse: the window was destroyed\n");
        expect_complete_log(read_file(run.dir() + "/log.csv"));
    }
}

// A full-screen window on a 2x2 screen went out with a width of 0 (BadValue), on a 1x1 screen
// with -1 wrapped to 65535. The size is checked before X sees it.
TEST_F(Endings, ScreenTooSmallForTheWindowIsRefusedBeforeXSeesTheSize) {
    for (const char* screen : {"2x2x24", "1x1x24", "201x151x24"}) {
        SCOPED_TRACE(screen);
        ExtraXServer server(screen);
        ASSERT_FALSE(server.name().empty());
        RunSetup setup = setup_with({"--fullscreen", "--logging", "log.csv"});
        setup.display = server.name();
        ProgramRun run(setup);
        EXPECT_EQ(run.wait_exit(20), 1);
        EXPECT_EQ(run.err(), "ifpulse: the screen is too small for the window\n");
        EXPECT_FALSE(fs::exists(run.dir() + "/log.csv")) << "written before the refusal";
    }
}

} // namespace
