/*
 * Drives the CSV event log against real files in a temporary directory: a test opens a log, writes
 * rows, ends it with write_shutdown or the destructor, then reads the file back and compares its
 * lines. open() decides about the header and has to succeed before write_row has any effect; after
 * the shutdown row further writes do nothing. The process-wide log and its mutex are shared state,
 * so tests that open that log do it in a forked child and leave this process's copy closed. Other
 * tests cover the helpers that check a header and create parent directories.
 */
#include "frame/event_log.h"
#include "frame/output_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The header is three fixed fields followed by these columns, so the two constants have to change
// together. Two columns are also why the expected shutdown rows end in "shutdown,,": both fields
// stay empty.
const std::vector<std::string> columns = {"rx_bytes", "tx_bytes"};
const std::string header = "timestamp,app,event,rx_bytes,tx_bytes";

class EventLog : public testing::Test {
  protected:
    TempDir temp{"event_log"};
    // Members are initialised in declaration order, so temp has to stay above dir.
    std::string dir = temp.path();
};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline and also returns a last line that has none, so "a\nb" and "a\nb\n"
    // both give two lines; a test that cares about the final newline has to look at the text
    // itself.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "<timestamp>,<rest>" with a UTC timestamp of this very moment (a few seconds of slack).
void expect_row(const std::string& line, const std::string& rest) {
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(line, match, std::regex(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ),(.*))")))
        << line;
    EXPECT_EQ(match[2].str(), rest);
    std::tm utc = {};
    ASSERT_NE(strptime(match[1].str().c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc), nullptr);
    // timegm reads the fields as UTC, as the Z says; mktime would shift them by the local zone.
    EXPECT_LE(std::abs(std::difftime(timegm(&utc), std::time(nullptr))), 5.0) << line;
}

TEST_F(EventLog, NewPathGetsItsDirectoriesTheHeaderAndRows) {
    std::string path = dir + "/logs/run/ifpulse.csv";
    {
        CsvEventLog log;
        std::string error;
        ASSERT_TRUE(open(log, path, "ifpulse", columns, error)) << error;
        EXPECT_FALSE(log.closed);
        EXPECT_EQ(read_text(path), header + "\n"); // flushed at once
        write_row(log, {"1000", "2000"}, "sample");
        write_row(log, {"1500", "2600"}, "sample");
        write_shutdown(log);
        EXPECT_TRUE(log.closed);
        EXPECT_EQ(log.file, nullptr);
    }
    std::vector<std::string> lines = lines_of(read_text(path));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], header);
    expect_row(lines[1], "ifpulse,sample,1000,2000");
    expect_row(lines[2], "ifpulse,sample,1500,2600");
    expect_row(lines[3], "ifpulse,shutdown,,");
    EXPECT_EQ(read_text(path).back(), '\n');
}

// Files the log may append to: old rows stay and no second header is written.
struct ExistingCase {
    const char* name;
    std::string contents;
    std::string expected_prefix;
};

class ExistingFile : public EventLog, public testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingFile, RowsGoAfterWhatIsThere) {
    std::string path = dir + "/log.csv";
    write_text(path, GetParam().contents);
    CsvEventLog log;
    std::string error;
    ASSERT_TRUE(open(log, path, "ifpulse", columns, error)) << error;
    write_row(log, {"7", "8"}, "sample");
    write_shutdown(log);
    std::string text = read_text(path);
    ASSERT_EQ(text.substr(0, GetParam().expected_prefix.size()), GetParam().expected_prefix);
    std::vector<std::string> added = lines_of(text.substr(GetParam().expected_prefix.size()));
    ASSERT_EQ(added.size(), 2u);
    expect_row(added[0], "ifpulse,sample,7,8");
    expect_row(added[1], "ifpulse,shutdown,,");
}

// The expected prefixes show what the log itself adds: nothing after a complete last line, a
// newline after "old,row" so that the next row does not join it, and a header in an empty file. A
// header ending in CRLF counts as the same header.
INSTANTIATE_TEST_SUITE_P(
    Headers, ExistingFile,
    testing::Values(
        ExistingCase{"SameHeader", header + "\nold,row\n", header + "\nold,row\n"},
        ExistingCase{"SameHeaderWithCrLf", header + "\r\nold,row\r\n", header + "\r\nold,row\r\n"},
        ExistingCase{"LastLineWithoutNewline", header + "\nold,row", header + "\nold,row\n"},
        ExistingCase{"Empty", "", header + "\n"}),
    [](const testing::TestParamInfo<ExistingCase>& info) { return info.param.name; });

TEST_F(EventLog, ForeignHeaderIsRefusedAndTheFileLeftUntouched) {
    std::string path = dir + "/foreign.csv";
    for (const std::string& first :
         {std::string("timestamp,app,event"), header + ",extra", std::string(""),
          std::string("TIMESTAMP,app,event,rx_bytes,tx_bytes")}) {
        std::string contents = first + "\nsome,row\n";
        write_text(path, contents);
        CsvEventLog log;
        std::string error;
        EXPECT_FALSE(open(log, path, "ifpulse", columns, error));
        EXPECT_EQ(error, "logging file " + path + " exists with different header '" + first +
                             "', expected '" + header + "'; refusing to append/truncate");
        EXPECT_EQ(read_text(path), contents);
        EXPECT_EQ(log.file, nullptr);
        EXPECT_TRUE(log.closed);
        EXPECT_EQ(log.app, "ifpulse"); // stored whatever the outcome
        EXPECT_EQ(log.columns, columns);
        write_row(log, {"1", "2"}, "sample"); // closed: nothing
        write_shutdown(log);
        EXPECT_EQ(read_text(path), contents);
    }
}

TEST_F(EventLog, PathThatCannotBeOpenedForAppendingIsReported) {
    write_text(dir + "/plain", "x");
    struct Case {
        std::string path, reason;
    };
    for (const Case& c :
         {Case{dir, "Is a directory"}, Case{dir + "/plain/log.csv", "Not a directory"}}) {
        CsvEventLog log;
        std::string error;
        EXPECT_FALSE(open(log, c.path, "ifpulse", columns, error));
        EXPECT_EQ(error, "cannot open logging file " + c.path + ": " + c.reason);
        EXPECT_TRUE(log.closed);
    }
}

TEST_F(EventLog, RowsHaveOneFieldPerColumnWhateverTheValues) {
    struct Case {
        std::vector<std::string> columns, values;
        std::string rest;
    };
    // Missing values become empty fields and surplus ones are dropped: three columns with the one
    // value 1 give "1,,", and no columns at all give neither values nor a trailing comma.
    const Case cases[] = {
        {{"a", "b", "c"}, {"1"}, "tool,tick,1,,"},
        {{"a", "b"}, {"1", "2", "3"}, "tool,tick,1,2"},
        {{}, {"1", "2"}, "tool,tick"},
        {{"a"}, {"x y;\"z\""}, "tool,tick,x y;\"z\""}, // written as they are
    };
    for (const Case& c : cases) {
        std::string path = dir + "/values.csv";
        // Neighbouring cases have different columns, so a file left by the previous case would be
        // refused for its header.
        fs::remove(path);
        CsvEventLog log;
        std::string error;
        ASSERT_TRUE(open(log, path, "tool", c.columns, error)) << error;
        write_row(log, c.values, "tick");
        std::vector<std::string> lines = lines_of(read_text(path));
        // The log is still open here: the row is already in the file and the shutdown row is not.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], expected_header(c.columns));
        expect_row(lines[1], c.rest);
    }
}

TEST_F(EventLog, ShutdownRowIsWrittenExactlyOnce) {
    std::string path = dir + "/once.csv";
    {
        CsvEventLog log;
        std::string error;
        ASSERT_TRUE(open(log, path, "ifpulse", columns, error)) << error;
        write_shutdown(log);
        write_shutdown(log);
        write_row(log, {"1", "2"}, "sample"); // after the close: nothing
    }                                         // the destructor finds the log closed
    std::vector<std::string> lines = lines_of(read_text(path));
    ASSERT_EQ(lines.size(), 2u);
    expect_row(lines[1], "ifpulse,shutdown,,");

    std::string second = dir + "/destructor.csv";
    {
        CsvEventLog log;
        std::string error;
        ASSERT_TRUE(open(log, second, "ifpulse", columns, error)) << error;
        write_row(log, {"1", "2"}, "sample");
    } // never shut down: the destructor writes the row
    lines = lines_of(read_text(second));
    ASSERT_EQ(lines.size(), 3u);
    expect_row(lines[2], "ifpulse,shutdown,,");
}

TEST_F(EventLog, FirstWriteErrorIsReportedOnceAndLoggingGoesOn) {
    std::string path = dir + "/full.csv";
    CsvEventLog log;
    std::string error;
    ASSERT_TRUE(open(log, path, "ifpulse", columns, error)) << error;
    // The device (a copy of its node) stands in for a disk that filled up after the open.
    const std::string full = temp.device_copy("full");
    if (full.empty()) GTEST_SKIP() << "a copy of /dev/full needs root";
    // The log owns its stream, so the old one is closed before the replacement goes in. The path
    // kept in the log still names the regular file, which is why the message below shows that path
    // and not the device's.
    std::fclose(log.file);
    log.file = std::fopen(full.c_str(), "w");
    ASSERT_NE(log.file, nullptr);
    testing::internal::CaptureStderr();
    write_row(log, {"1", "2"}, "sample");
    write_row(log, {"3", "4"}, "sample");
    write_shutdown(log);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: cannot write logging file " + path + ": No space left on device\n");
    EXPECT_TRUE(log.closed);
    EXPECT_EQ(log.file, nullptr);
}

TEST_F(EventLog, HeaderCheckReadsOnlyTheFirstLine) {
    struct Case {
        const char* name;
        std::string contents;
        HeaderState state;
        std::string found;
    };
    std::string long_line(5000, 'x');
    // Trailing carriage returns are dropped before the comparison, inner ones are kept. The NUL
    // case passes explicit lengths, 8 bytes with the newline and 7 without, because a plain
    // literal would end at the NUL and look like "h1,h2". An overlong first line comes back cut:
    // 5000 bytes in, 4095 out.
    const Case cases[] = {
        {"empty", "", HeaderState::missing, ""},
        {"same", "h1,h2\nrow\n", HeaderState::same, "h1,h2"},
        {"crlf and stray cr", "h1,h2\r\r\n", HeaderState::same, "h1,h2"},
        {"no newline", "h1,h2", HeaderState::same, "h1,h2"},
        {"blank first line", "\nh1,h2\n", HeaderState::different, ""},
        {"inner cr", "h1\r,h2\n", HeaderState::different, "h1\r,h2"},
        {"nul byte", std::string("h1,h2\0x\n", 8), HeaderState::different,
         std::string("h1,h2\0x", 7)},
        {"overlong", long_line + "\n", HeaderState::different, long_line.substr(0, 4095)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/header";
        write_text(path, c.contents);
        std::string found;
        EXPECT_EQ(check_header(path, "h1,h2", found), c.state);
        EXPECT_EQ(found, c.found);
    }
    // Preset to tell "left alone" from "set to empty": an absent file reports a missing header and
    // does not touch the output string.
    std::string found = "unchanged";
    EXPECT_EQ(check_header(dir + "/absent", "h1,h2", found), HeaderState::missing);
    EXPECT_EQ(found, "unchanged");
}

TEST(ParentDirs, DirectoriesLeadingToAFile) {
    struct Case {
        std::string path;
        std::vector<std::string> dirs;
    };
    // The results are the parts of the path before each slash, parents first so that they can be
    // created in order; an empty part and "." are left out. For "a//b/x" the slashes at 1, 2 and 4
    // give "a", "a/" and "a//b".
    const Case cases[] = {
        {"a/b/c.csv", {"a", "a/b"}},
        {"/var/log/x.csv", {"/var", "/var/log"}},
        {"./out/x.csv", {"./out"}},
        {"x.csv", {}},
        {"/x.csv", {}},
        {"out/", {"out"}},
        {"a//b/x", {"a", "a/", "a//b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parent_dirs(c.path), c.dirs) << c.path;
}

TEST_F(EventLog, MakeParentDirsCreatesRelativeAndAbsoluteChains) {
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    make_parent_dirs("a/b/c.csv");
    make_parent_dirs("./out/x.csv");
    make_parent_dirs("x.csv");
    make_parent_dirs("a/b/again.csv"); // existing directories are fine
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_directory(dir + "/a/b"));
    EXPECT_TRUE(fs::is_directory(dir + "/out"));
    EXPECT_FALSE(fs::exists(dir + "/x.csv"));
    make_parent_dirs(dir + "/deep/er/file.png");
    EXPECT_TRUE(fs::is_directory(dir + "/deep/er"));
    EXPECT_FALSE(fs::exists(dir + "/deep/er/file.png"));
}

// Runs `body` in a child process and returns its exit status (-1 when it did not exit).
template <class Body> int in_child(Body body) {
    // The child works on a copy of the test's memory, so a failed expectation in it would not
    // reach the parent; a body reports through its exit code instead.
    pid_t child = fork();
    if (child == 0) {
        body();
        // Reached only when the body returns without ending the process itself. _exit skips the
        // exit hooks and static destructors of the copied test program.
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(EventLog, ProcessWideLogOutlivesExitWhileAnotherThreadStillWrites) {
    std::string path = dir + "/process.csv";
    int status = in_child([&] {
        std::string error;
        if (!open(event_log(), path, "ifpulse", columns, error)) _exit(3);
        // exit runs hooks in reverse order of registration, so this one, added after event_log()
        // was first called, comes before any cleanup which that call registered.
        std::atexit([] { write_shutdown(event_log()); });
        // A detached writer like the automation worker, still sampling while exit() runs the
        // hooks and the static destructors.
        std::atomic<int> rows{0};
        // The thread may keep a reference to rows because std::exit does not unwind this stack
        // frame.
        std::thread([&rows] {
            for (;;) {
                std::lock_guard<std::mutex> lock(log_mutex());
                write_row(event_log(), {"1", "2"}, "sample");
                rows.fetch_add(1);
            }
        }).detach();
        while (rows.load() < 50) std::this_thread::yield();
        std::exit(0);
    });
    EXPECT_EQ(status, 0);
    std::vector<std::string> lines = lines_of(read_text(path));
    // At least 50 samples were written before the exit began, plus the header and the shutdown
    // row.
    ASSERT_GE(lines.size(), 52u);
    EXPECT_EQ(lines[0], header);
    // The last line is left out here: it must be the shutdown row, which also proves that the
    // writer added nothing after it.
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        ASSERT_NE(lines[i].find(",ifpulse,sample,1,2"), std::string::npos) << lines[i];
    expect_row(lines.back(), "ifpulse,shutdown,,");
}

TEST_F(EventLog, ProcessWideLogIsClosedAtExitWithoutAnyHookOfItsOwn) {
    std::string path = dir + "/last_resort.csv";
    int status = in_child([&] {
        std::string error;
        if (!open(event_log(), path, "ifpulse", columns, error)) _exit(3);
        write_row(event_log(), {"5", "6"}, "sample");
        // No shutdown call and no hook: the final row has to come from what std::exit itself runs,
        // which _exit would skip.
        std::exit(0);
    });
    EXPECT_EQ(status, 0);
    std::vector<std::string> lines = lines_of(read_text(path));
    ASSERT_EQ(lines.size(), 3u);
    expect_row(lines[2], "ifpulse,shutdown,,");
}

TEST(EventLogSingletons, AreOneObjectEach) {
    EXPECT_EQ(&event_log(), &event_log());
    EXPECT_EQ(&log_mutex(), &log_mutex());
    EXPECT_TRUE(event_log().closed);
}

} // namespace

namespace {

// What becomes of the file between two rows, and what the second row then finds before it.
struct UnderTheLog {
    const char* what;
    void (*change)(const std::string& path);
    // Entry 0 is compared as a whole line, later entries as rows without their timestamp; "<torn>"
    // stands for a line whose text is not checked.
    std::vector<std::string> lines_before_row; // the file's lines ahead of the second row
};

// The cut at header.size() + 10 keeps the header, its newline and 9 bytes of the first row, so the
// next row has to start on a line of its own. After a deletion the log has to write to whatever is
// at the path now: a new file needs a header, one that already has it must not get a second.
const UnderTheLog changes_under_the_log[] = {
    {"nothing", [](const std::string&) {}, {header, "ifpulse,sample,1,2"}},
    {"cut to nothing (copytruncate)",
     [](const std::string& path) { fs::resize_file(path, 0); },
     {header}},
    {"cut inside the first row",
     [](const std::string& path) { fs::resize_file(path, header.size() + 10); },
     {header, "<torn>"}},
    {"deleted", [](const std::string& path) { fs::remove(path); }, {header}},
    {"deleted and made again by someone else",
     [](const std::string& path) {
         fs::remove(path);
         write_text(path, header + "\n");
     },
     {header}},
};

} // namespace

TEST_F(EventLog, ARowAfterTheFileWasCutOrDeletedStartsWithTheHeader) {
    for (const UnderTheLog& c : changes_under_the_log) {
        SCOPED_TRACE(c.what);
        std::string path = dir + "/changed.csv";
        fs::remove(path);
        CsvEventLog log;
        std::string error;
        ASSERT_TRUE(open(log, path, "ifpulse", columns, error)) << error;
        write_row(log, {"1", "2"}, "sample");
        // The log is still open, so a deleted file lives on behind its stream while the path names
        // nothing or another file.
        c.change(path);
        write_row(log, {"3", "4"}, "sample");
        write_shutdown(log);
        EXPECT_FALSE(log.write_failed);
        std::vector<std::string> lines = lines_of(read_text(path));
        ASSERT_EQ(lines.size(), c.lines_before_row.size() + 2) << read_text(path);
        for (size_t i = 0; i < c.lines_before_row.size(); ++i) {
            if (c.lines_before_row[i] == "<torn>") continue;
            if (i == 0) {
                EXPECT_EQ(lines[i], c.lines_before_row[i]);
            } else {
                expect_row(lines[i], c.lines_before_row[i]);
            }
        }
        expect_row(lines[lines.size() - 2], "ifpulse,sample,3,4");
        expect_row(lines.back(), "ifpulse,shutdown,,");
    }
}

// The header is decided under the file's lock: a program that holds it while it writes the
// header leaves the next one nothing to add.
TEST_F(EventLog, OpenDecidesAboutTheHeaderUnderTheFilesLock) {
    std::string path = dir + "/shared.csv";
    write_text(path, "");
    // flock locks belong to the open file description, so this separate open conflicts with the
    // log's own even within one process.
    int holder = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    std::atomic<bool> opened{false};
    CsvEventLog log;
    std::thread second([&] {
        std::string error;
        EXPECT_TRUE(open(log, path, "ifpulse", columns, error)) << error;
        opened = true;
    });
    // Gives the thread time to reach the lock; it must still be waiting there when the header is
    // written.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(opened) << "did not wait for the lock";
    ASSERT_EQ(write(holder, (header + "\n").data(), header.size() + 1),
              static_cast<ssize_t>(header.size() + 1));
    flock(holder, LOCK_UN);
    second.join();
    close(holder);
    write_shutdown(log);
    std::vector<std::string> lines = lines_of(read_text(path));
    // The holder's header and the shutdown row. Had open judged the empty file before it got the
    // lock, a second header would make it three.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], header);
}
