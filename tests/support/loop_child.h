#pragma once
// The program's event loop on a monitor window of its own (960x680 at the screen's corner, in
// the flat look or a theme's, its widgets assembled, not yet refreshed), run in a child process on
// a connection of its own to the private server: the loop closes its connection when it ends, and
// whatever the child sets up (clocks, counter path, ...) stays in the child. The test closes the
// window as a window manager would. The child can send plain records to the test through a pipe.
// (In the header: the test support library comes before the program's own in the link.)
#include "app/driver.h"
#include "app/monitor.h"
#include "app/window.h"
#include "support/xvfb.h"
#include "toolkit/render/style_rules.h"
#include "toolkit/render/theme.h"
#include "toolkit/render/xrenderer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

class LoopChild {
  public:
    // `before` runs in the child on the assembled monitor before the loop, `after` once the
    // loop has ended; each is given the object to send() to the test with.
    LoopChild(const std::function<void(MonitorApp&, const LoopChild&)>& before,
              const std::function<void(MonitorApp&, const LoopChild&)>& after,
              const Theme* theme = nullptr);
    ~LoopChild(); // kills a child that is still running
    LoopChild(const LoopChild&) = delete;
    LoopChild& operator=(const LoopChild&) = delete;

    Window window() const { return window_; } // 0 when the child did not come up
    // In the child: the bytes go to the test.
    void send(const void* data, std::size_t size) const;
    // In the test: the next bytes the child sent; false when they did not come in time.
    bool receive(void* data, std::size_t size, int timeout_ms = 20'000) const;
    // The window manager's close (WM_DELETE_WINDOW), sent to the window.
    void close_window() const;

  private:
    pid_t pid_ = -1;
    int from_child_ = -1, to_test_ = -1;
    Window window_ = 0;
};

inline LoopChild::LoopChild(const std::function<void(MonitorApp&, const LoopChild&)>& before,
                            const std::function<void(MonitorApp&, const LoopChild&)>& after,
                            const Theme* theme) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    from_child_ = pipe_fds[0];
    to_test_ = pipe_fds[1];
    const std::string& display_name = test_display_name(); // before the fork: made once
    pid_ = fork();
    if (pid_ == 0) {
        ::close(from_child_);
        int null = open("/dev/null", O_WRONLY); // the console tables go nowhere
        dup2(null, STDOUT_FILENO);
        Display* display = XOpenDisplay(display_name.c_str());
        if (!display) _exit(1);
        static MonitorApp app; // the child's one monitor; it ends with _exit
        app.display = display;
        app.screen = DefaultScreen(display);
        set_monitor_look(app, modern_style_for(theme), render_retained);
        const Rgb background = theme ? theme_rgb(*theme, slot_background) : Rgb{255, 255, 255};
        app.background_pixel = alloc_color(app.renderer.colors, display, app.screen, background);
        app.window = XCreateSimpleWindow(display, RootWindow(display, app.screen), 0, 0,
                                         default_window_width, default_window_height, 0,
                                         BlackPixel(display, app.screen), *app.background_pixel);
        app.close_atoms = {XInternAtom(display, "WM_PROTOCOLS", False),
                           XInternAtom(display, "WM_DELETE_WINDOW", False)};
        XSelectInput(display, app.window,
                     KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                         ExposureMask | StructureNotifyMask);
        start_window_renderer(app.renderer, display, app.window, default_window_width,
                              default_window_height, DefaultDepth(display, app.screen),
                              *app.background_pixel);
        XMapWindow(display, app.window);
        assemble_window(app, {default_window_width, default_window_height}, theme);
        const Window window = app.window;
        send(&window, sizeof window);
        before(app, *this);
        XSync(display, False);
        run_event_loop(app);
        after(app, *this);
        _exit(0);
    }
    ::close(to_test_);
    to_test_ = -1;
    if (pid_ < 0 || !receive(&window_, sizeof window_)) window_ = 0;
}

inline LoopChild::~LoopChild() {
    if (from_child_ >= 0) ::close(from_child_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

inline void LoopChild::send(const void* data, std::size_t size) const {
    if (write(to_test_, data, size) != static_cast<ssize_t>(size)) _exit(1);
}

inline bool LoopChild::receive(void* data, std::size_t size, int timeout_ms) const {
    pollfd ready{from_child_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) != 1) return false;
    return read(from_child_, data, size) == static_cast<ssize_t>(size);
}

inline void LoopChild::close_window() const {
    Display* d = test_display();
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window_;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window_, False, NoEventMask, &close);
    XFlush(d);
}
