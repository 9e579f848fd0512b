#pragma once
// The theme record and the reading of its colours; the table itself belongs to the application
// frame, the selection to its options (CommonOptions::theme).
#include "toolkit/render/rgb.h"

enum ThemeSlot {
    slot_background = 0,
    slot_foreground = 1,
    slot_surface = 2,
    slot_accent = 3,
    slot_selection = 4,
    slot_border = 5,
    slot_muted = 6,
    slot_green = 7,
    slot_yellow = 8,
    slot_red = 9,
    slot_palette_blue = 10,
    slot_palette_green = 11,
    slot_palette_yellow = 12,
    slot_palette_red = 13,
    slot_palette_violet = 14,
    slot_palette_cyan = 15,
    slot_palette_orange = 16,
    slot_palette_extra = 17,
};
constexpr int theme_slot_count = 18;

struct Theme {
    const char* name;
    const char* display_name;
    const char* description;
    unsigned char dark; // 1 dark, 0 light
    unsigned char colors[theme_slot_count][3];
};

inline Rgb theme_rgb(const Theme& theme, ThemeSlot slot) {
    const unsigned char* c = theme.colors[slot];
    return Rgb{c[0], c[1], c[2]};
}

// The theme's slot, or the fallback without a theme.
inline Rgb theme_or(const Theme* theme, ThemeSlot slot, Rgb fallback) {
    return theme ? theme_rgb(*theme, slot) : fallback;
}
