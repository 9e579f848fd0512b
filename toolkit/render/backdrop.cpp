/*
 * Keeps a client-side copy of what a window shows, one 32-bit cell per pixel, so that blending can
 * look colours up. open_backdrop marks every cell unknown at the start of a repaint; clear_known
 * and fill_known then draw and record, while note_outline, note_text and forget_backdrop only
 * record. Recording is clipped to the window and stops once close_backdrop drops the flag. Pixels
 * read back for a text are kept apart from the cells and outlive the frame.
 */
#include "toolkit/render/backdrop.h"

#include <sys/socket.h>

#include <algorithm>
#include <unordered_map>

namespace {

constexpr std::size_t backdrop_max_pixels = 4096 * 4096; // 64 MB of cells; a 4K screen fits

// Half-open: x1 and y1 lie just past the last column and row. Clipping can leave the ends crossed,
// which counts as empty.
struct Span {
    int x0, y0, x1, y1;
    bool holds_no_pixel() const { return x0 >= x1 || y0 >= y1; }
};

// In a window 100 wide, x from -4 to 6 becomes 0 to 6, while x from 120 to 130 becomes 120 to 100,
// a span without pixels.
Span clipped(const Backdrop& b, int x1, int y1, int x2, int y2) {
    return {std::max(x1, 0), std::max(y1, 0), std::min(x2, b.width), std::min(y2, b.height)};
}

// Masking to 24 bits keeps the result below cell_unknown, so that it counts as a colour. Without a
// valid format the answer is 0, the same as black.
uint32_t colour_of(const Backdrop& b, unsigned long pixel) {
    const PixelFormat& f = b.format;
    const auto p = static_cast<uint32_t>(pixel);
    if (f.words) return p & 0xFFFFFFu;
    return f.valid ? decode_pixel(f, p) : 0;
}

void set_known(Backdrop& b, const Span& s, uint32_t colour) {
    // Crossed ends would hand std::fill a range that starts after its end, so empty spans must
    // leave first.
    if (s.holds_no_pixel()) return;
    for (int y = s.y0; y < s.y1; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * b.width;
        std::fill(b.cells.begin() + at + s.x0, b.cells.begin() + at + s.x1, colour);
    }
}

} // namespace

// A failed lookup counts as remote, and so does TCP to the same machine, since only the address
// family is compared.
bool connection_is_local(Display* display) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return false;
    return peer.ss_family == AF_UNIX;
}

void open_backdrop(Backdrop& b, const PixelFormat& format, Display* display, Drawable drawable,
                   int width, int height, unsigned long background_pixel) {
    // Soft boxes are drawn on deep TrueColor screens only; elsewhere there is nothing to know.
    const int screen = DefaultScreen(display);
    if (DefaultVisual(display, screen)->c_class != TrueColor ||
        DefaultDepth(display, screen) < 24) {
        b.open = false;
        return;
    }
    // One word a pixel: a window larger than a big screen reads its soft boxes' backdrop back
    // instead of costing gigabytes here.
    if (static_cast<std::size_t>(std::max(width, 0)) *
            static_cast<std::size_t>(std::max(height, 0)) >
        backdrop_max_pixels) {
        b.open = false;
        b.cells = {};
        return;
    }
    b.display = display;
    b.drawable = drawable;
    b.width = std::max(width, 0);
    b.height = std::max(height, 0);
    b.format = format;
    // colour_of reads b.format, which therefore has to be stored first.
    b.background = colour_of(b, background_pixel);
    const std::size_t size = static_cast<std::size_t>(b.width) * b.height;
    b.cells.assign(size, cell_unknown);
    b.open = true;
}

void close_backdrop(Backdrop& b) {
    b.open = false;
}

bool backdrop_open_on(const Backdrop& b, Display* display, Drawable drawable) {
    return b.open && b.display == display && b.drawable == drawable;
}

void clear_known(Backdrop& b, Display* display, Drawable drawable, int x, int y, int width,
                 int height) {
    if (width <= 0 || height <= 0) return;
    if (drawable == b.back_buffer.drawable)
        XFillRectangle(display, drawable, b.back_buffer.clear_gc, x, y,
                       static_cast<unsigned>(width), static_cast<unsigned>(height));
    else
        XClearArea(display, drawable, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height), False);
    if (!backdrop_open_on(b, display, drawable)) return;
    set_known(b, clipped(b, x, y, x + width, y + height), b.background);
}

void fill_known(Backdrop& b, Display* display, Drawable drawable, GC gc, unsigned long pixel, int x,
                int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    XSetForeground(display, gc, pixel);
    XFillRectangle(display, drawable, gc, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    if (!backdrop_open_on(b, display, drawable)) return;
    set_known(b, clipped(b, x, y, x + width, y + height), colour_of(b, pixel));
}

void note_outline(Backdrop& b, Display* display, Drawable drawable, unsigned long pixel, int x,
                  int y, int width, int height) {
    if (!backdrop_open_on(b, display, drawable) || width < 0 || height < 0) return;
    const uint32_t c = colour_of(b, pixel);
    // With x = 0 and width = 10, x2 is 11: columns 0 and 10 are recorded, and the top and bottom
    // rows are 11 pixels long. A width of 0 leaves a single column.
    const int x2 = x + width + 1, y2 = y + height + 1;
    set_known(b, clipped(b, x, y, x2, y + 1), c);
    set_known(b, clipped(b, x, y2 - 1, x2, y2), c);
    set_known(b, clipped(b, x, y, x + 1, y2), c);
    set_known(b, clipped(b, x2 - 1, y, x2, y2), c);
}

// There is no drawable to compare, so the edges must be in the coordinates of the one the backdrop
// was opened on.
void forget_backdrop(Backdrop& b, int x1, int y1, int x2, int y2) {
    if (!b.open) return;
    const Span s = clipped(b, x1, y1, x2, y2);
    if (s.holds_no_pixel()) return;
    for (int y = s.y0; y < s.y1; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * b.width;
        std::fill(b.cells.begin() + at + s.x0, b.cells.begin() + at + s.x1, cell_unknown);
    }
}

void note_text(Backdrop& b, Display* display, Drawable drawable, const XFontStruct& font,
               unsigned long pixel, int x, int baseline, const char* text, int length, int width) {
    if (!backdrop_open_on(b, display, drawable)) return;
    // With baseline 20 and ascent 11 the box starts at row 8, one pixel of margin included. The
    // min and max with 0 keep it from shrinking below the advance when the bearings point inwards.
    const Span s = clipped(b, x + std::min(0, static_cast<int>(font.min_bounds.lbearing)) - 1,
                           baseline - font.max_bounds.ascent - 1,
                           x + width + std::max(0, static_cast<int>(font.max_bounds.rbearing)) + 1,
                           baseline + font.max_bounds.descent + 1);
    if (s.holds_no_pixel()) return;
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    for (uint64_t v :
         {uint64_t(font.fid), uint64_t(pixel), uint64_t(uint32_t(x)), uint64_t(uint32_t(baseline)),
          uint64_t(uint32_t(s.x0)), uint64_t(uint32_t(s.y0)), uint64_t(uint32_t(s.x1)),
          uint64_t(uint32_t(s.y1))})
        mix(v);
    for (int k = 0; k < length; ++k) mix(static_cast<unsigned char>(text[k]));
    bool known = true;
    for (int y = s.y0; y < s.y1 && known; ++y)
        for (int xx = s.x0; xx < s.x1; ++xx) {
            const uint32_t cell = b.cells[static_cast<std::size_t>(y) * b.width + xx];
            if (cell == cell_unknown) {
                known = false;
                break;
            }
            mix(cell);
        }
    // The hash is folded to the 31 bits below the top one, so a name can equal neither a colour
    // nor cell_unknown. One unknown cell makes the whole box unknown.
    const uint32_t name =
        known ? cell_text | static_cast<uint32_t>((h ^ (h >> 32)) & 0x7FFFFFFFu) : cell_unknown;
    for (int y = s.y0; y < s.y1; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * b.width;
        std::fill(b.cells.begin() + at + s.x0, b.cells.begin() + at + s.x1, name);
    }
}

namespace {

constexpr std::size_t text_pixels_limit = 1 << 16; // pixels; one more empties the store

// Tag 0x80000001 at 3, 5 gives 0x8000000100030005. The casts to uint16_t keep a negative
// coordinate out of the neighbouring bits: -1 becomes 0xFFFF.
uint64_t text_key(uint32_t tag, int x, int y) {
    return uint64_t{tag} << 32 | uint64_t{static_cast<uint16_t>(x)} << 16 |
           static_cast<uint16_t>(y);
}

} // namespace

bool text_pixel(const Backdrop& b, uint32_t tag, int x, int y, uint32_t& colour) {
    auto it = b.text_pixels.find(text_key(tag, x, y));
    if (it == b.text_pixels.end()) return false;
    colour = it->second;
    return true;
}

void learn_text_pixel(Backdrop& b, uint32_t tag, int x, int y, uint32_t colour) {
    // At the limit the store is emptied even if the key is already in it; text_pixel then misses
    // until the pixels are learnt again.
    if (b.text_pixels.size() >= text_pixels_limit) b.text_pixels.clear();
    b.text_pixels[text_key(tag, x, y)] = colour;
}

void forget_text_pixels(Backdrop& b) {
    b.text_pixels.clear();
}
