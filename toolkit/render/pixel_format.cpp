/*
 * Builds per-channel lookup tables from three colour masks; one unusable or overlapping mask
 * refuses the whole format, leaving valid false and the decode tables empty.
 */
#include "toolkit/render/pixel_format.h"

#include <bit>

namespace {

constexpr int channel_bits_max = 16; // X colour values have 16 bits

bool contiguous(uint32_t mask) {
    if (mask == 0) return false;
    uint32_t low = mask >> std::countr_zero(mask);
    // Adding one to a solid run clears it: 0b111 & 0b1000 is 0, while a gap leaves a bit, as 0b101
    // & 0b110 is 0b100.
    return (low & (low + 1)) == 0;
}

ChannelFormat channel_from_mask(uint32_t mask) {
    ChannelFormat c;
    c.mask = mask;
    c.shift = std::countr_zero(mask);
    c.bits = std::popcount(mask);
    const uint32_t max = (uint32_t{1} << c.bits) - 1;
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t request = v << 8;
        // With 5 bits, 0xFF00 >> 11 gives 31.
        c.encode[v] = (request >> (channel_bits_max - c.bits)) << c.shift;
    }
    c.decode.resize(std::size_t{1} << c.bits);
    // Even for 16 bits the product, at most 65535 * 65535, fits in 32 bits; with 5 bits, field 16
    // gives 33824 >> 8 = 132.
    for (uint32_t field = 0; field <= max; ++field)
        c.decode[field] = static_cast<uint8_t>(field * 65535u / max >> 8);
    return c;
}

} // namespace

bool encoding_by_truncation(int bits) {
    return bits == 8 || bits == 10;
}

PixelFormat pixel_format_from_masks(uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask) {
    PixelFormat f;
    const uint32_t masks[3] = {red_mask, green_mask, blue_mask};
    for (uint32_t m : masks)
        if (!contiguous(m) || std::popcount(m) > channel_bits_max) return f;
    if ((red_mask & green_mask) || (red_mask & blue_mask) || (green_mask & blue_mask)) return f;
    for (int k = 0; k < 3; ++k) f.channel[k] = channel_from_mask(masks[k]);
    f.valid = true;
    f.words = red_mask == 0xFF0000u && green_mask == 0xFF00u && blue_mask == 0xFFu;
    return f;
}
