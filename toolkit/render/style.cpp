#include "toolkit/render/style.h"

#include <charconv>
#include <cstdio>
#include <unordered_map>

namespace {

constexpr std::size_t width_cache_max_entries = 8192; // emptied when it holds more
constexpr int width_per_byte_no_font = 8;             // pixels per byte when there is no font
const char* const fallback_fonts[] = {"fixed", "helvetica"};

using FontCache = std::unordered_map<Display*, std::unordered_map<std::string, XFontStruct*>>;

struct TextWidthCache {
    std::unordered_map<std::string, int> widths; // fid in decimal, NUL, text
    std::string key;                             // reused so a hit allocates nothing
};

// Process lifetime (docs/ARCHITECTURE.md); the fonts they hold stay loaded until exit anyway.
FontCache& font_cache() {
    static FontCache* cache = new FontCache;
    return *cache;
}

TextWidthCache& width_cache() {
    static TextWidthCache* cache = new TextWidthCache;
    return *cache;
}

void build_width_key(std::string& key, Font fid, const std::string& s) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, fid).ptr;
    key.assign(digits, end);
    key.push_back('\0');
    key.append(s);
}

int measure(XFontStruct* font, const std::string& s) {
    return XTextWidth(font, s.data(), static_cast<int>(s.size()));
}

void report_no_font(const std::string& requested) {
    std::string tried;
    if (!requested.empty()) tried = requested;
    for (const char* name : fallback_fonts) {
        if (!tried.empty()) tried += ", ";
        tried += name;
    }
    std::printf("Failed to load any font (tried: %s)\n", tried.c_str());
    std::fflush(stdout);
}

} // namespace

void add_style(StyleSet& set, const std::string& name, Rgb fill, Rgb pressed, Rgb border, Rgb fg,
               int radius, int line_width, const std::string& font_name) {
    Style style;
    style.fill_pixel = alloc_color(set.display, set.screen, fill);
    style.pressed_pixel = alloc_color(set.display, set.screen, pressed);
    style.border_pixel = alloc_color(set.display, set.screen, border);
    style.fg_pixel = alloc_color(set.display, set.screen, fg);

    style.font = load_font(set.display, font_name);
    for (const char* fallback : fallback_fonts) {
        if (style.font) break;
        style.font = load_font(set.display, fallback);
    }
    if (!style.font) {
        report_no_font(font_name);
        return;
    }
    style.fill_rgb = fill;
    style.pressed_rgb = pressed;
    style.border_rgb = border;
    style.fg_rgb = fg;
    style.rgb_known = true;
    style.radius = radius;
    style.line_width = line_width;
    style.name = name;
    set.styles.push_back(std::move(style));
}

Style find_style(StyleSet& set, const std::string& name) {
    if (!name.empty())
        for (const Style& style : set.styles)
            if (style.name == name) return style;
    if (set.styles.empty()) return Style{};
    if (set.current < 0 || set.current >= static_cast<int>(set.styles.size())) set.current = 0;
    return set.styles[set.current];
}

void clear_styles(StyleSet& set) {
    set.styles.clear();
}

XFontStruct* load_font(Display* display, const std::string& name) {
    if (name.empty()) return nullptr;
    const bool caching = !cache_disabled();
    if (caching) {
        FontCache& cache = font_cache();
        auto per_display = cache.find(display);
        if (per_display != cache.end()) {
            auto it = per_display->second.find(name);
            if (it != per_display->second.end()) return it->second;
        }
    }
    XFontStruct* font = XLoadQueryFont(display, name.c_str());
    if (font && caching) font_cache()[display][name] = font; // failures are asked again
    return font;
}

int text_width(XFontStruct* font, const std::string& s) {
    if (!font) return width_per_byte_no_font * static_cast<int>(s.size());
    if (cache_disabled()) return measure(font, s);
    TextWidthCache& cache = width_cache();
    build_width_key(cache.key, font->fid, s);
    auto it = cache.widths.find(cache.key);
    if (it != cache.widths.end()) return it->second;
    const int width = measure(font, s);
    if (cache.widths.size() > width_cache_max_entries) cache.widths.clear();
    cache.widths.emplace(cache.key, width);
    return width;
}

std::string ellipsize(const Style& style, const std::string& text, int max_width) {
    const std::string dots = "...";
    if (max_width <= 0) return {};
    XFontStruct* font = style.font;
    if (text_width(font, text) <= max_width) return text;
    std::string rest = text;
    if (text_width(font, dots) > max_width) {
        while (!rest.empty() && text_width(font, rest) > max_width) rest.pop_back();
        return rest;
    }
    // The candidate keeps its dots; the character before them is dropped at each step.
    std::string candidate = rest + dots;
    while (candidate.size() > dots.size() && text_width(font, candidate) > max_width)
        candidate.erase(candidate.size() - dots.size() - 1, 1);
    return candidate;
}

int font_height(const Style& style) {
    return style.font ? style.font->ascent + style.font->descent : 0;
}

std::size_t text_width_cache_size() {
    return width_cache().widths.size();
}
