#pragma once
// How a TrueColor or DirectColor visual packs red, green and blue into a pixel, and the
// conversions between pixels and 0x00RRGGBB words. Pure: the tables come from the masks, and
// the X side replaces them with the server's own answers where those may differ.
#include <array>
#include <cstdint>
#include <vector>

struct ChannelFormat {
    uint32_t mask = 0;
    int shift = 0; // of the mask's lowest bit
    int bits = 0;
    std::array<uint32_t, 256> encode{}; // 8-bit value -> field, already shifted into place
    std::vector<uint8_t> decode;        // field -> 8-bit value; 1 << bits entries
};

struct PixelFormat {
    bool valid = false; // three contiguous, non-overlapping masks of 1 to 16 bits
    bool words = false; // 0xff0000 / 0xff00 / 0xff: a pixel is its 0x00RRGGBB word
    std::array<ChannelFormat, 3> channel; // red, green, blue
};

// Encoding by truncation of the 16-bit request (value << 8), which is the server's rule for
// channels of 8 and 10 bits; decoding by the high 8 bits of the server's even ramp,
// field * 65535 / (2^bits - 1).
PixelFormat pixel_format_from_masks(uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask);
// Channel widths whose truncating encoding is known to be the server's; others must be asked.
bool encoding_by_truncation(int bits);

inline uint32_t encode_rgb(const PixelFormat& f, uint32_t rgb) {
    return f.channel[0].encode[rgb >> 16 & 0xFF] | f.channel[1].encode[rgb >> 8 & 0xFF] |
           f.channel[2].encode[rgb & 0xFF];
}

inline uint32_t decode_pixel(const PixelFormat& f, uint32_t pixel) {
    auto value = [&](const ChannelFormat& c) {
        return uint32_t{c.decode[(pixel & c.mask) >> c.shift]};
    };
    return value(f.channel[0]) << 16 | value(f.channel[1]) << 8 | value(f.channel[2]);
}
