#pragma once
// Software rasterizer of soft boxes: rounded, gradient-filled, bordered, with a drop shadow.
// Pure functions of their parameters; no display needed.
#include "toolkit/render/color.h"

#include <cstdint>
#include <vector>

struct SoftBoxParams {
    int w = 0;
    int h = 0;
    int radius = 0;
    int border_width = 1;
    int shadow_offset_y = 6;
    int shadow_softness = 16;
    double shadow_alpha = 0.0;
    Rgb top_color;
    Rgb bottom_color;
    Rgb border_color;
    Rgb backdrop_color; // assumed behind the box when the window cannot be read back
    bool operator==(const SoftBoxParams&) const = default;
};

struct SoftSprite {
    std::vector<uint32_t> pixels; // row by row, 0xAARRGGBB
    int width = 0;
    int height = 0;
    int margin = 0; // the sprite extends this far beyond the box on every side
};

SoftSprite rasterize_soft_box(const SoftBoxParams& p);
SoftSprite rasterize_soft_box_opaque(const SoftBoxParams& p);

// One channel blend of a sprite word over a background word, as the window read-back does it.
uint32_t blend_sprite_word(uint32_t sprite, uint32_t background);
