#pragma once
// Reads a window back from the X server and writes it as a PNG file.
#include <X11/Xlib.h>

#include <string>

// Writes the window's contents to `path`. The window's current size replaces width and height
// when it can be read (0 x 0 is then fine). An image that is all black is read again, three reads
// at most, 300 ms apart. The caller holds the display lock. False with `error` filled on failure;
// X errors of the reads are trapped, never fatal.
bool capture_window_png(Display* display, Window window, int width, int height,
                        const std::string& path, std::string& error);
