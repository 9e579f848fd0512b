// The floor of the process benchmarks: about the least an X client that shows something live can
// do. It maps a window of the monitor's size, reads its events, and fills one rectangle after
// every quiet second, with the same select loop as the monitor.
#include <X11/Xlib.h>

#include <sys/select.h>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 20, 20, 960, 680, 1,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "floor client");
    XSelectInput(display, window, ExposureMask | PointerMotionMask | StructureNotifyMask);
    XMapWindow(display, window);
    GC gc = DefaultGC(display, screen);
    int fd = ConnectionNumber(display);
    unsigned long shade = 0;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval timeout{1, 0};
        if (select(fd + 1, &readable, nullptr, nullptr, &timeout) == 0) {
            shade = (shade + 0x102030) & 0xFFFFFF;
            XSetForeground(display, gc, shade);
            XFillRectangle(display, window, gc, 20, 40, 920, 26);
            XFlush(display);
        }
    }
}
