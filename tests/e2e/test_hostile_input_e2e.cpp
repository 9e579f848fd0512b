// What other clients can send the real program: client messages that only look like the close
// request, structure events of any size, a server too short of memory for the window's cache,
// and a flood of keys into "Top:". The program keeps running, ends only on the real close
// request, and comes back to idle.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/xvfb.h"
#include "toolkit/render/x_error_trap.h"
#include "x_link.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

RunSetup plain_setup() {
    RunSetup setup;
    setup.fake_counters = can_fake_counters();
    setup.counters = counters_a();
    return setup;
}

// Mapped and sampling: its first table printed, the map's Expose answered.
void settle(ProgramRun& run) {
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();
    pause_ms(300);
}

Atom atom(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

// The window may be gone already when the program fell for an earlier event.
void send_to(Display* d, Window window, long mask, XEvent& event) {
    event.xany.window = window;
    XErrorTrap trap(d);
    XSendEvent(d, window, False, mask, &event);
    trap.failed();
}

// A client message whose first word names WM_DELETE_WINDOW.
XEvent delete_lookalike(Display* d, Atom type, int format) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.message_type = type;
    event.xclient.format = format;
    const Atom deleting = atom(d, "WM_DELETE_WINDOW");
    if (format == 32) {
        event.xclient.data.l[0] = static_cast<long>(deleting);
    } else {
        // The atom's bytes in the order the first long of the message would hold them.
        const uint32_t word = static_cast<uint32_t>(deleting);
        std::memcpy(event.xclient.data.b, &word, sizeof word);
    }
    return event;
}

// The process's CPU time (user and system) in seconds.
double cpu_seconds(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')'); // the name may hold blanks
    if (end == std::string::npos) return -1;
    unsigned long long user = 0, system = 0;
    // After ") ": state and 10 more fields, then utime and stime.
    if (std::sscanf(stat.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                    &user, &system) != 2)
        return -1;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Waits until the process spends less than `share` of a core over one second; false when it
// has not after the timeout.
bool becomes_idle(pid_t pid, double share, double timeout_seconds) {
    auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < timeout_seconds) {
        double before = cpu_seconds(pid);
        pause_ms(1000);
        double used = cpu_seconds(pid) - before;
        if (before >= 0 && used < share) return true;
    }
    return false;
}

} // namespace

// Any message whose first word was the WM_DELETE_WINDOW atom closed the program, whatever its
// type and format.
TEST(HostileInput, OnlyAWellFormedDeleteRequestCloses) {
    ProgramRun run(plain_setup());
    settle(run);
    Display* d = test_display();
    struct Case {
        const char* name;
        Atom type;
        int format;
    };
    const Case cases[] = {
        {"type WM_CHANGE_STATE", atom(d, "WM_CHANGE_STATE"), 32},
        {"type none", None, 32},
        {"format 8", atom(d, "WM_PROTOCOLS"), 8},
        {"format 16", atom(d, "WM_PROTOCOLS"), 16},
    };
    for (const Case& c : cases) {
        XEvent event = delete_lookalike(d, c.type, c.format);
        send_to(d, run.window(), NoEventMask, event);
        pause_ms(300);
        ASSERT_TRUE(run.running()) << "closed by a message of " << c.name;
    }
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    EXPECT_EQ(run.err(), "");
}

// A ConfigureNotify sent by another client became the size of the frame cache's next pixmap:
// 0 x 0 ended the program with BadValue, 65535 x 65535 with BadAlloc; a DestroyNotify ended it
// as if the window were gone.
TEST(HostileInput, StructureEventsFromOtherClientsChangeNothing) {
    struct Case {
        const char* name;
        int type;
        int size;
    };
    const Case cases[] = {
        {"ConfigureNotify 0 x 0", ConfigureNotify, 0},
        {"ConfigureNotify 65535 x 65535", ConfigureNotify, 65535},
        {"DestroyNotify", DestroyNotify, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup setup = plain_setup();
        setup.wait_scale = fast_waits;
        ProgramRun run(setup);
        settle(run);
        Display* d = test_display();
        XEvent event{};
        event.type = c.type;
        if (c.type == ConfigureNotify) {
            event.xconfigure.event = event.xconfigure.window = run.window();
            event.xconfigure.width = event.xconfigure.height = c.size;
        } else {
            event.xdestroywindow.event = event.xdestroywindow.window = run.window();
        }
        send_to(d, run.window(), StructureNotifyMask, event);
        const int tables = count_occurrences(run.out(), console_table_header);
        // Two samples repaint and capture the frame after it.
        EXPECT_TRUE(run.wait_for_out(console_table_header, 10, tables + 2)) << run.err();
        if (!run.running()) {
            ADD_FAILURE() << "ended: " << run.err();
            continue;
        }
        run.close_window();
        EXPECT_EQ(run.wait_exit(), 0);
        EXPECT_EQ(run.err(), "");
    }
}

namespace {

// The top-level window of that title on the display, once mapped; 0 after the timeout.
Window wait_for_window_named(Display* d, const char* title, double timeout_seconds) {
    auto start = Clock::now();
    do {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                if (XFetchName(d, children[i], &name) && name) {
                    if (std::strcmp(name, title) == 0) found = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
        }
        if (found) return found;
        pause_ms(50);
    } while (std::chrono::duration<double>(Clock::now() - start).count() < timeout_seconds);
    return 0;
}

} // namespace

// A window larger than the server can hold a copy of: the frame cache's pixmap fails with
// BadAlloc, which ended the program. It goes on drawing without the cache.
TEST(HostileInput, AWindowTooLargeForTheServersMemoryIsDrawnWithoutItsCache) {
    constexpr rlim_t server_memory = rlim_t(1) << 30; // address space; the cache would take 1.6 GB
    ExtraXServer server("1280x1024x24", server_memory);
    ASSERT_FALSE(server.name().empty());
    Display* d = XOpenDisplay(server.name().c_str());
    ASSERT_NE(d, nullptr);
    RunSetup setup = plain_setup();
    setup.display = server.name();
    ProgramRun run(setup);
    Window window = wait_for_window_named(d, "ifpulse - toolbench", 20);
    ASSERT_NE(window, 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();
    XResizeWindow(d, window, 20000, 20000);
    XSync(d, False);
    const int tables = count_occurrences(run.out(), console_table_header);
    EXPECT_TRUE(run.wait_for_out(console_table_header, 10, tables + 2)) << run.err();
    // An Expose now cannot be served from a cache: it is repainted.
    {
        XErrorTrap trap(d);
        XClearArea(d, window, 0, 0, 200, 200, True);
        trap.failed();
    }
    EXPECT_TRUE(run.wait_for_out(console_table_header, 10, tables + 3)) << run.err();
    ASSERT_TRUE(run.running()) << run.err();
    XEvent close = delete_lookalike(d, atom(d, "WM_PROTOCOLS"), 32);
    send_to(d, window, NoEventMask, close);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.err(), "");
    XCloseDisplay(d);
}

namespace {

// The process's peak resident memory in MiB (VmHWM); -1 when it cannot be read.
double peak_memory_mib(pid_t pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmHWM:");
    if (at == std::string::npos) return -1;
    return std::strtod(status.c_str() + at + 6, nullptr) / 1024;
}

} // namespace

// Over a network connection the modern look keeps a copy of the window in the client, one word
// a pixel: a window made 20000 x 20000 cost 1.6 GB of it at every repaint. A window that large
// reads its soft boxes' backdrop back instead.
TEST(HostileInput, AHugeWindowOverTheNetworkKeepsNoCopyOfItself) {
    XLink link(test_display_name(), LinkParams{});
    ASSERT_FALSE(link.display_name().empty());
    RunSetup setup = plain_setup();
    setup.args = {"--theme", "github-dark"};
    setup.display = link.display_name();
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();
    XResizeWindow(test_display(), run.window(), 20000, 20000);
    XSync(test_display(), False);
    const int tables = count_occurrences(run.out(), console_table_header);
    EXPECT_TRUE(run.wait_for_out(console_table_header, 20, tables + 2)) << run.err();
    ASSERT_TRUE(run.running()) << run.err();
    EXPECT_LT(peak_memory_mib(run.pid()), 400);
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.err(), "");
}

// Each repaint measured every prefix of the entry's text: 60,000 keys into "Top:" kept a core
// busy for good. The entry takes 6 characters; the program is idle again after the keys.
TEST(HostileInput, AFloodOfKeysIntoTopLeavesTheProgramIdle) {
    ProgramRun run(plain_setup());
    settle(run);
    Display* d = test_display();
    run.click(top_entry_x, bottom_row_y); // focus
    pause_ms(300);
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.root = DefaultRootWindow(d);
    key.xkey.same_screen = True;
    key.xkey.keycode = XKeysymToKeycode(d, XK_1);
    key.xkey.x = top_entry_x;
    key.xkey.y = bottom_row_y;
    key.xkey.window = run.window();
    for (int i = 0; i < 60000; ++i) XSendEvent(d, run.window(), False, KeyPressMask, &key);
    XSync(d, False);
    EXPECT_TRUE(becomes_idle(run.pid(), 0.5, 30)) << "still busy 30 s after the keys";
    const int tables = count_occurrences(run.out(), console_table_header);
    EXPECT_TRUE(run.wait_for_out(console_table_header, 10, tables + 1));
    run.close_window();
    EXPECT_EQ(run.wait_exit(10), 0);
    EXPECT_EQ(run.err(), "");
}

namespace {

// Runs a program with these arguments (bytes as they are, no shell); true on status 0.
bool run_quietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A network namespace with veth pairs of the given names; deleted (with them) with the object.
class NamedInterfaces {
  public:
    explicit NamedInterfaces(const std::vector<std::pair<std::string, std::string>>& pairs)
        : name_("ifpulse-" + std::to_string(getpid()) + "-names") {
        ok_ = run_quietly({"ip", "netns", "add", name_});
        for (const auto& [a, b] : pairs)
            ok_ = ok_ && run_quietly({"ip", "-n", name_, "link", "add", "name", a, "type", "veth",
                                      "peer", "name", b});
    }
    ~NamedInterfaces() { run_quietly({"ip", "netns", "del", name_}); }
    NamedInterfaces(const NamedInterfaces&) = delete;
    NamedInterfaces& operator=(const NamedInterfaces&) = delete;
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    bool ok_ = false;
};

} // namespace

// The kernel takes control bytes in an interface name, and a container's root names its own
// interfaces: the console table printed them raw, so "\e[A\e[2K" erased the row above it,
// "\e]0;...\a" set the terminal's title and U+202E turned the line around. They come out as
// \xHH and \u{HHHH}; a name in plain UTF-8 comes out as it is, padded to its column.
TEST(HostileInput, InterfaceNamesReachTheConsoleEscaped) {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    NamedInterfaces names({{"\x1b[A\x1b[2K", "\xe2\x80\xae"
                                             "evil"},
                           {"\x1b]0;pwn\x07", "gr\xc3\xbcn0"},
                           {"c1\x9b"
                            "A",
                            "nel\xc2\x85"}});
    if (!names.ok()) GTEST_SKIP() << "network namespaces or veth pairs cannot be made here";
    RunSetup setup;
    setup.fake_counters = false;
    setup.launcher = {"ip", "netns", "exec", names.name()};
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20)) << run.err();
    run.click(show_all_x, bottom_row_y); // the quiet interfaces are listed too
    ASSERT_TRUE(run.wait_for_out("gr\xc3\xbcn0", 20)) << run.out();
    const int tables = count_occurrences(run.out(), console_table_header);
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, tables + 1));
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    const std::string out = run.out();
    for (const char* raw : {"\x1b", "\x07", "\xe2\x80\xae", "\x9b", "\xc2\x85"})
        EXPECT_EQ(out.find(raw), std::string::npos) << "raw bytes reached the terminal";
    const std::string table = nth_console_table(out, count_occurrences(out, console_table_header));
    for (const char* shown :
         {"\\x1b[A\\x1b[2K ", "\\u{202e}evil ", "\\x1b]0;pwn\\x07 ", "c1\\x9bA ", "nel\\u{0085} "})
        EXPECT_NE(table.find(shown), std::string::npos) << shown << " in\n" << table;
    EXPECT_NE(table.find("gr\xc3\xbcn0" + std::string(11, ' ') + "        0.0"), std::string::npos)
        << "a UTF-8 name padded by its characters, not its bytes:\n"
        << table;
    EXPECT_EQ(run.err(), "");
}

// The breakdown's lines name the interfaces too: one the kernel does not know (the counter file
// here is a fixture) is said to have no kernel split, by its name.
TEST(HostileInput, NamesInTheBreakdownAreEscaped) {
    if (!can_fake_counters()) GTEST_SKIP() << "needs root for a private mount namespace";
    RunSetup setup;
    setup.args = {"--breakdown"};
    setup.counters = std::string(counter_file_header) + fault_line("lo", 0, 0, 0, 0) +
                     fault_line("\x1b[2Kbad0", 1, 2, 3, 4);
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out("no kernel split", 20)) << run.out() << run.err();
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.out().find('\x1b'), std::string::npos) << "raw bytes reached the terminal";
    EXPECT_NE(run.out().find("  \\x1b[2Kbad0: no kernel split"), std::string::npos) << run.out();
}
