/*
 * Runs a D-Bus daemon, a monitor and, if asked, dunst as child processes whose output goes to log
 * files in a temporary directory, and parses the monitor's log into messages. Each child is waited
 * for before the next starts, because the later ones need the address the daemon prints. The log
 * files are the only channel back: the address, the monitor's readiness and the recorded messages
 * are all read from them. Destruction stops the clients first and the bus last.
 */
#include "support/session_bus.h"

#include "support/child_start.h"
#include "support/e2e.h"
#include "support/xvfb.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The eavesdrop rules let a connection receive messages addressed to others, which the monitor
// depends on. DIR is a placeholder that the constructor fills in.
constexpr const char* config_template = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Runs the command line with its standard output (and error, unless dropped) in `log` and the
// bus in its environment.
pid_t spawn(const std::vector<std::string>& command, const std::string& log,
            const std::string& address, bool drop_errors = false) {
    // The child must not allocate (child_start.h): its environment and argv are built here.
    ChildEnvironment environment = current_environment();
    // An empty address leaves the variable as inherited; the daemon needs none, and the monitor
    // gets its address on the command line.
    if (!address.empty()) set_variable(environment, "DBUS_SESSION_BUS_ADDRESS", address);
    char* const* envp = environment_pointers(environment);
    std::vector<char*> argv = argv_of(command);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    // The bus's log is searched for the address on its first line, so the bus is started with its
    // errors kept out of that file.
    dup2(drop_errors ? open("/dev/null", O_WRONLY) : out, 2);
    exec_searching(argv.data(), envp);
    // Reached only when the exec fails. Plain exit would run the handlers copied from the test
    // process, such as the one that stops its X servers.
    _exit(127);
}

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

// Every stage overwrites ready_, so it ends true only if the last stage asked for succeeded. A
// stage that times out returns early and leaves the children started so far to the destructor.
SessionBus::SessionBus(bool notification_server) {
    std::string config = config_template;
    // The search is case-sensitive, so it passes over "dir=" and finds the placeholder behind it.
    config.replace(config.find("DIR"), 3, dir_.path());
    std::ofstream(dir_.file("bus.conf")) << config;
    // The bus prints its address on standard output once it listens.
    pid_t bus = spawn(
        {"dbus-daemon", "--config-file=" + dir_.file("bus.conf"), "--nofork", "--print-address=1"},
        dir_.file("bus.log"), "", true);
    children_.push_back(bus);
    ready_ = wait_until(
        [&] {
            // Until the daemon has written, first_line gives an empty string, which fails the
            // prefix test and keeps the wait going.
            address_ = first_line(dir_.file("bus.log"));
            return address_.rfind("unix:", 0) == 0;
        },
        10);
    if (!ready_) return;
    // Inserted at the front so that the bus stays last in the list and outlives its clients at
    // shutdown.
    children_.insert(children_.begin(),
                     spawn({"dbus-monitor", "--address", address_}, dir_.file("monitor.log"), ""));
    // A connection that becomes a monitor gives up its unique name; the NameLost signal telling it
    // so shows that recording has begun.
    ready_ = wait_until([&] { return monitor_log().find("NameLost") != std::string::npos; }, 10);
    if (!ready_ || !notification_server) return;
    // Called for its side effect, and before spawn, which builds the child's environment from the
    // current one.
    test_display_name(); // DISPLAY names the private server from here on
    server_ = spawn({"dunst"}, dir_.file("dunst.log"), address_);
    children_.insert(children_.begin(), server_);
    ready_ = wait_until(
        [&] {
            // A running dunst may not be reachable yet, so the bus is asked whether the
            // notification name has an owner. The exit status of grep is 0 only once the reply
            // says true.
            return run_command("dbus-send --bus='" + address_ +
                               "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                               "org.freedesktop.DBus.NameHasOwner "
                               "string:org.freedesktop.Notifications 2>/dev/null | grep -q true") ==
                   0;
        },
        10);
}

void SessionBus::freeze_server() {
    if (server_ > 0) kill(server_, SIGSTOP);
}

SessionBus::~SessionBus() {
    // A stopped process does not act on SIGTERM until it is continued, so without this the waitpid
    // below would hang after freeze_server.
    if (server_ > 0) kill(server_, SIGCONT);
    for (pid_t pid : children_) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

std::string SessionBus::monitor_log() const {
    return read_file(dir_.file("monitor.log"));
}

std::vector<BusMessage> bus_messages(const std::string& monitor_log) {
    // The lazy part before "serial=" makes the first serial the message's own: "serial=5
    // reply_serial=3" gives 5 and leaves " reply_serial=3" in the last group. It also skips the
    // rest of a destination printed with a space in it.
    static const std::regex header(
        R"(^(method call|method return|signal|error) time=\S+ sender=(\S+) -> destination=(\S+) )"
        R"(.*?serial=(\d+)(.*)$)");
    static const std::regex member(R"(member=(\w+))");
    static const std::regex reply(R"(reply_serial=(\d+))");
    // Exactly three spaces mark a top-level argument, so the deeper lines inside a container are
    // skipped. A line "array [" still matches and counts as one argument, "[".
    static const std::regex argument(R"re(^   (?:string "(.*)"|\w+ (\S+))$)re");
    std::vector<BusMessage> messages;
    for (const std::string& line : lines_of(monitor_log)) {
        std::smatch m;
        if (std::regex_match(line, m, header)) {
            BusMessage& message = messages.emplace_back();
            message.type = m[1];
            message.sender = m[2];
            message.destination = m[3];
            message.serial = std::stol(m[4]);
            // Copied out because the searches below overwrite m.
            std::string rest = m[5];
            if (std::regex_search(line, m, member)) message.member = m[1];
            if (std::regex_search(rest, m, reply)) message.reply_serial = std::stol(m[1]);
        } else if (!messages.empty() && std::regex_match(line, m, argument)) {
            // Tested by matched, not by length, so that an empty string argument is kept as an
            // empty entry.
            messages.back().args.push_back(m[1].matched ? m[1].str() : m[2].str());
        }
    }
    return messages;
}
