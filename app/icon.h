#pragma once
// The program's icon: a pulse line with a fault mark on a rounded slate square. One vector
// description, from which both the SVG text and the pixels at any size are made, so the window's
// _NET_WM_ICON and the installed icon files show the same picture. No display needed.
#include <cstdint>
#include <string>
#include <vector>

constexpr int icon_design_size = 48; // the side of the square the shapes are laid out in
constexpr int icon_window_sizes[] = {16, 32, 48}; // at scale 1
constexpr int icon_file_sizes[] = {16, 32, 48, 64, 128};

// One rendered size: size * size pixels, top row first, each 0xAARRGGBB with straight
// (not premultiplied) alpha.
struct IconImage {
    int size = 0;
    std::vector<uint32_t> argb;
};

IconImage render_icon(int size);
// The pixels as bytes R, G, B, A per pixel in the same order, as an RGBA PNG stores them.
std::vector<uint8_t> icon_rgba(const IconImage& image);
// The same picture as a standalone SVG document.
std::string icon_svg();
