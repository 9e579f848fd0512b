#pragma once
// Reads a window back from the X server and writes it as a PNG file.
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// read_window_image, then write_png (png_writer.h) of the image to `path`. `may_write`, when
// given, is asked once the image is read: false gives up before anything is written (false
// returned, `error` left empty).
bool capture_window_png(Display* display, Window window, int width, int height,
                        const std::string& path, std::string& error,
                        const std::function<bool()>& may_write = {});
