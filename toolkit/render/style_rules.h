#pragma once
// The modern style, the size rules that widgets share and the toolkit's settings from the
// environment. No display needed.
#include "toolkit/render/render_limits.h"
#include "toolkit/render/rgb.h"

struct Theme;

// SLATEUI_NO_CACHE, read once: exactly "1" or "on" turns every toolkit cache off.
bool cache_disabled();

struct ModernStyle {
    bool modern = false;
    double radius_factor_large = 1.1; // boxes at least 90 high or 300 wide
    double radius_factor_small = 0.5;
    double padding_factor = 0.9;
    int base_size_min = 16;             // the size base's lower bound
    int base_size_most = size_base_max; // and its upper bound
    int soft_border_width = 1;
    int shadow_offset_y = 6;
    int shadow_softness = 16;
    double shadow_strength = 0.18;
    double lighten_factor = 0.07;
    double darken_factor = 0.05;
    Rgb backdrop_rgb{255, 255, 255};
};

// The look a theme asks for: the modern style set, its shadow and backdrop from the theme's
// palette; without a theme, or with SLATEUI_ROUNDED "0" or "off", the flat look (modern unset).
ModernStyle modern_style_for(const Theme* theme);
// The style's lengths (the size base's bounds, the shadow's offset and softness) at the display's
// scale (quarters, scale.h); at 1 they stay as they are.
void scale_modern_style(ModernStyle& style, int quarters);
// The modern style is set and SLATEUI_ROUNDED (read at every call) is not "0" or "off".
bool modern_active(const ModernStyle& style);

int corner_radius(const ModernStyle& style, int w, int h, int font_height);
int text_padding(const ModernStyle& style, int font_height);
// Both edges count as inside; corners are cut by the radius while the modern style is active.
bool hit_test_rounded(const ModernStyle& style, int px, int py, int x1, int y1, int x2, int y2,
                      int r);
