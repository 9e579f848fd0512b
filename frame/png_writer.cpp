#include "frame/png_writer.h"

#include "frame/output_file.h"

#include <zlib.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A screenshot is mostly flat colour: the best level makes the 960 x 680 window about 7 KB (the
// default 8.4 KB) in some 30 ms, once per run.
constexpr int deflate_level = Z_BEST_COMPRESSION;

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// One chunk: length, type, data, and the CRC-32 of type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    const auto* type_bytes = reinterpret_cast<const uint8_t*>(type);
    put_be32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type_bytes, type_bytes + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(crc32(0L, Z_NULL, 0), type_bytes, 4);
    if (!data.empty()) crc = crc32_z(crc, data.data(), data.size()); // a null buffer restarts it
    put_be32(out, static_cast<uint32_t>(crc));
}

// PNG colour types by channel count.
uint8_t colour_type(int channels) {
    return channels == png_rgba_channels ? 6 : 2;
}

std::vector<uint8_t> ihdr_data(int width, int height, int channels) {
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

// The zlib stream of `raw`.
std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    int status =
        compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), deflate_level);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    assert(status == Z_OK); // the buffer is large enough by compressBound
    out.resize(size);
    return out;
}

} // namespace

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
    put_chunk(out, "IDAT", deflated(png_raw_rows(width, height, pixels, channels)));
    put_chunk(out, "IEND", {});
    return out;
}

bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
               std::string& error) {
    std::string reason;
    bool ok = false;
    try {
        std::vector<uint8_t> file = encode_png(width, height, pixels.data(), png_rgb_channels);
        ok = replace_file(
            path,
            [&](std::FILE* out) {
                return std::fwrite(file.data(), 1, file.size(), out) == file.size();
            },
            reason);
    } catch (const std::bad_alloc&) {
        reason = std::strerror(ENOMEM);
    }
    if (!ok) error = "cannot write screenshot " + path + ": " + reason;
    return ok;
}
