#pragma once
// Flat and soft shapes drawn into a window: the soft path blends cached sprites over the
// window's read-back contents; the flat path uses rectangles and quarter arcs.
#include "toolkit/render/backdrop.h"
#include "toolkit/render/color.h"
#include "toolkit/render/paint_pass.h"
#include "toolkit/render/soft_box.h"
#include "toolkit/render/style.h"
#include "toolkit/render/style_rules.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// What a renderer's soft boxes keep from one paint to the next (each renderer has its own,
// xrenderer.h): the rasterized sprites, what was learnt of the drawable in the open paint pass,
// the buffers the read-backs go through and the boxes kept on the server. The server's pixmaps
// and GCs are freed with it, while its display is still open.
struct ShapeCaches {
    struct Rect {
        int x0, y0, x1, y1;
        int width() const { return x1 - x0; }
        int height() const { return y1 - y0; }
        bool is_empty() const { return x0 >= x1 || y0 >= y1; }
        long area() const { return is_empty() ? 0 : long(width()) * height(); }
    };
    // A sprite with what the drawing needs to know of it, in sprite coordinates: where any pixel
    // is not transparent (nothing outside changes the window), and an interior where every row
    // is one opaque colour (filled instead of read back and written: the window's contents do
    // not matter there). The solid rectangle is empty when the sprite has none worth the extra
    // requests.
    struct Sprite {
        SoftSprite sprite;
        Rect ink{0, 0, 0, 0};
        Rect solid{0, 0, 0, 0};
        struct Point {
            int16_t x, y;
        };
        std::vector<Point> partial; // sprite pixels whose alpha is neither 0 nor 255
        struct Run {
            int16_t y, x0, x1;
        };
        std::vector<Run> opaque; // row by row, the spans of pixels whose alpha is 255
    };
    struct ParamsHash {
        std::size_t operator()(const SoftBoxParams& p) const;
    };
    // What soft boxes need to know of their drawable.
    struct DrawableInfo {
        int width = 0, height = 0, depth = 0;
        bool remembered = false; // learnt earlier in the open paint pass, not just now
        bool readable = false;   // every rectangle inside it reads back; known only inside a pass
    };
    // What was learnt of a drawable during an open paint pass.
    struct PassMemo {
        uint64_t pass = 0; // PassState::number when learnt; 0: nothing learnt
        Display* display = nullptr;
        Drawable drawable = 0;
        DrawableInfo info;
    };
    // What was blended over a known backdrop, kept on the server: a frame whose box comes out
    // the same copies it from there instead of sending its pixels again.
    struct ServerBox {
        Display* display = nullptr;
        Drawable drawable = 0;
        Rect rect{0, 0, 0, 0}; // where it goes, in the drawable
        SoftBoxParams params;
        Pixmap pixmap = 0;           // the box's pixels over rect
        Pixmap mask = 0;             // depth 1: the pixels the sprite covers at all
        std::vector<uint32_t> under; // the backdrop under its partly covering pixels, as blended
        // What those pixels show (0x00RRGGBB), in the same order: the others show the sprite's
        // own colour, so the box's whole area need not be kept.
        std::vector<uint32_t> blended;
    };
    // The two GCs of the boxes on one connection, made once for it.
    struct BoxGCs {
        Display* display = nullptr;
        GC upload_gc = 0; // into the pixmaps
        GC copy_gc = 0;   // out of them, clipped by the masks
    };

    std::unordered_map<SoftBoxParams, Sprite, ParamsHash> sprites;
    PassMemo memo;
    // Kept across paints and grown to the largest box: a fresh buffer per paint costs a page
    // fault for every 4 KiB of it.
    std::unique_ptr<uint32_t[]> words;
    std::size_t words_capacity = 0;
    std::vector<uint32_t> read;   // text pixels read back under a box
    std::vector<uint32_t> under;  // the backdrop under a box's partly covering pixels
    std::vector<uint8_t> covered; // the pixels a box covers at all
    std::vector<ServerBox> boxes;
    Display* box_display = nullptr; // of the GCs below: the connection drawn on last
    GC upload_gc = 0;
    GC copy_gc = 0;
    std::vector<BoxGCs> made; // every connection's, so going back to one makes none again

    ShapeCaches() = default;
    ~ShapeCaches();
    ShapeCaches(const ShapeCaches&) = delete;
    ShapeCaches& operator=(const ShapeCaches&) = delete;
};

// What the shapes draw with: the connection, the drawable and GC, the look, and the renderer's
// state they read and keep (xrenderer.h's shape_target).
struct ShapeTarget {
    Display* display = nullptr;
    Drawable drawable = 0;
    GC gc = nullptr;
    const ModernStyle& modern;
    ShapeCaches& caches;
    Backdrop& backdrop;
    const PassState& pass;
    ColorCache& colors; // the screen's pixel format
};

// Puts the part (src_x, src_y, w, h) of an image of 0x00RRGGBB words, `width` wide and `height`
// high, at (x, y) in the screen's pixel layout. False where the screen has no channel layout
// (a colormap visual) or no 32-bit image format.
bool put_rgb_words(const PixelFormat& format, Display* display, Drawable drawable, GC gc,
                   const uint32_t* words, int width, int height, int src_x, int src_y, int x, int y,
                   int w, int h);

// True when drawn (or entirely outside the drawable); false asks the caller for a flat shape.
bool render_soft_box(const ShapeTarget& target, int x1, int y1, int x2, int y2, int radius, Rgb top,
                     Rgb bottom, Rgb border, double shadow_alpha,
                     std::optional<Rgb> backdrop = std::nullopt);

// Blends the sprite in place into a read-back image whose pixel (0, 0) lies at sprite pixel
// (sprite_x, sprite_y); the image must fit inside the sprite. Its pixels are in the format's
// layout (by default 0x00RRGGBB). Any image format: XGetPixel and XPutPixel where the pixels
// are not 32-bit LSBFirst words.
void blend_sprite_into(XImage* image, const SoftSprite& sprite, int sprite_x, int sprite_y,
                       const PixelFormat& format = pixel_format_from_masks(0xFF0000, 0xFF00, 0xFF));

// True when the soft path drew it: a soft box, which carries its own border.
bool fill_rounded(const ShapeTarget& target, const Style& style, int x1, int y1, int x2, int y2);
// `over_soft_fill`: fill_rounded's soft path has just drawn this rectangle, whose border a thin
// outline would only cover; it is then left out.
void outline_rounded(const ShapeTarget& target, const Style& style, int x1, int y1, int x2, int y2,
                     bool over_soft_fill = false);
void draw_panel(const ShapeTarget& target, const Style& style, int x1, int y1, int x2, int y2);
void draw_button_face(const ShapeTarget& target, const Style& style, int x1, int y1, int x2,
                      int y2);
// True when its soft path drew the box (with its own rounded border).
bool fill_color_box(const ShapeTarget& target, const Style& style, Rgb colour, bool soft,
                    double shadow_alpha, int x1, int y1, int x2, int y2, bool substitute_white);

// Clears, to the window's background, what a soft box drawn at these edges blends over rather
// than covers: its shadow margin and its rounded corners. Soft boxes blend over the window's
// contents, so a repaint that did not clear them first would blend each shadow over the one
// of the previous frame, darkening it with every repaint. Does nothing in the flat look.
void clear_soft_surround(const ShapeTarget& target, int x1, int y1, int x2, int y2);
// How far beyond its edges a widget's soft boxes (their shadow and soft edge) reach; 0 in the
// flat look.
int soft_surround_margin(const ModernStyle& modern);

std::size_t shape_cache_size(const ShapeCaches& caches);
// Frees the boxes kept on the server and their GCs (the sprites stay).
void free_kept_boxes(ShapeCaches& caches);
