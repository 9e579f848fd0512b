#pragma once
// Colours through a per-display cache, the modern style and the size rules shared by widgets.
#include "toolkit/render/pixel_format.h"

#include <X11/Xlib.h>

#include <cstdint>

struct Theme;

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

// Pixel of the screen's default colormap for the colour; the screen's black pixel on failure.
uint32_t alloc_color(Display* display, int screen, int red, int green, int blue);
inline uint32_t alloc_color(Display* display, int screen, Rgb c) {
    return alloc_color(display, screen, c.red, c.green, c.blue);
}

// The channel layout of a TrueColor or DirectColor visual with the server's own values: a pixel
// reads back, per channel, as the high 8 bits of what XQueryColors gives for it (one request
// for the channel ramps), and with `encoding` a colour's pixel is what XAllocColor gives for
// it (asked for the 256 greys only where truncation is not known to be the server's rule).
// The common 8-bit RGB layout is taken as it is, without asking. Not valid for other classes.
PixelFormat query_pixel_format(Display* display, Visual* visual, Colormap colormap, bool encoding);
// query_pixel_format of the default screen's visual, asked once per display.
const PixelFormat& screen_pixel_format(Display* display);

// SLATEUI_NO_CACHE, read once: exactly "1" or "on" turns every toolkit cache off.
bool cache_disabled();

Rgb lighten(Rgb c, double f);
Rgb darken(Rgb c, double f);

struct ModernStyle {
    bool modern = false;
    double radius_factor_large = 1.1; // boxes at least 90 high or 300 wide
    double radius_factor_small = 0.5;
    double padding_factor = 0.9;
    int base_size_min = 16; // the upper bound of the size base is always 40
    int soft_border_width = 1;
    int shadow_offset_y = 6;
    int shadow_softness = 16;
    double shadow_strength = 0.18;
    double lighten_factor = 0.07;
    double darken_factor = 0.05;
    Rgb backdrop_rgb{255, 255, 255};
};

ModernStyle& modern_style();
void apply_modern_style(const Theme* theme);
// The modern style is set and SLATEUI_ROUNDED (read at every call) is not "0" or "off".
bool modern_active();

int corner_radius(int w, int h, int font_height);
int text_padding(int font_height);
// Both edges count as inside; corners are cut by the radius while the modern style is active.
bool hit_test_rounded(int px, int py, int x1, int y1, int x2, int y2, int r);
