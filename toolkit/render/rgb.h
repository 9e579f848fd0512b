#pragma once
// A colour as three 8-bit channels and the arithmetic the looks use on it. No display needed.
#include <cmath>

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

inline Rgb lighten(Rgb c, double f) {
    auto up = [f](int v) { return static_cast<int>(std::lround(v + (255 - v) * f)); };
    return Rgb{up(c.red), up(c.green), up(c.blue)};
}

inline Rgb darken(Rgb c, double f) {
    auto down = [f](int v) { return static_cast<int>(std::lround(v - v * f)); };
    return Rgb{down(c.red), down(c.green), down(c.blue)};
}

// The relative luminance of a colour on the sRGB curve (0 black to 1 white).
inline double luminance(Rgb c) {
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white).
inline double contrast_ratio(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::fmax(la, lb) + 0.05) / (std::fmin(la, lb) + 0.05);
}

// The colour, or the nearest shade of it (darker on a light ground, lighter on a dark one)
// that stands out from `ground` by at least the ratio.
inline Rgb with_contrast(Rgb colour, Rgb ground, double ratio) {
    const bool light_ground = luminance(ground) > 0.5;
    for (int step = 0; step <= 20; ++step) {
        const double f = step / 20.0;
        const Rgb shade = light_ground ? darken(colour, f) : lighten(colour, f);
        if (contrast_ratio(shade, ground) >= ratio) return shade;
    }
    return light_ground ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}
