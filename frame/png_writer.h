#pragma once
// The PNG encoder: 8-bit RGB (screenshots) or RGBA (icons), no filtering, the image data
// compressed with zlib's deflate. No display needed.
#include <cstdint>
#include <string>
#include <vector>

constexpr int png_rgb_channels = 3;  // truecolour
constexpr int png_rgba_channels = 4; // truecolour with straight (not premultiplied) alpha

// The scanlines of an RGB or RGBA buffer (width * height * channels bytes, top row first): each
// row is preceded by filter type 0.
std::vector<uint8_t> png_raw_rows(int width, int height, const uint8_t* pixels,
                                  int channels = png_rgb_channels);

// The whole PNG file of an RGB or RGBA buffer, in memory. Width and height at least 1; `pixels`
// holds width * height * channels bytes. Throws std::bad_alloc when memory runs out.
std::vector<uint8_t> encode_png(int width, int height, const uint8_t* pixels, int channels);

// Writes encode_png's file of an RGB image to `path` with replace_file (output_file.h), creating
// missing directories first. Width and height at least 1; `pixels` holds width * height * 3
// bytes. On failure fills `error` with "cannot write screenshot PATH: REASON" and returns false;
// the previous file is left intact.
bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
               std::string& error);
