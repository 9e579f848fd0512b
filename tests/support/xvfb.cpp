/*
 * Starts private Xvfb servers on demand, one per colour depth, and gives tests windows to draw in
 * and ways to read pixels back. Servers and their shared connections live in a table that lasts as
 * long as the process, and an exit handler stops the servers. Reading back comes in two kinds: one
 * asks the server's colormap and works at any depth, the other unpacks pixel values directly and
 * needs 24-bit TrueColor. Requests are synced where a test must find their effect already on the
 * screen.
 */
#include "support/xvfb.h"

#include "toolkit/render/x_error_trap.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<pid_t> server_pids;

// Each server is waited for, so none is still running or left as a zombie once the handler is
// done.
void stop_servers() {
    for (pid_t pid : server_pids) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    server_pids.clear();
}

// Returns once the server has written its display number to the pipe, which it does when it is
// ready for connections: "7" and a newline become ":7". A start that fails aborts the whole test
// program.
std::string start_server(int depth) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Built before the fork: the child must not allocate (child_start.h).
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = "1280x1024x" + std::to_string(depth);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Without -noreset the server would reset itself whenever its last client disconnects.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end must go, or a server that fails to start would leave the
    // read below waiting instead of seeing end of file.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (pid < 0 || number.empty()) {
        std::fprintf(stderr, "cannot start Xvfb (install the packages xvfb and xfonts-base)\n");
        std::abort();
    }
    // Registered with the first server only; the one handler stops all of them.
    if (server_pids.empty()) std::atexit(stop_servers);
    server_pids.push_back(pid);
    return ":" + number;
}

struct TestServer {
    std::string name;
    Display* display = nullptr;
};

TestServer& server_of_depth(int depth) {
    static auto* servers = new std::map<int, TestServer>; // never destroyed: the connections stay
    // Map entries do not move when others are added, so the references handed out, including the
    // name from test_display_name, stay valid.
    TestServer& s = (*servers)[depth];
    if (s.name.empty()) {
        s.name = start_server(depth);
        // Servers of other depths leave DISPLAY alone, so child programs reach the 24-bit one
        // whatever the order of starting.
        if (depth == 24) setenv("DISPLAY", s.name.c_str(), 1);
    }
    return s;
}

} // namespace

const std::string& test_display_name(int depth) {
    return server_of_depth(depth).name;
}

// The connection is opened separately from starting the server, so asking only for the display
// name opens none.
Display* test_display(int depth) {
    TestServer& s = server_of_depth(depth);
    if (!s.display) {
        s.display = XOpenDisplay(s.name.c_str());
        if (!s.display) {
            std::fprintf(stderr, "cannot connect to the test X server %s\n", s.name.c_str());
            std::abort();
        }
    }
    return s.display;
}

TestWindow::TestWindow(int width, int height, Rgb background, int x, int y, Display* display)
    : display_(display), width_(width), height_(height) {
    int screen = DefaultScreen(display_);
    // Asked of the server directly, so that the toolkit's colour cache stays as the test left it.
    XColor bg{};
    // Xlib channels have 16 bits, so 255 becomes 0xff00; the channels given must lie in 0 to 255.
    bg.red = static_cast<unsigned short>(background.red << 8);
    bg.green = static_cast<unsigned short>(background.green << 8);
    bg.blue = static_cast<unsigned short>(background.blue << 8);
    bg.flags = DoRed | DoGreen | DoBlue;
    // The allocation can fail on a PseudoColor server whose colormap is full; the window is then
    // black.
    if (!XAllocColor(display_, DefaultColormap(display_, screen), &bg))
        bg.pixel = BlackPixel(display_, screen);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y, width, height, 0,
                                  BlackPixel(display_, screen), bg.pixel);
    // Expose events must be selected before mapping, or the wait below would miss the event and
    // never end. For the same reason some part of the window has to be visible on the screen.
    XSelectInput(display_, window_, ExposureMask);
    XMapWindow(display_, window_);
    // Wait until the server has mapped it, so read-backs see the window's contents.
    XEvent event;
    XWindowEvent(display_, window_, ExposureMask, &event);
    clear();
}

TestWindow::~TestWindow() {
    XDestroyWindow(display_, window_);
    // Makes sure the window is gone from the server before the next test looks at the screen.
    XSync(display_, False);
}

void TestWindow::clear() {
    XClearWindow(display_, window_);
    XSync(display_, False);
}

unsigned long screen_pixel(Display* display, Rgb c) {
    ColorCache colors;
    return alloc_color(colors, display, DefaultScreen(display), c);
}

std::vector<unsigned long> read_pixels(Display* display, Drawable drawable, int x, int y, int width,
                                       int height) {
    XErrorTrap trap(display); // a window that is gone gives nothing
    XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image || trap.failed()) {
        if (image) XDestroyImage(image);
        return {};
    }
    // The pixel at column i and row j lands at index j * width + i: with a width of 10, column 3
    // of row 2 is entry 23.
    std::vector<unsigned long> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    unsigned long* out = pixels.data();
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) *out++ = XGetPixel(image, i, j);
    XDestroyImage(image);
    return pixels;
}

std::vector<Rgb> query_rgb(Display* display, Colormap colormap,
                           const std::vector<unsigned long>& pixels) {
    // Sorting and removing duplicates gives one entry per pixel value, {5, 2, 5} becoming {2, 5},
    // and the order the binary search below relies on.
    std::vector<unsigned long> distinct = pixels;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<XColor> colours(distinct.size());
    for (size_t k = 0; k < distinct.size(); ++k) colours[k].pixel = distinct[k];
    XErrorTrap trap(display);
    XQueryColors(display, colormap, colours.data(), static_cast<int>(colours.size()));
    if (trap.failed()) return {};
    std::vector<Rgb> rgb(pixels.size());
    // Runs of one pixel are common: look each run up once.
    unsigned long previous = ~0ul;
    Rgb colour;
    for (size_t k = 0; k < pixels.size(); ++k) {
        // The first pixel is looked up even if it happens to equal the starting value of previous.
        if (pixels[k] != previous || k == 0) {
            previous = pixels[k];
            // The search cannot miss, since distinct holds every value in pixels, and colours
            // shares its indices.
            const XColor& c = colours[std::lower_bound(distinct.begin(), distinct.end(), previous) -
                                      distinct.begin()];
            colour = Rgb{c.red >> 8, c.green >> 8, c.blue >> 8};
        }
        rgb[k] = colour;
    }
    return rgb;
}

std::vector<Rgb> read_rgb_queried(Display* display, Drawable drawable, int x, int y, int width,
                                  int height) {
    std::vector<unsigned long> pixels = read_pixels(display, drawable, x, y, width, height);
    if (pixels.empty()) return {};
    Colormap colormap = DefaultColormap(display, DefaultScreen(display));
    // A pixmap has no window attributes: the request fails, the trap catches the error and the
    // screen's default colormap stays in use.
    XErrorTrap trap(display);
    XWindowAttributes a;
    if (XGetWindowAttributes(display, drawable, &a) && !trap.failed() && a.colormap)
        colormap = a.colormap;
    return query_rgb(display, colormap, pixels);
}

Rgb server_quantised(Display* display, Rgb c) {
    Colormap colormap = DefaultColormap(display, DefaultScreen(display));
    XColor x{};
    x.red = static_cast<unsigned short>(c.red << 8);
    x.green = static_cast<unsigned short>(c.green << 8);
    x.blue = static_cast<unsigned short>(c.blue << 8);
    x.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(display, colormap, &x)) return Rgb{0, 0, 0};
    // XAllocColor may settle for the nearest colour the hardware has, so the result can differ
    // from c.
    XQueryColor(display, colormap, &x);
    return Rgb{x.red >> 8, x.green >> 8, x.blue >> 8};
}

CoverWindow::CoverWindow(int x, int y, int width, int height) {
    Display* display = test_display();
    XSetWindowAttributes a{};
    // Keeps a window manager from framing, moving or restacking the cover.
    a.override_redirect = True;
    // Written as a packed pixel, which is green because test_display() without a depth is the
    // 24-bit server.
    a.background_pixel = 0x00ff00;
    window_ = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(display, window_);
    // The cover is in place on the server when the constructor returns, also for programs on other
    // connections.
    XSync(display, False);
}

CoverWindow::~CoverWindow() {
    XDestroyWindow(test_display(), window_);
    XSync(test_display(), False);
}

Rgb read_rgb(Display* display, Drawable drawable, int x, int y) {
    XSync(display, False);
    XImage* image = XGetImage(display, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
    // Channels of -1 match no real colour, so a failed read cannot pass for black.
    if (!image) return Rgb{-1, -1, -1};
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Unpacks red from the top byte down: 0xff8041 gives 255, 128, 65.
    return Rgb{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
               static_cast<int>(p & 0xff)};
}

int count_rgb(Display* display, Drawable drawable, int x, int y, int width, int height,
              Rgb colour) {
    XSync(display, False);
    XImage* image = XGetImage(display, drawable, x, y, width, height, AllPlanes, ZPixmap);
    // A failed read gives -1, which keeps it apart from a rectangle with no matching pixel.
    if (!image) return -1;
    // Packs the colour the way a 24-bit TrueColor pixel is laid out. The comparison masks the
    // pixel to its low 24 bits, so anything above them is ignored.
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
