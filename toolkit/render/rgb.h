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
