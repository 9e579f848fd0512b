/*
 * Turns RGB colours into a screen's pixels and works out how a visual's pixels read back as
 * colours. alloc_color tries the cache, then the visual's masks, and asks the server last;
 * prefetch_colors fills the same cache for many colours at once, and screen_pixel_format keeps the
 * channel layout in it. All three use bind, which empties the cache for another display or screen.
 * Where cache_disabled() holds, colours are neither looked up nor stored.
 */
#include "toolkit/render/color.h"

#include "toolkit/render/x_error_trap.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The cache as one for the display and screen: what it held of another is forgotten.
void bind(ColorCache& cache, Display* display, int screen) {
    if (cache.display == display && cache.screen == screen) return;
    // Pixels and channel layout belong to one display and screen, so both go; a reference returned
    // earlier by screen_pixel_format ends here too.
    cache = ColorCache{};
    cache.display = display;
    cache.screen = screen;
}

// Each channel is cut to 8 bits before shifting, so it cannot spill into its neighbour: red 300 is
// packed as 44.
uint32_t pack_rgb(int red, int green, int blue) {
    return (static_cast<uint32_t>(red & 0xff) << 16) | (static_cast<uint32_t>(green & 0xff) << 8) |
           static_cast<uint32_t>(blue & 0xff);
}

// One XQueryColors for every field of every channel; false leaves the ramp tables as they were.
bool query_decoding(Display* display, Colormap colormap, PixelFormat& f) {
    // A 5-6-5 layout needs 64 entries for its 6-bit channel; the 5-bit ones reach 31 at entry 31
    // and stay there, so one request carries all three ramps.
    uint32_t fields = 0;
    for (const ChannelFormat& c : f.channel) fields = std::max(fields, uint32_t{1} << c.bits);
    std::vector<XColor> colours(fields);
    for (uint32_t i = 0; i < fields; ++i) {
        unsigned long pixel = 0;
        for (const ChannelFormat& c : f.channel)
            pixel |= static_cast<unsigned long>(std::min(i, (uint32_t{1} << c.bits) - 1))
                     << c.shift;
        colours[i].pixel = pixel;
    }
    XErrorTrap trap(display);
    XQueryColors(display, colormap, colours.data(), static_cast<int>(fields));
    // A failed XQueryColors shows up as an X error, and colours then holds no answer to copy.
    if (trap.error_code()) return false;
    for (int k = 0; k < 3; ++k) {
        ChannelFormat& c = f.channel[k];
        for (uint32_t i = 0; i < c.decode.size(); ++i) {
            const XColor& x = colours[i];
            // X answers with 16 bits per channel, of which the high 8 are kept: 0xF7BD becomes
            // 0xF7.
            c.decode[i] = static_cast<uint8_t>((k == 0 ? x.red : k == 1 ? x.green : x.blue) >> 8);
        }
    }
    return true;
}

// XAllocColor of the greys for channels whose rule is not known, all sent before the first
// reply is awaited; a failed request keeps the truncating value of that grey.
void query_encoding(Display* display, Colormap colormap, PixelFormat& f) {
    bool needed = false;
    for (const ChannelFormat& c : f.channel) needed |= !encoding_by_truncation(c.bits);
    if (!needed) return;
    xcb_connection_t* connection = XGetXCBConnection(display);
    std::vector<xcb_alloc_color_cookie_t> cookies;
    for (int v = 0; v < 256; ++v) {
        const auto value = static_cast<uint16_t>(v << 8);
        cookies.push_back(xcb_alloc_color(connection, static_cast<xcb_colormap_t>(colormap), value,
                                          value, value));
    }
    for (int v = 0; v < 256; ++v) {
        xcb_generic_error_t* error = nullptr;
        xcb_alloc_color_reply_t* reply = xcb_alloc_color_reply(connection, cookies[v], &error);
        std::free(error);
        if (!reply) continue;
        // In the pixel for a grey each channel carries its own code for v, so one reply serves all
        // three. The code is stored in place, masked but not shifted down.
        for (ChannelFormat& c : f.channel)
            if (!encoding_by_truncation(c.bits)) c.encode[v] = reply->pixel & c.mask;
        std::free(reply);
    }
}

// X channels are 16 bits: the channel times 256, so 255 asks for 65280.
XColor request_of(uint32_t rgb) {
    XColor color{};
    color.red = static_cast<unsigned short>((rgb >> 16 & 0xff) << 8);
    color.green = static_cast<unsigned short>((rgb >> 8 & 0xff) << 8);
    color.blue = static_cast<unsigned short>((rgb & 0xff) << 8);
    color.flags = DoRed | DoGreen | DoBlue;
    return color;
}

} // namespace

std::optional<uint32_t> true_color_pixel(Display* display, int screen, unsigned short red,
                                         unsigned short green, unsigned short blue) {
    const Visual* visual = DefaultVisual(display, screen);
    if (visual->c_class != TrueColor) return std::nullopt;
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    const unsigned short values[3] = {red, green, blue};
    uint32_t pixel = 0;
    for (int k = 0; k < 3; ++k) {
        const auto mask = static_cast<uint32_t>(masks[k]);
        const int bits = std::popcount(mask);
        // One channel that cannot be computed gives up the whole pixel. An empty mask has to be
        // caught before countr_zero, whose 32 would be too large a shift.
        if (mask == 0 || !encoding_by_truncation(bits)) return std::nullopt;
        // A channel of 10 bits turns 0xAB00 into 0xAB00 >> 6 = 0x2AC, one of 8 bits into 0xAB,
        // moved up to the mask's lowest bit.
        pixel |= (uint32_t{values[k]} >> (16 - bits)) << std::countr_zero(mask);
    }
    return pixel;
}

void prefetch_colors(ColorCache& cache, Display* display, int screen, const Rgb* colours,
                     std::size_t count) {
    // With nowhere to keep the pixels, asking ahead would gain nothing.
    if (cache_disabled()) return;
    bind(cache, display, screen);
    std::vector<uint32_t> missing;
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t rgb = pack_rgb(colours[i].red, colours[i].green, colours[i].blue);
        // Duplicates in the input are dropped here, so each colour costs at most one request.
        if (cache.pixels.count(rgb) ||
            std::find(missing.begin(), missing.end(), rgb) != missing.end())
            continue;
        missing.push_back(rgb);
    }
    if (missing.empty()) return;
    const XColor first = request_of(missing.front());
    // Whether a pixel can be computed depends on the visual and not on the colour, so the first
    // missing colour answers for the rest.
    if (true_color_pixel(display, screen, first.red, first.green, first.blue)) {
        // The shifted values carry higher channels along, for pack_rgb in alloc_color to mask off:
        // 0x123456 >> 8 is 0x1234, packed as 0x34.
        for (uint32_t rgb : missing) alloc_color(cache, display, screen, rgb >> 16, rgb >> 8, rgb);
        return;
    }
    xcb_connection_t* connection = XGetXCBConnection(display);
    const xcb_colormap_t colormap = static_cast<xcb_colormap_t>(DefaultColormap(display, screen));
    std::vector<xcb_alloc_color_cookie_t> cookies;
    for (uint32_t rgb : missing) {
        const XColor c = request_of(rgb);
        cookies.push_back(xcb_alloc_color(connection, colormap, c.red, c.green, c.blue));
    }
    for (std::size_t i = 0; i < missing.size(); ++i) {
        xcb_generic_error_t* error = nullptr; // taken here, not left for Xlib's handler
        xcb_alloc_color_reply_t* reply = xcb_alloc_color_reply(connection, cookies[i], &error);
        std::free(error);
        if (!reply) continue; // a full colormap: alloc_color asks again and falls back to black
        cache.pixels[missing[i]] = reply->pixel;
        std::free(reply);
    }
}

PixelFormat query_pixel_format(Display* display, Visual* visual, Colormap colormap, bool encoding) {
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) return PixelFormat{};
    PixelFormat f = pixel_format_from_masks(static_cast<uint32_t>(visual->red_mask),
                                            static_cast<uint32_t>(visual->green_mask),
                                            static_cast<uint32_t>(visual->blue_mask));
    if (!f.valid || f.words) return f;
    // The result is not looked at: after a failure the ramps stay as pixel_format_from_masks made
    // them.
    query_decoding(display, colormap, f);
    if (encoding) query_encoding(display, colormap, f);
    return f;
}

const PixelFormat& screen_pixel_format(ColorCache& cache, Display* display) {
    // A cache bound to another screen of this display stays bound, so its pixels survive; the
    // layout is the default screen's in either case.
    if (cache.display != display) bind(cache, display, DefaultScreen(display));
    if (!cache.format) {
        const int screen = DefaultScreen(display);
        cache.format = query_pixel_format(display, DefaultVisual(display, screen),
                                          DefaultColormap(display, screen), true);
    }
    return *cache.format;
}

uint32_t alloc_color(ColorCache& cache, Display* display, int screen, int red, int green,
                     int blue) {
    const bool caching = !cache_disabled();
    const uint32_t rgb = pack_rgb(red, green, blue);
    if (caching) {
        // Binding comes before the lookup, or a pixel of another screen could be returned.
        bind(cache, display, screen);
        auto it = cache.pixels.find(rgb);
        if (it != cache.pixels.end()) return it->second;
    }
    XColor color = request_of(rgb);
    if (std::optional<uint32_t> pixel =
            true_color_pixel(display, screen, color.red, color.green, color.blue)) {
        if (caching) cache.pixels[rgb] = *pixel;
        return *pixel;
    }
    if (!XAllocColor(display, DefaultColormap(display, screen), &color))
        return static_cast<uint32_t>(BlackPixel(display, screen)); // not cached: ask again later
    const auto pixel = static_cast<uint32_t>(color.pixel);
    if (caching) cache.pixels[rgb] = pixel;
    return pixel;
}
