/*
 * Loads files as raw bytes and decodes PNG data held in memory through libpng's simplified API.
 * Both public decoders run one shared routine and differ in the pixel format asked for and the
 * DecodedPng member that receives it, so the other pixel member stays empty.
 */
#include "support/png_read.h"

#include <png.h>

#include <fstream>
#include <iterator>

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

namespace {

// Decodes into `pixels` in libpng's `format`.
DecodedPng decode_as(const std::vector<uint8_t>& bytes, png_uint_32 format,
                     std::vector<uint8_t> DecodedPng::*pixels) {
    DecodedPng decoded;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        decoded.error = image.message;
        return decoded;
    }
    image.format = format;
    std::vector<uint8_t>& out = decoded.*pixels;
    // The size follows from the header just read and the format set above: a 4 x 2 image takes 24
    // bytes as RGB, 32 as RGBA.
    out.resize(PNG_IMAGE_SIZE(image));
    // With no background given, libpng composes a transparent image read as RGB onto what the
    // buffer already holds, here the zeros from resize, so onto black.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
        decoded.error = image.message;
        png_image_free(&image);
        out.clear();
        return decoded;
    }
    decoded.ok = true;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    return decoded;
}

} // namespace

DecodedPng decode_png(const std::vector<uint8_t>& bytes) {
    return decode_as(bytes, PNG_FORMAT_RGB, &DecodedPng::rgb);
}

DecodedPng decode_png_rgba(const std::vector<uint8_t>& bytes) {
    return decode_as(bytes, PNG_FORMAT_RGBA, &DecodedPng::rgba);
}
