// The screenshot's encoding: encode_png of the program's own window (docs/screenshot.png, the
// example data at 960 x 680), against the floor of laying out its scanlines (png_raw_rows), which
// every encoding starts with. The encoded size is reported with it.
#include "frame/png_writer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Most significant byte first, as PNG stores its integers: 00 00 03 c0 reads as 960. Nothing
// checks the range, so the caller must know that four bytes follow at.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// The window's pixels from the RGB PNG of filter-0 rows that the program writes.
Image window_image() {
    std::ifstream in(IFPULSE_SOURCE_DIR "/docs/screenshot.png", std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    Image image;
    std::vector<uint8_t> stream;
    // Starts after the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the data
    // and a 4-byte CRC, hence the step of 12 + length.
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t length = be32(file, at);
        std::string type(file.begin() + at + 4, file.begin() + at + 8);
        if (type == "IHDR") {
            image.width = static_cast<int>(be32(file, at + 8));
            image.height = static_cast<int>(be32(file, at + 12));
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so their data is joined
            // before inflating.
            stream.insert(stream.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
        }
        at += 12 + length;
    }
    // A filter byte precedes the pixels of each row: 960 pixels take 1 + 2880 = 2881 bytes.
    const size_t row = 1 + 3 * static_cast<size_t>(image.width);
    std::vector<uint8_t> raw(row * image.height);
    uLongf size = static_cast<uLongf>(raw.size());
    // uncompress takes the capacity in size and leaves the bytes written there, so the comparison
    // also rejects a stream shorter than the header promised.
    if (uncompress(raw.data(), &size, stream.data(), stream.size()) != Z_OK || size != raw.size()) {
        std::fprintf(stderr, "bench_png: cannot read docs/screenshot.png\n");
        std::exit(1);
    }
    // Copies each row without its filter byte. With filter 0 the remaining bytes are the samples
    // themselves; other filters would need undoing first.
    for (int y = 0; y < image.height; ++y)
        image.rgb.insert(image.rgb.end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
    return image;
}

// Decoded on the first call and kept. Both benchmarks call it ahead of their loops, so reading the
// file is not timed.
const Image& window() {
    static const Image image = window_image();
    return image;
}

void BM_EncodeScreenshot(benchmark::State& state) {
    const Image& image = window();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> file =
            encode_png(image.width, image.height, image.rgb.data(), png_rgb_channels);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeScreenshot)->Unit(benchmark::kMillisecond);

void BM_ScanlinesFloor(benchmark::State& state) {
    const Image& image = window();
    for (auto _ : state) {
        std::vector<uint8_t> raw = png_raw_rows(image.width, image.height, image.rgb.data());
        benchmark::DoNotOptimize(raw.data());
    }
}
BENCHMARK(BM_ScanlinesFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
