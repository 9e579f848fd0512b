#pragma once
// Flat and soft shapes drawn into a window: the soft path blends cached sprites over the
// window's read-back contents; the flat path uses rectangles and quarter arcs.
#include "toolkit/render/color.h"
#include "toolkit/render/soft_box.h"
#include "toolkit/render/style.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>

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

void fill_rounded(Display* display, Drawable drawable, GC gc, const Style& style, int x1, int y1,
                  int x2, int y2);
void outline_rounded(Display* display, Drawable drawable, GC gc, const Style& style, int x1, int y1,
                     int x2, int y2);
void draw_panel(Display* display, Drawable drawable, GC gc, const Style& style, int x1, int y1,
                int x2, int y2);
void draw_button_face(Display* display, Drawable drawable, GC gc, const Style& style, int x1,
                      int y1, int x2, int y2);
void fill_color_box(Display* display, Drawable drawable, GC gc, const Style& style, Rgb colour,
                    bool soft, double shadow_alpha, int x1, int y1, int x2, int y2,
                    bool substitute_white);

// Clears, to the window's background, what a soft box drawn at these edges blends over rather
// than covers: its shadow margin and its rounded corners. Soft boxes blend over the window's
// contents, so a repaint that did not clear them first would blend each shadow over the one
// of the previous frame, darkening it with every repaint. Does nothing in the flat look.
void clear_soft_surround(Display* display, Window window, int x1, int y1, int x2, int y2);

// Left by the last fill_rounded: whether its soft path drew this rectangle.
struct SoftFillMemo {
    bool set = false;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
SoftFillMemo& soft_fill_memo();
// Set by fill_color_box when its soft path drew the box; callers test and clear it.
bool& soft_box_drawn();

std::size_t shape_cache_size();
