/*
 * Runs programs under measurement and observes them through one shared X connection, whose
 * selection on the root window reports new top-level windows. A launch empties that connection's
 * event queue, forks, and takes the next mapped window as the child's, so launches must follow one
 * another. The window it returns is then the handle for reading pixels and sending events, until
 * the child is stopped.
 */
#include "launch.h"

#include "support/xvfb.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto map_timeout = 10s;
constexpr int poll_ms = 100;

// Waits for the next top-level window to be mapped; 0 after the timeout.
Window next_mapped_window() {
    Display* d = bench_display();
    auto deadline = BenchClock::now() + map_timeout;
    while (BenchClock::now() < deadline) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(d))
                return event.xmap.window;
        }
        // Reached only once Xlib's queue is empty, since poll sees the socket and not events
        // already read. The short wait lets the deadline be checked again.
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, poll_ms);
    }
    return 0;
}

} // namespace

Display* bench_display() {
    static Display* display = [] {
        Display* d = test_display();
        XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
        return d;
    }();
    return display;
}

Child launch(const Program& program) {
    Display* d = bench_display();
    // The round trip brings in events the server has already sent; a leftover map would otherwise
    // be taken for the new child's window.
    XSync(d, False);
    while (XPending(d)) { // forget the maps of earlier children
        XEvent event;
        XNextEvent(d, &event);
    }
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        if (program.quiet) dup2(null, STDERR_FILENO);
        // putenv keeps the pointer, which is fine here because program outlives the exec.
        for (const std::string& e : program.env) putenv(const_cast<char*>(e.c_str()));
        if (program.before_exec) program.before_exec();
        std::vector<char*> argv;
        for (const std::string& a : program.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if exec fails. _exit skips the exit handlers and stdio buffers inherited
        // from the benchmark.
        _exit(127);
    }
    child.window = next_mapped_window();
    return child;
}

void stop(Child& child) {
    // A pid of -1 would make kill signal every process it may; this also makes a second stop
    // harmless.
    if (child.pid <= 0) return;
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
    XSync(bench_display(), False);
}

std::vector<uint32_t> grab(Window window, int x, int y, int w, int h) {
    Display* d = bench_display();
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(d, window, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.reserve(std::size_t(w) * std::size_t(h));
    // Row by row, so pixel (i, j) lands at j * w + i.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) pixels.push_back(uint32_t(XGetPixel(image, i, j)) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

void send_pointer(Window window, int type, int x, int y, unsigned button) {
    Display* d = bench_display();
    XEvent event{};
    event.type = type;
    if (type == MotionNotify) {
        XMotionEvent& m = event.xmotion;
        m.window = window, m.root = DefaultRootWindow(d), m.x = x, m.y = y;
        // 21 is the floor client's window position of 20 plus its border of 1.
        m.x_root = x + 21, m.y_root = y + 21, m.same_screen = True;
        XSendEvent(d, window, False, PointerMotionMask, &event);
    } else {
        XButtonEvent& b = event.xbutton;
        b.window = window, b.root = DefaultRootWindow(d), b.x = x, b.y = y;
        b.x_root = x + 21, b.y_root = y + 21, b.button = button, b.same_screen = True;
        long mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
        XSendEvent(d, window, False, mask, &event);
    }
}

void click(Window window, int x, int y) {
    send_pointer(window, ButtonPress, x, y, Button1);
    send_pointer(window, ButtonRelease, x, y, Button1);
    XFlush(bench_display());
}

BenchClock::time_point send_motions(Window window, const std::vector<Point>& motions) {
    Display* d = bench_display();
    // The sync confirms that all motions were processed before the time is taken; the final flush
    // sends the ungrab, without which the server would stay held.
    XGrabServer(d);
    for (Point p : motions) send_pointer(window, MotionNotify, p.x, p.y);
    XSync(d, False);
    auto sent = BenchClock::now();
    XUngrabServer(d);
    XFlush(d);
    return sent;
}
