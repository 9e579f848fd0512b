/*
 * Derives a look from a theme, and corner radii, text padding and hit tests from that look. A
 * style starts in modern_style_for and scale_modern_style can resize its lengths; the size rules
 * then combine it with a font height. Radius and padding share one clamped base, so a very small
 * or large font cannot push them out of bounds.
 */
#include "toolkit/render/style_rules.h"

#include "toolkit/render/render_limits.h"
#include "toolkit/render/scale.h"
#include "toolkit/render/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool env_is(const char* value, const char* a, const char* b) {
    return value && (std::strcmp(value, a) == 0 || std::strcmp(value, b) == 0);
}

bool rounded_turned_off() {
    return env_is(std::getenv("SLATEUI_ROUNDED"), "0", "off");
}

int size_base(const ModernStyle& m, int font_height) {
    return std::min(std::max(m.base_size_min, font_height), m.base_size_most);
}

} // namespace

bool cache_disabled() {
    static const bool disabled = env_is(std::getenv("SLATEUI_NO_CACHE"), "1", "on");
    return disabled;
}

ModernStyle modern_style_for(const Theme* theme) {
    ModernStyle style;
    if (!theme || rounded_turned_off()) return style;
    style.modern = true;
    style.shadow_strength = theme->dark ? 0.45 : 0.18;
    style.backdrop_rgb = theme_rgb(*theme, slot_background);
    return style;
}

// Starts from the defaults rather than the style's present lengths, so a repeated call does not
// compound the scale; lengths set by hand are overwritten.
void scale_modern_style(ModernStyle& style, int quarters) {
    const ModernStyle unscaled;
    style.base_size_min = scaled(unscaled.base_size_min, quarters);
    style.base_size_most = scaled(unscaled.base_size_most, quarters);
    style.shadow_offset_y = scaled(unscaled.shadow_offset_y, quarters);
    style.shadow_softness = scaled(unscaled.shadow_softness, quarters);
}

bool modern_active(const ModernStyle& style) {
    return style.modern && !rounded_turned_off();
}

// The modern flag is not consulted, so a flat style gets a radius too. With a base of 16 and
// default factors, a 100 by 30 box gets 8 and a 100 by 90 box lround(17.6) = 18.
int corner_radius(const ModernStyle& style, int w, int h, int font_height) {
    const bool large = h >= 90 || w >= 300;
    const double factor = large ? style.radius_factor_large : style.radius_factor_small;
    int r = static_cast<int>(std::lround(size_base(style, font_height) * factor));
    r = std::min(r, std::min(w, h) / 2);
    return std::max(r, 0);
}

int text_padding(const ModernStyle& style, int font_height) {
    return static_cast<int>(std::lround(size_base(style, font_height) * style.padding_factor));
}

bool hit_test_rounded(const ModernStyle& style, int px, int py, int x1, int y1, int x2, int y2,
                      int r) {
    if (px < x1 || px > x2 || py < y1 || py > y2) return false;
    if (!modern_active(style) || r <= 0) return true;
    // Half the shorter side at most, which keeps each clamp's lower bound from passing its upper
    // one.
    const int l = std::min(std::min(x2 - x1, y2 - y1) >> 1, r);
    const int cx = std::clamp(px, x1 + l, x2 - l);
    const int cy = std::clamp(py, y1 + l, y2 - l);
    // Distance to the nearest corner centre, zero along the straight parts. For a box 0..100 by
    // 0..30 with radius 8, (1, 1) gives 49 + 49 > 64, outside; (3, 3) gives 50, inside.
    const long long dx = px - cx, dy = py - cy;
    return dx * dx + dy * dy <= static_cast<long long>(l) * l;
}
