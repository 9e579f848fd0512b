#pragma once
// Turns X protocol errors of a guarded stretch of requests into a result instead of the end of
// the process (Xlib's default handler exits). Arm it, issue the requests, then ask failed(),
// which syncs. Requests with a reply (XGetImage, XGetGeometry, XGetWindowAttributes) report
// their error before they return, so checking their result needs no sync; for requests without
// a reply call failed() before the trap goes out of scope. Errors outside any armed trap go to
// the handler that was there before.
#include <X11/Xlib.h>

#include <functional>

class XErrorTrap {
  public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Syncs with the server and reports whether any request since arming failed.
    bool failed();
    int error_code() const { return error_code_; }

  private:
    friend int x_error_trap_handler(Display*, XErrorEvent*);
    Display* display_;
    unsigned long first_serial_;
    int error_code_ = 0;
    XErrorTrap* outer_;
};

// Pixmaps the program can do without (the frame cache, the soft boxes' copies on the server):
// an error in making or using one marks it lost instead of ending the process, and nobody waits
// for a round trip to find out. The owner asks optional_pixmap_lost before relying on it and
// draws without it when it is. `make` issues the requests that create (and fill) the pixmap;
// errors of any of them count. Several pixmaps made in one `make` share its fate.
Pixmap make_optional_pixmap(Display* display, const std::function<Pixmap()>& make);
bool optional_pixmap_lost(Display* display, Pixmap pixmap);
// XFreePixmap unless it was lost; errors about it still on their way stay harmless.
void free_optional_pixmap(Display* display, Pixmap pixmap);
