#include "frame/capture.h"

#include "frame/png_writer.h"
#include "toolkit/render/x_error_trap.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int capture_reads_max = 3;   // reads of an image that stays black
constexpr long capture_pause_ms = 300; // before every read, for the window to settle

void pause_ms(long ms) {
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// One read of the window as RGB bytes; false with `error` filled when XGetImage fails (BadMatch
// when the window is partly off the screen, BadWindow for a window that is gone, or no memory
// for the image when the server reported nothing).
bool read_window_rgb(Display* display, Window window, int width, int height,
                     std::vector<uint8_t>& rgb, std::string& error) {
    XErrorTrap trap(display);
    std::unique_ptr<XImage, ImageDeleter> held(
        XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap));
    XImage* image = held.get();
    if (!image || trap.failed()) {
        error = !image && !trap.failed() ? "XGetImage failed: " + std::string(std::strerror(ENOMEM))
                                         : "XGetImage failed";
        return false;
    }
    rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    uint8_t* out = rgb.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The layout of a 24-bit TrueColor visual.
            unsigned long p = XGetPixel(image, x, y);
            *out++ = static_cast<uint8_t>(p >> 16);
            *out++ = static_cast<uint8_t>(p >> 8);
            *out++ = static_cast<uint8_t>(p);
        }
    }
    return true;
}

bool all_black(const std::vector<uint8_t>& rgb) {
    return std::all_of(rgb.begin(), rgb.end(), [](uint8_t b) { return b == 0; });
}

} // namespace

bool capture_window_png(Display* display, Window window, int width, int height,
                        const std::string& path, std::string& error) {
    {
        XErrorTrap trap(display);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) && !trap.failed()) {
            width = attributes.width;
            height = attributes.height;
        }
    }
    try {
        std::vector<uint8_t> rgb;
        for (int attempt = 0; attempt < capture_reads_max; ++attempt) {
            XSync(display, False);
            pause_ms(capture_pause_ms);
            if (!read_window_rgb(display, window, width, height, rgb, error)) return false;
            if (!all_black(rgb)) break;
        }
        if (all_black(rgb)) {
            error = "screenshot is solid black after retries";
            return false;
        }
        return write_png(path, width, height, rgb, error);
    } catch (const std::bad_alloc&) { // the pixel buffer of a huge window
        error = "cannot write screenshot " + path + ": " + std::strerror(ENOMEM);
        return false;
    }
}
