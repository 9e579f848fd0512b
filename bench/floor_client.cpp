// The floor of the process benchmarks: about the least an X client that shows something live can
// do. It maps a window of the monitor's size, reads its events, and fills one rectangle once a
// second, with the same loop as the monitor: one poll until the next fill is due, the deadline
// checked after every event.
#include <X11/Xlib.h>

#include <poll.h>
#include <time.h>

#include <cstdint>

namespace {

constexpr int64_t period_ns = 1'000'000'000;

int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

struct Floor {
    Display* display;
    Window window;
    GC gc;
    unsigned long shade = 0;
    int64_t due = now_ns() + period_ns;

    void fill_when_due() {
        int64_t now = now_ns();
        if (now < due) return;
        due = now + period_ns;
        shade = (shade + 0x102030) & 0xFFFFFF;
        XSetForeground(display, gc, shade);
        XFillRectangle(display, window, gc, 20, 40, 920, 26);
        XFlush(display);
    }

    int timeout_ms() const {
        int64_t left = due - now_ns();
        return left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
    }
};

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 20, 20, 960, 680, 1,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "floor client");
    XSelectInput(display, window, ExposureMask | PointerMotionMask | StructureNotifyMask);
    XMapWindow(display, window);
    Floor floor{display, window, DefaultGC(display, screen)};
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            floor.fill_when_due();
        }
        floor.fill_when_due();
        poll(&connection, 1, floor.timeout_ms());
    }
}
