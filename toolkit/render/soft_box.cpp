#include "toolkit/render/soft_box.h"

#include "toolkit/render/render_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Room for the antialiased edge, and for the shadow when there is one.
int sprite_margin(const SoftBoxParams& p) {
    return soft_margin(p.shadow_alpha > 0, p.shadow_offset_y, p.shadow_softness);
}

uint32_t pack(long r, long g, long b) {
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}
uint32_t pack(Rgb c) {
    return pack(c.red, c.green, c.blue);
}

// Signed distance to a rounded rectangle, given the offsets from its inner rectangle.
double rounded_dist(double qx, double qy, double radius) {
    double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

// round_half_away without the library call: v - trunc(v) is exact, so the halves are decided
// exactly as lround decides them. For the small finite values of a sprite.
long round_half_away(double v) {
    long t = static_cast<long>(v);
    double frac = v - static_cast<double>(t);
    return t + (frac >= 0.5) - (frac <= -0.5);
}

int round_channel(double v) {
    return static_cast<int>(round_half_away(v));
}

Rgb mix(Rgb a, Rgb b, double t) {
    return Rgb{round_channel(a.red + (b.red - a.red) * t),
               round_channel(a.green + (b.green - a.green) * t),
               round_channel(a.blue + (b.blue - a.blue) * t)};
}

// What both rasterizers share: sizes, per-row colours and per-row/column distance offsets.
struct Layout {
    int margin, width, height;
    std::vector<Rgb> row_colour; // per sprite row; margin rows take the end colours
    std::vector<double> qx;      // per sprite column
    std::vector<double> qy, qs;  // per sprite row: box and shadow offsets
    int inner_from, inner_to;    // sprite columns that may take the interior shortcut
    std::vector<char> inner_row;
};

Layout make_layout(const SoftBoxParams& p) {
    Layout l;
    l.margin = sprite_margin(p);
    l.width = p.w + 2 * l.margin;
    l.height = p.h + 2 * l.margin;
    double half_w = p.w / 2.0, half_h = p.h / 2.0;
    for (int i = 0; i < l.width; ++i) {
        int x = i - l.margin;
        l.qx.push_back(std::abs(x + 0.5 - half_w) - (half_w - p.radius));
    }
    // radius < x < w - radius - 1 and border_width < x < w - border_width - 1; symmetric.
    int inner = std::max(p.radius, p.border_width) + 1;
    l.inner_from = std::clamp(inner + l.margin, 0, (l.width + 1) / 2);
    l.inner_to = std::max(l.width - l.inner_from, l.inner_from);
    for (int j = 0; j < l.height; ++j) {
        int y = j - l.margin;
        double t = p.h < 2 ? 0.0 : std::clamp(y / double(p.h - 1), 0.0, 1.0);
        l.row_colour.push_back(mix(p.top_color, p.bottom_color, t));
        l.qy.push_back(std::abs(y + 0.5 - half_h) - (half_h - p.radius));
        l.qs.push_back(std::abs(y - p.shadow_offset_y + 0.5 - half_h) - (half_h - p.radius));
        l.inner_row.push_back(p.border_width < y && y < p.h - p.border_width - 1);
    }
    return l;
}

struct Sample {
    double shadow;   // shadow opacity under the pixel
    double coverage; // box coverage, at most 1; <= 0 outside
    double dist;     // signed distance of the pixel centre to the box edge
};

// max(qx, qy) - radius never exceeds the computed distance (sqrt(x * x) is exactly x), so it
// rules out far pixels without the square root and the division.
Sample sample(const SoftBoxParams& p, double qx, double qy, double qs) {
    Sample s{0.0, 0.0, 0.0};
    if (std::max(qx, qy) - p.radius < 0.5) {
        s.dist = rounded_dist(qx, qy, p.radius);
        s.coverage = std::min(0.5 - s.dist, 1.0);
        if (s.coverage >= 1) return s; // fully covered: the shadow under it does not show
    }
    if (p.shadow_alpha > 0) {
        double softness = p.shadow_softness > 0 ? p.shadow_softness : 1;
        // Well beyond half the softness from the shadow's edge: u <= 0.
        if (std::max(qx, qs) - p.radius < 0.5 * softness + 1e-3) {
            double u = 0.5 - rounded_dist(qx, qs, p.radius) / softness;
            double smooth = u >= 1 ? 1.0 : u > 0 ? u * u * (3 - 2 * u) : 0.0;
            s.shadow = p.shadow_alpha * smooth;
        }
    }
    return s;
}

// The row colour turned toward the border colour over the border's width.
Rgb edge_colour(const SoftBoxParams& p, Rgb colour, double dist) {
    if (p.border_width <= 0 || dist <= -p.border_width) return colour;
    double k = std::clamp((dist + p.border_width) / p.border_width, 0.0, 1.0);
    return mix(colour, p.border_color, k);
}

uint32_t alpha_word(const SoftBoxParams& p, Rgb row, const Sample& s) {
    if (s.coverage <= 0) {
        if (s.shadow <= 0) return 0;
        return static_cast<uint32_t>(round_half_away(255 * s.shadow)) << 24;
    }
    double a = s.shadow * (1 - s.coverage) + s.coverage;
    Rgb colour = edge_colour(p, row, s.dist);
    double f = s.coverage / a;
    return static_cast<uint32_t>(round_half_away(255 * a)) << 24 |
           pack(round_half_away(colour.red * f), round_half_away(colour.green * f),
                round_half_away(colour.blue * f));
}

uint32_t opaque_word(const SoftBoxParams& p, Rgb row, const Sample& s) {
    const Rgb& b = p.backdrop_color;
    Rgb g{round_channel(b.red - b.red * s.shadow), round_channel(b.green - b.green * s.shadow),
          round_channel(b.blue - b.blue * s.shadow)};
    if (s.coverage <= 0) return pack(g);
    return pack(mix(g, edge_colour(p, row, s.dist), s.coverage));
}

template <uint32_t (*word)(const SoftBoxParams&, Rgb, const Sample&)>
SoftSprite rasterize(const SoftBoxParams& p, uint32_t interior_alpha) {
    Layout l = make_layout(p);
    SoftSprite sprite;
    sprite.width = l.width;
    sprite.height = l.height;
    sprite.margin = l.margin;
    if (l.width <= 0 || l.height <= 0) return SoftSprite{};
    sprite.pixels.assign(static_cast<size_t>(l.width) * l.height, 0);
    uint32_t* out = sprite.pixels.data();
    for (int j = 0; j < l.height; ++j) {
        Rgb row = l.row_colour[j];
        uint32_t interior = interior_alpha | pack(row);
        // Columns i and width - 1 - i mirror each other exactly: compute the left half.
        int computed = l.inner_row[j] ? l.inner_from : (l.width + 1) / 2;
        for (int i = 0; i < computed; ++i)
            out[i] = out[l.width - 1 - i] = word(p, row, sample(p, l.qx[i], l.qy[j], l.qs[j]));
        if (l.inner_row[j]) std::fill(out + l.inner_from, out + l.inner_to, interior);
        out += l.width;
    }
    return sprite;
}

} // namespace

SoftSprite rasterize_soft_box(const SoftBoxParams& p) {
    return rasterize<alpha_word>(p, 0xFF000000u);
}

SoftSprite rasterize_soft_box_opaque(const SoftBoxParams& p) {
    return rasterize<opaque_word>(p, 0u);
}
