#include "frame/png_writer.h"

#include "support/png_read.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class PngWriter : public testing::Test {
  protected:
    TempDir temp{"png_writer"};
    std::string dir = temp.path();
};

std::vector<uint8_t> solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    return rgb;
}

// Every pixel different and no symmetry, so swapped channels, rows or strides show.
std::vector<uint8_t> asymmetric(int width, int height) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            rgb.push_back(static_cast<uint8_t>(10 + 40 * x));
            rgb.push_back(static_cast<uint8_t>(5 + 50 * y));
            rgb.push_back(static_cast<uint8_t>(3 * (x + width * y) + 1));
        }
    return rgb;
}

// Bytes that deflate cannot shrink.
std::vector<uint8_t> noise(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 16);
    return bytes;
}

// The same with an alpha channel that runs from fully transparent to opaque.
std::vector<uint8_t> asymmetric_rgba(int width, int height) {
    std::vector<uint8_t> rgb = asymmetric(width, height), rgba;
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        rgba.insert(rgba.end(), rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3);
        rgba.push_back(i == 0 ? 0 : static_cast<uint8_t>(255 - 7 * i));
    }
    return rgba;
}

std::vector<uint8_t> image_of(int width, int height, int channels) {
    return channels == png_rgba_channels ? asymmetric_rgba(width, height)
                                         : asymmetric(width, height);
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

std::vector<uint8_t> bytes_of(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// The bytes a zlib stream holds; empty when it is no valid stream of at most `limit` bytes.
std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream, size_t limit) {
    std::vector<uint8_t> out(limit + 1);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// The zlib stream of the file's IDAT chunk, which follows the signature and IHDR.
std::vector<uint8_t> idat_data(const std::vector<uint8_t>& file) {
    constexpr size_t idat = 8 + 25;
    uint32_t length = be32(file, idat);
    EXPECT_EQ(std::string(file.begin() + idat + 4, file.begin() + idat + 8), "IDAT");
    return std::vector<uint8_t>(file.begin() + idat + 8, file.begin() + idat + 8 + length);
}

TEST_F(PngWriter, OneWhitePixelHasTheFixedChunksAndItsRowDeflated) {
    std::string path = dir + "/white.png";
    std::string error;
    ASSERT_TRUE(write_png(path, 1, 1, solid(1, 1, 255, 255, 255), error)) << error;
    std::vector<uint8_t> file = read_bytes(path);
    ASSERT_GT(file.size(), 8u + 25 + 12 + 12);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8),
              (std::vector<uint8_t>{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
    // IHDR: 1 x 1, depth 8, truecolour, deflate, no filter method, no interlace.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 29),
              (std::vector<uint8_t>{0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0,
                                    1, 0, 0, 0,  1,   8,   2,   0,   0, 0}));
    std::vector<uint8_t> idat = idat_data(file);
    ASSERT_GE(idat.size(), 2u);
    EXPECT_EQ(idat[0], 0x78) << "deflate with a 32 KiB window";
    EXPECT_EQ((idat[0] << 8 | idat[1]) % 31, 0) << "zlib header check bits";
    EXPECT_EQ(inflated(idat, 4), (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 12, file.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
    EXPECT_EQ(file.size(), 8 + 25 + 12 + idat.size() + 12) << "nothing but the four pieces";
    DecodedPng decoded = decode_png(file);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, 1);
    EXPECT_EQ(decoded.height, 1);
    EXPECT_EQ(decoded.rgb, solid(1, 1, 255, 255, 255));
}

TEST_F(PngWriter, AsymmetricImageRoundTripsThroughLibpng) {
    std::string path = dir + "/f.png";
    std::string error;
    std::vector<uint8_t> rgb = asymmetric(6, 5);
    ASSERT_TRUE(write_png(path, 6, 5, rgb, error)) << error;
    DecodedPng decoded = decode_png(read_bytes(path));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, 6);
    EXPECT_EQ(decoded.height, 5);
    EXPECT_EQ(decoded.rgb, rgb);
}

// A window of flat colours, as a screenshot mostly is, takes a few kilobytes instead of the
// 1.96 MB of its raw rows; an image without any repetition still round-trips whole.
TEST_F(PngWriter, WindowSizedImagesDecodeAndFlatColourIsSmall) {
    struct Case {
        const char* name;
        std::vector<uint8_t> rgb;
        size_t most_bytes;
    };
    std::vector<uint8_t> banded = solid(960, 680, 250, 250, 250);
    std::fill(banded.begin() + 960 * 3 * 100, banded.begin() + 960 * 3 * 140, 30);
    const Case cases[] = {
        {"flat with a band", banded, 20000},
        {"asymmetric", asymmetric(960, 680), 1959293},
        {"noise", noise(960 * 680 * 3), 1959293 + 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/window.png";
        std::string error;
        ASSERT_TRUE(write_png(path, 960, 680, c.rgb, error)) << error;
        std::vector<uint8_t> file = read_bytes(path);
        EXPECT_LE(file.size(), c.most_bytes);
        DecodedPng decoded = decode_png(file);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_TRUE(decoded.rgb == c.rgb) << "pixels changed";
    }
}

// Sizes whose raw rows fall on and beside the 64 KiB lengths of deflate's stored blocks (which
// incompressible rows turn into) and odd small ones, in both channel layouts: the image data is
// the scanlines exactly, and decodes to the pixels.
struct RowsCase {
    int width, height;
    int channels = png_rgb_channels;
};

class DeflatedRows : public PngWriter, public testing::WithParamInterface<RowsCase> {};

TEST_P(DeflatedRows, ImageDataInflatesToTheScanlinesAndDecodesToThePixels) {
    const RowsCase& c = GetParam();
    for (bool compressible : {true, false}) {
        SCOPED_TRACE(compressible ? "patterned" : "noise");
        std::vector<uint8_t> pixels =
            compressible ? image_of(c.width, c.height, c.channels)
                         : noise(static_cast<size_t>(c.width) * c.height * c.channels);
        std::vector<uint8_t> raw = png_raw_rows(c.width, c.height, pixels.data(), c.channels);
        ASSERT_EQ(raw.size(), static_cast<size_t>(c.height) * (1 + c.channels * c.width));
        for (int y = 0; y < c.height; ++y)
            ASSERT_EQ(raw[static_cast<size_t>(y) * (1 + c.channels * c.width)], 0) << "filter";
        std::vector<uint8_t> file = encode_png(c.width, c.height, pixels.data(), c.channels);
        EXPECT_TRUE(inflated(idat_data(file), raw.size()) == raw);
        if (c.channels == png_rgba_channels) {
            DecodedPng decoded = decode_png_rgba(file);
            ASSERT_TRUE(decoded.ok) << decoded.error;
            EXPECT_TRUE(decoded.rgba == pixels);
            continue;
        }
        std::string path = dir + "/rows.png";
        std::string error;
        ASSERT_TRUE(write_png(path, c.width, c.height, pixels, error)) << error;
        EXPECT_TRUE(read_bytes(path) == file) << "the file holds the encoding made in memory";
        DecodedPng decoded = decode_png(file);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_TRUE(decoded.rgb == pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeflatedRows,
                         testing::Values(RowsCase{428, 51},  // raw rows of exactly 65535 bytes
                                         RowsCase{85, 256},  // one byte over
                                         RowsCase{28, 1542}, // twice 65535
                                         RowsCase{2, 3}, RowsCase{64, 255, png_rgba_channels},
                                         RowsCase{64, 256, png_rgba_channels},
                                         RowsCase{3, 2, png_rgba_channels}));

TEST(PngRgba, HeaderSaysTruecolourWithAlphaAndLibpngReadsEveryChannelBack) {
    // 6 x 5 with no symmetry; alpha 0 on the first pixel keeps its colour (straight alpha).
    std::vector<uint8_t> rgba = asymmetric_rgba(6, 5);
    std::vector<uint8_t> file = encode_png(6, 5, rgba.data(), png_rgba_channels);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 29),
              (std::vector<uint8_t>{0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0,
                                    6, 0, 0, 0,  5,   8,   6,   0,   0, 0}));
    DecodedPng decoded = decode_png_rgba(file);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, 6);
    EXPECT_EQ(decoded.height, 5);
    EXPECT_EQ(decoded.rgba, rgba);
}

// A decoder that checks CRCs would refuse a chunk whose CRC is wrong; this one says which.
TEST(PngChunks, EveryChunkCarriesTheCrcOfItsTypeAndData) {
    for (int channels : {png_rgb_channels, png_rgba_channels}) {
        SCOPED_TRACE(channels);
        std::vector<uint8_t> pixels = image_of(6, 5, channels);
        std::vector<uint8_t> file = encode_png(6, 5, pixels.data(), channels);
        std::vector<std::string> types;
        for (size_t at = 8; at + 12 <= file.size();) {
            uint32_t length = be32(file, at);
            ASSERT_LE(at + 12 + length, file.size());
            types.emplace_back(file.begin() + at + 4, file.begin() + at + 8);
            uLong crc = crc32(0L, file.data() + at + 4, 4 + length);
            EXPECT_EQ(be32(file, at + 8 + length), crc) << types.back();
            at += 12 + length;
        }
        EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    }
}

std::vector<uint8_t> white_pixel_file() {
    std::vector<uint8_t> white = solid(1, 1, 255, 255, 255);
    return encode_png(1, 1, white.data(), png_rgb_channels);
}

TEST_F(PngWriter, CreatesMissingDirectoriesAndOverwritesAnExistingFile) {
    std::string path = dir + "/shots/today/out.png";
    std::string error;
    ASSERT_TRUE(write_png(path, 6, 5, asymmetric(6, 5), error)) << error;
    ASSERT_TRUE(write_png(path, 1, 1, solid(1, 1, 255, 255, 255), error)) << error;
    EXPECT_EQ(read_bytes(path), white_pixel_file());
}

// The names in `dir` (the temporary files of a failed write must be gone).
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Targets that must not be replaced are refused with the reason, before any temporary file
// exists; a FIFO that nobody reads must not block the writer.
TEST_F(PngWriter, TargetsThatAreNoRegularFileAreRefusedWithTheReason) {
    std::ofstream(dir + "/plain") << "not a directory";
    ASSERT_EQ(mkfifo((dir + "/fifo.png").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo.png", (dir + "/to-fifo.png").c_str()), 0);
    fs::create_directory(dir + "/folder.png");
    struct Case {
        std::string path, reason;
    };
    std::vector<Case> cases = {
        {dir + "/plain/out.png", "Not a directory"},
        {dir + "/folder.png", "Is a directory"},
        {dir + "/fifo.png", "Not a regular file"},
        {dir + "/to-fifo.png", "Not a regular file"},
    };
    const std::string device = temp.device_copy("full"); // a writer gone wrong harms a copy
    if (!device.empty()) cases.push_back({device, "Not a regular file"});
    std::vector<std::string> before = names_in(dir);
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(write_png(c.path, 6, 5, asymmetric(6, 5), error));
        EXPECT_EQ(error, "cannot write screenshot " + c.path + ": " + c.reason);
    }
    EXPECT_EQ(names_in(dir), before);
    struct stat info;
    if (!device.empty()) {
        ASSERT_EQ(stat(device.c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
}

// The new image replaces the file a path names: through a symbolic link (which stays a link,
// also when its target does not exist yet), keeping the old file's permission bits.
TEST_F(PngWriter, ReplacesTheLinkTargetAndKeepsThePermissionBits) {
    fs::create_directory(dir + "/real");
    std::ofstream(dir + "/real/old.png") << "old";
    ASSERT_EQ(chmod((dir + "/real/old.png").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/old.png", (dir + "/shot.png").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/real/new.png").c_str(), (dir + "/fresh.png").c_str()), 0);
    std::string error;
    ASSERT_TRUE(write_png(dir + "/shot.png", 1, 1, solid(1, 1, 255, 255, 255), error)) << error;
    ASSERT_TRUE(write_png(dir + "/fresh.png", 1, 1, solid(1, 1, 255, 255, 255), error)) << error;
    for (const char* link : {"/shot.png", "/fresh.png"})
        EXPECT_TRUE(fs::is_symlink(dir + link)) << link;
    EXPECT_EQ(read_bytes(dir + "/real/old.png"), white_pixel_file());
    EXPECT_EQ(read_bytes(dir + "/real/new.png"), white_pixel_file());
    struct stat info;
    ASSERT_EQ(stat((dir + "/real/old.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir + "/real"), (std::vector<std::string>{"new.png", "old.png"}));
}

// A file size limit stands in for a full disk: writes beyond it fail with EFBIG. The previous
// file stays as it was, the temporary one is removed, and the reason is given.
TEST_F(PngWriter, FailedWritesKeepThePreviousFileAndRemoveOnlyTheTemporaryOne) {
    for (bool previous : {false, true}) {
        SCOPED_TRACE(previous ? "over an older file" : "new file");
        std::string path = dir + "/partial.png";
        if (previous) std::ofstream(path) << "older image";
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{20000, 20000};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            bool ok = write_png(path, 100, 100, noise(100 * 100 * 3), error);
            _exit(!ok && error == "cannot write screenshot " + path + ": File too large" ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "write_png did not report the failure";
        EXPECT_EQ(fs::exists(path), previous);
        if (previous) {
            EXPECT_EQ(read_bytes(path), bytes_of("older image"));
        }
        EXPECT_EQ(names_in(dir).size(), previous ? 1u : 0u);
    }
}

} // namespace
