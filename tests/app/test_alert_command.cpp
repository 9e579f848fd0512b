// The --on-alert program's environment, and its start without a shell, counted and reported
// once when too many run or it cannot start.
#include "app/alert_command.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a FILE written by the code under test holds.
struct Captured {
    // The temporary file has no name to clean up: it is deleted when the destructor closes it.
    FILE* file = std::tmpfile();
    ~Captured() { std::fclose(file); }
    // Reads from the start each time, so a later call returns the earlier text again with whatever
    // was added.
    std::string text() {
        std::fflush(file);
        std::rewind(file);
        std::string s;
        // An int keeps EOF distinct from a 0xFF byte.
        for (int c; (c = std::fgetc(file)) != EOF;) s += static_cast<char>(c);
        return s;
    }
};

} // namespace

// IFPULSE_INTERFACES survives because a stale variable is matched by its whole name, not as a
// prefix. The space and semicolon in the interface name must arrive unchanged.
TEST(AlertCommand, TheEnvironmentIsOursLessStaleEventVariablesPlusTheEvent) {
    std::vector<std::string> given{"PATH=/usr/bin", "IFPULSE_RATE=99", "IFPULSE_INTERFACES=kept",
                                   "IFPULSE_STATE=old", "HOME=/root"};
    // These point into the strings of `given`, which must not change while they are in use.
    std::vector<char*> environment;
    for (std::string& e : given) environment.push_back(e.data());
    // An environment array ends with a null pointer.
    environment.push_back(nullptr);
    AlertEvent event{"a b;c", AlertKind::drops, 12.5, false};
    EXPECT_EQ(alert_environment(environment.data(), event),
              (std::vector<std::string>{"PATH=/usr/bin", "IFPULSE_INTERFACES=kept", "HOME=/root",
                                        "IFPULSE_INTERFACE=a b;c", "IFPULSE_KIND=drops",
                                        "IFPULSE_RATE=12.5", "IFPULSE_STATE=cleared"}));
}

TEST(AlertCommand, AtMostFourRunTheRestAreCountedAndAFailureIsToldOnce) {
    TempDir dir;
    std::string script = dir.file("hold.sh");
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is run. With exec, the sleep takes over the shell's process, and the later kill reaches it
    // directly.
    std::ofstream(script) << "#!/bin/sh\nexec sleep 30\n";
    chmod(script.c_str(), 0755);
    AlertCommands commands;
    commands.program = script;
    Captured err;
    AlertEvent event{"eth0", AlertKind::errors, 20, true};
    // Six starts against four places leave 6 - 4 = 2 skipped.
    for (int i = 0; i < 6; ++i) run_alert_command(commands, event, err.file);
    EXPECT_EQ(commands.running.size(), max_running_commands);
    EXPECT_EQ(commands.skipped, 2);
    report_skipped_commands(commands, err.file);
    EXPECT_EQ(err.text(),
              "ifpulse: --on-alert: 4 programs still running; alerts meanwhile are counted, not "
              "run\n"
              "ifpulse: --on-alert: alerts not run while 4 programs ran: 2\n");
    // Ended programs are reaped, and their places taken again.
    for (pid_t pid : commands.running) kill(pid, SIGKILL);
    // A killed process does not end at once, so reaping is retried for up to 100 x 20 ms, about 2
    // s.
    for (int i = 0; i < 100 && !commands.running.empty(); ++i) {
        reap_alert_commands(commands);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(commands.running.empty());

    AlertCommands missing;
    missing.program = dir.file("none");
    Captured told;
    // Three failed starts must give a single message and leave no process recorded.
    for (int i = 0; i < 3; ++i) run_alert_command(missing, event, told.file);
    EXPECT_EQ(told.text(), "ifpulse: --on-alert: cannot run '" + missing.program +
                               "': No such file or directory\n");
    EXPECT_TRUE(missing.running.empty());
}
