#include "frame/capture.h"

#include "frame/png_writer.h"
#include "frame/wait_scale.h"
#include "toolkit/render/color.h"
#include "toolkit/render/x_error_trap.h"
#include "toolkit/render/xrenderer.h"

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

// Where the window's pixels get their colours: the channel layout of a TrueColor or
// DirectColor visual, else (format not valid) the colormap, pixel by pixel.
struct WindowColours {
    Colormap colormap;
    PixelFormat format;
};

// Pixels of a colormap visual (PseudoColor, StaticColor, GrayScale): one XQueryColors for the
// distinct ones; false when the server refuses it.
bool rgb_by_lookup(Display* display, Colormap colormap, XImage* image, int width, int height,
                   uint8_t* out) {
    std::vector<unsigned long> pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y));
    std::vector<unsigned long> distinct = pixels;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<XColor> colours(distinct.size());
    for (size_t k = 0; k < distinct.size(); ++k) colours[k].pixel = distinct[k];
    XErrorTrap trap(display);
    XQueryColors(display, colormap, colours.data(), static_cast<int>(colours.size()));
    if (trap.error_code()) return false;
    for (unsigned long p : pixels) {
        const XColor& c =
            colours[std::lower_bound(distinct.begin(), distinct.end(), p) - distinct.begin()];
        *out++ = static_cast<uint8_t>(c.red >> 8);
        *out++ = static_cast<uint8_t>(c.green >> 8);
        *out++ = static_cast<uint8_t>(c.blue >> 8);
    }
    return true;
}

// One read of the window (or its back buffer) as RGB bytes; false with `error` filled when
// XGetImage fails (BadMatch when a window is partly off the screen, BadWindow for one that is
// gone).
bool read_window_rgb(Display* display, Drawable drawable, const WindowColours& colours, int width,
                     int height, std::vector<uint8_t>& rgb, std::string& error) {
    XErrorTrap trap(display);
    std::unique_ptr<XImage, ImageDeleter> held(
        XGetImage(display, drawable, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap));
    XImage* image = held.get();
    if (!image || trap.failed()) {
        error = !image && !trap.failed() ? "XGetImage failed: " + std::string(std::strerror(ENOMEM))
                                         : "XGetImage failed";
        return false;
    }
    rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    uint8_t* out = rgb.data();
    const PixelFormat& format = colours.format;
    bool ok = true;
    if (format.valid) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint32_t p = static_cast<uint32_t>(XGetPixel(image, x, y));
                if (!format.words) p = decode_pixel(format, p);
                *out++ = static_cast<uint8_t>(p >> 16);
                *out++ = static_cast<uint8_t>(p >> 8);
                *out++ = static_cast<uint8_t>(p);
            }
        }
    } else if (!rgb_by_lookup(display, colours.colormap, image, width, height, out)) {
        error = "XQueryColors failed";
        ok = false;
    }
    return ok;
}

bool all_black(const std::vector<uint8_t>& rgb) {
    return std::all_of(rgb.begin(), rgb.end(), [](uint8_t b) { return b == 0; });
}

// The display lock for one stretch of talk with the server.
struct DisplayLock {
    Display* display;
    explicit DisplayLock(Display* d) : display(d) { XLockDisplay(display); }
    ~DisplayLock() { XUnlockDisplay(display); }
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;
};

// The window's size and where its pixels get their colours.
WindowColours window_colours(Display* display, Window window, int& width, int& height) {
    DisplayLock lock(display);
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    WindowColours colours{DefaultColormap(display, screen), PixelFormat{}};
    {
        XErrorTrap trap(display);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) && !trap.failed()) {
            width = attributes.width;
            height = attributes.height;
            visual = attributes.visual;
            if (attributes.colormap) colours.colormap = attributes.colormap;
        }
    }
    colours.format = query_pixel_format(display, visual, colours.colormap, false);
    return colours;
}

} // namespace

namespace {

// What one read takes: the renderer's back buffer once it holds a frame, else the window at the
// size asked for. Called under the display lock, which the renderer's frames hold.
struct ReadSource {
    Drawable drawable;
    int width, height;
};

ReadSource read_source(Window window, const XRenderer* frames, int width, int height) {
    if (frames && frames->back_buffer && frames->frame_drawn)
        return ReadSource{frames->back_buffer, frames->width, frames->height};
    return ReadSource{window, width, height};
}

bool read_image(Display* display, Window window, const XRenderer* frames, int width, int height,
                WindowImage& image, std::string& error) {
    WindowColours colours = window_colours(display, window, width, height);
    for (int attempt = 0; attempt < capture_reads_max; ++attempt) {
        {
            DisplayLock lock(display);
            XSync(display, False);
        }
        pause_ms(scaled_wait_ms(capture_pause_ms));
        DisplayLock lock(display);
        const ReadSource source = read_source(window, frames, width, height);
        image.width = source.width;
        image.height = source.height;
        if (!read_window_rgb(display, source.drawable, colours, source.width, source.height,
                             image.rgb, error))
            return false;
        if (!all_black(image.rgb)) return true;
    }
    error = "screenshot is solid black after retries";
    return false;
}

bool capture_png(const std::function<bool(WindowImage&, std::string&)>& read,
                 const std::string& path, std::string& error,
                 const std::function<bool()>& may_write) {
    try {
        WindowImage image;
        if (!read(image, error)) return false;
        if (may_write && !may_write()) return false;
        return write_png(path, image.width, image.height, image.rgb, error);
    } catch (const std::bad_alloc&) { // the pixel buffer of a huge window
        error = "cannot write screenshot " + path + ": " + std::strerror(ENOMEM);
        return false;
    }
}

} // namespace

bool read_window_image(Display* display, Window window, int width, int height, WindowImage& image,
                       std::string& error) {
    return read_image(display, window, nullptr, width, height, image, error);
}

bool read_window_image(Display* display, Window window, const XRenderer* frames, WindowImage& image,
                       std::string& error) {
    return read_image(display, window, frames, 0, 0, image, error);
}

bool capture_window_png(Display* display, Window window, int width, int height,
                        const std::string& path, std::string& error,
                        const std::function<bool()>& may_write) {
    return capture_png(
        [&](WindowImage& image, std::string& e) {
            return read_window_image(display, window, width, height, image, e);
        },
        path, error, may_write);
}

bool capture_window_png(Display* display, Window window, const XRenderer* frames,
                        const std::string& path, std::string& error,
                        const std::function<bool()>& may_write) {
    return capture_png(
        [&](WindowImage& image, std::string& e) {
            return read_window_image(display, window, frames, image, e);
        },
        path, error, may_write);
}
