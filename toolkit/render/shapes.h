#pragma once
// Flat and soft shapes drawn into a window: the soft path blends cached sprites over the
// window's read-back contents; the flat path uses rectangles and quarter arcs.
#include "toolkit/render/color.h"
#include "toolkit/render/soft_box.h"
#include "toolkit/render/style.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>

// Puts the part (src_x, src_y, w, h) of an image of 0x00RRGGBB words, `width` wide and `height`
// high, at (x, y) in the screen's pixel layout. False where the screen has no channel layout
// (a colormap visual) or no 32-bit image format.
bool put_rgb_words(Display* display, Drawable drawable, GC gc, const uint32_t* words, int width,
                   int height, int src_x, int src_y, int x, int y, int w, int h);

// True when drawn (or entirely outside the drawable); false asks the caller for a flat shape.
bool render_soft_box(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2,
                     int radius, Rgb top, Rgb bottom, Rgb border, double shadow_alpha,
                     std::optional<Rgb> backdrop = std::nullopt);

// Blends the sprite in place into a read-back image whose pixel (0, 0) lies at sprite pixel
// (sprite_x, sprite_y); the image must fit inside the sprite. Its pixels are in the format's
// layout (by default 0x00RRGGBB). Any image format: XGetPixel and XPutPixel where the pixels
// are not 32-bit LSBFirst words.
void blend_sprite_into(XImage* image, const SoftSprite& sprite, int sprite_x, int sprite_y,
                       const PixelFormat& format = pixel_format_from_masks(0xFF0000, 0xFF00, 0xFF));

// True when the soft path drew it: a soft box, which carries its own border.
bool fill_rounded(Display* display, Drawable drawable, GC gc, const Style& style, int x1, int y1,
                  int x2, int y2);
// `over_soft_fill`: fill_rounded's soft path has just drawn this rectangle, whose border a thin
// outline would only cover; it is then left out.
void outline_rounded(Display* display, Drawable drawable, GC gc, const Style& style, int x1, int y1,
                     int x2, int y2, bool over_soft_fill = false);
void draw_panel(Display* display, Drawable drawable, GC gc, const Style& style, int x1, int y1,
                int x2, int y2);
void draw_button_face(Display* display, Drawable drawable, GC gc, const Style& style, int x1,
                      int y1, int x2, int y2);
// True when its soft path drew the box (with its own rounded border).
bool fill_color_box(Display* display, Drawable drawable, GC gc, const Style& style, Rgb colour,
                    bool soft, double shadow_alpha, int x1, int y1, int x2, int y2,
                    bool substitute_white);

// Clears, to the window's background, what a soft box drawn at these edges blends over rather
// than covers: its shadow margin and its rounded corners. Soft boxes blend over the window's
// contents, so a repaint that did not clear them first would blend each shadow over the one
// of the previous frame, darkening it with every repaint. Does nothing in the flat look.
void clear_soft_surround(Display* display, Drawable drawable, int x1, int y1, int x2, int y2);
// How far beyond its edges a widget's soft boxes (their shadow and soft edge) reach; 0 in the
// flat look.
int soft_surround_margin();

std::size_t shape_cache_size();
