#pragma once
// Colours through a per-display cache and the channel layouts of visuals (the pure style rules
// live in style_rules.h).
#include "toolkit/render/pixel_format.h"

#include "toolkit/render/rgb.h"
#include "toolkit/render/style_rules.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

// The pixels of the colours drawn on one screen and its display's channel layout, each asked of
// the server once. Its renderer owns it (xrenderer.h): made with it, gone with it. One cache
// serves one display and screen; handed another, it forgets what it held and starts again.
struct ColorCache {
    Display* display = nullptr;
    int screen = 0;
    std::unordered_map<uint32_t, uint32_t> pixels; // 0x00RRGGBB -> the screen's pixel
    std::optional<PixelFormat> format;             // the default visual's, once asked
};

// Pixel of the screen's default colormap for the colour; the screen's black pixel on failure.
// On a TrueColor screen whose channels the server fills by truncation the pixel is computed
// here, exactly as XAllocColor answers, without asking; elsewhere the server is asked once per
// colour (see prefetch_colors). Only the low 8 bits of each channel count.
uint32_t alloc_color(ColorCache& cache, Display* display, int screen, int red, int green, int blue);
inline uint32_t alloc_color(ColorCache& cache, Display* display, int screen, Rgb c) {
    return alloc_color(cache, display, screen, c.red, c.green, c.blue);
}

// What XAllocColor answers for the 16-bit request on the screen's default colormap, when that
// follows from the visual alone (TrueColor, channels of 8 or 10 bits); nothing otherwise.
std::optional<uint32_t> true_color_pixel(Display* display, int screen, unsigned short red,
                                         unsigned short green, unsigned short blue);

// Allocates the colours the cache does not hold yet with all requests sent before the first
// reply is awaited: one round trip for the lot where the server must be asked.
void prefetch_colors(ColorCache& cache, Display* display, int screen, const Rgb* colours,
                     std::size_t count);

// The channel layout of a TrueColor or DirectColor visual with the server's own values: a pixel
// reads back, per channel, as the high 8 bits of what XQueryColors gives for it (one request
// for the channel ramps), and with `encoding` a colour's pixel is what XAllocColor gives for
// it (asked for the 256 greys only where truncation is not known to be the server's rule).
// The common 8-bit RGB layout is taken as it is, without asking. Not valid for other classes.
PixelFormat query_pixel_format(Display* display, Visual* visual, Colormap colormap, bool encoding);
// query_pixel_format of the display's default visual, asked once per cache.
const PixelFormat& screen_pixel_format(ColorCache& cache, Display* display);
