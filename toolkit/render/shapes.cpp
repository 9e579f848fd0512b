#include "toolkit/render/shapes.h"

#include <cstdlib>

#include "toolkit/render/render_limits.h"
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

using Rect = ShapeCaches::Rect;
using CachedSprite = ShapeCaches::Sprite;
using DrawableInfo = ShapeCaches::DrawableInfo;
using PassMemo = ShapeCaches::PassMemo;
using ServerBox = ShapeCaches::ServerBox;
using BoxGCs = ShapeCaches::BoxGCs;

constexpr std::size_t shape_cache_limit = 1024; // entries; one more insert empties the cache
// An opaque interior at least this large (pixels) is filled rather than read back and written:
// below it the three more read-backs cost more than the bytes they save.
constexpr long solid_min_area = 4096;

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

Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Rect shifted(const Rect& r, int dx, int dy) {
    return {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
}

// The complete description of a box as the modern style draws it.
SoftBoxParams soft_box_params(const ModernStyle& m, int w, int h, int radius, Rgb top, Rgb bottom,
                              Rgb border, double shadow_alpha, std::optional<Rgb> backdrop) {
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

Rect ink_of(const SoftSprite& s) {
    Rect ink{s.width, s.height, 0, 0};
    for (int j = 0; j < s.height; ++j) {
        const uint32_t* row = s.pixels.data() + std::size_t(j) * s.width;
        for (int i = 0; i < s.width; ++i)
            if (row[i] >> 24) {
                ink.x0 = std::min(ink.x0, i), ink.x1 = std::max(ink.x1, i + 1);
                ink.y0 = std::min(ink.y0, j), ink.y1 = std::max(ink.y1, j + 1);
            }
    }
    return ink.is_empty() ? Rect{0, 0, 0, 0} : ink;
}

// The interior the rasterizer fills with the row colour alone, checked word by word.
Rect solid_of(const SoftSprite& s, const SoftBoxParams& p) {
    const int m = s.margin, bw = p.border_width;
    Rect solid{m + std::max(p.radius, bw) + 1, m + bw + 1, m + p.w - std::max(p.radius, bw) - 1,
               m + p.h - bw - 1};
    if (solid.area() < solid_min_area) return {0, 0, 0, 0};
    for (int j = solid.y0; j < solid.y1; ++j) {
        const uint32_t* row = s.pixels.data() + std::size_t(j) * s.width;
        if (row[solid.x0] >> 24 != 255) return {0, 0, 0, 0};
        for (int i = solid.x0 + 1; i < solid.x1; ++i)
            if (row[i] != row[solid.x0]) return {0, 0, 0, 0};
    }
    return solid;
}

// The reference stays valid until the next insert.
const CachedSprite& cached_sprite(ShapeCaches& caches, const SoftBoxParams& p) {
    auto& cache = caches.sprites;
    auto it = cache.find(p);
    if (it != cache.end()) return it->second;
    if (cache.size() > shape_cache_limit) cache.clear();
    CachedSprite c;
    c.sprite = rasterize_soft_box(p);
    c.ink = ink_of(c.sprite);
    c.solid = solid_of(c.sprite, p);
    for (int y = 0; y < c.sprite.height; ++y)
        for (int x = 0; x < c.sprite.width; ++x) {
            const uint32_t a =
                c.sprite.pixels[static_cast<std::size_t>(y) * c.sprite.width + x] >> 24;
            if (a != 0 && a != 255)
                c.partial.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
            if (a != 255) continue;
            if (c.opaque.empty() || c.opaque.back().y != y || c.opaque.back().x1 != x)
                c.opaque.push_back(
                    {static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(x)});
            ++c.opaque.back().x1;
        }
    return cache.emplace(p, std::move(c)).first->second;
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

// blend_sprite_word for an alpha strictly between 0 and 255, red and blue side by side: each
// channel's sum of products fits 16 bits, and (x + (x >> 8) + 1) >> 8 is x / 255 for every x up
// to 255 * 255. The read-back runs this for every shadow pixel of every frame.
inline uint32_t blend_partial(uint32_t sprite, uint32_t background) {
    const uint32_t a = sprite >> 24, na = 255 - a;
    uint32_t rb = (sprite & 0xFF00FFu) * a + (background & 0xFF00FFu) * na;
    uint32_t g = (sprite >> 8 & 0xFFu) * a + (background >> 8 & 0xFFu) * na;
    rb = (rb + (rb >> 8 & 0xFF00FFu) + 0x010001u) >> 8 & 0xFF00FFu;
    g = (g + (g >> 8) + 1) >> 8;
    return rb | g << 8;
}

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
                row[c] = blend_partial(s[c], row[c]);
                ++c;
            }
        }
    }
}

// blend_rows for pixels of any TrueColor layout: read-back pixels become colours and blended
// colours pixels through the format; pixels the sprite leaves alone are kept as they were.
void blend_rows(uint32_t* pixels, int stride, int w, int h, const SoftSprite& sprite, int ox,
                int oy, const PixelFormat& format) {
    for (int r = 0; r < h; ++r) {
        const uint32_t* s = sprite.pixels.data() + static_cast<size_t>(oy + r) * sprite.width + ox;
        uint32_t* row = pixels + static_cast<size_t>(r) * stride;
        for (int c = 0; c < w; ++c) {
            const uint32_t a = s[c] >> 24;
            if (a == 255)
                row[c] = encode_rgb(format, s[c]);
            else if (a != 0)
                row[c] = encode_rgb(format, blend_partial(s[c], decode_pixel(format, row[c])));
        }
    }
}

void blend_rows_as(uint32_t* pixels, int stride, int w, int h, const SoftSprite& sprite, int ox,
                   int oy, const PixelFormat& format) {
    if (format.words)
        blend_rows(pixels, stride, w, h, sprite, ox, oy);
    else
        blend_rows(pixels, stride, w, h, sprite, ox, oy, format);
}

bool read_words(Display* dpy, Drawable drawable, const Rect& r, uint32_t* words);

// A window reads back where it would be visible on the screen without the windows over it;
// that is a rectangle, so the window reads back everywhere when its first and last pixels do.
bool reads_everywhere(Display* display, Drawable drawable, int width, int height) {
    uint32_t word;
    return width > 0 && height > 0 && read_words(display, drawable, Rect{0, 0, 1, 1}, &word) &&
           read_words(display, drawable, Rect{width - 1, height - 1, width, height}, &word);
}

bool drawable_info(const ShapeTarget& t, DrawableInfo& info) {
    Display* display = t.display;
    const Drawable drawable = t.drawable;
    PassMemo& memo = t.caches.memo;
    const bool open = paint_pass_open(t.pass);
    if (open && memo.pass == t.pass.number && memo.display == display &&
        memo.drawable == drawable) {
        info = memo.info;
        info.remembered = true;
        return true;
    }
    if (const BackBuffer& b = t.backdrop.back_buffer; b.drawable && drawable == b.drawable) {
        // A pixmap reads back everywhere; its size and depth are the renderer's.
        info = DrawableInfo{b.width, b.height, b.depth, false, open};
        return true;
    }
    Window root;
    int x, y;
    unsigned w, h, border, d;
    {
        XErrorTrap trap(display);
        if (!XGetGeometry(display, drawable, &root, &x, &y, &w, &h, &border, &d)) return false;
    }
    info =
        DrawableInfo{static_cast<int>(w), static_cast<int>(h), static_cast<int>(d), false, false};
    if (!open) return true;
    info.readable = reads_everywhere(display, drawable, info.width, info.height);
    memo = PassMemo{t.pass.number, display, drawable, info};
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

uint32_t* scratch_words(ShapeCaches& caches, std::size_t count) {
    if (count > caches.words_capacity) {
        caches.words = std::make_unique_for_overwrite<uint32_t[]>(count);
        caches.words_capacity = count;
    }
    return caches.words.get();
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
bool put_opaque(const PixelFormat& format, Display* display, Drawable drawable, GC gc,
                const SoftBoxParams& p, int sx, int sy, const Rect& clip) {
    const SoftSprite sprite = rasterize_soft_box_opaque(p);
    return put_rgb_words(format, display, drawable, gc, sprite.pixels.data(), sprite.width,
                         sprite.height, clip.x0 - sx, clip.y0 - sy, clip.x0, clip.y0, clip.width(),
                         clip.height());
}

// The parts of the clipped sprite that are read back, blended and written: the part that is
// not transparent when the drawable is known to read back everywhere; else the whole clipped
// sprite, so that it reads back exactly when the sprite's rectangle would. Around a large solid
// interior that part is cut into four: full-height bands left and right (which keep its first
// and last pixel) and the rows above and below the interior, which is filled row by row.
struct ReadBack {
    Rect parts[4];
    int count = 0;
    Rect solid{0, 0, 0, 0}; // empty when not used
};

ReadBack plan_read_back(const CachedSprite& c, int sx, int sy, const Rect& clip, bool solid_fill,
                        bool readable) {
    ReadBack plan;
    Rect ink = intersect(shifted(c.ink, sx, sy), clip);
    Rect part = readable ? ink : clip;
    if (part.is_empty()) return plan;
    Rect solid = intersect(shifted(c.solid, sx, sy), clip);
    if (!solid_fill || solid.area() < solid_min_area || solid.x0 <= part.x0 ||
        solid.x1 >= part.x1) {
        plan.parts[plan.count++] = part;
        return plan;
    }
    plan.solid = solid;
    plan.parts[plan.count++] = {part.x0, part.y0, solid.x0, part.y1};
    plan.parts[plan.count++] = {solid.x1, part.y0, part.x1, part.y1};
    if (ink.y0 < solid.y0) plan.parts[plan.count++] = {solid.x0, ink.y0, solid.x1, solid.y0};
    if (solid.y1 < ink.y1) plan.parts[plan.count++] = {solid.x0, solid.y1, solid.x1, ink.y1};
    return plan;
}

// Whether the GC fills exactly as an image of the same pixels would be put.
bool fills_like_images(Display* display, GC gc) {
    XGCValues v;
    return XGetGCValues(display, gc, GCFillStyle, &v) && v.fill_style == FillSolid;
}

// The solid interior, one rectangle per run of rows of one colour; the GC's foreground is left
// as it was.
void fill_solid(Display* display, Drawable drawable, GC gc, const CachedSprite& c, int sx, int sy,
                const Rect& solid, const PixelFormat& format) {
    XGCValues saved;
    XGetGCValues(display, gc, GCForeground, &saved);
    const SoftSprite& sprite = c.sprite;
    auto colour = [&](int y) {
        return sprite.pixels[std::size_t(y - sy) * sprite.width + (solid.x0 - sx)] & 0xFFFFFFu;
    };
    for (int y = solid.y0; y < solid.y1;) {
        uint32_t pixel = colour(y);
        int end = y + 1;
        while (end < solid.y1 && colour(end) == pixel) ++end;
        XSetForeground(display, gc, encode_rgb(format, pixel));
        XFillRectangle(display, drawable, gc, solid.x0, y, static_cast<unsigned>(solid.width()),
                       static_cast<unsigned>(end - y));
        y = end;
    }
    XSetForeground(display, gc, saved.foreground);
}

// Reads every part before anything is written, so that each sees the window as it was.
bool read_parts(ShapeCaches& caches, Display* display, Drawable drawable, const ReadBack& plan,
                uint32_t*& words) {
    std::size_t total = 0;
    for (int k = 0; k < plan.count; ++k) total += static_cast<std::size_t>(plan.parts[k].area());
    words = scratch_words(caches, total);
    std::size_t at = 0;
    for (int k = 0; k < plan.count; ++k) {
        if (!read_words(display, drawable, plan.parts[k], words + at)) return false;
        at += static_cast<std::size_t>(plan.parts[k].area());
    }
    return true;
}

enum class Blend { drawn, unreadable, failed };

Blend blend_words(const ShapeTarget& t, const CachedSprite& c, const ReadBack& plan, int sx, int sy,
                  const PixelFormat& format) {
    Display* display = t.display;
    const Drawable drawable = t.drawable;
    GC gc = t.gc;
    uint32_t* words = nullptr;
    if (!read_parts(t.caches, display, drawable, plan, words)) return Blend::unreadable;
    for (int k = 0; k < plan.count; ++k) {
        const Rect& r = plan.parts[k];
        blend_rows_as(words, r.width(), r.width(), r.height(), c.sprite, r.x0 - sx, r.y0 - sy,
                      format);
        WordImage wrapped(display, words, r.width(), r.height());
        if (!wrapped.image) return Blend::failed;
        XPutImage(display, drawable, gc, wrapped.image, 0, 0, r.x0, r.y0, r.width(), r.height());
        words += r.area();
    }
    if (!plan.solid.is_empty()) fill_solid(display, drawable, gc, c, sx, sy, plan.solid, format);
    return Blend::drawn;
}

constexpr std::size_t server_box_limit = 64; // one more empties the cache

void free_server_boxes(ShapeCaches& kept, Display* display) {
    for (ServerBox& b : kept.boxes)
        if (b.display == display) { // another connection may be gone: its resources went with it
            free_optional_pixmap(display, b.pixmap);
            free_optional_pixmap(display, b.mask);
        }
    kept.boxes.clear();
}

ServerBox& server_box(ShapeCaches& kept, Display* display, Drawable drawable, const Rect& rect,
                      const SoftBoxParams& params) {
    for (ServerBox& b : kept.boxes)
        if (b.display == display && b.drawable == drawable && b.rect.x0 == rect.x0 &&
            b.rect.y0 == rect.y0 && b.rect.x1 == rect.x1 && b.rect.y1 == rect.y1 &&
            b.params == params)
            return b;
    if (kept.boxes.size() >= server_box_limit) free_server_boxes(kept, display);
    if (kept.box_display != display) {
        auto same = [display](const BoxGCs& g) { return g.display == display; };
        auto at = std::find_if(kept.made.begin(), kept.made.end(), same);
        if (at == kept.made.end()) {
            XGCValues values{};
            values.graphics_exposures = False;
            kept.made.push_back(BoxGCs{display,
                                       XCreateGC(display, drawable, GCGraphicsExposures, &values),
                                       XCreateGC(display, drawable, GCGraphicsExposures, &values)});
            at = kept.made.end() - 1;
        }
        kept.box_display = display;
        kept.upload_gc = at->upload_gc;
        kept.copy_gc = at->copy_gc;
    }
    ServerBox b;
    b.display = display;
    b.drawable = drawable;
    b.rect = rect;
    b.params = params;
    kept.boxes.push_back(std::move(b));
    return kept.boxes.back();
}

Pixmap make_mask(Display* display, Drawable drawable, const std::vector<uint8_t>& covered, int w,
                 int h) {
    const int stride = (w + 7) / 8;
    std::vector<char> bits(static_cast<std::size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (covered[static_cast<std::size_t>(y) * w + x])
                bits[static_cast<std::size_t>(y) * stride + x / 8] |=
                    static_cast<char>(1 << (x % 8));
    return XCreateBitmapFromData(display, drawable, bits.data(), static_cast<unsigned>(w),
                                 static_cast<unsigned>(h));
}

// Sends the box's pixels into its pixmap: a large solid interior as filled rectangles, the rest
// as images.
bool upload_box(const ShapeCaches& kept, Display* display, ServerBox& box, const CachedSprite& c,
                int sx, int sy, uint32_t* words, const std::vector<uint8_t>& covered, int depth,
                const PixelFormat& format) {
    const Rect& r = box.rect;
    const int w = r.width(), h = r.height();
    if (!box.pixmap) {
        box.pixmap = make_optional_pixmap(display, [&] {
            return XCreatePixmap(display, box.drawable, static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), static_cast<unsigned>(depth));
        });
        box.mask = make_optional_pixmap(
            display, [&] { return make_mask(display, box.drawable, covered, w, h); });
    }
    WordImage wrapped(display, words, w, h);
    if (!wrapped.image) return false;
    ReadBack plan = plan_read_back(c, sx, sy, r, true, true);
    for (int k = 0; k < plan.count; ++k) {
        const Rect part = shifted(plan.parts[k], -r.x0, -r.y0);
        XPutImage(display, box.pixmap, kept.upload_gc, wrapped.image, part.x0, part.y0, part.x0,
                  part.y0, static_cast<unsigned>(part.width()),
                  static_cast<unsigned>(part.height()));
    }
    if (!plan.solid.is_empty())
        fill_solid(display, box.pixmap, kept.upload_gc, c, sx - r.x0, sy - r.y0,
                   shifted(plan.solid, -r.x0, -r.y0), format);
    return true;
}

// The backdrop's colour at a pixel of a text read back, or of the backdrop itself; false where
// it is not known or the text's pixel was not read yet.
bool backdrop_colour(const Backdrop& b, int x, int y, uint32_t& colour) {
    const uint32_t cell = b.cells[static_cast<std::size_t>(y) * b.width + x];
    if (cell_is_colour(cell)) {
        colour = cell;
        return true;
    }
    return cell != cell_unknown && text_pixel(b, cell, x, y, colour);
}

// Reads back, in one request, the text pixels under partly covering sprite pixels that were
// not read before; false when any such pixel is not known at all or the read fails.
bool learn_text_under(const ShapeTarget& t, const CachedSprite& c, int sx, int sy, const Rect& r,
                      const PixelFormat& format) {
    Backdrop& b = t.backdrop;
    Rect missing{r.x1, r.y1, r.x0, r.y0};
    for (CachedSprite::Point point : c.partial) {
        const int x = sx + point.x, y = sy + point.y;
        if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) continue;
        const uint32_t cell = b.cells[static_cast<std::size_t>(y) * b.width + x];
        uint32_t colour;
        if (cell_is_colour(cell)) continue;
        if (cell == cell_unknown) return false;
        if (text_pixel(b, cell, x, y, colour)) continue;
        missing = {std::min(missing.x0, x), std::min(missing.y0, y), std::max(missing.x1, x + 1),
                   std::max(missing.y1, y + 1)};
    }
    if (missing.is_empty()) return true;
    std::vector<uint32_t>& read = t.caches.read;
    read.resize(static_cast<std::size_t>(missing.area()));
    if (!read_words(t.display, t.drawable, missing, read.data())) return false;
    for (int y = missing.y0; y < missing.y1; ++y)
        for (int x = missing.x0; x < missing.x1; ++x) {
            const uint32_t tag = b.cells[static_cast<std::size_t>(y) * b.width + x];
            if (tag == cell_unknown || cell_is_colour(tag)) continue;
            const uint32_t word =
                read[static_cast<std::size_t>(y - missing.y0) * missing.width() + (x - missing.x0)];
            learn_text_pixel(b, tag, x, y,
                             format.words ? word & 0xFFFFFFu : decode_pixel(format, word));
        }
    return true;
}

// The backdrop under the sprite's partly covering pixels inside r, in the order of c.partial.
bool gather_under(const Backdrop& b, const CachedSprite& c, int sx, int sy, const Rect& r,
                  std::vector<uint32_t>& under) {
    const Rect whole = shifted(c.ink, sx, sy);
    const bool clipped = r.x0 != whole.x0 || r.y0 != whole.y0 || r.x1 != whole.x1 ||
                         r.y1 != whole.y1; // rare: most boxes lie inside the window
    under.resize(c.partial.size());
    std::size_t n = 0;
    const uint32_t* cells = b.cells.data();
    for (CachedSprite::Point point : c.partial) {
        const int x = sx + point.x, y = sy + point.y;
        if (clipped && (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1)) continue;
        uint32_t cell = cells[static_cast<std::size_t>(y) * b.width + x];
        if (!cell_is_colour(cell) && (cell == cell_unknown || !text_pixel(b, cell, x, y, cell)))
            return false;
        under[n++] = cell;
    }
    under.resize(n);
    return true;
}

// The box's pixels over r (pixel words for the server), which of them it covers, and what its
// partly covering ones show (in the order of c.partial).
void compose_box(const Backdrop& b, const CachedSprite& c, int sx, int sy, const Rect& r,
                 const PixelFormat& format, uint32_t* words, std::vector<uint8_t>& covered,
                 std::vector<uint32_t>& blended) {
    const SoftSprite& sprite = c.sprite;
    const int w = r.width(), h = r.height();
    covered.assign(static_cast<std::size_t>(w) * h, 0);
    blended.clear();
    for (int y = 0; y < h; ++y) {
        const uint32_t* s = sprite.pixels.data() +
                            static_cast<std::size_t>(r.y0 + y - sy) * sprite.width + (r.x0 - sx);
        uint32_t* out = words + static_cast<std::size_t>(y) * w;
        uint8_t* cov = covered.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const uint32_t a = s[x] >> 24;
            if (a == 0) {
                out[x] = 0;
                continue;
            }
            uint32_t colour = s[x] & 0xFFFFFFu;
            if (a != 255) {
                uint32_t behind = 0;
                backdrop_colour(b, r.x0 + x, r.y0 + y, behind); // known: gather_under checked
                colour = blend_partial(s[x], behind);
            }
            out[x] = format.words ? colour : encode_rgb(format, colour);
            cov[x] = 1;
            if (a != 255) blended.push_back(format.words ? colour : decode_pixel(format, out[x]));
        }
    }
}

// What the box shows becomes known: the sprite's opaque spans, then its blended pixels.
void note_box(Backdrop& b, Display* display, Drawable drawable, const CachedSprite& c, int sx,
              int sy, const ServerBox& box, const PixelFormat& format) {
    if (!backdrop_open_on(b, display, drawable)) return;
    const Rect& r = box.rect;
    const SoftSprite& sprite = c.sprite;
    for (CachedSprite::Run run : c.opaque) {
        const int y = sy + run.y;
        if (y < r.y0 || y >= r.y1) continue;
        const int x0 = std::max(sx + run.x0, r.x0), x1 = std::min(sx + run.x1, r.x1);
        if (x0 >= x1) continue;
        const uint32_t* s =
            sprite.pixels.data() + static_cast<std::size_t>(run.y) * sprite.width + (x0 - sx);
        uint32_t* cell = b.cells.data() + static_cast<std::size_t>(y) * b.width + x0;
        if (format.words)
            for (int k = 0; k < x1 - x0; ++k) cell[k] = s[k] & 0xFFFFFFu;
        else
            for (int k = 0; k < x1 - x0; ++k)
                cell[k] = decode_pixel(format, encode_rgb(format, s[k] & 0xFFFFFFu));
    }
    std::size_t next = 0;
    for (CachedSprite::Point point : c.partial) {
        const int x = sx + point.x, y = sy + point.y;
        if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) continue;
        b.cells[static_cast<std::size_t>(y) * b.width + x] = box.blended[next++];
    }
}

// Blends the sprite over what the backdrop knows; false, with nothing drawn, when a pixel the
// sprite only partly covers lies where the backdrop does not know the window. A box whose
// backdrop is as when it was last blended at this place is copied from its pixmap.
bool blend_over_backdrop(const ShapeTarget& t, const CachedSprite& c, const SoftBoxParams& p,
                         int sx, int sy, int depth, const PixelFormat& format) {
    Display* display = t.display;
    const Drawable drawable = t.drawable;
    ShapeCaches& caches = t.caches;
    Backdrop& b = t.backdrop;
    const SoftSprite& sprite = c.sprite;
    const Rect clip{std::max(sx, 0), std::max(sy, 0), std::min(b.width, sx + sprite.width),
                    std::min(b.height, sy + sprite.height)};
    const Rect r = intersect(shifted(c.ink, sx, sy), clip);
    if (r.is_empty()) return true;
    std::vector<uint32_t>& under = caches.under;
    if (!gather_under(b, c, sx, sy, r, under)) { // texts not read back yet, or nothing known
        if (!learn_text_under(t, c, sx, sy, r, format)) return false;
        if (!gather_under(b, c, sx, sy, r, under)) return false;
    }
    ServerBox& box = server_box(caches, display, drawable, r, p);
    // A server short of memory refused the box's copy: it is blended and drawn another way.
    if (box.pixmap &&
        (optional_pixmap_lost(display, box.pixmap) || optional_pixmap_lost(display, box.mask)))
        return false;
    if (!box.pixmap || box.under != under) {
        const std::size_t count = static_cast<std::size_t>(r.area());
        uint32_t* words = scratch_words(caches, count);
        compose_box(b, c, sx, sy, r, format, words, caches.covered, box.blended);
        if (!upload_box(caches, display, box, c, sx, sy, words, caches.covered, depth, format))
            return false;
        box.under = under;
    }
    GC gc = caches.copy_gc;
    XSetClipMask(display, gc, box.mask);
    XSetClipOrigin(display, gc, r.x0, r.y0);
    XCopyArea(display, box.pixmap, drawable, gc, 0, 0, static_cast<unsigned>(r.width()),
              static_cast<unsigned>(r.height()), r.x0, r.y0);
    note_box(b, display, drawable, c, sx, sy, box, format);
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
bool soft_face(const ShapeTarget& t, const Style& style, int x1, int y1, int x2, int y2, int radius,
               double shadow_alpha) {
    const ModernStyle& m = t.modern;
    return render_soft_box(t, x1, y1, x2, y2, radius, lighten(style.fill_rgb, m.lighten_factor),
                           darken(style.fill_rgb, m.darken_factor), style.border_rgb, shadow_alpha);
}

bool soft_style(const ShapeTarget& t, const Style& style) {
    return modern_active(t.modern) && style.rgb_known;
}

} // namespace

std::size_t ShapeCaches::ParamsHash::operator()(const SoftBoxParams& p) const {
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

ShapeCaches::~ShapeCaches() {
    free_kept_boxes(*this);
}

void blend_sprite_into(XImage* image, const SoftSprite& sprite, int ox, int oy,
                       const PixelFormat& format) {
    const int w = image->width, h = image->height;
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
        std::endian::native == std::endian::little) {
        blend_rows_as(reinterpret_cast<uint32_t*>(image->data), image->bytes_per_line / 4, w, h,
                      sprite, ox, oy, format);
        return;
    }
    for (int r = 0; r < h; ++r) {
        const uint32_t* s = sprite.pixels.data() + static_cast<size_t>(oy + r) * sprite.width + ox;
        for (int c = 0; c < w; ++c) {
            const uint32_t a = s[c] >> 24;
            if (a == 0) continue;
            uint32_t b = a == 255 ? 0 : static_cast<uint32_t>(XGetPixel(image, c, r));
            if (!format.words) b = decode_pixel(format, b);
            uint32_t out = blend_sprite_word(s[c], b);
            XPutPixel(image, c, r, format.words ? out : encode_rgb(format, out));
        }
    }
}

bool put_rgb_words(const PixelFormat& format, Display* display, Drawable drawable, GC gc,
                   const uint32_t* words, int width, int height, int src_x, int src_y, int x, int y,
                   int w, int h) {
    if (!format.valid) return false;
    std::vector<uint32_t> encoded; // the screen's layout where it is not 0x00RRGGBB
    if (!format.words) {
        encoded.assign(words, words + static_cast<std::size_t>(width) * height);
        for (uint32_t& word : encoded) word = encode_rgb(format, word);
        words = encoded.data();
    }
    // XPutImage only reads the words.
    WordImage wrapped(display, const_cast<uint32_t*>(words), width, height);
    if (!wrapped.image) return false;
    XPutImage(display, drawable, gc, wrapped.image, src_x, src_y, x, y, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    return true;
}

bool render_soft_box(const ShapeTarget& t, int x1, int y1, int x2, int y2, int radius, Rgb top,
                     Rgb bottom, Rgb border, double shadow_alpha, std::optional<Rgb> backdrop) {
    Display* display = t.display;
    const Drawable drawable = t.drawable;
    GC gc = t.gc;
    const int w = x2 - x1, h = y2 - y1;
    if (w <= 2 || h <= 2) return false;
    if (!soft_visual(display)) return false;
    const PixelFormat& format = screen_pixel_format(t.colors, display);
    if (!format.valid) return false;

    SoftBoxParams p =
        soft_box_params(t.modern, w, h, radius, top, bottom, border, shadow_alpha, backdrop);
    const CachedSprite& cached = cached_sprite(t.caches, p);
    const SoftSprite& sprite = cached.sprite;
    const int sx = x1 - sprite.margin, sy = y1 - sprite.margin;

    const int depth = DefaultDepth(display, DefaultScreen(display));
    if (backdrop_open_on(t.backdrop, display, drawable)) {
        if (word_pixels(display, depth) && blend_over_backdrop(t, cached, p, sx, sy, depth, format))
            return true;
        // Read back below: what comes out there is the window's, not the backdrop's to know.
        forget_backdrop(t.backdrop, sx, sy, sx + sprite.width, sy + sprite.height);
    }

    DrawableInfo info;
    if (!drawable_info(t, info)) return false;
    auto clip_to = [&](const DrawableInfo& d) {
        return Rect{std::max(sx, 0), std::max(sy, 0),
                    static_cast<int>(std::min<long>(d.width, long(sx) + sprite.width)),
                    static_cast<int>(std::min<long>(d.height, long(sy) + sprite.height))};
    };
    Rect clip = clip_to(info);
    if (clip.is_empty()) return true;

    if (info.depth == DefaultDepth(display, DefaultScreen(display)) &&
        word_pixels(display, info.depth)) {
        const bool solid_fill = fills_like_images(display, gc);
        auto blend = [&](const DrawableInfo& d) {
            return blend_words(t, cached,
                               plan_read_back(cached, sx, sy, clip, solid_fill, d.readable), sx, sy,
                               format);
        };
        Blend done = blend(info);
        if (done == Blend::unreadable && info.remembered) {
            // What the pass remembered may be out of date: ask again before giving up.
            DrawableInfo now;
            t.caches.memo.pass = 0;
            if (!drawable_info(t, now)) return false;
            clip = clip_to(now);
            if (clip.is_empty()) return true;
            if (now.depth == info.depth) done = blend(now);
        }
        if (done != Blend::unreadable) return done == Blend::drawn;
        return put_opaque(format, display, drawable, gc, p, sx, sy, clip);
    }
    ImagePtr image;
    {
        XErrorTrap trap(display); // BadMatch for a window partly off the screen
        image.reset(XGetImage(display, drawable, clip.x0, clip.y0, clip.width(), clip.height(),
                              AllPlanes, ZPixmap));
    }
    if (!image) return put_opaque(format, display, drawable, gc, p, sx, sy, clip);
    blend_sprite_into(image.get(), sprite, clip.x0 - sx, clip.y0 - sy, format);
    XPutImage(display, drawable, gc, image.get(), 0, 0, clip.x0, clip.y0, clip.width(),
              clip.height());
    return true;
}

bool fill_rounded(const ShapeTarget& t, const Style& style, int x1, int y1, int x2, int y2) {
    const int w = x2 - x1, h = y2 - y1;
    if (soft_style(t, style) &&
        soft_face(t, style, x1, y1, x2, y2, corner_radius(t.modern, w, h, font_height(style)), 0.5))
        return true;
    XSetForeground(t.display, t.gc, style.fill_pixel);
    flat_fill(t.display, t.drawable, t.gc, style.radius, x1, y1, x2, y2);
    return false;
}

void outline_rounded(const ShapeTarget& t, const Style& style, int x1, int y1, int x2, int y2,
                     bool over_soft_fill) {
    if (over_soft_fill && style.line_width <= 1) return; // the soft box has its own border
    XSetForeground(t.display, t.gc, style.border_pixel);
    XGCValues values;
    values.line_width = style.line_width;
    XChangeGC(t.display, t.gc, GCLineWidth, &values);
    flat_outline(t.display, t.drawable, t.gc, style.radius, x1, y1, x2, y2);
}

void draw_panel(const ShapeTarget& t, const Style& style, int x1, int y1, int x2, int y2) {
    if (soft_style(t, style) &&
        soft_face(t, style, x1, y1, x2, y2,
                  corner_radius(t.modern, x2 - x1, y2 - y1, font_height(style)), 1.0))
        return;
    const bool soft = fill_rounded(t, style, x1, y1, x2, y2);
    outline_rounded(t, style, x1, y1, x2, y2, soft);
}

void draw_button_face(const ShapeTarget& t, const Style& style, int x1, int y1, int x2, int y2) {
    if (soft_style(t, style)) {
        const ModernStyle& m = t.modern;
        int base = std::min(std::max(m.base_size_min, font_height(style)), m.base_size_most);
        int r0 = static_cast<int>(std::lround(base * m.radius_factor_small));
        int half = std::min(x2 - x1, y2 - y1) / 2;
        int radius = half >= r0 ? r0 : std::max(half, 0);
        if (soft_face(t, style, x1, y1, x2, y2, radius, 1.0)) return;
    }
    const bool soft = fill_rounded(t, style, x1, y1, x2, y2);
    outline_rounded(t, style, x1, y1, x2, y2, soft);
}

bool fill_color_box(const ShapeTarget& t, const Style& style, Rgb colour, bool soft,
                    double shadow_alpha, int x1, int y1, int x2, int y2, bool substitute_white) {
    if (modern_active(t.modern) && soft) {
        const ModernStyle& m = t.modern;
        if (substitute_white && style.rgb_known && colour == Rgb{255, 255, 255})
            colour = style.fill_rgb;
        Rgb border = style.rgb_known ? style.border_rgb : darken(colour, 0.22);
        int radius = corner_radius(m, x2 - x1, y2 - y1, font_height(style));
        if (render_soft_box(t, x1, y1, x2, y2, radius, lighten(colour, m.lighten_factor),
                            darken(colour, m.darken_factor), border, shadow_alpha))
            return true;
    }
    fill_rect(t.display, t.drawable, t.gc, x1, y1, x2, y2);
    return false;
}

int soft_surround_margin(const ModernStyle& m) {
    if (!modern_active(m)) return 0;
    return soft_margin(true, m.shadow_offset_y, m.shadow_softness);
}

void clear_soft_surround(const ShapeTarget& t, int x1, int y1, int x2, int y2) {
    const ModernStyle& m = t.modern;
    if (!modern_active(m)) return;
    const int margin = soft_surround_margin(m);
    const int w = x2 - x1, h = y2 - y1;
    if (w <= 0 || h <= 0) return;
    // No box radius is larger than the biggest corner_radius nor than half the smaller side.
    const int corner =
        std::min(std::lround(m.base_size_most * m.radius_factor_large), long{std::min(w, h) / 2});
    // XClearArea takes a zero size as "to the window's edge": every area here has a size.
    auto clear = [&](int x, int y, int cw, int ch) {
        clear_known(t.backdrop, t.display, t.drawable, x, y, cw, ch);
    };
    clear(x1 - margin, y1 - margin, w + 2 * margin, margin);
    clear(x1 - margin, y2, w + 2 * margin, margin);
    clear(x1 - margin, y1, margin, h);
    clear(x2, y1, margin, h);
    clear(x1, y1, corner, corner);
    clear(x2 - corner, y1, corner, corner);
    clear(x1, y2 - corner, corner, corner);
    clear(x2 - corner, y2 - corner, corner, corner);
}

std::size_t shape_cache_size(const ShapeCaches& caches) {
    return caches.sprites.size();
}

void free_kept_boxes(ShapeCaches& caches) {
    for (const ServerBox& b : caches.boxes) {
        free_optional_pixmap(b.display, b.pixmap);
        free_optional_pixmap(b.display, b.mask);
    }
    caches.boxes.clear();
    for (const BoxGCs& g : caches.made) {
        XFreeGC(g.display, g.upload_gc);
        XFreeGC(g.display, g.copy_gc);
    }
    caches.made.clear();
    caches.box_display = nullptr;
    caches.upload_gc = caches.copy_gc = 0;
}
