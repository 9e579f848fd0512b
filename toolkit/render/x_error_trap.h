#pragma once
// Turns X protocol errors of a guarded stretch of requests into a result instead of the end of
// the process (Xlib's default handler exits). Arm it, issue the requests, then ask failed(),
// which syncs. Requests with a reply (XGetImage, XGetGeometry, XGetWindowAttributes) report
// their error before they return, so checking their result needs no sync; for requests without
// a reply call failed() before the trap goes out of scope. Errors outside any armed trap go to
// the handler that was there before.
#include <X11/Xlib.h>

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
