#include "frame/png_writer.h"

#include "frame/output_file.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t adler_modulus = 65521;

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put_le16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    const auto* type_bytes = reinterpret_cast<const uint8_t*>(type);
    put_be32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type_bytes, type_bytes + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32(data.data(), data.size(), crc32(type_bytes, 4)));
}

bool write_all(std::FILE* file, const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// PNG colour types by channel count.
uint8_t colour_type(int channels) {
    return channels == png_rgba_channels ? 6 : 2;
}

std::vector<uint8_t> ihdr_data(int width, int height, int channels = png_rgb_channels) {
    std::vector<uint8_t> data;
    put_be32(data, static_cast<uint32_t>(width));
    put_be32(data, static_cast<uint32_t>(height));
    data.push_back(8); // bit depth
    data.push_back(colour_type(channels));
    data.push_back(0); // deflate
    data.push_back(0); // adaptive filtering (every row uses None)
    data.push_back(0); // no interlace
    return data;
}

bool write_file(std::FILE* file, int width, int height, const std::vector<uint8_t>& pixels) {
    bool ok = write_all(file, png_signature, sizeof png_signature);
    ok = ok && write_png_chunk(file, "IHDR", ihdr_data(width, height));
    ok = ok &&
         write_png_chunk(file, "IDAT", zlib_stored(png_raw_rows(width, height, pixels.data())));
    ok = ok && write_png_chunk(file, "IEND", {});
    return ok;
}

} // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t previous) {
    uint32_t crc = ~previous;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t adler32(const uint8_t* data, size_t size) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % adler_modulus;
        b = (b + a) % adler_modulus;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> png_raw_rows(int width, int height, const uint8_t* pixels, int channels) {
    size_t row_bytes = static_cast<size_t>(width) * channels;
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (1 + row_bytes));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const uint8_t* row = pixels + static_cast<size_t>(y) * row_bytes;
        raw.insert(raw.end(), row, row + row_bytes);
    }
    return raw;
}

std::vector<uint8_t> encode_png(int width, int height, const uint8_t* pixels, int channels) {
    assert(channels == png_rgb_channels || channels == png_rgba_channels);
    std::vector<uint8_t> out(png_signature, png_signature + sizeof png_signature);
    put_chunk(out, "IHDR", ihdr_data(width, height, channels));
    put_chunk(out, "IDAT", zlib_stored(png_raw_rows(width, height, pixels, channels)));
    put_chunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
    size_t blocks = raw.empty() ? 1 : (raw.size() + stored_block_max - 1) / stored_block_max;
    std::vector<uint8_t> out;
    out.reserve(2 + 5 * blocks + raw.size() + 4);
    out.push_back(0x78); // deflate, 32 KiB window
    out.push_back(0x01); // no dictionary; makes 0x7801 a multiple of 31
    size_t offset = 0;
    for (size_t block = 0; block < blocks; ++block) {
        size_t len = std::min(stored_block_max, raw.size() - offset);
        out.push_back(block + 1 == blocks ? 1 : 0); // BFINAL, type 00 (stored)
        put_le16(out, static_cast<uint32_t>(len));
        put_le16(out, static_cast<uint32_t>(~len & 0xFFFF));
        out.insert(out.end(), raw.begin() + offset, raw.begin() + offset + len);
        offset += len;
    }
    put_be32(out, adler32(raw.data(), raw.size()));
    return out;
}

bool write_png_chunk(std::FILE* file, const char type[4], const std::vector<uint8_t>& data) {
    std::vector<uint8_t> length;
    put_be32(length, static_cast<uint32_t>(data.size()));
    const auto* type_bytes = reinterpret_cast<const uint8_t*>(type);
    std::vector<uint8_t> crc;
    put_be32(crc, crc32(data.data(), data.size(), crc32(type_bytes, 4)));
    return write_all(file, length.data(), 4) && write_all(file, type, 4) &&
           write_all(file, data.data(), data.size()) && write_all(file, crc.data(), 4);
}

bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
               std::string& error) {
    std::string reason;
    bool ok = replace_file(
        path, [&](std::FILE* file) { return write_file(file, width, height, pixels); }, reason);
    if (!ok) error = "cannot write screenshot " + path + ": " + reason;
    return ok;
}
