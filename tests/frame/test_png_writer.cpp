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
    std::vector<uint8_t> rgb;
    for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {r, g, b});
    return rgb;
}

// Every pixel different and no symmetry, so swapped channels, rows or strides show.
std::vector<uint8_t> asymmetric(int width, int height) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(),
                       {static_cast<uint8_t>(10 + 40 * x), static_cast<uint8_t>(5 + 50 * y),
                        static_cast<uint8_t>(3 * (x + width * y) + 1)});
    return rgb;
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

// The zlib stream of the file's IDAT chunk, which follows the signature and IHDR.
std::vector<uint8_t> idat_data(const std::vector<uint8_t>& file) {
    constexpr size_t idat = 8 + 25;
    uint32_t length = be32(file, idat);
    EXPECT_EQ(std::string(file.begin() + idat + 4, file.begin() + idat + 8), "IDAT");
    return std::vector<uint8_t>(file.begin() + idat + 8, file.begin() + idat + 8 + length);
}

TEST_F(PngWriter, OneWhitePixelIsTheMinimalFile) {
    std::string path = dir + "/white.png";
    std::string error;
    ASSERT_TRUE(write_png(path, 1, 1, solid(1, 1, 255, 255, 255), error)) << error;
    std::vector<uint8_t> file = read_bytes(path);
    ASSERT_EQ(file.size(), 72u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8),
              (std::vector<uint8_t>{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
    // IHDR: 1 x 1, depth 8, truecolour, deflate, no filter method, no interlace.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 29),
              (std::vector<uint8_t>{0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0,
                                    1, 0, 0, 0,  1,   8,   2,   0,   0, 0}));
    EXPECT_EQ(idat_data(file), (std::vector<uint8_t>{0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00,
                                                     0xFF, 0xFF, 0xFF, 0x05, 0xFE, 0x02, 0xFE}));
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 12, file.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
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

TEST_F(PngWriter, WindowSizedImageHasTheExpectedSizeAndDecodes) {
    std::string path = dir + "/window.png";
    std::string error;
    std::vector<uint8_t> rgb = asymmetric(960, 680);
    ASSERT_TRUE(write_png(path, 960, 680, rgb, error)) << error;
    std::vector<uint8_t> file = read_bytes(path);
    EXPECT_EQ(file.size(), 1959293u);
    DecodedPng decoded = decode_png(file);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.rgb, rgb);
}

// Raw lengths at the block boundary: height * (1 + channels * width).
struct BlockCase {
    int width, height;
    std::vector<size_t> blocks; // LEN of each stored block
    int channels = png_rgb_channels;
};

class StoredBlocks : public PngWriter, public testing::WithParamInterface<BlockCase> {};

TEST_P(StoredBlocks, RawDataIsCutIntoFullBlocksAndARest) {
    const BlockCase& c = GetParam();
    std::vector<uint8_t> pixels = image_of(c.width, c.height, c.channels);
    std::vector<uint8_t> raw = png_raw_rows(c.width, c.height, pixels.data(), c.channels);
    ASSERT_EQ(raw.size(), static_cast<size_t>(c.height) * (1 + c.channels * c.width));
    std::vector<uint8_t> z = zlib_stored(raw);
    ASSERT_EQ(z.size(), 2 + 5 * c.blocks.size() + raw.size() + 4);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);
    size_t at = 2, offset = 0;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(z[at], i + 1 == c.blocks.size() ? 1 : 0);
        size_t len = z[at + 1] | (z[at + 2] << 8);
        size_t nlen = z[at + 3] | (z[at + 4] << 8);
        EXPECT_EQ(len, c.blocks[i]);
        EXPECT_EQ(nlen, ~len & 0xFFFF);
        ASSERT_TRUE(
            std::equal(raw.begin() + offset, raw.begin() + offset + len, z.begin() + at + 5));
        at += 5 + len;
        offset += len;
    }
    EXPECT_EQ(be32(z, at), adler32(raw.data(), raw.size()));

    std::vector<uint8_t> file = encode_png(c.width, c.height, pixels.data(), c.channels);
    EXPECT_EQ(idat_data(file), z);
    if (c.channels == png_rgba_channels) {
        DecodedPng decoded = decode_png_rgba(file);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.rgba, pixels);
        return;
    }
    std::string path = dir + "/blocks.png";
    std::string error;
    ASSERT_TRUE(write_png(path, c.width, c.height, pixels, error)) << error;
    EXPECT_EQ(read_bytes(path), file) << "the file holds the encoding made in memory";
    DecodedPng decoded = decode_png(file);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.rgb, pixels);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, StoredBlocks,
                         testing::Values(BlockCase{428, 51, {65535}},         // exactly one block
                                         BlockCase{85, 256, {65535, 1}},      // one byte over
                                         BlockCase{28, 1542, {65535, 65535}}, // two full blocks
                                         BlockCase{2, 3, {21}},
                                         BlockCase{64, 255, {65535}, png_rgba_channels},
                                         BlockCase{64, 256, {65535, 257}, png_rgba_channels},
                                         BlockCase{3, 2, {26}, png_rgba_channels}));

TEST(PngRgba, HeaderSaysTruecolourWithAlphaAndLibpngReadsEveryChannelBack) {
    // 6 x 5 with no symmetry; alpha 0 on the first pixel keeps its colour (straight alpha).
    std::vector<uint8_t> rgba = asymmetric_rgba(6, 5);
    std::vector<uint8_t> file = encode_png(6, 5, rgba.data(), png_rgba_channels);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 29),
              (std::vector<uint8_t>{0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0,
                                    6, 0, 0, 0,  5,   8,   6,   0,   0, 0}));
    EXPECT_EQ(file.size(), 8 + 25 + 12 + (2 + 5 + 5 * (1 + 4 * 6) + 4) + 12u);
    DecodedPng decoded = decode_png_rgba(file);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, 6);
    EXPECT_EQ(decoded.height, 5);
    EXPECT_EQ(decoded.rgba, rgba);
}

TEST(PngChecksums, CrcMatchesKnownValuesAndContinuesOverPieces) {
    struct Case {
        const char* text;
        uint32_t crc;
    };
    for (const Case& c : {Case{"", 0}, Case{"123456789", 0xCBF43926}, Case{"IEND", 0xAE426082},
                          Case{"The quick brown fox jumps over the lazy dog", 0x414FA339}}) {
        std::vector<uint8_t> b = bytes_of(c.text);
        EXPECT_EQ(crc32(b.data(), b.size()), c.crc) << c.text;
    }
    std::vector<uint8_t> b = bytes_of("123456789");
    EXPECT_EQ(crc32(b.data() + 4, 5, crc32(b.data(), 4)), 0xCBF43926u);
}

TEST(PngChecksums, AdlerMatchesKnownValues) {
    struct Case {
        const char* text;
        uint32_t adler;
    };
    for (const Case& c : {Case{"", 1}, Case{"a", 0x00620062}, Case{"abc", 0x024D0127},
                          Case{"Wikipedia", 0x11E60398}}) {
        std::vector<uint8_t> b = bytes_of(c.text);
        EXPECT_EQ(adler32(b.data(), b.size()), c.adler) << c.text;
    }
}

TEST(PngChecksums, BothAgreeWithZlibOnLongInputs) {
    // Long runs of 0xFF make both Adler sums wrap many times.
    std::vector<uint8_t> ones(300000, 0xFF);
    std::vector<uint8_t> noise(300001);
    uint32_t state = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 16);
    for (const std::vector<uint8_t>* data : {&ones, &noise}) {
        auto size = static_cast<uInt>(data->size());
        EXPECT_EQ(crc32(data->data(), data->size()), ::crc32(0L, data->data(), size));
        EXPECT_EQ(adler32(data->data(), data->size()), ::adler32(1L, data->data(), size));
    }
}

TEST_F(PngWriter, CreatesMissingDirectoriesAndOverwritesAnExistingFile) {
    std::string path = dir + "/shots/today/out.png";
    std::string error;
    ASSERT_TRUE(write_png(path, 6, 5, asymmetric(6, 5), error)) << error;
    ASSERT_TRUE(write_png(path, 1, 1, solid(1, 1, 255, 255, 255), error)) << error;
    EXPECT_EQ(read_bytes(path).size(), 72u);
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
    const Case cases[] = {
        {dir + "/plain/out.png", "Not a directory"}, {dir + "/folder.png", "Is a directory"},
        {dir + "/fifo.png", "Not a regular file"},   {dir + "/to-fifo.png", "Not a regular file"},
        {"/dev/full", "Not a regular file"},
    };
    std::vector<std::string> before = names_in(dir);
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(write_png(c.path, 6, 5, asymmetric(6, 5), error));
        EXPECT_EQ(error, "cannot write screenshot " + c.path + ": " + c.reason);
    }
    EXPECT_EQ(names_in(dir), before);
    struct stat info;
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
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
    EXPECT_EQ(read_bytes(dir + "/real/old.png").size(), 72u);
    EXPECT_EQ(read_bytes(dir + "/real/new.png").size(), 72u);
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
            bool ok = write_png(path, 100, 100, asymmetric(100, 100), error);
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
