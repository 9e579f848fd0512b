#pragma once
// Reads a window back from the X server and writes it as a PNG file: from its renderer's back
// buffer, which holds the whole frame wherever the window is, or from the window itself.
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct XRenderer;

// A window's pixels as RGB bytes, rows top first.
struct WindowImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Reads the window's contents into `image`. The window's current size replaces width and height
// when it can be read (0 x 0 is then fine). An image that is all black is read again, three
// reads at most, 300 ms apart. Holds the display lock only while it talks to the server, never
// through the pauses, so the GUI thread can paint meanwhile. False with `error` filled on
// failure; X errors of the reads are trapped, never fatal. Throws std::bad_alloc when the
// pixels do not fit in memory.
bool read_window_image(Display* display, Window window, int width, int height, WindowImage& image,
                       std::string& error);
// The same, from the last whole frame in the renderer's back buffer, at the renderer's size,
// whether the window is covered, partly off the screen or larger than it; the window itself
// while the renderer has no frame (none drawn yet, no back buffer). The renderer is read under
// the display lock, which its frames hold from beginning to end: a read never sees half a frame.
bool read_window_image(Display* display, Window window, const XRenderer* frames, WindowImage& image,
                       std::string& error);

// read_window_image, then write_png (png_writer.h) of the image to `path`. `may_write`, when
// given, is asked once the image is read: false gives up before anything is written (false
// returned, `error` left empty).
bool capture_window_png(Display* display, Window window, int width, int height,
                        const std::string& path, std::string& error,
                        const std::function<bool()>& may_write = {});
// The same from the renderer's frames (read_window_image above).
bool capture_window_png(Display* display, Window window, const XRenderer* frames,
                        const std::string& path, std::string& error,
                        const std::function<bool()>& may_write = {});
