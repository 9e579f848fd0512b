#pragma once
// Software rasterizer of soft boxes: rounded, gradient-filled, bordered, with a drop shadow.
// Pure functions of their parameters; no display needed.
#include "toolkit/render/rgb.h"

#include <cstdint>
#include <vector>

struct SoftBoxParams {
    int w = 0;
    int h = 0;
    int radius = 0;
    int border_width = 1;
    int shadow_offset_y = 6;   // downward only
    int shadow_softness = 16;  // width of the shadow's soft edge
    double shadow_alpha = 0.0; // already multiplied by the style's shadow strength
    Rgb top_color;             // first row of the box
    Rgb bottom_color;          // last row of the box
    Rgb border_color;
    Rgb backdrop_color; // assumed behind the box when the window cannot be read back
    bool operator==(const SoftBoxParams&) const = default;
};

struct SoftSprite {
    std::vector<uint32_t> pixels; // row by row, 0xAARRGGBB, colour premultiplied by coverage
    int width = 0;
    int height = 0;
    int margin = 0; // the sprite extends this far beyond the box on every side
};

// Sprite with alpha, to be blended over the window's contents.
SoftSprite rasterize_soft_box(const SoftBoxParams& p);
// The same box already composed over backdrop_color: 0x00RRGGBB words, every pixel written.
SoftSprite rasterize_soft_box_opaque(const SoftBoxParams& p);

// A sprite word over a background word (0x..RRGGBB), giving 0x00RRGGBB. Inline: the window
// read-back runs it for every pixel.
inline uint32_t blend_sprite_word(uint32_t sprite, uint32_t background) {
    uint32_t a = sprite >> 24;
    if (a == 255) return sprite & 0xFFFFFFu;
    if (a == 0) return background & 0xFFFFFFu;
    uint32_t na = 255 - a;
    uint32_t r = (((sprite >> 16) & 0xFF) * a + ((background >> 16) & 0xFF) * na) / 255;
    uint32_t g = (((sprite >> 8) & 0xFF) * a + ((background >> 8) & 0xFF) * na) / 255;
    uint32_t b = ((sprite & 0xFF) * a + (background & 0xFF) * na) / 255;
    return r << 16 | g << 8 | b;
}
