#include "toolkit/render/color.h"

#include "toolkit/render/theme.h"
#include "toolkit/render/x_error_trap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr int base_size_max = 40; // upper bound of the size base of radii and padding

struct ColorKey {
    Display* display;
    int screen;
    uint32_t rgb; // red << 16 | green << 8 | blue, low 8 bits of each
    bool operator==(const ColorKey&) const = default;
};

struct ColorKeyHash {
    std::size_t operator()(const ColorKey& k) const {
        uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(k.screen)) << 32) | k.rgb;
        return std::hash<const void*>{}(k.display) ^ (v * 0x9e3779b97f4a7c15ull);
    }
};

using ColorCache = std::unordered_map<ColorKey, uint32_t, ColorKeyHash>;

// Never destroyed: a painting thread may still use it while another thread ends the process.
ColorCache& color_cache() {
    static ColorCache* cache = new ColorCache;
    return *cache;
}

uint32_t pack_rgb(int red, int green, int blue) {
    return (static_cast<uint32_t>(red & 0xff) << 16) | (static_cast<uint32_t>(green & 0xff) << 8) |
           static_cast<uint32_t>(blue & 0xff);
}

bool env_is(const char* value, const char* a, const char* b) {
    return value && (std::strcmp(value, a) == 0 || std::strcmp(value, b) == 0);
}

bool rounded_turned_off() {
    return env_is(std::getenv("SLATEUI_ROUNDED"), "0", "off");
}

int size_base(int font_height) {
    return std::min(std::max(modern_style().base_size_min, font_height), base_size_max);
}

// One XQueryColors for every field of every channel; false leaves the ramp tables as they were.
bool query_decoding(Display* display, Colormap colormap, PixelFormat& f) {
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
    if (trap.error_code()) return false;
    for (int k = 0; k < 3; ++k) {
        ChannelFormat& c = f.channel[k];
        for (uint32_t i = 0; i < c.decode.size(); ++i) {
            const XColor& x = colours[i];
            c.decode[i] = static_cast<uint8_t>((k == 0 ? x.red : k == 1 ? x.green : x.blue) >> 8);
        }
    }
    return true;
}

// XAllocColor of the greys for channels whose rule is not known; a failed request keeps the
// truncating value of that grey.
void query_encoding(Display* display, Colormap colormap, PixelFormat& f) {
    bool needed = false;
    for (const ChannelFormat& c : f.channel) needed |= !encoding_by_truncation(c.bits);
    if (!needed) return;
    for (int v = 0; v < 256; ++v) {
        XColor x{};
        x.red = x.green = x.blue = static_cast<unsigned short>(v << 8);
        x.flags = DoRed | DoGreen | DoBlue;
        if (!XAllocColor(display, colormap, &x)) continue;
        for (ChannelFormat& c : f.channel)
            if (!encoding_by_truncation(c.bits))
                c.encode[v] = static_cast<uint32_t>(x.pixel) & c.mask;
    }
}

struct DisplayFormat {
    Display* display;
    VisualID visual;
    PixelFormat format;
};

} // namespace

PixelFormat query_pixel_format(Display* display, Visual* visual, Colormap colormap, bool encoding) {
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) return PixelFormat{};
    PixelFormat f = pixel_format_from_masks(static_cast<uint32_t>(visual->red_mask),
                                            static_cast<uint32_t>(visual->green_mask),
                                            static_cast<uint32_t>(visual->blue_mask));
    if (!f.valid || f.words) return f;
    query_decoding(display, colormap, f);
    if (encoding) query_encoding(display, colormap, f);
    return f;
}

const PixelFormat& screen_pixel_format(Display* display) {
    // Never destroyed, like the colour cache. A display closed and another opened at the same
    // address is told apart by its visual only; a stale entry there would still be a layout.
    static auto* formats = new std::vector<std::unique_ptr<DisplayFormat>>;
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const VisualID id = XVisualIDFromVisual(visual);
    for (const auto& f : *formats)
        if (f->display == display && f->visual == id) return f->format;
    formats->push_back(std::make_unique<DisplayFormat>(DisplayFormat{
        display, id, query_pixel_format(display, visual, DefaultColormap(display, screen), true)}));
    return formats->back()->format;
}

bool cache_disabled() {
    static const bool disabled = env_is(std::getenv("SLATEUI_NO_CACHE"), "1", "on");
    return disabled;
}

uint32_t alloc_color(Display* display, int screen, int red, int green, int blue) {
    const bool caching = !cache_disabled();
    const ColorKey key{display, screen, pack_rgb(red, green, blue)};
    if (caching) {
        auto it = color_cache().find(key);
        if (it != color_cache().end()) return it->second;
    }
    XColor color{};
    // X channels are 16 bits: the channel times 256, so 255 asks for 65280.
    color.red = static_cast<unsigned short>((red & 0xff) << 8);
    color.green = static_cast<unsigned short>((green & 0xff) << 8);
    color.blue = static_cast<unsigned short>((blue & 0xff) << 8);
    color.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(display, DefaultColormap(display, screen), &color))
        return static_cast<uint32_t>(BlackPixel(display, screen)); // not cached: ask again later
    const auto pixel = static_cast<uint32_t>(color.pixel);
    if (caching) color_cache()[key] = pixel;
    return pixel;
}

Rgb lighten(Rgb c, double f) {
    auto up = [f](int v) { return static_cast<int>(std::lround(v + (255 - v) * f)); };
    return Rgb{up(c.red), up(c.green), up(c.blue)};
}

Rgb darken(Rgb c, double f) {
    auto down = [f](int v) { return static_cast<int>(std::lround(v - v * f)); };
    return Rgb{down(c.red), down(c.green), down(c.blue)};
}

ModernStyle& modern_style() {
    static ModernStyle style; // trivially destructible, safe to read during exit
    return style;
}

void apply_modern_style(const Theme* theme) {
    if (!theme || rounded_turned_off()) return;
    ModernStyle& style = modern_style();
    style.modern = true;
    style.shadow_strength = theme->dark ? 0.45 : 0.18;
    style.backdrop_rgb = theme_rgb(*theme, slot_background);
}

bool modern_active() {
    return modern_style().modern && !rounded_turned_off();
}

int corner_radius(int w, int h, int font_height) {
    const ModernStyle& style = modern_style();
    const bool large = h >= 90 || w >= 300;
    const double factor = large ? style.radius_factor_large : style.radius_factor_small;
    int r = static_cast<int>(std::lround(size_base(font_height) * factor));
    r = std::min(r, std::min(w, h) / 2);
    return std::max(r, 0);
}

int text_padding(int font_height) {
    return static_cast<int>(std::lround(size_base(font_height) * modern_style().padding_factor));
}

bool hit_test_rounded(int px, int py, int x1, int y1, int x2, int y2, int r) {
    if (px < x1 || px > x2 || py < y1 || py > y2) return false;
    if (!modern_active() || r <= 0) return true;
    const int l = std::min(std::min(x2 - x1, y2 - y1) >> 1, r);
    const int cx = std::clamp(px, x1 + l, x2 - l);
    const int cy = std::clamp(py, y1 + l, y2 - l);
    const long long dx = px - cx, dy = py - cy;
    return dx * dx + dy * dy <= static_cast<long long>(l) * l;
}
