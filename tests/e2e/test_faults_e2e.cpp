// The real program under faults from outside: a counter file that turns into something else, an
// X server that dies, full disks, unusable log paths, stop signals at any moment, a window
// partly off the screen, and standard streams that are closed, full or have lost their reader.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string& table_header = console_table_header;

class Faults : public CounterRunTest {};

// What the counter file turns into while it is watched.
struct CounterFault {
    const char* name;
    void (*apply)(const std::string& path);
};

const CounterFault counter_faults[] = {
    {"vanished", [](const std::string& path) { unlink(path.c_str()); }},
    {"directory",
     [](const std::string& path) {
         unlink(path.c_str());
         mkdir(path.c_str(), 0755);
     }},
    {"dangling symlink",
     [](const std::string& path) {
         unlink(path.c_str());
         ASSERT_EQ(symlink("nowhere", path.c_str()), 0);
     }},
    {"symlink loop",
     [](const std::string& path) {
         unlink(path.c_str());
         ASSERT_EQ(symlink("dev", path.c_str()), 0);
     }},
    // No writer ever opens it: a reader that opens it the ordinary way waits forever.
    {"fifo without writer",
     [](const std::string& path) {
         unlink(path.c_str());
         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
     }},
    // A device that never ends.
    {"endless device",
     [](const std::string& path) {
         unlink(path.c_str());
         ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
     }},
};

// While the file is unusable the model keeps its last reading and no table is printed; the
// window stays responsive; log rows go on (with empty totals); once the file is back, the next
// sample measures the increase since the last good reading.
TEST_F(Faults, CounterFileThatStopsBeingAReadableFileIsTreatedAsGone) {
    for (const CounterFault& fault : counter_faults) {
        SCOPED_TRACE(fault.name);
        ProgramRun run(fast_setup_with({"--logging", "log.csv", "--interval", "0.1"}));
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        ASSERT_TRUE(run.wait_for_out(table_header, 20, 1)) << run.err();
        const std::string log_path = run.dir() + "/log.csv";
        auto rows_without_totals = [&] {
            return count_occurrences(read_file(log_path), ",sample,,");
        };
        auto gone = std::chrono::steady_clock::now();
        fault.apply(run.counters_path());
        // The worker has seen the file go; a sample that read it just before has printed by
        // the end of the next period.
        ASSERT_TRUE(wait_until([&] { return rows_without_totals() >= 1; })) << "worker stuck";
        pause_ms(fast_periods_ms(1));
        int tables = count_occurrences(run.out(), table_header);
        int rows = rows_without_totals();
        EXPECT_TRUE(wait_until([&] { return rows_without_totals() >= rows + 5; }))
            << "worker stuck";
        EXPECT_EQ(count_occurrences(run.out(), table_header), tables) << "sampled a non-file";
        ASSERT_TRUE(run.running());
        std::filesystem::remove(run.counters_path());
        auto back = std::chrono::steady_clock::now();
        run.set_counters(counters_b());
        ASSERT_TRUE(run.wait_for_out(table_header, 10, tables + 1)) << "did not come back";
        auto seconds_since = [](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        };
        double away = seconds_since(gone) - seconds_since(back);
        double gap = seconds_since(gone);
        run.close_window();
        EXPECT_EQ(run.wait_exit(10), 0);
        EXPECT_EQ(run.err(), "");
        expect_complete_log(read_file(run.dir() + "/log.csv"));
        // Measured against the last good reading, per period of the gap.
        EXPECT_TRUE(shows_a_to_b_over(nth_console_table(run.out(), tables + 1), away / fast_waits,
                                      gap / fast_waits + 1.1));
    }
}

TEST_F(Faults, RefreshWhileTheFileIsUnusableStopsWatchingAndAnotherRefreshRecovers) {
    ProgramRun run(fast_setup_with({}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 1));
    counter_faults[1].apply(run.counters_path()); // a directory
    run.click(refresh_x, bottom_row_y);
    EXPECT_EQ(
        run.wait_for_text(status_band, {"ifpulse: /proc/net/dev not available on this system"}, 10),
        0)
        << "Refresh's status";
    int tables = count_occurrences(run.out(), table_header);
    pause_ms(fast_periods_ms(5));
    EXPECT_EQ(count_occurrences(run.out(), table_header), tables);
    std::filesystem::remove(run.counters_path());
    run.set_counters(counters_a());
    run.click(refresh_x, bottom_row_y);
    EXPECT_TRUE(run.wait_for_out(table_header, 10, tables + 1));
}

TEST_F(Faults, GarbageLinesBetweenTheInterfacesAreSkippedAndTheFiguresStayRight) {
    ProgramRun run(fast_setup_with({}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 1));
    int tables = count_occurrences(run.out(), table_header);
    std::string garbage = std::string(counter_file_header) + fault_line("lo", 0, 0, 0, 0) +
                          "no colon on this line\n" + std::string(3000, 'x') + "\n" +
                          std::string("\x01\xff\xfe\x80:\x7f garbage\n") +
                          std::string("nul\0in:the line\n", 16) + "eth1: 1 2 3\n" +
                          "eth2: -1 -2 -3 -4 -5 -6 -7 -8 -9 -10 -11 -12 -13 -14 -15 -16x\n" +
                          std::string(70, 'n') + ": 0 0 9 9 0 0 0 0 0 0 9 9 0 0 0 0\n" +
                          fault_line("eth0", 11, 22, 3, 4) + ":\n\n\n" +
                          fault_line("wlan0", 5, 0, 0, 7) + "trailing garbage without newline";
    run.set_counters(garbage);
    ASSERT_TRUE(run.wait_for_out(table_header, 20, tables + 2));
    std::string out = run.out();
    std::string table = out.substr(out.find(nth_console_table(out, tables + 1)));
    // eth2's negative counters wrap around as the kernel's never do; it is a new interface, so
    // it gets rates of 0 and sorts by its total.
    EXPECT_NE(table.find("eth0                   10.0       20.0        0.0        0.0           "
                         "40\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("wlan0                   5.0        0.0        0.0        7.0           "
                         "12\n"),
              std::string::npos)
        << table;
    EXPECT_EQ(table.find("eth1"), std::string::npos) << table;
    EXPECT_EQ(table.find("xxx"), std::string::npos) << table;
    EXPECT_EQ(table.find("nnnn"), std::string::npos) << table;
    run.close_window();
    EXPECT_EQ(run.wait_exit(10), 0);
    EXPECT_EQ(run.err(), "");
}

// Xlib ends the process through exit() when its connection breaks; the exit hook still writes
// the shutdown row, and no thread hangs or crashes on the way out.
TEST_F(Faults, XServerGoingAwayEndsTheProcessAndKeepsTheShutdownRow) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        size_t kill_after_rows; // log rows (header included) to wait for, 0: the first table
        int then_ms;
    };
    // On the shortened schedule: a sample every 100 ms, the capture 200 ms after the worker's
    // start, 30 ms before each read.
    const Case cases[] = {
        {"watching", {}, 0, fast_periods_ms(5)},
        {"logging", {"--logging", "log.csv", "--interval", "0.02"}, 0, fast_periods_ms(5)},
        // The tenth sample is written at 180 ms; the capture starts at 200 ms with its pause
        // before the read, which is when the server goes.
        {"capturing",
         {"--logging", "log.csv", "--interval", "0.02", "--screenshot", "s.png"},
         11,
         25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtraXServer server;
        ASSERT_FALSE(server.name().empty());
        RunSetup setup = fast_setup_with(c.args);
        setup.display = server.name();
        ProgramRun run(setup);
        if (c.kill_after_rows == 0)
            ASSERT_TRUE(run.wait_for_out(table_header, 20, 1)) << run.err();
        else
            run.wait_for_lines("log.csv", c.kill_after_rows, 10);
        pause_ms(c.then_ms);
        server.kill_now();
        int status = run.wait_exit(10);
        EXPECT_NE(status, -1) << "still running without its X server";
        EXPECT_LT(status, 128) << "ended by a signal";
        if (status == 0) // the capture was quicker than the kill
            EXPECT_NE(run.err().find("screenshot written"), std::string::npos) << run.err();
        else
            EXPECT_EQ(status, 1) << run.err();
        expect_no_crash_report(run.err());
        if (c.args.empty()) continue;
        expect_complete_log(read_file(run.dir() + "/log.csv"));
    }
}

TEST_F(Faults, ScreenshotIntoAFullDeviceFailsWithStatusOne) {
    RunSetup setup = fast_setup_with({"--screenshot", "/dev/full", "--logging", "log.csv"});
    setup.private_dev = true;
    ProgramRun run(setup);
    EXPECT_EQ(run.wait_exit(20), 1);
    EXPECT_EQ(run.err(), "error: cannot write screenshot /dev/full: Not a regular file\n");
    expect_complete_log(read_file(run.dir() + "/log.csv"));
}

// A device that refuses every write: it has no header to check, the first failed row is
// reported once and the program goes on.
TEST_F(Faults, LogIntoAFullDeviceIsReportedOnceAndTheProgramGoesOn) {
    RunSetup setup = fast_setup_with({"--logging", "/dev/full", "--interval", "0.2"});
    setup.private_dev = true;
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 2)) << run.err();
    run.close_window();
    EXPECT_EQ(run.wait_exit(10), 0);
    EXPECT_EQ(run.err(), "error: cannot write logging file /dev/full: No space left on device\n");
}

// The file system of the log fills up while rows are written and is freed again: one report,
// no torn row, rows again once there is space, and the shutdown row.
TEST_F(Faults, LogOnAFileSystemThatFillsUpAndEmptiesAgain) {
    RunSetup setup = setup_with({"--logging", "small/log.csv", "--interval", "0.02"});
    setup.small_fs_kib = 64;
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    // Holding the directory keeps the program's tmpfs readable after its namespace is gone.
    int small = open(run.program_path("small").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(small, 0);
    std::string filler = run.program_path("small/filler");
    {
        std::ofstream fill(filler, std::ios::binary);
        std::string block(1000, 'f');
        for (int i = 0; i < 200 && fill; ++i) fill.write(block.data(), block.size());
    }
    // The rows first fill what is left of the log's last page, then fail.
    wait_until([&] { return !run.err().empty(); });
    pause_ms(300);
    std::filesystem::remove(filler);
    size_t rows_when_full = lines_of(read_file(run.program_path("small/log.csv"))).size();
    EXPECT_TRUE(wait_until(
        [&] {
            return lines_of(read_file(run.program_path("small/log.csv"))).size() >=
                   rows_when_full + 10;
        },
        10))
        << "no rows after the space came back";
    run.close_window();
    EXPECT_EQ(run.wait_exit(10), 0);
    EXPECT_EQ(run.err(),
              "error: cannot write logging file small/log.csv: No space left on device\n");
    std::string log;
    int fd = openat(small, "log.csv", O_RDONLY);
    if (fd >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) log.append(buffer, n);
        close(fd);
    }
    close(small);
    size_t samples = expect_complete_log(log);
    EXPECT_GT(samples + 2, rows_when_full + 10) << "no rows after the space came back";
}

TEST_F(Faults, LogPathsThatCannotBeOpenedEndWithStatusTwo) {
    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {"plain/sub/log.csv",
         "error: cannot open logging file plain/sub/log.csv: Not a directory\n"},
        {"plain/log.csv", "error: cannot open logging file plain/log.csv: Not a directory\n"},
        {"net", "error: cannot open logging file net: Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RunSetup setup = setup_with({"--logging", c.path});
        setup.files = {{"plain", "a regular file\n"}};
        ProgramRun run(setup);
        EXPECT_EQ(run.wait_for_window(), 0u); // gives up as soon as the program has ended
        EXPECT_EQ(run.wait_exit(20), 2);
        EXPECT_EQ(run.err(), c.message);
        EXPECT_EQ(read_file(run.dir() + "/plain"), "a regular file\n");
    }
}

// A FIFO read by another process is a fine place for rows; the header check must not wait for
// a writer that never comes.
TEST_F(Faults, LogIntoAFifoWithAReaderDoesNotWaitForAWriter) {
    TempDir dir("ifpulse-fifo");
    std::string fifo = dir.file("rows");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        received = all.str();
    });
    ProgramRun run(setup_with({"--logging", fifo, "--interval", "0.2"}));
    bool mapped = run.wait_for_window(10) != 0;
    EXPECT_TRUE(mapped) << "stuck before the window";
    pause_ms(800);
    run.close_window();
    EXPECT_EQ(run.wait_exit(10), 0);
    if (run.running() || !mapped) {
        // Unblock the reader so the test ends.
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    reader.join();
    EXPECT_EQ(run.err(), "");
    expect_complete_log(received);
}

// Out of descriptors while running: the window and the log say the counters could not be read,
// with the system's reason, instead of a missing file and byte totals of 0; with room again,
// sampling goes on. Before: "/proc/net/dev went away" (and "not available on this system" after
// Refresh), rows of 0,0.
TEST_F(Faults, OutOfDescriptorsTheWindowSaysWhyAndTheLogLeavesTheTotalsEmpty) {
    const std::string reason = "ifpulse: cannot read /proc/net/dev: Too many open files";
    ProgramRun run(fast_setup_with({"--logging", "log.csv", "--interval", "0.1"}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(table_header, 20, 1)) << run.err();
    std::string log_path = run.dir() + "/log.csv";
    size_t rows_before = lines_of(read_file(log_path)).size();
    starve_of_descriptors(run.pid());
    EXPECT_EQ(run.wait_for_text(status_band, {reason}, 10), 0) << "the sample's status";
    EXPECT_TRUE(run.wait_for_lines("log.csv", rows_before + 4, 10));
    run.click(refresh_x, bottom_row_y);
    pause_ms(300);
    EXPECT_EQ(run.wait_for_text(status_band, {reason}, 10), 0) << "Refresh's status";
    std::vector<std::string> starved = lines_of(read_file(log_path));
    ASSERT_GT(starved.size(), rows_before + 2);
    EXPECT_EQ(starved.back().substr(starved.back().find(",ifpulse,")), ",ifpulse,sample,,");
    restore_descriptors(run.pid());
    int tables = count_occurrences(run.out(), table_header);
    run.click(refresh_x, bottom_row_y);
    EXPECT_TRUE(run.wait_for_out(table_header, 10, tables + 1)) << "sampling did not come back";
    run.close_window();
    EXPECT_EQ(run.wait_exit(10), 0);
    EXPECT_EQ(run.err(), "");
    std::vector<std::string> rows = lines_of(read_file(log_path));
    expect_complete_log(read_file(log_path));
    EXPECT_TRUE(is_sample_row(rows[rows.size() - 2]) &&
                rows[rows.size() - 2].find(",sample,,") == std::string::npos)
        << "totals again: " << rows[rows.size() - 2];
    for (const std::string& row : rows) EXPECT_EQ(row.find(",0,0"), std::string::npos) << row;
}

// Without descriptors for the worker's wake pipe a stop signal would wait for the next time-out:
// the start fails instead. Before: it ran on (and SIGTERM took up to an interval).
TEST_F(Faults, NoDescriptorsForTheWakePipeEndsTheStartWithStatusOne) {
    RunSetup setup = setup_with({"--logging", "log.csv", "--interval", "30"});
    setup.open_files_limit = 5; // the standard streams, the X connection and one more
    // The leak check at exit needs a descriptor of its own.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    setup.env = {{"ASAN_OPTIONS", std::string(inherited ? inherited : "") + ":detect_leaks=0"}};
    ProgramRun run(setup);
    EXPECT_EQ(run.wait_exit(20), 1);
    EXPECT_EQ(run.err(),
              "error: cannot create a pipe for the automation worker: Too many open files\n");
    EXPECT_FALSE(std::filesystem::exists(run.dir() + "/log.csv"));
}

// Stop signals at random moments of automated runs, from before the handlers exist to the
// capture: a log that was opened always ends with exactly one shutdown row and no torn row.
TEST_F(Faults, StopSignalsAtRandomMomentsNeverLoseTheShutdownRow) {
    // The settle ends 500 ms after the start-up, and the start-up (before the handlers exist)
    // stays a small part of the range.
    std::mt19937 random(20261221);
    std::uniform_int_distribution<int> delay_ms(0, 750);
    int ended_by_handler = 0;
    for (int round = 0; round < 20; ++round) {
        int signal_number = round % 2 ? SIGINT : SIGTERM;
        bool screenshot = round % 4 < 2;
        int delay = delay_ms(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", signal " +
                     std::to_string(signal_number) + " after " + std::to_string(delay) + " ms" +
                     (screenshot ? ", with screenshot" : ""));
        std::vector<std::string> args = {"--logging", "x.csv", "--interval", "0.2"};
        if (screenshot) args.insert(args.end(), {"--screenshot", "y.png"});
        RunSetup setup = setup_with(args);
        setup.wait_scale = paced_waits;
        ProgramRun run(setup);
        pause_ms(delay);
        kill(run.pid(), signal_number);
        int status = run.wait_exit(15);
        ASSERT_NE(status, -1) << "did not end";
        std::string log_path = run.dir() + "/x.csv";
        if (status == 128 + signal_number) {
            // Killed by the default action, before the log was opened.
            EXPECT_FALSE(std::filesystem::exists(log_path)) << read_file(log_path);
            continue;
        }
        EXPECT_EQ(status, 0) << run.err();
        expect_complete_log(read_file(log_path));
        expect_no_crash_report(run.err());
        ++ended_by_handler;
    }
    EXPECT_GT(ended_by_handler, 10);
}

// The modern look reads the window back for its soft boxes; with most of the window off the
// screen those reads fail, the program carries on, and the capture fails cleanly.
TEST_F(Faults, WindowPartlyOffTheScreenWithTheModernLook) {
    ProgramRun run(setup_with({"--theme", "github-dark", "--geometry", "900x600", "--screenshot",
                               "y.png", "--logging", "x.csv", "--interval", "0.2"}));
    Window window = run.wait_for_window();
    ASSERT_NE(window, 0u) << run.err();
    Display* d = test_display();
    XMoveWindow(d, window, 1000, 20);
    XSync(d, False);
    for (int i = 0; i < 8; ++i) run.move_pointer(30 + 25 * i, 100 + 60 * i);
    run.click(60, 562);
    run.click(200, 330);
    run.key("Down Down");
    // The screenshot is the whole window, the part off the screen included.
    EXPECT_EQ(run.wait_exit(20), 0);
    EXPECT_EQ(run.err(), "screenshot written to y.png\n");
    DecodedPng png = decode_png(read_bytes(run.dir() + "/y.png"));
    EXPECT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, 900);
    EXPECT_EQ(png.height, 600);
    expect_complete_log(read_file(run.dir() + "/x.csv"));
}

// With standard output closed the X connection must not take its place: the console tables
// would otherwise go into the X protocol stream.
TEST_F(Faults, ClosedStandardStreams) {
    struct Case {
        const char* name;
        bool close_stderr;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"stdout closed", false, {}},
        {"stdout and stderr closed", true, {"--logging", "x.csv", "--interval", "0.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup setup = fast_setup_with(c.args);
        setup.output = RunSetup::Output::closed;
        setup.close_stderr = c.close_stderr;
        ProgramRun run(setup);
        ASSERT_NE(run.wait_for_window(), 0u);
        pause_ms(fast_periods_ms(5)); // a few samples, each printing its table
        run.set_counters(counters_b());
        pause_ms(fast_periods_ms(5));
        ASSERT_TRUE(run.running());
        EXPECT_NE(run.pixel(500, 500), (Rgb{-1, -1, -1}));
        run.close_window();
        EXPECT_EQ(run.wait_exit(10), 0);
        if (!c.args.empty()) expect_complete_log(read_file(run.dir() + "/x.csv"));
    }
}

// A reader that went away is no reason to end the window.
TEST_F(Faults, StandardOutputWhoseReaderIsGone) {
    RunSetup setup = fast_setup_with({});
    setup.output = RunSetup::Output::broken_pipe;
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u);
    pause_ms(fast_periods_ms(5));
    ASSERT_TRUE(run.running()) << "status " << run.wait_exit(0);
    run.close_window();
    EXPECT_EQ(run.wait_exit(10), 0);
    EXPECT_EQ(run.err(), "");
}

// A reader that stops reading must not freeze the window: reports that do not fit are dropped,
// whole lines only, and printing resumes once the reader catches up.
TEST_F(Faults, StandardOutputIntoAFullPipeNeverFreezesTheWindow) {
    RunSetup setup = fast_setup_with({});
    setup.output = RunSetup::Output::full_pipe;
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u);
    pause_ms(fast_periods_ms(5)); // samples that find the pipe full
    // The example's eight tables do not fit either; its graph must show all the same.
    run.click(example_x, bottom_row_y);
    EXPECT_TRUE(wait_until(
        [&] {
            return count_rgb(test_display(), run.window(), 80, 76, 850, 190, Rgb{200, 30, 30}) >
                   100;
        },
        5))
        << "the window is frozen";
    std::string before = run.drain_stdout_pipe(); // the reader catches up
    run.click(refresh_x, bottom_row_y);
    std::string out;
    EXPECT_TRUE(wait_until([&] {
        out = run.drain_stdout_pipe();
        return count_occurrences(out, table_header) > count_occurrences(before, table_header) + 2;
    })) << "printing did not resume";
    const std::regex report_line(R"(INTERFACE .*|\S+ +\d+\.\d +\d+\.\d +\d+\.\d +\d+\.\d +\d+)"
                                 R"(|\(no interface .*\)|ifpulse: .*|peak .*|example: ok .*)");
    for (const std::string& line : lines_of(out))
        EXPECT_TRUE(std::regex_match(line, report_line)) << "torn line: " << line;
    run.close_window();
    EXPECT_EQ(run.wait_exit(10), 0) << "the window is frozen";
    EXPECT_EQ(run.err(), "");
}

} // namespace
