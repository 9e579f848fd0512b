#include "toolkit/render/x_error_trap.h"

#include <mutex>

namespace {

// The innermost armed trap of each thread; Xlib reports an error on the thread that reads its
// reply, which is the thread that issued the guarded request and syncs.
thread_local XErrorTrap* innermost = nullptr;
XErrorHandler previous_handler = nullptr;
std::once_flag install_once;

} // namespace

int x_error_trap_handler(Display* display, XErrorEvent* error) {
    for (XErrorTrap* trap = innermost; trap; trap = trap->outer_) {
        if (trap->display_ == display && error->serial >= trap->first_serial_) {
            if (trap->error_code_ == 0) trap->error_code_ = error->error_code;
            return 0;
        }
    }
    return previous_handler ? previous_handler(display, error) : 0;
}

XErrorTrap::XErrorTrap(Display* display)
    : display_(display), first_serial_(NextRequest(display)), outer_(innermost) {
    std::call_once(install_once, [] { previous_handler = XSetErrorHandler(x_error_trap_handler); });
    innermost = this;
}

XErrorTrap::~XErrorTrap() {
    innermost = outer_;
}

bool XErrorTrap::failed() {
    XSync(display_, False);
    return error_code_ != 0;
}
