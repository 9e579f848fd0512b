#include "support/xvfb.h"

#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t server_pid = -1;

void stop_server() {
    if (server_pid > 0) {
        kill(server_pid, SIGTERM);
        waitpid(server_pid, nullptr, 0);
        server_pid = -1;
    }
}

std::string start_server() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (pid < 0 || number.empty()) {
        std::fprintf(stderr, "cannot start Xvfb (install the packages xvfb and xfonts-base)\n");
        std::abort();
    }
    server_pid = pid;
    std::atexit(stop_server);
    return ":" + number;
}

} // namespace

const std::string& test_display_name() {
    static const std::string name = [] {
        std::string n = start_server();
        setenv("DISPLAY", n.c_str(), 1);
        return n;
    }();
    return name;
}

Display* test_display() {
    static Display* display = [] {
        Display* d = XOpenDisplay(test_display_name().c_str());
        if (!d) {
            std::fprintf(stderr, "cannot connect to the test X server %s\n",
                         test_display_name().c_str());
            std::abort();
        }
        return d;
    }();
    return display;
}

TestWindow::TestWindow(int width, int height, Rgb background, int x, int y)
    : display_(test_display()), width_(width), height_(height) {
    int screen = DefaultScreen(display_);
    unsigned long bg = (static_cast<unsigned long>(background.red) << 16) |
                       (static_cast<unsigned long>(background.green) << 8) |
                       static_cast<unsigned long>(background.blue);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y, width, height, 0,
                                  BlackPixel(display_, screen), bg);
    XSelectInput(display_, window_, ExposureMask);
    XMapWindow(display_, window_);
    // Wait until the server has mapped it, so read-backs see the window's contents.
    XEvent event;
    XWindowEvent(display_, window_, ExposureMask, &event);
    clear();
}

TestWindow::~TestWindow() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
}

void TestWindow::clear() {
    XClearWindow(display_, window_);
    XSync(display_, False);
}

CoverWindow::CoverWindow(int x, int y, int width, int height) {
    Display* display = test_display();
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x00ff00;
    window_ = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(display, window_);
    XSync(display, False);
}

CoverWindow::~CoverWindow() {
    XDestroyWindow(test_display(), window_);
    XSync(test_display(), False);
}

Rgb read_rgb(Display* display, Drawable drawable, int x, int y) {
    XSync(display, False);
    XImage* image = XGetImage(display, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return Rgb{-1, -1, -1};
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return Rgb{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
               static_cast<int>(p & 0xff)};
}

int count_rgb(Display* display, Drawable drawable, int x, int y, int width, int height,
              Rgb colour) {
    XSync(display, False);
    XImage* image = XGetImage(display, drawable, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return -1;
    unsigned long want = (static_cast<unsigned long>(colour.red) << 16) |
                         (static_cast<unsigned long>(colour.green) << 8) |
                         static_cast<unsigned long>(colour.blue);
    int count = 0;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            if ((XGetPixel(image, i, j) & 0xffffff) == want) ++count;
    XDestroyImage(image);
    return count;
}
