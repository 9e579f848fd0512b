#include "toolkit/render/shapes.h"

#include "toolkit/render/soft_box.h"
#include "toolkit/render/x_error_trap.h"

#include <X11/Xutil.h>
// For a GetImage into a kept buffer (XGetImage allocates a fresh one for every box). Its min
// and max macros would hide std::min and std::max.
#include <X11/Xlibint.h>
#undef min
#undef max

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace {

constexpr std::size_t shape_cache_limit = 1024; // entries; one more insert empties the cache
constexpr int base_size_max = 40;               // upper bound of the button radius base
// X coordinates are 16-bit: edges are pulled into this range before X sees them.
constexpr int coord_limit = 32760;

// Arc angles in 64ths of a degree.
constexpr int deg0 = 0, deg90 = 90 * 64, deg180 = 180 * 64, deg270 = 270 * 64;

uint64_t mix_hash(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

uint64_t rgb_bits(Rgb c) {
    return static_cast<uint64_t>(static_cast<uint32_t>(c.red)) << 42 ^
           static_cast<uint64_t>(static_cast<uint32_t>(c.green)) << 21 ^
           static_cast<uint32_t>(c.blue);
}

struct SoftBoxParamsHash {
    std::size_t operator()(const SoftBoxParams& p) const {
        // +0.0 and -0.0 compare equal, so they must hash alike.
        double alpha = p.shadow_alpha == 0 ? 0.0 : p.shadow_alpha;
        uint64_t h = 0;
        for (int v : {p.w, p.h, p.radius, p.border_width, p.shadow_offset_y, p.shadow_softness})
            h = mix_hash(h, static_cast<uint32_t>(v));
        h = mix_hash(h, std::bit_cast<uint64_t>(alpha));
        for (Rgb c : {p.top_color, p.bottom_color, p.border_color, p.backdrop_color})
            h = mix_hash(h, rgb_bits(c));
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

using ShapeCache = std::unordered_map<SoftBoxParams, SoftSprite, SoftBoxParamsHash>;

ShapeCache& shape_cache() {
    static ShapeCache cache;
    return cache;
}

// The complete description of a box as the modern style draws it.
SoftBoxParams soft_box_params(int w, int h, int radius, Rgb top, Rgb bottom, Rgb border,
                              double shadow_alpha, std::optional<Rgb> backdrop) {
    const ModernStyle& m = modern_style();
    SoftBoxParams p;
    p.w = w;
    p.h = h;
    p.radius = std::max(std::min(radius, std::min(w, h) >> 1), 0);
    p.border_width = m.soft_border_width;
    p.shadow_offset_y = m.shadow_offset_y;
    p.shadow_softness = m.shadow_softness;
    p.shadow_alpha = shadow_alpha * m.shadow_strength;
    p.top_color = top;
    p.bottom_color = bottom;
    p.border_color = border;
    p.backdrop_color = backdrop.value_or(m.backdrop_rgb);
    return p;
}

// The reference stays valid until the next insert.
const SoftSprite& cached_sprite(const SoftBoxParams& p) {
    ShapeCache& cache = shape_cache();
    auto it = cache.find(p);
    if (it != cache.end()) return it->second;
    if (cache.size() > shape_cache_limit) cache.clear();
    return cache.emplace(p, rasterize_soft_box(p)).first->second;
}

bool soft_visual(Display* display) {
    int screen = DefaultScreen(display);
    return DefaultVisual(display, screen)->c_class == TrueColor &&
           DefaultDepth(display, screen) >= 24;
}

struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

// An image over 32-bit 0x00RRGGBB words that stay owned by the caller.
struct WordImage {
    XImage* image = nullptr;
    WordImage(Display* display, uint32_t* words, int width, int height) {
        int screen = DefaultScreen(display);
        image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                             ZPixmap, 0, reinterpret_cast<char*>(words), width, height, 32, 0);
        if (image && image->bits_per_pixel != 32) release();
        // The words are in host order, which is LSBFirst on the machines this runs on.
        if (image)
            image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    }
    ~WordImage() { release(); }
    WordImage(const WordImage&) = delete;
    WordImage& operator=(const WordImage&) = delete;
    void release() {
        if (!image) return;
        image->data = nullptr; // not Xlib's to free
        XDestroyImage(image);
        image = nullptr;
    }
};

struct Rect {
    int x0, y0, x1, y1;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

// Blends sprite rows, starting at sprite pixel (ox, oy), into 0x..RRGGBB words in place.
void blend_rows(uint32_t* words, int stride, int w, int h, const SoftSprite& sprite, int ox,
                int oy) {
    for (int r = 0; r < h; ++r) {
        const uint32_t* s = sprite.pixels.data() + static_cast<size_t>(oy + r) * sprite.width + ox;
        uint32_t* row = words + static_cast<size_t>(r) * stride;
        // Opaque and transparent pixels come in long runs that need no arithmetic.
        for (int c = 0; c < w;) {
            uint32_t a = s[c] >> 24;
            if (a == 255) {
                do row[c] = s[c] & 0xFFFFFFu;
                while (++c < w && s[c] >> 24 == 255);
            } else if (a == 0) {
                do row[c] &= 0xFFFFFFu;
                while (++c < w && s[c] >> 24 == 0);
            } else {
                row[c] = blend_sprite_word(s[c], row[c]);
                ++c;
            }
        }
    }
}

bool drawable_size(Display* display, Drawable drawable, int& width, int& height, int& depth) {
    Window root;
    int x, y;
    unsigned w, h, border, d;
    XErrorTrap trap(display);
    if (!XGetGeometry(display, drawable, &root, &x, &y, &w, &h, &border, &d)) return false;
    width = static_cast<int>(w), height = static_cast<int>(h), depth = static_cast<int>(d);
    return true;
}

// The server sends images of this depth as packed 32-bit words in host byte order.
bool word_pixels(Display* display, int depth) {
    if (std::endian::native != std::endian::little || ImageByteOrder(display) != LSBFirst)
        return false;
    for (int i = 0; i < display->nformats; ++i) {
        const ScreenFormat& f = display->pixmap_format[i];
        if (f.depth == depth) return f.bits_per_pixel == 32 && f.scanline_pad == 32;
    }
    return false;
}

// Kept across paints and grown to the largest box: a fresh buffer per paint costs a page
// fault for every 4 KiB of it.
uint32_t* scratch_words(std::size_t count) {
    static std::unique_ptr<uint32_t[]> words;
    static std::size_t capacity = 0;
    if (count > capacity) {
        words = std::make_unique_for_overwrite<uint32_t[]>(count);
        capacity = count;
    }
    return words.get();
}

// XGetImage of a ZPixmap in word format, read straight into the words; false on an X error.
// Xlib's request macros expect the display to be called dpy.
bool read_words(Display* dpy, Drawable drawable, const Rect& r, uint32_t* words) {
    const std::size_t bytes = static_cast<std::size_t>(r.width()) * r.height() * 4;
    XErrorTrap trap(dpy); // BadMatch for a window partly off the screen
    LockDisplay(dpy);
    xGetImageReq* req;
    GetReq(GetImage, req);
    req->drawable = drawable;
    req->x = static_cast<INT16>(r.x0);
    req->y = static_cast<INT16>(r.y0);
    req->width = static_cast<CARD16>(r.width());
    req->height = static_cast<CARD16>(r.height());
    req->planeMask = ~CARD32{0};
    req->format = ZPixmap;
    xGetImageReply rep;
    bool ok = _XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, xFalse) != 0;
    if (ok && static_cast<std::size_t>(rep.length) * 4 == bytes) {
        _XReadPad(dpy, reinterpret_cast<char*>(words), static_cast<long>(bytes));
    } else if (ok) {
        _XEatDataWords(dpy, rep.length);
        ok = false;
    }
    UnlockDisplay(dpy);
    SyncHandle();
    return ok;
}

// The window cannot be read back: the box goes on composed over its backdrop colour.
bool put_opaque(Display* display, Drawable drawable, GC gc, const SoftBoxParams& p, int sx, int sy,
                const Rect& clip) {
    SoftSprite sprite = rasterize_soft_box_opaque(p);
    WordImage wrapped(display, sprite.pixels.data(), sprite.width, sprite.height);
    if (!wrapped.image) return false;
    XPutImage(display, drawable, gc, wrapped.image, clip.x0 - sx, clip.y0 - sy, clip.x0, clip.y0,
              clip.width(), clip.height());
    return true;
}

bool blend_words(Display* display, Drawable drawable, GC gc, const SoftSprite& sprite,
                 const SoftBoxParams& p, int sx, int sy, const Rect& clip) {
    uint32_t* words = scratch_words(static_cast<std::size_t>(clip.width()) * clip.height());
    if (!read_words(display, drawable, clip, words))
        return put_opaque(display, drawable, gc, p, sx, sy, clip);
    blend_rows(words, clip.width(), clip.width(), clip.height(), sprite, clip.x0 - sx,
               clip.y0 - sy);
    WordImage wrapped(display, words, clip.width(), clip.height());
    if (!wrapped.image) return false;
    XPutImage(display, drawable, gc, wrapped.image, 0, 0, clip.x0, clip.y0, clip.width(),
              clip.height());
    return true;
}

int clip16(int v) {
    return std::clamp(v, -coord_limit, coord_limit);
}

void fill_rect(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2) {
    x1 = clip16(x1), y1 = clip16(y1), x2 = clip16(x2), y2 = clip16(y2);
    if (x2 <= x1 || y2 <= y1) return;
    XFillRectangle(display, drawable, gc, x1, y1, x2 - x1, y2 - y1);
}

// Quarter arc of the square (x, y, size); arcs beyond 16-bit range lie outside every drawable.
bool arc_in_range(int x, int y, int size) {
    return x >= -coord_limit && y >= -coord_limit && x + size <= coord_limit &&
           y + size <= coord_limit;
}

void fill_quarter(Display* display, Drawable drawable, GC gc, int x, int y, int size, int from) {
    if (arc_in_range(x, y, size)) XFillArc(display, drawable, gc, x, y, size, size, from, deg90);
}

void draw_quarter(Display* display, Drawable drawable, GC gc, int x, int y, int size, int from) {
    if (arc_in_range(x, y, size)) XDrawArc(display, drawable, gc, x, y, size, size, from, deg90);
}

// Axis-aligned, so clamping the ends keeps the visible part.
void draw_line(Display* display, Drawable drawable, GC gc, int xa, int ya, int xb, int yb) {
    XDrawLine(display, drawable, gc, clip16(xa), clip16(ya), clip16(xb), clip16(yb));
}

void flat_fill(Display* display, Drawable drawable, GC gc, int r, int x1, int y1, int x2, int y2) {
    int w = x2 - x1, h = y2 - y1;
    if (r <= 0 || 2 * r >= std::min(w, h)) {
        fill_rect(display, drawable, gc, x1, y1, x2, y2);
        return;
    }
    int d = 2 * r;
    fill_rect(display, drawable, gc, x1 + r, y1, x2 - r, y2);
    fill_rect(display, drawable, gc, x1, y1 + r, x2, y2 - r);
    fill_quarter(display, drawable, gc, x1, y1, d, deg90);
    fill_quarter(display, drawable, gc, x2 - d, y1, d, deg0);
    fill_quarter(display, drawable, gc, x2 - d, y2 - d, d, deg270);
    fill_quarter(display, drawable, gc, x1, y2 - d, d, deg180);
}

void flat_outline(Display* display, Drawable drawable, GC gc, int r, int x1, int y1, int x2,
                  int y2) {
    if (r <= 0) {
        int cx1 = clip16(x1), cy1 = clip16(y1), cx2 = clip16(x2), cy2 = clip16(y2);
        if (cx2 >= cx1 && cy2 >= cy1)
            XDrawRectangle(display, drawable, gc, cx1, cy1, cx2 - cx1, cy2 - cy1);
        return;
    }
    int d = 2 * r;
    draw_line(display, drawable, gc, x1 + r, y1, x2 - r, y1);
    draw_line(display, drawable, gc, x2, y1 + r, x2, y2 - r);
    draw_line(display, drawable, gc, x1, y1 + r, x1, y2 - r);
    draw_line(display, drawable, gc, x1 + r, y2, x2 - r, y2);
    draw_quarter(display, drawable, gc, x1, y1, d, deg90);
    draw_quarter(display, drawable, gc, x2 - d, y1, d, deg0);
    draw_quarter(display, drawable, gc, x2 - d, y2 - d, d, deg270);
    draw_quarter(display, drawable, gc, x1, y2 - d, d, deg180);
}

// The soft look of a style's face: its fill as a gentle gradient, its border, a shadow.
bool soft_face(Display* display, Drawable drawable, GC gc, const Style& style, int x1, int y1,
               int x2, int y2, int radius, double shadow_alpha) {
    const ModernStyle& m = modern_style();
    return render_soft_box(display, drawable, gc, x1, y1, x2, y2, radius,
                           lighten(style.fill_rgb, m.lighten_factor),
                           darken(style.fill_rgb, m.darken_factor), style.border_rgb, shadow_alpha);
}

bool soft_style(const Style& style) {
    return modern_active() && style.rgb_known;
}

} // namespace

void blend_sprite_into(XImage* image, const SoftSprite& sprite, int ox, int oy) {
    const int w = image->width, h = image->height;
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
        std::endian::native == std::endian::little) {
        blend_rows(reinterpret_cast<uint32_t*>(image->data), image->bytes_per_line / 4, w, h,
                   sprite, ox, oy);
        return;
    }
    for (int r = 0; r < h; ++r) {
        const uint32_t* s = sprite.pixels.data() + static_cast<size_t>(oy + r) * sprite.width + ox;
        for (int c = 0; c < w; ++c) {
            uint32_t b = s[c] >> 24 == 255 ? 0 : static_cast<uint32_t>(XGetPixel(image, c, r));
            XPutPixel(image, c, r, blend_sprite_word(s[c], b));
        }
    }
}

bool render_soft_box(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2,
                     int radius, Rgb top, Rgb bottom, Rgb border, double shadow_alpha,
                     std::optional<Rgb> backdrop) {
    const int w = x2 - x1, h = y2 - y1;
    if (w <= 2 || h <= 2) return false;
    if (!soft_visual(display)) return false;

    SoftBoxParams p = soft_box_params(w, h, radius, top, bottom, border, shadow_alpha, backdrop);
    const SoftSprite& sprite = cached_sprite(p);
    const int sx = x1 - sprite.margin, sy = y1 - sprite.margin;

    int gw, gh, depth;
    if (!drawable_size(display, drawable, gw, gh, depth)) return false;
    const Rect clip{std::max(sx, 0), std::max(sy, 0),
                    static_cast<int>(std::min<long>(gw, long(sx) + sprite.width)),
                    static_cast<int>(std::min<long>(gh, long(sy) + sprite.height))};
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return true;

    if (depth == DefaultDepth(display, DefaultScreen(display)) && word_pixels(display, depth))
        return blend_words(display, drawable, gc, sprite, p, sx, sy, clip);
    ImagePtr image;
    {
        XErrorTrap trap(display); // BadMatch for a window partly off the screen
        image.reset(XGetImage(display, drawable, clip.x0, clip.y0, clip.width(), clip.height(),
                              AllPlanes, ZPixmap));
    }
    if (!image) return put_opaque(display, drawable, gc, p, sx, sy, clip);
    blend_sprite_into(image.get(), sprite, clip.x0 - sx, clip.y0 - sy);
    XPutImage(display, drawable, gc, image.get(), 0, 0, clip.x0, clip.y0, clip.width(),
              clip.height());
    return true;
}

void fill_rounded(Display* display, Drawable drawable, GC gc, const Style& style, int x1, int y1,
                  int x2, int y2) {
    const int w = x2 - x1, h = y2 - y1;
    if (soft_style(style) && soft_face(display, drawable, gc, style, x1, y1, x2, y2,
                                       corner_radius(w, h, font_height(style)), 0.5)) {
        soft_fill_memo() = SoftFillMemo{true, x1, y1, x2, y2};
        return;
    }
    soft_fill_memo() = SoftFillMemo{false, x1, y1, x2, y2};
    XSetForeground(display, gc, style.fill_pixel);
    flat_fill(display, drawable, gc, style.radius, x1, y1, x2, y2);
}

void outline_rounded(Display* display, Drawable drawable, GC gc, const Style& style, int x1, int y1,
                     int x2, int y2) {
    SoftFillMemo& memo = soft_fill_memo();
    const bool soft_border =
        memo.set && memo.x1 == x1 && memo.y1 == y1 && memo.x2 == x2 && memo.y2 == y2;
    memo.set = false;
    if (soft_border && style.line_width <= 1) return; // the soft box has its own border
    XSetForeground(display, gc, style.border_pixel);
    XGCValues values;
    values.line_width = style.line_width;
    XChangeGC(display, gc, GCLineWidth, &values);
    flat_outline(display, drawable, gc, style.radius, x1, y1, x2, y2);
}

void draw_panel(Display* display, Drawable drawable, GC gc, const Style& style, int x1, int y1,
                int x2, int y2) {
    if (soft_style(style) && soft_face(display, drawable, gc, style, x1, y1, x2, y2,
                                       corner_radius(x2 - x1, y2 - y1, font_height(style)), 1.0))
        return;
    fill_rounded(display, drawable, gc, style, x1, y1, x2, y2);
    outline_rounded(display, drawable, gc, style, x1, y1, x2, y2);
}

void draw_button_face(Display* display, Drawable drawable, GC gc, const Style& style, int x1,
                      int y1, int x2, int y2) {
    if (soft_style(style)) {
        const ModernStyle& m = modern_style();
        int base = std::min(std::max(m.base_size_min, font_height(style)), base_size_max);
        int r0 = static_cast<int>(std::lround(base * m.radius_factor_small));
        int half = std::min(x2 - x1, y2 - y1) / 2;
        int radius = half >= r0 ? r0 : std::max(half, 0);
        if (soft_face(display, drawable, gc, style, x1, y1, x2, y2, radius, 1.0)) return;
    }
    fill_rounded(display, drawable, gc, style, x1, y1, x2, y2);
    outline_rounded(display, drawable, gc, style, x1, y1, x2, y2);
}

void fill_color_box(Display* display, Drawable drawable, GC gc, const Style& style, Rgb colour,
                    bool soft, double shadow_alpha, int x1, int y1, int x2, int y2,
                    bool substitute_white) {
    soft_box_drawn() = false;
    if (modern_active() && soft) {
        const ModernStyle& m = modern_style();
        if (substitute_white && style.rgb_known && colour == Rgb{255, 255, 255})
            colour = style.fill_rgb;
        Rgb border = style.rgb_known ? style.border_rgb : darken(colour, 0.22);
        int radius = corner_radius(x2 - x1, y2 - y1, font_height(style));
        if (render_soft_box(display, drawable, gc, x1, y1, x2, y2, radius,
                            lighten(colour, m.lighten_factor), darken(colour, m.darken_factor),
                            border, shadow_alpha)) {
            soft_box_drawn() = true;
            return;
        }
    }
    fill_rect(display, drawable, gc, x1, y1, x2, y2);
}

SoftFillMemo& soft_fill_memo() {
    static SoftFillMemo memo;
    return memo;
}

bool& soft_box_drawn() {
    static bool drawn = false;
    return drawn;
}

std::size_t shape_cache_size() {
    return shape_cache().size();
}
