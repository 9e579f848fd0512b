#pragma once
// A private Xvfb per test binary: started on first use on a free display (-displayfd),
// 24-bit TrueColor with the core fonts, stopped when the process exits. Servers of other depths
// (8 gives PseudoColor, 16 and 30 TrueColor) are started beside it the same way on request.
#include "toolkit/render/color.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

// The display name (":N") of the private server of that depth; DISPLAY is set to the 24-bit one.
const std::string& test_display_name(int depth = 24);
// One connection to the private server of that depth, opened once and kept for the whole binary.
Display* test_display(int depth = 24);

// A mapped top-level window, filled with the background colour; destroyed with the object.
class TestWindow {
  public:
    // The background is the server's pixel for the colour, so it is right at every depth.
    TestWindow(int width, int height, Rgb background = Rgb{255, 255, 255}, int x = 0, int y = 0,
               Display* display = test_display());
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    Window window() const { return window_; }
    Display* display() const { return display_; }
    GC gc() const { return DefaultGC(display_, DefaultScreen(display_)); }
    int width() const { return width_; }
    int height() const { return height_; }
    void clear(); // back to the background colour

  private:
    Display* display_;
    Window window_;
    int width_, height_;
};

// The rectangle's pixel values, row by row; empty when the drawable cannot be read.
std::vector<unsigned long> read_pixels(Display* display, Drawable drawable, int x, int y, int width,
                                       int height);
// The colours the colormap gives the pixels (one XQueryColors for the distinct ones, high 8 bits
// of each channel); empty when the server refuses.
std::vector<Rgb> query_rgb(Display* display, Colormap colormap,
                           const std::vector<unsigned long>& pixels);
// The rectangle's pixels as the server's colormap says they look (one XQueryColors for the
// distinct pixels, high 8 bits of each channel): right at every depth and visual class. Empty
// when the drawable cannot be read.
std::vector<Rgb> read_rgb_queried(Display* display, Drawable drawable, int x, int y, int width,
                                  int height);
// The screen's pixel for the colour as a renderer gets it (alloc_color), through a colour cache
// of its own: for drawing by hand what a renderer draws.
unsigned long screen_pixel(Display* display, Rgb c);
// The colour a request for `c` (channels << 8) comes out as on the server: XAllocColor, then
// XQueryColor of its pixel, high 8 bits; black when the colormap is full.
Rgb server_quantised(Display* display, Rgb c);

// An override-redirect window of the test's own, green, over a rectangle of the screen (root
// coordinates); mapped on top at once, destroyed with the object.
class CoverWindow {
  public:
    CoverWindow(int x, int y, int width, int height);
    ~CoverWindow();
    CoverWindow(const CoverWindow&) = delete;
    CoverWindow& operator=(const CoverWindow&) = delete;

  private:
    Window window_;
};

// Pixel read-back through XGetImage (syncs first); 24-bit TrueColor only.
Rgb read_rgb(Display* display, Drawable drawable, int x, int y);
// Counts how many pixels of a rectangle have exactly the colour.
int count_rgb(Display* display, Drawable drawable, int x, int y, int width, int height, Rgb colour);
