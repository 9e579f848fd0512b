#pragma once
// A self-contained PNG encoder: 8-bit RGB (screenshots) or RGBA (icons), no filtering, a zlib
// stream of stored deflate blocks. No display and no compression library needed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

constexpr size_t stored_block_max = 65535; // bytes of raw data per stored deflate block
constexpr int png_rgb_channels = 3;        // truecolour
constexpr int png_rgba_channels = 4;       // truecolour with straight (not premultiplied) alpha

// CRC-32 of the PNG chunks (reflected 0xEDB88320), computed bit by bit. `previous` is the CRC
// of the bytes before `data`, so a CRC can be continued over several pieces (0 to start).
uint32_t crc32(const uint8_t* data, size_t size, uint32_t previous = 0);
// Adler-32 of RFC 1950 over the whole of `data`.
uint32_t adler32(const uint8_t* data, size_t size);

// The scanlines of an RGB or RGBA buffer (width * height * channels bytes, top row first): each
// row is preceded by filter type 0.
std::vector<uint8_t> png_raw_rows(int width, int height, const uint8_t* pixels,
                                  int channels = png_rgb_channels);
// The zlib stream holding `raw` in stored blocks of at most stored_block_max bytes.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw);

// One chunk: length, type, data, CRC. False when a write failed.
bool write_png_chunk(std::FILE* file, const char type[4], const std::vector<uint8_t>& data);

// The whole PNG file of an RGB or RGBA buffer, in memory. Width and height at least 1; `pixels`
// holds width * height * channels bytes.
std::vector<uint8_t> encode_png(int width, int height, const uint8_t* pixels, int channels);

// Writes the image to `path` with replace_file (output_file.h), creating missing directories first.
// Width and height at least 1; `pixels` holds width * height * 3 bytes. On failure fills `error`
// with "cannot write screenshot PATH: REASON" and returns false; the previous file is left intact.
bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
               std::string& error);
