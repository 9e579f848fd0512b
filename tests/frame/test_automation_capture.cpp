#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "frame/automation.h"
#include "frame/options.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Outcome {
    int status = -1; // exit status; -1 when the child was killed or did not end in time
    double seconds = 0;
    std::string err;
};

// The worker of a child process that owns its own connection and window, like the program.
class AutomationCapture : public testing::Test {
  protected:
    void SetUp() override {
        test_display_name(); // the server must run before the fork
    }

    Outcome run(Rgb background, int verbosity, bool logging) {
        Clock::time_point start = Clock::now();
        pid_t child = fork();
        if (child == 0) child_main(background, verbosity, logging); // never returns
        Outcome outcome;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::duration<double>(Clock::now() - start).count() > 20) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return outcome;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
        std::ifstream in(dir + "/stderr");
        std::stringstream text;
        text << in.rdbuf();
        outcome.err = text.str();
        return outcome;
    }

    // Only _exit here: an exit hook inherited from the parent would stop the shared server.
    [[noreturn]] void child_main(Rgb background, int verbosity, bool logging) {
        int err = ::open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        XInitThreads();
        Display* display = XOpenDisplay(test_display_name().c_str());
        if (!display) _exit(90);
        int screen = DefaultScreen(display);
        unsigned long bg = (static_cast<unsigned long>(background.red) << 16) |
                           (static_cast<unsigned long>(background.green) << 8) |
                           static_cast<unsigned long>(background.blue);
        Window window =
            XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 31, 17, 0, 0, bg);
        CommonOptions& options = common_options();
        options.screenshot_path = shot();
        options.log_path = logging ? log() : "";
        options.verbosity = verbosity;
        options.interval = 0.5;
        start_automation(display, window, "tool", {"n"},
                         [] { return std::vector<std::string>{"1"}; });
        XMapWindow(display, window);
        XFlush(display);
        for (;;) pause();
    }

    std::string shot() const { return dir + "/shots/window.png"; }
    std::string log() const { return dir + "/log.csv"; }
    TempDir temp{"automation_capture"};
    std::string dir = temp.path();
};

TEST_F(AutomationCapture, SettledWindowIsWrittenAndConfirmedThenTheProcessEnds) {
    Outcome outcome = run(Rgb{30, 160, 90}, 0, true);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_GE(outcome.seconds, 2.0);
    EXPECT_EQ(outcome.err, "screenshot written to " + shot() + "\n");
    DecodedPng decoded = decode_png(read_bytes(shot()));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.width, 31);
    ASSERT_EQ(decoded.height, 17);
    EXPECT_EQ(std::vector<uint8_t>(decoded.rgb.begin(), decoded.rgb.begin() + 3),
              (std::vector<uint8_t>{30, 160, 90}));
    // Samples at 0, 0.5, 1.0 and 1.5 s (a loaded machine may miss one), none at the capture,
    // then the shutdown row.
    std::ifstream in(log());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "timestamp,app,event,n");
    std::vector<std::string> events;
    while (std::getline(in, line)) events.push_back(line.substr(line.find(",tool,") + 6));
    ASSERT_GE(events.size(), 4u);
    EXPECT_LE(events.size(), 5u);
    EXPECT_EQ(events.back(), "shutdown,");
    events.pop_back();
    EXPECT_EQ(events, std::vector<std::string>(events.size(), "sample,1"));
}

TEST_F(AutomationCapture, QuietRunPrintsNothing) {
    Outcome outcome = run(Rgb{30, 160, 90}, -1, false);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(fs::exists(shot()));
}

TEST_F(AutomationCapture, BlackWindowFailsWithStatusOneAfterTheShutdownRow) {
    Outcome outcome = run(Rgb{0, 0, 0}, 0, true);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_GE(outcome.seconds, 2.9);
    EXPECT_EQ(outcome.err, "error: screenshot is solid black after retries\n");
    EXPECT_FALSE(fs::exists(shot()));
    std::ifstream in(log());
    std::string line, last;
    while (std::getline(in, line)) last = line;
    EXPECT_NE(last.find(",tool,shutdown,"), std::string::npos) << last;
}

// The capture of a window that stays black reads it three times, 300 ms apart. The worker used
// to hold the display lock through the pauses, so the GUI thread could not paint for 0.9 s;
// now it waits only while the capture talks to the server.
TEST_F(AutomationCapture, TheDisplayIsFreeForTheGuiThreadDuringTheCapturePauses) {
    const std::string waits = dir + "/waits";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int err = ::open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        XInitThreads();
        Display* display = XOpenDisplay(test_display_name().c_str());
        if (!display) _exit(90);
        Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 31, 17, 0, 0,
                                            0); // black: three reads
        CommonOptions& options = common_options();
        options.screenshot_path = shot();
        options.verbosity = -1;
        start_automation(display, window, "tool", {}, [] { return std::vector<std::string>{}; });
        XMapWindow(display, window);
        XFlush(display);
        // The GUI thread's part: take the lock again and again and keep the longest wait.
        int out = ::open(waits.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        double longest = 0;
        for (;;) {
            Clock::time_point asked = Clock::now();
            XLockDisplay(display);
            double waited = std::chrono::duration<double>(Clock::now() - asked).count();
            XUnlockDisplay(display);
            if (waited > longest) {
                longest = waited;
                std::string text = std::to_string(longest) + "\n";
                if (pwrite(out, text.data(), text.size(), 0) < 0) _exit(91);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the black window is refused after three reads";
    std::ifstream in(waits);
    double longest = 1;
    ASSERT_TRUE(in >> longest);
    EXPECT_LT(longest, 0.2) << "the display was held through a 300 ms pause";
}

} // namespace
