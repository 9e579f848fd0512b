#pragma once
// Named styles (four colours, a radius, a line width, a core font), font loading and text metrics.
#include "toolkit/render/color.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct Theme;

// Frees a font while its display is open.
struct FontCloser {
    Display* display = nullptr;
    void operator()(XFontStruct* font) const;
};

// The fonts a renderer loaded (xrenderer.h owns one), by display and name; each is freed with
// the cache, which must go before the display is closed. A font carries what drawing its texts
// needs beyond its metrics (the display it came from, its ISO 10646 face), so text_width and
// draw_string take the font alone.
struct LoadedFont {
    std::string name;
    std::unique_ptr<XFontStruct, FontCloser> font;
};
struct FontCache {
    std::vector<LoadedFont> fonts;
};

struct Style {
    uint32_t fill_pixel = 0;
    uint32_t pressed_pixel = 0;
    uint32_t border_pixel = 0;
    uint32_t fg_pixel = 0;
    Rgb fill_rgb, pressed_rgb, border_rgb, fg_rgb;
    bool rgb_known = false; // the four Rgb fields are valid
    int radius = 0;
    int line_width = 1;
    XFontStruct* font = nullptr;
    std::string name;
};

struct StyleSet {
    std::vector<Style> styles;
    Display* display = nullptr;
    Window window = 0;
    int screen = 0;
    GC gc = nullptr;
    int current = 0; // used for an empty or unknown name
    int scale = 4;   // the display's scale in quarters (scale.h): widgets' own lengths follow it
    // Where the styles come from, set by whoever builds the set: the caches of the renderer
    // that draws them, and the theme that colours them and the widgets (none: the plain look).
    ColorCache* colors = nullptr;
    FontCache* fonts = nullptr;
    const Theme* theme = nullptr;

    // The look the widgets' padding, corners and hit tests follow (the options'); unset: flat.
    ModernStyle modern;
};

// Appends a style, its colours and font through the set's caches; when no font of the fallback
// chain loads, prints a message and adds nothing.
void add_style(StyleSet& set, const std::string& name, Rgb fill, Rgb pressed, Rgb border, Rgb fg,
               int radius, int line_width, const std::string& font_name);
Style find_style(StyleSet& set, const std::string& name);
void clear_styles(StyleSet& set);

// The named font of the display, asked of the server once per cache; null when none loads.
XFontStruct* load_font(FontCache& fonts, Display* display, const std::string& name);
// The text face at the display's scale (quarters, scale.h): at 1 the 13-pixel misc-fixed face;
// above it a scalable core face (xfonts-scalable's Courier 10 Pitch) whose line is 13 pixels
// times the scale, drawn by the server like the bitmap one: no new request kinds, no glyph
// uploads.
std::string text_font_name(int quarters);
// The display's scale: SLATEUI_SCALE, else the Xft.dpi of the screen's resource database
// (XResourceManagerString), else 1 (choose_scale).
int read_display_scale(Display* display);
// Texts are UTF-8. One that is not plain ASCII is measured and drawn as escape_controls shows
// it, in the ISO 10646 face of the font where the server has one; plain ASCII in the font itself.
int text_width(XFontStruct* font, const std::string& s);
// Cuts the shown text by whole characters.
std::string ellipsize(const Style& style, const std::string& text, int max_width);
// The text in the font (the GC's font is set; its foreground is the caller's).
void draw_string(Display* display, Drawable drawable, GC gc, XFontStruct* font, int x, int baseline,
                 std::string_view s);
// Removes the text's last UTF-8 character (or its last byte, when that ends no character).
void drop_last_character(std::string& text);

// ascent + descent of the style's font, 0 without a font.
int font_height(const Style& style);
