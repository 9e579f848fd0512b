#pragma once
// Reading PNG files back with libpng, to check what the in-house encoder wrote.
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> read_bytes(const std::string& path);

struct DecodedPng {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3, top row first
    std::vector<uint8_t> rgba; // width * height * 4 with straight alpha, by decode_png_rgba
    std::string error;         // libpng's message when not ok
};
DecodedPng decode_png(const std::vector<uint8_t>& bytes);
DecodedPng decode_png_rgba(const std::vector<uint8_t>& bytes);
