#include "toolkit/render/style.h"

#include "toolkit/render/scale.h"
#include "toolkit/render/text_escape.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

// Texts are measured once while they are in use: a generation that holds more than this many
// entries becomes the previous one (the one before is dropped), and a text found in the
// previous generation moves into the current. Texts that change every second (rates, clocks)
// so cost a bounded amount of memory, and the texts a frame draws are never measured again.
constexpr std::size_t width_generation_entries = 512;
constexpr int width_per_byte_no_font = 8; // pixels per byte when there is no font
const char* const fallback_fonts[] = {"fixed", "helvetica"};

using FontCache = std::unordered_map<Display*, std::unordered_map<std::string, XFontStruct*>>;

struct TextWidthCache {
    std::unordered_map<std::string, int> widths;   // fid in decimal, NUL, text
    std::unordered_map<std::string, int> previous; // the generation before, the same keys
    std::string key;                               // reused so a hit allocates nothing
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

// The ISO 10646 face of a core font (its FONT name with the charset ISO10646-1), which a text
// that is not plain ASCII is drawn in; found the first time such a text is measured or drawn.
struct WideFace {
    Font fid = 0;                   // 0: the font has no such face; the text uses the font
    int cell_width = 0;             // every glyph's advance, for a character-cell face
    XFontStruct* metrics = nullptr; // the face's metrics, for a face of varying widths
};

// Where each loaded font came from, so that its wide face can be asked of the same server.
std::unordered_map<const XFontStruct*, Display*>& font_displays() {
    static auto* displays = new std::unordered_map<const XFontStruct*, Display*>;
    return *displays;
}

std::unordered_map<const XFontStruct*, WideFace>& wide_faces() {
    static auto* faces = new std::unordered_map<const XFontStruct*, WideFace>; // process lifetime
    return *faces;
}

// The font's FONT name with its last two fields (registry and encoding) replaced.
std::string iso10646_name(Display* display, XFontStruct* font) {
    unsigned long name_atom = 0;
    if (!XGetFontProperty(font, XA_FONT, &name_atom)) return {};
    char* name = XGetAtomName(display, static_cast<Atom>(name_atom));
    if (!name) return {};
    std::string wide = name;
    XFree(name);
    const std::size_t encoding = wide.rfind('-');
    const std::size_t registry = encoding == std::string::npos || encoding == 0
                                     ? std::string::npos
                                     : wide.rfind('-', encoding - 1);
    if (registry == std::string::npos) return {};
    return wide.substr(0, registry) + "-ISO10646-1";
}

// Two round trips, once per font: the font's name, and whether the face exists with its bounds.
// A character-cell face is loaded without its per-glyph metrics (65,536 of them).
WideFace find_wide_face(XFontStruct* font) {
    WideFace face;
    auto from = font_displays().find(font);
    if (from == font_displays().end()) return face;
    Display* display = from->second;
    const std::string name = iso10646_name(display, font);
    if (name.empty()) return face;
    int count = 0;
    XFontStruct* info = nullptr;
    char** names = XListFontsWithInfo(display, name.c_str(), 1, &count, &info);
    if (!names || count < 1) return face;
    const bool cells = info->min_bounds.width == info->max_bounds.width;
    face.cell_width = info->max_bounds.width;
    XFreeFontInfo(names, info, count);
    if (cells) {
        face.fid = XLoadFont(display, name.c_str());
    } else if ((face.metrics = XLoadQueryFont(display, name.c_str()))) {
        face.fid = face.metrics->fid;
    }
    return face;
}

const WideFace& wide_face(XFontStruct* font) {
    auto& faces = wide_faces();
    auto it = faces.find(font);
    if (it == faces.end()) it = faces.emplace(font, find_wide_face(font)).first;
    return it->second;
}

// The characters of a text that is not plain ASCII, as its escaped form shows them: two bytes
// each for the wide face, one (Latin-1) for a font without one; what neither holds is "?".
std::vector<XChar2b> glyphs_of(const std::string& s, bool wide) {
    const std::string shown = escape_controls(s);
    std::vector<XChar2b> glyphs;
    glyphs.reserve(shown.size());
    for (std::size_t pos = 0; pos < shown.size();) {
        char32_t c;
        std::size_t length;
        if (!decode_utf8(shown, pos, c, length) || c > (wide ? 0xffffu : 0xffu)) c = U'?';
        glyphs.push_back(
            XChar2b{static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c & 0xff)});
        pos += length;
    }
    return glyphs;
}

int measure(XFontStruct* font, const std::string& s) {
    if (is_plain_ascii(s)) return XTextWidth(font, s.data(), static_cast<int>(s.size()));
    const WideFace& face = wide_face(font);
    std::vector<XChar2b> glyphs = glyphs_of(s, face.fid != 0);
    const int count = static_cast<int>(glyphs.size());
    if (face.fid && face.metrics) return XTextWidth16(face.metrics, glyphs.data(), count);
    if (face.fid) return face.cell_width * count;
    std::string bytes;
    for (const XChar2b& g : glyphs) bytes.push_back(static_cast<char>(g.byte2));
    return XTextWidth(font, bytes.data(), count);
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

std::string text_font_name(int quarters) {
    if (quarters <= scale_one) return "-misc-fixed-medium-r-normal--13-*";
    // The face's line (ascent + descent) is 13/11 of its pixel size.
    const int pixels = scaled(11, quarters);
    return "-bitstream-courier 10 pitch-medium-r-normal--" + std::to_string(pixels) +
           "-0-0-0-m-0-iso8859-1";
}

int read_display_scale(Display* display) {
    const char* resources = XResourceManagerString(display);
    return choose_scale(std::getenv("SLATEUI_SCALE"), resources ? resources : "");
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
    if (font) font_displays()[font] = display;
    return font;
}

int text_width(XFontStruct* font, const std::string& s) {
    if (!font)
        return width_per_byte_no_font *
               static_cast<int>(is_plain_ascii(s) ? s.size() : utf8_characters(escape_controls(s)));
    if (cache_disabled()) return measure(font, s);
    TextWidthCache& cache = width_cache();
    build_width_key(cache.key, font->fid, s);
    auto it = cache.widths.find(cache.key);
    if (it != cache.widths.end()) return it->second;
    if (cache.widths.size() > width_generation_entries) {
        cache.previous.swap(cache.widths);
        cache.widths.clear();
    }
    auto kept = cache.previous.find(cache.key);
    if (kept != cache.previous.end()) {
        const int width = kept->second;
        cache.widths.insert(cache.previous.extract(kept));
        return width;
    }
    const int width = measure(font, s);
    cache.widths.emplace(cache.key, width);
    return width;
}

std::string ellipsize(const Style& style, const std::string& text, int max_width) {
    const std::string dots = "...";
    if (max_width <= 0) return {};
    XFontStruct* font = style.font;
    if (text_width(font, text) <= max_width) return text;
    std::string rest = escape_controls(text); // cut as it is shown, a whole character at a time
    if (text_width(font, dots) > max_width) {
        while (!rest.empty() && text_width(font, rest) > max_width) drop_last_character(rest);
        return rest;
    }
    // The candidate keeps its dots; the character before them is dropped at each step.
    while (!rest.empty() && text_width(font, rest + dots) > max_width) drop_last_character(rest);
    return rest + dots;
}

void draw_string(Display* display, Drawable drawable, GC gc, XFontStruct* font, int x, int baseline,
                 std::string_view s) {
    if (!font || s.empty()) return;
    if (is_plain_ascii(s)) {
        XSetFont(display, gc, font->fid);
        XDrawString(display, drawable, gc, x, baseline, s.data(), static_cast<int>(s.size()));
        return;
    }
    const WideFace& face = wide_face(font);
    std::vector<XChar2b> glyphs = glyphs_of(std::string(s), face.fid != 0);
    XSetFont(display, gc, face.fid ? face.fid : font->fid);
    XDrawString16(display, drawable, gc, x, baseline, glyphs.data(),
                  static_cast<int>(glyphs.size()));
}

void drop_last_character(std::string& text) {
    if (text.empty()) return;
    std::size_t last = text.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xc0) == 0x80) --last;
    char32_t c;
    std::size_t length;
    if (!decode_utf8(text, last, c, length) || last + length != text.size()) last = text.size() - 1;
    text.erase(last);
}

int font_height(const Style& style) {
    return style.font ? style.font->ascent + style.font->descent : 0;
}

std::size_t text_width_cache_size() {
    const TextWidthCache& cache = width_cache();
    return cache.widths.size() + cache.previous.size();
}
