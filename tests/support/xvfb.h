#pragma once
// A private Xvfb per test binary: started on first use on a free display (-displayfd),
// 24-bit TrueColor with the core fonts, stopped when the process exits.
#include "toolkit/render/color.h"

#include <X11/Xlib.h>

#include <string>

// The display name (":N") of the private server; DISPLAY is set to it as well.
const std::string& test_display_name();
// One connection to the private server, opened once and kept for the whole binary.
Display* test_display();

// A mapped top-level window, filled with the background colour; destroyed with the object.
class TestWindow {
  public:
    TestWindow(int width, int height, Rgb background = Rgb{255, 255, 255}, int x = 0, int y = 0);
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

// Pixel read-back through XGetImage (syncs first).
Rgb read_rgb(Display* display, Drawable drawable, int x, int y);
// Counts how many pixels of a rectangle have exactly the colour.
int count_rgb(Display* display, Drawable drawable, int x, int y, int width, int height, Rgb colour);
