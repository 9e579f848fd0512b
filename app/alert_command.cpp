/*
 * Starts a chosen program for alert events and tracks the children it has started.
 * run_alert_command reaps first, then either counts the event as skipped or builds an environment,
 * spawns the program and records its pid in AlertCommands. reap_alert_commands later drops that
 * pid, which frees a place for another start. Nothing here waits for a child to end, so the
 * reaping has to be called repeatedly.
 */
#include "app/alert_command.h"

#include "app/console_table.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

constexpr const char* event_variables[] = {
    "IFPULSE_INTERFACE=", "IFPULSE_KIND=", "IFPULSE_RATE=", "IFPULSE_STATE="};

// The prefixes end in '=', so IFPULSE_RATE=5 matches while IFPULSE_RATES=5 is passed on.
bool is_event_variable(const char* entry) {
    for (const char* prefix : event_variables)
        if (std::strncmp(entry, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

// Spawn settings: stdin from /dev/null, no descriptor of ours beyond the standard three, the
// signals as a fresh process has them. False when they cannot be made.
struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = false;
    SpawnSettings() {
        if (posix_spawn_file_actions_init(&actions) != 0) return;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        sigset_t none, defaults;
        // Exec keeps the signal mask and ignored signals, so the child gets an empty mask and
        // default actions; an ignored SIGPIPE would otherwise stay ignored in it.
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
        // Descriptors 1 and 2 are left alone, so the program shares our stdout and stderr. The
        // first failing call ends the chain and leaves ready false.
        ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
                posix_spawnattr_setflags(&attributes,
                                         POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

} // namespace

std::vector<std::string> alert_environment(char** environment, const AlertEvent& event) {
    std::vector<std::string> env;
    for (char** entry = environment; entry && *entry; ++entry)
        if (!is_event_variable(*entry)) env.emplace_back(*entry);
    char rate[32];
    std::size_t n = format_rate(event.rate, rate, sizeof rate);
    // Inherited copies were dropped above, so the program cannot find an older value under the
    // same name.
    env.push_back(std::string(event_variables[0]) + event.name);
    env.push_back(std::string(event_variables[1]) + alert_kind_name(event.kind));
    env.push_back(std::string(event_variables[2]) + std::string(rate, n));
    env.push_back(std::string(event_variables[3]) + (event.raised ? "raised" : "cleared"));
    return env;
}

void run_alert_command(AlertCommands& commands, const AlertEvent& event, FILE* err) {
    reap_alert_commands(commands);
    if (commands.running.size() >= max_running_commands) {
        ++commands.skipped;
        if (!commands.told_busy)
            std::fprintf(err,
                         "ifpulse: --on-alert: %zu programs still running; alerts meanwhile are "
                         "counted, not run\n",
                         max_running_commands);
        commands.told_busy = true;
        return;
    }
    std::vector<std::string> env = alert_environment(environ, event);
    std::vector<char*> envp;
    // envp points into the strings of env, which must stay alive and unchanged until the spawn
    // returns.
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {commands.program.data(), nullptr};
    SpawnSettings settings;
    pid_t pid = -1;
    // posix_spawnp returns the error number itself, so errno is not consulted.
    int error = settings.ready ? posix_spawnp(&pid, commands.program.c_str(), &settings.actions,
                                              &settings.attributes, argv, envp.data())
                               : ENOMEM;
    if (error == 0) {
        commands.running.push_back(pid);
        return;
    }
    if (!commands.told_failure)
        std::fprintf(err, "ifpulse: --on-alert: cannot run '%s': %s\n", commands.program.c_str(),
                     std::strerror(error));
    commands.told_failure = true;
}

void reap_alert_commands(AlertCommands& commands) {
    std::erase_if(commands.running, [](pid_t pid) {
        // waitpid gives 0 while the program runs, so its pid stays. ECHILD means no such child is
        // left to wait for; keeping that pid would block one of the four places for good.
        pid_t done = waitpid(pid, nullptr, WNOHANG);
        return done == pid || (done < 0 && errno == ECHILD);
    });
}

void report_skipped_commands(const AlertCommands& commands, FILE* err) {
    if (commands.skipped > 0)
        std::fprintf(err, "ifpulse: --on-alert: alerts not run while %zu programs ran: %ld\n",
                     max_running_commands, commands.skipped);
}
