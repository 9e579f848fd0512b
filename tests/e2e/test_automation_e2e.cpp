// Automated runs of the real program: the screenshot, the sampled log and the stop signals.
#include <gtest/gtest.h>

#include "frame/themes.h"
#include "frame/wait_scale.h"
#include "support/e2e.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "toolkit/render/theme.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string header = "timestamp,app,event,rx_bytes,tx_bytes";

RunSetup setup_with(std::vector<std::string> args) {
    RunSetup setup;
    setup.args = std::move(args);
    setup.fake_counters = can_fake_counters();
    // Byte totals over both lines: 2000 received, 4000 sent.
    setup.counters = std::string(counter_file_header) + fault_line("lo", 0, 0, 0, 0) +
                     fault_line("eth0", 1, 2, 3, 4);
    return setup;
}

// Everything after the timestamp of each row below the header.
std::vector<std::string> rows_of(const std::string& log) {
    std::vector<std::string> lines = lines_of(log), rows;
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
        EXPECT_EQ(lines[0], header);
    }
    for (size_t i = 1; i < lines.size(); ++i)
        rows.push_back(lines[i].substr(lines[i].find(',') + 1));
    return rows;
}

// Sample rows, then the shutdown row exactly once and last.
void expect_samples_then_shutdown(std::vector<std::string> rows, size_t fewest, size_t most,
                                  bool fake_counters) {
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "ifpulse,shutdown,,");
    rows.pop_back();
    EXPECT_GE(rows.size(), fewest);
    EXPECT_LE(rows.size(), most);
    for (const std::string& row : rows) {
        if (fake_counters) {
            EXPECT_EQ(row, "ifpulse,sample,2000,4000");
        } else {
            EXPECT_EQ(row.rfind("ifpulse,sample,", 0), 0u) << row;
        }
    }
}

TEST(AutomationRun, ScreenshotOfTheSettledWindowThenExitZero) {
    ProgramRun run(setup_with({"--screenshot", "shots/window.png", "--theme", "github-dark"}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    EXPECT_EQ(run.err(), "screenshot written to shots/window.png\n");
    std::vector<uint8_t> file = read_bytes(run.dir() + "/shots/window.png");
    EXPECT_LT(file.size(), 100000u) << "the image data is not compressed"; // raw: 1.96 MB
    DecodedPng png = decode_png(file);
    ASSERT_TRUE(png.ok) << png.error;
    ASSERT_EQ(png.width, 960);
    ASSERT_EQ(png.height, 680);
    Rgb background = theme_rgb(*find_theme("github-dark"), slot_background);
    EXPECT_EQ((Rgb{png.rgb[0], png.rgb[1], png.rgb[2]}), background); // the top left corner
    size_t painted = 0;
    for (size_t i = 0; i < png.rgb.size(); i += 3)
        painted += Rgb{png.rgb[i], png.rgb[i + 1], png.rgb[i + 2]} != background;
    EXPECT_GT(painted, 10000u) << "the widgets are missing from the screenshot";
}

TEST(AutomationRun, QuietScreenshotPrintsNothing) {
    RunSetup setup = setup_with({"--quiet", "--screenshot", "quiet.png"});
    setup.wait_scale = fast_waits;
    ProgramRun run(setup);
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    EXPECT_EQ(run.err(), "");
    EXPECT_TRUE(decode_png(read_bytes(run.dir() + "/quiet.png")).ok);
}

TEST(AutomationRun, ScreenshotWithAHalfSecondLogSamplesUntilTheCapture) {
    RunSetup setup =
        setup_with({"--screenshot", "s.png", "--logging", "logs/run.csv", "--interval", "0.5"});
    ProgramRun run(setup);
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    // Samples at 0, 0.5, 1.0 and 1.5 s (a busy machine may miss one), none at the capture.
    expect_samples_then_shutdown(rows_of(read_file(run.dir() + "/logs/run.csv")), 3, 4,
                                 setup.fake_counters);
}

TEST(AutomationRun, StopSignalsEndALoggedRunWithItsShutdownRow) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        RunSetup setup = setup_with({"--logging", "log.csv", "--interval", "0.5"});
        ProgramRun run(setup);
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        ASSERT_TRUE(run.wait_for_lines("log.csv", 3)); // the header and two samples
        kill(run.pid(), signal_number);
        EXPECT_EQ(run.wait_exit(5), 0) << run.err();
        expect_samples_then_shutdown(rows_of(read_file(run.dir() + "/log.csv")), 2, 8,
                                     setup.fake_counters);
    }
}

TEST(AutomationRun, ASignalWakesTheWorkerFromALongInterval) {
    ProgramRun run(setup_with({"--logging", "log.csv", "--interval", "1000"}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    pause_ms(300);
    auto sent = std::chrono::steady_clock::now();
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.wait_exit(10), 0) << run.err();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 3.0);
    expect_samples_then_shutdown(rows_of(read_file(run.dir() + "/log.csv")), 1, 1,
                                 can_fake_counters());
}

// Waits until the file at `path` holds at least `lines` lines.
bool wait_for_lines(const std::string& path, size_t lines, double timeout_seconds = 10) {
    return wait_until([&] { return lines_of(read_file(path)).size() >= lines; }, timeout_seconds);
}

// Log files that exist before the program starts.
class ExistingLog : public testing::Test {
  protected:
    void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    TempDir temp{"ifpulse-e2e-log"};
    std::string dir = temp.path(), path = temp.file("log.csv");
};

TEST_F(ExistingLog, ClosingTheWindowAppendsAfterTheOldRowsAndEndsWithOneShutdownRow) {
    std::string old_rows = header + "\n2024-05-01T12:00:05Z,ifpulse,sample,1,2\n";
    write(old_rows);
    RunSetup setup = setup_with({"--logging", path, "--interval", "0.5"});
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(wait_for_lines(path, 3)); // a sample after the old row
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    std::string log = read_file(path);
    ASSERT_EQ(log.substr(0, old_rows.size()), old_rows);
    std::vector<std::string> rows = rows_of(log);
    ASSERT_FALSE(rows.empty());
    rows.erase(rows.begin()); // the old row
    expect_samples_then_shutdown(rows, 1, 4, setup.fake_counters);
}

TEST_F(ExistingLog, ForeignHeaderEndsWithStatusTwoBeforeTheWindowIsMapped) {
    write("timestamp,app,event\nold\n");
    ProgramRun run(setup_with({"--logging", path}));
    EXPECT_EQ(run.wait_for_window(), 0u); // gives up as soon as the program has ended
    EXPECT_EQ(run.wait_exit(), 2);
    EXPECT_EQ(run.err(), "error: logging file " + path +
                             " exists with different header 'timestamp,app,event', expected '" +
                             header + "'; refusing to append/truncate\n");
    EXPECT_EQ(read_file(path), "timestamp,app,event\nold\n");
}

// logrotate's copytruncate: the rows go on after the cut with the header first, so the next
// start appends to the file. Before: rows without a header, and the next start refused it.
TEST_F(ExistingLog, CutToNothingUnderTheProgramGetsTheHeaderAgain) {
    RunSetup setup = setup_with({"--logging", path, "--interval", "0.2"});
    for (int run_number = 0; run_number < 2; ++run_number) {
        SCOPED_TRACE(run_number ? "the next start" : "the run that is rotated");
        ProgramRun run(setup);
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        size_t before = lines_of(read_file(path)).size();
        ASSERT_TRUE(wait_for_lines(path, before + 3));
        if (run_number == 0) {
            std::filesystem::copy_file(path, path + ".1");
            std::filesystem::resize_file(path, 0);
            ASSERT_TRUE(wait_for_lines(path, 3)) << "no rows after the cut";
        }
        run.close_window();
        EXPECT_EQ(run.wait_exit(), 0) << run.err();
        EXPECT_EQ(run.err(), "");
    }
    std::string log = read_file(path);
    EXPECT_EQ(count_occurrences(log, header), 1) << log;
    std::vector<std::string> rows = rows_of(log);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(count_occurrences(log, "ifpulse,shutdown,,"), 2) << log;
    EXPECT_EQ(rows.back(), "ifpulse,shutdown,,");
    std::vector<std::string> rotated = lines_of(read_file(path + ".1"));
    ASSERT_GE(rotated.size(), 3u);
    EXPECT_EQ(rotated[0], header);
}

// A log deleted while rows are written to it is made again with its header, once said on
// standard error. Before: the rows went into the deleted file, lost without a word.
TEST_F(ExistingLog, DeletedUnderTheProgramIsMadeAgainWithItsHeader) {
    ProgramRun run(setup_with({"--logging", path, "--interval", "0.2"}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    for (int deletion = 0; deletion < 2; ++deletion) {
        ASSERT_TRUE(wait_for_lines(path, 3)) << "deletion " << deletion;
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
    ASSERT_TRUE(wait_for_lines(path, 3)) << "not made again";
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    EXPECT_EQ(run.err(), "warning: logging file " + path + " was deleted; created it again\n");
    expect_complete_log(read_file(path));
}

// Two programs starting at once on a log that does not exist yet: one header between them.
// Before: both wrote it, about every other time.
TEST_F(ExistingLog, TwoProgramsStartingOnANewLogWriteOneHeader) {
    constexpr int tries = 24; // the start-up race is lost about one time in six
    for (int attempt = 0; attempt < tries; ++attempt) {
        SCOPED_TRACE(attempt);
        std::string log_path = temp.file("pair" + std::to_string(attempt) + ".csv");
        // Both programs wait at a gate the test holds shut, so that they start together.
        std::string gate = temp.file("gate" + std::to_string(attempt));
        int gate_fd = open(gate.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(flock(gate_fd, LOCK_EX), 0);
        std::vector<std::unique_ptr<ProgramRun>> runs;
        for (int twice = 0; twice < 2; ++twice) {
            RunSetup setup = setup_with({"--logging", log_path});
            setup.fake_counters = false; // nothing in the way of a quick start
            setup.launcher = {"sh", "-c", "flock -s \"$0\" true && exec \"$@\"", gate};
            runs.push_back(std::make_unique<ProgramRun>(setup));
        }
        pause_ms(100);
        close(gate_fd);
        ASSERT_TRUE(wait_for_lines(log_path, 3, 30));
        for (auto& run : runs) kill(run->pid(), SIGTERM); // their windows share one name
        for (auto& run : runs) EXPECT_EQ(run->wait_exit(), 0) << run->err();
        std::string log = read_file(log_path);
        EXPECT_EQ(count_occurrences(log, header), 1) << log;
        EXPECT_EQ(log.rfind(header + "\n", 0), 0u) << log;
        EXPECT_EQ(count_occurrences(log, "ifpulse,shutdown,,"), 2) << log;
    }
}

// The tests' wait scale shortens the settle and the sample period only when it is a number from
// the floor to 1; any other value leaves both as written, so a run can never wait longer (or
// spin) because of it. Real timing for the cases that keep the written waits.
struct WaitScaleCase {
    const char* value;
    bool shortened;
};
const WaitScaleCase wait_scale_cases[] = {
    {"0.25", true},   // a settle of 500 ms, a sample every 250 ms
    {"5", false},     // longer: refused
    {"0.001", false}, // below the floor: refused
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(AutomationRun, TheSettleIsShortenedOnlyByAValidWaitScale) {
    for (const WaitScaleCase& c : wait_scale_cases) {
        SCOPED_TRACE(c.value);
        RunSetup setup = setup_with({"--quiet", "--screenshot", "s.png"});
        setup.env = {{wait_scale_variable, c.value}};
        auto start = std::chrono::steady_clock::now();
        ProgramRun run(setup);
        EXPECT_EQ(run.wait_exit(), 0) << run.err();
        const double seconds = seconds_since(start);
        if (c.shortened)
            EXPECT_LT(seconds, 1.6); // 500 ms, the start-up and the capture's shorter pauses
        else
            EXPECT_GE(seconds, 2.0);
        EXPECT_TRUE(decode_png(read_bytes(run.dir() + "/s.png")).ok);
    }
}

TEST(AutomationRun, TheSamplePeriodIsShortenedOnlyByAValidWaitScale) {
    for (const WaitScaleCase& c : {wait_scale_cases[0], wait_scale_cases[1]}) {
        SCOPED_TRACE(c.value);
        RunSetup setup = setup_with({});
        setup.env = {{wait_scale_variable, c.value}};
        ProgramRun run(setup);
        ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 1)) << run.err();
        auto first = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 2)) << run.err();
        const double seconds = seconds_since(first); // one period
        if (c.shortened)
            EXPECT_LT(seconds, 0.75); // 250 ms
        else
            EXPECT_GE(seconds, 0.95);
        run.close_window();
        EXPECT_EQ(run.wait_exit(), 0) << run.err();
    }
}

TEST(AutomationRun, WithoutAutomationSigintKeepsItsDefaultEffect) {
    ProgramRun run(setup_with({}));
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    kill(run.pid(), SIGINT);
    EXPECT_EQ(run.wait_exit(), 128 + SIGINT);
}

} // namespace
