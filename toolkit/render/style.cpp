#include "toolkit/render/style.h"

#include "toolkit/render/scale.h"
#include "toolkit/render/text_escape.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int width_per_byte_no_font = 8; // pixels per byte when there is no font
const char* const fallback_fonts[] = {"fixed", "helvetica"};

// The ISO 10646 face of a core font (its FONT name with the charset ISO10646-1), which a text
// that is not plain ASCII is drawn in; found the first time such a text is measured or drawn.
struct WideFace {
    Font fid = 0;                   // 0: the font has no such face; the text uses the font
    int cell_width = 0;             // every glyph's advance, for a character-cell face
    XFontStruct* metrics = nullptr; // the face's metrics, for a face of varying widths
};

// What a font loaded by load_font carries on its extension list: the display it came from, so
// that its wide face is asked of the same server, and that face once looked for. Plain data,
// freed by Xlib with the font.
struct FontTraits {
    Display* display;
    bool wide_looked_up;
    WideFace wide;
};
constexpr int font_traits_number = 0x69667066; // the entry's key, far from extensions' (1, 2, ...)

XEDataObject data_object(XFontStruct* font) {
    XEDataObject object;
    object.font = font;
    return object;
}

FontTraits* traits_of(XFontStruct* font) {
    XExtData* data =
        XFindOnExtensionList(XEHeadOfExtensionList(data_object(font)), font_traits_number);
    return data ? reinterpret_cast<FontTraits*>(data->private_data) : nullptr;
}

// Xlib frees both with free() when the font is freed (no free_private of our own).
void attach_traits(Display* display, XFontStruct* font) {
    auto* data = static_cast<XExtData*>(std::calloc(1, sizeof(XExtData)));
    auto* traits = static_cast<FontTraits*>(std::calloc(1, sizeof(FontTraits)));
    if (!data || !traits) {
        std::free(data);
        std::free(traits);
        return; // the font then draws every text in itself
    }
    traits->display = display;
    data->number = font_traits_number;
    data->private_data = reinterpret_cast<XPointer>(traits);
    XAddToExtensionList(XEHeadOfExtensionList(data_object(font)), data);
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
WideFace find_wide_face(Display* display, XFontStruct* font) {
    WideFace face;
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

// A font not loaded by load_font has no known display, and so no wide face.
WideFace wide_face(XFontStruct* font) {
    FontTraits* traits = traits_of(font);
    if (!traits) return WideFace{};
    if (!traits->wide_looked_up) {
        traits->wide = find_wide_face(traits->display, font);
        traits->wide_looked_up = true;
    }
    return traits->wide;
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
    const WideFace face = wide_face(font);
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
    assert(set.colors && set.fonts);
    Style style;
    style.fill_pixel = alloc_color(*set.colors, set.display, set.screen, fill);
    style.pressed_pixel = alloc_color(*set.colors, set.display, set.screen, pressed);
    style.border_pixel = alloc_color(*set.colors, set.display, set.screen, border);
    style.fg_pixel = alloc_color(*set.colors, set.display, set.screen, fg);

    style.font = load_font(*set.fonts, set.display, font_name);
    for (const char* fallback : fallback_fonts) {
        if (style.font) break;
        style.font = load_font(*set.fonts, set.display, fallback);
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

void FontCloser::operator()(XFontStruct* font) const {
    if (const FontTraits* traits = traits_of(font)) {
        const WideFace& wide = traits->wide;
        if (wide.metrics)
            XFreeFont(display, wide.metrics);
        else if (wide.fid)
            XUnloadFont(display, wide.fid);
    }
    XFreeFont(display, font);
}

XFontStruct* load_font(FontCache& fonts, Display* display, const std::string& name) {
    if (name.empty()) return nullptr;
    const bool caching = !cache_disabled();
    if (caching)
        for (const LoadedFont& loaded : fonts.fonts)
            if (loaded.font.get_deleter().display == display && loaded.name == name)
                return loaded.font.get();
    XFontStruct* font = XLoadQueryFont(display, name.c_str());
    if (!font) return nullptr; // failures are asked again
    attach_traits(display, font);
    // Kept either way: the cache frees what it loaded.
    fonts.fonts.push_back(LoadedFont{name, {font, FontCloser{display}}});
    return font;
}

int text_width(XFontStruct* font, const std::string& s) {
    if (!font)
        return width_per_byte_no_font *
               static_cast<int>(is_plain_ascii(s) ? s.size() : utf8_characters(escape_controls(s)));
    return measure(font, s);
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
    const WideFace face = wide_face(font);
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
