#include "toolkit/render/x_error_trap.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

int x_error_trap_handler(Display* display, XErrorEvent* error);

namespace {

// The innermost armed trap of each thread; Xlib reports an error on the thread that reads its
// reply, which is the thread that issued the guarded request and syncs.
thread_local XErrorTrap* innermost = nullptr;
XErrorHandler previous_handler = nullptr;
std::once_flag install_once;

void install_handler() {
    std::call_once(install_once, [] { previous_handler = XSetErrorHandler(x_error_trap_handler); });
}

// An optional pixmap: the serials of the requests that made it, and from its release on the
// last serial that can still bring an error about it.
struct OptionalPixmap {
    Display* display;
    Pixmap pixmap;
    unsigned long first_serial, last_serial;
    bool lost = false;
    unsigned long released_after = ULONG_MAX; // ULONG_MAX: still in use
};

// Errors can be read on either thread (the automation worker shares the connection).
std::mutex optional_mutex;
std::vector<OptionalPixmap>& optional_pixmaps() {
    static auto* pixmaps = new std::vector<OptionalPixmap>; // process lifetime, like the caches
    return *pixmaps;
}

bool is_about_pixmap(const XErrorEvent& error, const OptionalPixmap& p) {
    if (error.serial >= p.first_serial && error.serial <= p.last_serial) return true;
    const bool names_it =
        p.pixmap != 0 && error.resourceid == p.pixmap && error.serial <= p.released_after;
    return names_it && (error.error_code == BadPixmap || error.error_code == BadDrawable ||
                        error.error_code == BadMatch || error.error_code == BadAlloc);
}

// Marks the pixmaps the error is about as lost; false when it is about none of them.
bool note_optional_pixmap_error(Display* display, const XErrorEvent& error) {
    std::lock_guard<std::mutex> lock(optional_mutex);
    bool about_one = false;
    for (OptionalPixmap& p : optional_pixmaps())
        if (p.display == display && is_about_pixmap(error, p)) p.lost = about_one = true;
    return about_one;
}

// Released pixmaps whose last request the server has answered can bring no more errors.
void forget_released(Display* display) {
    const unsigned long processed = LastKnownRequestProcessed(display);
    std::vector<OptionalPixmap>& pixmaps = optional_pixmaps();
    pixmaps.erase(std::remove_if(pixmaps.begin(), pixmaps.end(),
                                 [&](const OptionalPixmap& p) {
                                     return p.display == display && p.released_after != ULONG_MAX &&
                                            processed >= p.released_after;
                                 }),
                  pixmaps.end());
}

} // namespace

int x_error_trap_handler(Display* display, XErrorEvent* error) {
    for (XErrorTrap* trap = innermost; trap; trap = trap->outer_) {
        if (trap->display_ == display && error->serial >= trap->first_serial_) {
            if (trap->error_code_ == 0) trap->error_code_ = error->error_code;
            return 0;
        }
    }
    if (note_optional_pixmap_error(display, *error)) return 0;
    return previous_handler ? previous_handler(display, error) : 0;
}

XErrorTrap::XErrorTrap(Display* display)
    : display_(display), first_serial_(NextRequest(display)), outer_(innermost) {
    install_handler();
    innermost = this;
}

XErrorTrap::~XErrorTrap() {
    innermost = outer_;
}

bool XErrorTrap::failed() {
    XSync(display_, False);
    return error_code_ != 0;
}

Pixmap make_optional_pixmap(Display* display, const std::function<Pixmap()>& make) {
    install_handler();
    // Held so that no other thread reads an error of these requests before they are known; the
    // entry is there before the first of them.
    XLockDisplay(display);
    const unsigned long first = NextRequest(display);
    {
        std::lock_guard<std::mutex> lock(optional_mutex);
        forget_released(display);
        optional_pixmaps().push_back(OptionalPixmap{display, 0, first, ULONG_MAX});
    }
    const Pixmap pixmap = make();
    {
        std::lock_guard<std::mutex> lock(optional_mutex);
        for (OptionalPixmap& p : optional_pixmaps())
            if (p.display == display && p.pixmap == 0 && p.first_serial == first) {
                p.pixmap = pixmap;
                p.last_serial = NextRequest(display) - 1;
            }
    }
    XUnlockDisplay(display);
    return pixmap;
}

bool optional_pixmap_lost(Display* display, Pixmap pixmap) {
    std::lock_guard<std::mutex> lock(optional_mutex);
    for (const OptionalPixmap& p : optional_pixmaps())
        if (p.display == display && p.pixmap == pixmap && p.released_after == ULONG_MAX)
            return p.lost;
    return false;
}

void free_optional_pixmap(Display* display, Pixmap pixmap) {
    if (pixmap == 0) return;
    XLockDisplay(display);
    if (!optional_pixmap_lost(display, pixmap)) XFreePixmap(display, pixmap);
    {
        std::lock_guard<std::mutex> lock(optional_mutex);
        for (OptionalPixmap& p : optional_pixmaps())
            if (p.display == display && p.pixmap == pixmap && p.released_after == ULONG_MAX)
                p.released_after = NextRequest(display) - 1;
    }
    XUnlockDisplay(display);
}
