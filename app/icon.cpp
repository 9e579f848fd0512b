/*
 * Draws one icon, a rounded tile with a pulse line and a fault dot, either as pixels or as SVG
 * text. Both outputs read the same shape constants, given in design units, so a changed constant
 * alters both. The pixel path maps sample points into design units, asks which shape is on top and
 * averages the results. The SVG path writes the shapes as elements, back to front.
 */
#include "app/icon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct IconPoint {
    double x, y;
};

constexpr uint32_t tile_rgb = 0x1f2a36;
constexpr double tile_inset = 2, tile_radius = 8;

constexpr uint32_t pulse_rgb = 0x3ddc84;
constexpr double pulse_width = 3; // drawn with round caps and joins
constexpr IconPoint pulse_line[] = {{7, 29},  {16, 29}, {20, 17}, {26, 38},
                                    {30, 24}, {34, 29}, {41, 29}};

constexpr uint32_t fault_rgb = 0xe5484d;
constexpr IconPoint fault_centre{37, 13};
constexpr double fault_radius = 5;

constexpr int samples_per_axis = 8; // 64 coverage samples per pixel

bool inside_tile(double x, double y) {
    // lo and hi bound the centres of the corner circles, and dx, dy measure how far the point lies
    // beyond them, 0 along the straight sides. With lo = 10, the point (5, 5) gives 25 + 25 = 50
    // <= 64 and is inside, while (4, 4) gives 72 and is cut off by the corner.
    double lo = tile_inset + tile_radius, hi = icon_design_size - tile_inset - tile_radius;
    double dx = std::max({lo - x, 0.0, x - hi}), dy = std::max({lo - y, 0.0, y - hi});
    if (x < tile_inset || y < tile_inset || x > icon_design_size - tile_inset ||
        y > icon_design_size - tile_inset)
        return false;
    return dx * dx + dy * dy <= tile_radius * tile_radius;
}

double distance_to_segment(double x, double y, IconPoint a, IconPoint b) {
    double vx = b.x - a.x, vy = b.y - a.y;
    // t is the projection onto the segment, 0 at a and 1 at b. The two points must differ, or this
    // divides by zero.
    double t = ((x - a.x) * vx + (y - a.y) * vy) / (vx * vx + vy * vy);
    // Clamping measures points past an end from that end, which is what makes the caps round.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (a.x + t * vx), y - (a.y + t * vy));
}

bool on_pulse(double x, double y) {
    // Neighbouring segments share an end point, so their round ends overlap there and form the
    // round joins.
    for (std::size_t i = 0; i + 1 < std::size(pulse_line); ++i)
        if (distance_to_segment(x, y, pulse_line[i], pulse_line[i + 1]) <= pulse_width / 2)
            return true;
    return false;
}

bool in_fault(double x, double y) {
    return std::hypot(x - fault_centre.x, y - fault_centre.y) <= fault_radius;
}

// The colour of the topmost shape at a design point; false where no shape covers it.
bool colour_at(double x, double y, uint32_t& rgb) {
    // Tested from the top shape down, the reverse of the painting order in icon_svg; the two must
    // be changed together.
    if (in_fault(x, y))
        rgb = fault_rgb;
    else if (on_pulse(x, y))
        rgb = pulse_rgb;
    else if (inside_tile(x, y))
        rgb = tile_rgb;
    else
        return false;
    return true;
}

// Averages the covered samples of one pixel; alpha is the covered fraction.
uint32_t render_pixel(int px, int py, double scale) {
    int covered = 0;
    double sum[3] = {0, 0, 0};
    for (int sy = 0; sy < samples_per_axis; ++sy)
        for (int sx = 0; sx < samples_per_axis; ++sx) {
            // The 0.5 puts each sample in the middle of its cell: at scale 1, pixel 0 is sampled
            // from 0.0625 to 0.9375.
            double x = (px + (sx + 0.5) / samples_per_axis) * scale;
            double y = (py + (sy + 0.5) / samples_per_axis) * scale;
            uint32_t rgb;
            if (!colour_at(x, y, rgb)) continue;
            ++covered;
            for (int c = 0; c < 3; ++c) sum[c] += (rgb >> (16 - 8 * c)) & 0xff;
        }
    // Fully transparent, and it also keeps the averages below from dividing by zero.
    if (covered == 0) return 0;
    constexpr int total = samples_per_axis * samples_per_axis;
    // 32 covered samples of 64 give 127.5, rounded to alpha 128. The colours are divided by
    // covered rather than total, so edge pixels keep their full colour and alpha isn't multiplied
    // in.
    uint32_t pixel = static_cast<uint32_t>(std::lround(255.0 * covered / total)) << 24;
    for (int c = 0; c < 3; ++c)
        pixel |= static_cast<uint32_t>(std::lround(sum[c] / covered)) << (16 - 8 * c);
    return pixel;
}

std::string hex_colour(uint32_t rgb) {
    // Exactly fits '#', six hex digits and the terminating null, so rgb must stay within 24 bits.
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb));
    return text;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

IconImage render_icon(int size) {
    IconImage image;
    if (size <= 0) return image;
    image.size = size;
    // Widened before multiplying, so a large size can't overflow int.
    image.argb.resize(static_cast<std::size_t>(size) * size);
    // Design units per pixel, so the whole design fills the image at any size.
    double scale = static_cast<double>(icon_design_size) / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.argb[static_cast<std::size_t>(y) * size + x] = render_pixel(x, y, scale);
    return image;
}

std::vector<uint8_t> icon_rgba(const IconImage& image) {
    std::vector<uint8_t> bytes;
    bytes.reserve(image.argb.size() * 4);
    // Shifts fix the byte order as R, G, B, A on any machine: 0x80e5484d becomes e5 48 4d 80.
    for (uint32_t p : image.argb)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                   static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 24)});
    return bytes;
}

std::string icon_svg() {
    std::string side = number(icon_design_size);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      side + "\" height=\"" + side + "\" viewBox=\"0 0 " + side + " " + side +
                      "\">\n";
    // The inset is taken off both sides, matching the bounds in inside_tile.
    double tile_side = icon_design_size - 2 * tile_inset;
    svg += "  <rect x=\"" + number(tile_inset) + "\" y=\"" + number(tile_inset) + "\" width=\"" +
           number(tile_side) + "\" height=\"" + number(tile_side) + "\" rx=\"" +
           number(tile_radius) + "\" fill=\"" + hex_colour(tile_rgb) + "\"/>\n";
    svg += "  <polyline points=\"";
    for (std::size_t i = 0; i < std::size(pulse_line); ++i) {
        if (i) svg += ' ';
        svg += number(pulse_line[i].x) + ',' + number(pulse_line[i].y);
    }
    svg += "\" fill=\"none\" stroke=\"" + hex_colour(pulse_rgb) + "\" stroke-width=\"" +
           number(pulse_width) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
    // Written last because SVG paints later elements over earlier ones, which leaves the dot on
    // top of the line.
    svg += "  <circle cx=\"" + number(fault_centre.x) + "\" cy=\"" + number(fault_centre.y) +
           "\" r=\"" + number(fault_radius) + "\" fill=\"" + hex_colour(fault_rgb) + "\"/>\n";
    svg += "</svg>\n";
    return svg;
}
