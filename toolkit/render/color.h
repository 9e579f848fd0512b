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

// Pixel of the screen's default colormap for the colour; the screen's black pixel on failure.
// On a TrueColor screen whose channels the server fills by truncation the pixel is computed
// here, exactly as XAllocColor answers, without asking; elsewhere the server is asked once per
// colour (see prefetch_colors).
uint32_t alloc_color(Display* display, int screen, int red, int green, int blue);
inline uint32_t alloc_color(Display* display, int screen, Rgb c) {
    return alloc_color(display, screen, c.red, c.green, c.blue);
}

// What XAllocColor answers for the 16-bit request on the screen's default colormap, when that
// follows from the visual alone (TrueColor, channels of 8 or 10 bits); nothing otherwise.
std::optional<uint32_t> true_color_pixel(Display* display, int screen, unsigned short red,
                                         unsigned short green, unsigned short blue);

// Allocates the colours alloc_color has not cached yet with all requests sent before the first
// reply is awaited: one round trip for the lot where the server must be asked.
void prefetch_colors(Display* display, int screen, const Rgb* colours, std::size_t count);

// The channel layout of a TrueColor or DirectColor visual with the server's own values: a pixel
// reads back, per channel, as the high 8 bits of what XQueryColors gives for it (one request
// for the channel ramps), and with `encoding` a colour's pixel is what XAllocColor gives for
// it (asked for the 256 greys only where truncation is not known to be the server's rule).
// The common 8-bit RGB layout is taken as it is, without asking. Not valid for other classes.
PixelFormat query_pixel_format(Display* display, Visual* visual, Colormap colormap, bool encoding);
// query_pixel_format of the default screen's visual, asked once per display.
const PixelFormat& screen_pixel_format(Display* display);
