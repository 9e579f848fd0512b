#pragma once
// Limits that the rasterizer, the shapes, the size rules and the widgets must agree on: a
// surround cleared narrower than the sprite's margin leaves old shadow to blend over again, and
// a coordinate past 16 bits wraps around in the request. No display needed.
#include <cstdlib>

constexpr int antialias_margin = 2; // pixels of soft edge outside a box's outline
constexpr int size_base_max = 40;   // upper bound of the size base of radii and padding
constexpr int coord_limit = 32760;  // X coordinates are 16-bit; edges are pulled into this range

// Pixels a soft box's sprite reaches beyond the box: the soft edge, and its shadow when it has
// one.
inline int soft_margin(bool shadowed, int shadow_offset_y, int shadow_softness) {
    return shadowed ? std::abs(shadow_offset_y) + shadow_softness + antialias_margin
                    : antialias_margin;
}
