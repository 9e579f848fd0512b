// The files the real program writes, when they turn out to be a FIFO, a directory, a full disk,
// a link, the other output file or a file of another layout: nothing blocks, nothing older is
// destroyed, and every refusal says why.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/png_read.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class OutputFiles : public CounterRunTest {};

// The entries of a run's directory besides the harness's own and the log.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename();
        if (name != "net" && name != "proc2" && name != "fakeproc" && name != "stdout" &&
            name != "stderr" && name != "log.csv")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A screenshot path that is no regular file used to block the worker in open (a FIFO nobody
// reads) with the display held, so that only SIGKILL ended the program. It is refused now, with
// the log's shutdown row, and nothing is made beside it.
TEST_F(OutputFiles, ScreenshotPathsThatAreNoRegularFileAreRefusedWithoutBlocking) {
    struct Case {
        const char* name;
        void (*make)(const std::string& dir);
        const char* reason;
    };
    const Case cases[] = {
        {"fifo nobody reads",
         [](const std::string& dir) { mkfifo((dir + "/s.png").c_str(), 0644); },
         "Not a regular file"},
        {"link to a fifo",
         [](const std::string& dir) {
             mkfifo((dir + "/pipe").c_str(), 0644);
             if (symlink("pipe", (dir + "/s.png").c_str()) != 0) ADD_FAILURE() << "symlink";
         },
         "Not a regular file"},
        {"directory", [](const std::string& dir) { mkdir((dir + "/s.png").c_str(), 0755); },
         "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup setup = fast_setup_with(
            {"--screenshot", "s.png", "--logging", "log.csv", "--interval", "0.05"});
        setup.prepare = c.make;
        ProgramRun run(setup);
        std::vector<std::string> before = entries(run.dir());
        EXPECT_EQ(run.wait_exit(20), 1) << "blocked on the screenshot path";
        EXPECT_EQ(run.err(),
                  "error: cannot write screenshot s.png: " + std::string(c.reason) + "\n");
        expect_complete_log(read_file(run.dir() + "/log.csv"));
        EXPECT_EQ(entries(run.dir()), before) << "something was made beside the target";
    }
}

// The image is written beside the target and renamed into place: a link keeps pointing where it
// did, the target gets the new image, and the old file's permission bits stay.
TEST_F(OutputFiles, ScreenshotThroughALinkReplacesItsTargetAndKeepsItsMode) {
    RunSetup setup = fast_setup_with({"--screenshot", "shot.png", "--quiet"});
    setup.prepare = [](const std::string& dir) {
        mkdir((dir + "/kept").c_str(), 0755);
        std::ofstream(dir + "/kept/real.png") << "older image";
        chmod((dir + "/kept/real.png").c_str(), 0604);
        if (symlink("kept/real.png", (dir + "/shot.png").c_str()) != 0) ADD_FAILURE() << "symlink";
    };
    ProgramRun run(setup);
    ASSERT_EQ(run.wait_exit(20), 0) << run.err();
    EXPECT_TRUE(fs::is_symlink(run.dir() + "/shot.png"));
    EXPECT_EQ(fs::read_symlink(run.dir() + "/shot.png"), "kept/real.png");
    DecodedPng png = decode_png(read_bytes(run.dir() + "/kept/real.png"));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, 960);
    struct stat info;
    ASSERT_EQ(stat((run.dir() + "/kept/real.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(fs::directory_iterator(run.dir() + "/kept")->path().filename(), "real.png");
}

// On a file system with too little room for the new image the older one used to be gone: it was
// truncated before the new one failed to fit.
TEST_F(OutputFiles, ScreenshotThatDoesNotFitKeepsTheOlderOne) {
    RunSetup setup = fast_setup_with(
        {"--screenshot", "small/shot.png", "--logging", "log.csv", "--interval", "0.05"});
    setup.small_fs_kib = 64; // the older image leaves one page, the window's image takes 7 KB
    ProgramRun run(setup);
    // The program's tmpfs appears once the child has mounted it; the older image goes in long
    // before the capture at 200 ms.
    std::string small = run.program_path("small"), older = run.program_path("small/shot.png");
    struct stat outside, inside;
    ASSERT_EQ(stat(run.dir().c_str(), &outside), 0);
    for (int i = 0; i < 200; ++i, pause_ms(5))
        if (stat(small.c_str(), &inside) == 0 && inside.st_dev != outside.st_dev) break;
    ASSERT_NE(inside.st_dev, outside.st_dev) << "no tmpfs";
    const std::string older_image(60 * 1024, 'o');
    std::ofstream(older, std::ios::binary) << older_image;
    int held = open(small.c_str(), O_RDONLY | O_DIRECTORY); // readable after the namespace ends
    ASSERT_GE(held, 0);
    EXPECT_EQ(run.wait_exit(20), 1);
    EXPECT_EQ(run.err(),
              "error: cannot write screenshot small/shot.png: No space left on device\n");
    expect_complete_log(read_file(run.dir() + "/log.csv"));
    std::string path = "/proc/self/fd/" + std::to_string(held);
    EXPECT_EQ(read_file(path + "/shot.png"), older_image) << "the older image was harmed";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(path)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"shot.png"}) << "a temporary file was left";
    close(held);
}

// Running out of memory while the image is made ends as any other failed capture: the reason,
// status 1, the shutdown row, and the older image intact. The sanitizer's allocator stands in
// for a small address space (which its shadow memory cannot run in): every allocation above
// 2 MiB fails, the reply holding the window's 960 x 680 x 4 bytes of image among them, which
// breaks the X connection.
TEST_F(OutputFiles, OutOfMemoryWhileCapturingKeepsTheOlderImage) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocation failures are injected through AddressSanitizer's allocator";
#endif
    RunSetup setup = fast_setup_with({"--screenshot", "s.png", "--logging", "log.csv"});
    setup.files = {{"s.png", "older image"}};
    const char* inherited = std::getenv("ASAN_OPTIONS");
    setup.env = {{"ASAN_OPTIONS", std::string(inherited ? inherited : "") +
                                      ":allocator_may_return_null=1:max_allocation_size_mb=2"}};
    ProgramRun run(setup);
    EXPECT_EQ(run.wait_exit(20), 1);
    std::string err;
    for (const std::string& line : lines_of(run.err())) // less the allocator's own notices
        if (line.find("AddressSanitizer failed to allocate") == std::string::npos)
            err += line + "\n";
    EXPECT_EQ(err, "error: cannot capture the window: Cannot allocate memory\n");
    expect_complete_log(read_file(run.dir() + "/log.csv"));
    EXPECT_EQ(read_file(run.dir() + "/s.png"), "older image");
    EXPECT_EQ(entries(run.dir()), std::vector<std::string>{"s.png"});
}

// A NUL in a foreign header used to end the message after "timestamp"; escape sequences went
// to the terminal raw.
TEST_F(OutputFiles, ControlBytesOfAForeignHeaderAreShownAndTheWholeMessagePrinted) {
    struct Case {
        std::string header, shown;
    };
    const Case cases[] = {
        {std::string("timestamp\0,app,event,rx_bytes,tx_bytes", 38),
         "timestamp\\x00,app,event,rx_bytes,tx_bytes"},
        {"\x1b]2;owned\x07\x1b[2J,app", "\\x1b]2;owned\\x07\\x1b[2J,app"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        RunSetup setup = setup_with({"--logging", "f.csv"});
        setup.files = {{"f.csv", c.header + "\n"}};
        ProgramRun run(setup);
        EXPECT_EQ(run.wait_exit(20), 2);
        EXPECT_EQ(run.err(), "error: logging file f.csv exists with different header '" + c.shown +
                                 "', expected '" + log_header + "'; refusing to append/truncate\n");
        EXPECT_EQ(read_file(run.dir() + "/f.csv"), c.header + "\n");
    }
}

// One file named by both options used to get the PNG and the log rows mixed, with status 0.
TEST_F(OutputFiles, ScreenshotAndLogNamingOneFileAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* log;
        const char* shot;
        bool existing; // the file is there before the start (same.csv, with its own text)
    };
    const Case cases[] = {
        {"same.csv", "same.csv", false},
        {"same.csv", "./same.csv", false},
        {"same.csv", "net/../same.csv", true},
        {"same.csv", "link.png", true}, // link.png -> same.csv
        {"same.csv", "hard.png", true}, // a second name of the same file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.log) + " and " + c.shot);
        RunSetup setup = setup_with({"--logging", c.log, "--screenshot", c.shot});
        if (c.existing) setup.files = {{"same.csv", "keep me\n"}};
        setup.prepare = [](const std::string& dir) {
            if (symlink("same.csv", (dir + "/link.png").c_str()) != 0) ADD_FAILURE() << "symlink";
            if (fs::exists(dir + "/same.csv"))
                fs::create_hard_link(dir + "/same.csv", dir + "/hard.png");
        };
        ProgramRun run(setup);
        EXPECT_EQ(run.wait_exit(20), 2);
        EXPECT_EQ(run.err(), "error: --logging " + std::string(c.log) + " and --screenshot " +
                                 c.shot + " name the same file\n");
        if (c.existing)
            EXPECT_EQ(read_file(run.dir() + "/same.csv"), "keep me\n");
        else
            EXPECT_FALSE(fs::exists(run.dir() + "/same.csv"));
    }
}

// As root, a link that another user planted in a sticky world-writable directory (/tmp's kind)
// used to be followed: the screenshot replaced the root-only file it pointed at, the log appended
// to it. The kernel's rule for such links is kept whether or not the kernel keeps it itself: one
// is followed only when it belongs to the caller or to the directory's owner.
TEST_F(OutputFiles, LinksPlantedInAStickyDirectoryAreFollowedOnlyWhenTrusted) {
    constexpr uid_t root = 0, other = 65534; // nobody
    struct Case {
        const char* name;
        std::vector<std::string> args;
        uid_t dir_owner, link_owner;
        const char* link; // in sticky/, to ../secret
        bool followed;    // the secret file gets the output
        int status;
        std::string err;
    };
    const std::string refused = "Symbolic link not followed in a sticky directory";
    const Case cases[] = {
        {"screenshot through another user's link",
         {"--screenshot", "sticky/s.png", "--quiet"},
         root,
         other,
         "s.png",
         false,
         1,
         "error: cannot write screenshot sticky/s.png: " + refused + "\n"},
        {"log through another user's link",
         {"--logging", "sticky/rows.csv"},
         root,
         other,
         "rows.csv",
         false,
         2,
         "error: cannot open logging file sticky/rows.csv: " + refused + "\n"},
        {"screenshot through another user's link to a directory",
         {"--screenshot", "sticky/d/secret", "--quiet"},
         root,
         other,
         "d",
         false,
         1,
         "error: cannot write screenshot sticky/d/secret: " + refused + "\n"},
        {"screenshot through the caller's own link",
         {"--screenshot", "sticky/s.png", "--quiet"},
         root,
         root,
         "s.png",
         true,
         0,
         ""},
        {"screenshot through the directory owner's link",
         {"--screenshot", "sticky/s.png", "--quiet"},
         other,
         other,
         "s.png",
         true,
         0,
         ""},
        {"log through the caller's own link",
         {"--logging", "sticky/rows.csv", "--screenshot", "shot.png", "--quiet"},
         root,
         root,
         "rows.csv",
         true,
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool log = c.args[0] == "--logging"; // the secret file is a log of its own then
        const std::string secret = log ? log_header + "\n" : "root only\n";
        RunSetup setup = setup_with(c.args);
        setup.files = {{"secret", secret}};
        setup.prepare = [&c](const std::string& dir) {
            chmod((dir + "/secret").c_str(), 0600);
            std::string sticky = dir + "/sticky";
            mkdir(sticky.c_str(), 0755);
            chmod(sticky.c_str(), 01777);
            if (chown(sticky.c_str(), c.dir_owner, c.dir_owner) != 0) ADD_FAILURE() << "chown";
            std::string target = std::string(c.link) == "d" ? ".." : "../secret";
            std::string link = sticky + "/" + c.link;
            if (symlink(target.c_str(), link.c_str()) != 0) ADD_FAILURE() << "symlink";
            if (lchown(link.c_str(), c.link_owner, c.link_owner) != 0) ADD_FAILURE() << "lchown";
        };
        ProgramRun run(setup);
        EXPECT_EQ(run.wait_exit(20), c.status) << run.err();
        EXPECT_EQ(run.err(), c.err);
        std::string now = read_file(run.dir() + "/secret");
        if (!c.followed) {
            EXPECT_TRUE(now == secret) << "the root-only file was written";
            EXPECT_EQ(entries(run.dir() + "/sticky"), std::vector<std::string>{c.link});
        } else if (log) {
            expect_complete_log(now);
        } else {
            EXPECT_TRUE(decode_png(read_bytes(run.dir() + "/secret")).ok);
        }
    }
}

// Another user who guessed the pid could make every screenshot fail ("File exists") by
// creating the temporary names .NAME.PID-0.tmp ... -99.tmp beforehand.
TEST_F(OutputFiles, PreCreatedTemporaryNamesDoNotStopTheScreenshot) {
    ProgramRun run(setup_with({"--screenshot", "s.png", "--quiet"}));
    std::vector<std::string> decoys;
    for (int i = 0; i < 100; ++i) { // well before the capture, which waits 2 s
        decoys.push_back(".s.png." + std::to_string(run.pid()) + "-" + std::to_string(i) + ".tmp");
        std::ofstream(run.dir() + "/" + decoys.back());
    }
    EXPECT_EQ(run.wait_exit(20), 0) << run.err();
    EXPECT_EQ(run.err(), "");
    EXPECT_TRUE(decode_png(read_bytes(run.dir() + "/s.png")).ok);
    decoys.push_back("s.png");
    std::sort(decoys.begin(), decoys.end());
    EXPECT_EQ(entries(run.dir()), decoys) << "a decoy was touched or a temporary file left";
}

// A file size limit (ulimit -f) used to kill the program with SIGXFSZ halfway through the
// screenshot: status 153, no message, the temporary file left behind. The write fails instead,
// and so do the rows of a log that reaches the limit, each for the reason it has.
TEST_F(OutputFiles, OutputsOverTheFileSizeLimitFailWithTheReason) {
    const std::vector<std::string> limit = {"sh", "-c", "ulimit -f 8 && exec \"$@\"", "sh"};
    { // 4 KiB in 512-byte blocks: the window's image takes 7
        SCOPED_TRACE("screenshot");
        RunSetup setup = setup_with({"--screenshot", "s.png", "--logging", "log.csv"});
        setup.launcher = limit;
        ProgramRun run(setup);
        EXPECT_EQ(run.wait_exit(20), 1);
        EXPECT_EQ(run.err(), "error: cannot write screenshot s.png: File too large\n");
        expect_complete_log(read_file(run.dir() + "/log.csv"));
        EXPECT_EQ(entries(run.dir()), std::vector<std::string>{}) << "a temporary file was left";
    }
    {
        SCOPED_TRACE("log");
        RunSetup setup = setup_with({"--logging", "log.csv", "--interval", "0.001"});
        setup.launcher = limit;
        ProgramRun run(setup);
        const std::string log = run.dir() + "/log.csv";
        ASSERT_NE(run.wait_for_window(), 0u) << run.err();
        for (int i = 0; i < 400 && run.err().empty(); ++i) pause_ms(50);
        EXPECT_EQ(run.err(), "error: cannot write logging file log.csv: File too large\n");
        run.close_window();
        EXPECT_EQ(run.wait_exit(20), 0);
        std::string rows = read_file(log);
        EXPECT_LE(rows.size(), 4096u);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back(), '\n') << "a torn row";
    }
}

} // namespace
