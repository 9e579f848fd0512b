// The capture of a window when memory runs out on the way: every large allocation of the path
// is made to fail in turn. The failure is reported with its reason and the previous file stays.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "frame/capture.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

namespace {

constexpr size_t large_allocation = 100000; // bytes: the image buffers, nothing of gtest or Xlib

// The large allocation (counted from 1) that fails; 0: none.
std::atomic<int> failing_large_allocation{0};
std::atomic<int> large_allocations_seen{0};

void* allocate(size_t size) {
    if (size >= large_allocation && failing_large_allocation.load() > 0 &&
        ++large_allocations_seen == failing_large_allocation.load())
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pixel buffer, the scanlines and the zlib stream: whichever cannot be had, the capture
// fails as any other does and the older screenshot is left as it was, with nothing beside it.
TEST(CaptureMemory, AnAllocationFailingAnywhereKeepsThePreviousFile) {
    TempDir temp("capture_memory");
    const std::string dir = temp.path(), path = temp.file("shot.png");
    TestWindow window(300, 200, Rgb{40, 120, 200});
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE("large allocation " + std::to_string(failing));
        std::ofstream(path) << "older image";
        std::string error;
        large_allocations_seen = 0;
        failing_large_allocation = failing;
        bool ok = capture_window_png(window.display(), window.window(), 0, 0, path, error);
        failing_large_allocation = 0;
        EXPECT_FALSE(ok);
        EXPECT_EQ(large_allocations_seen.load(), failing) << "fewer large allocations than that";
        EXPECT_EQ(error, "cannot write screenshot " + path + ": Cannot allocate memory");
        EXPECT_EQ(read_text(path), "older image");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
    std::string error;
    EXPECT_TRUE(capture_window_png(window.display(), window.window(), 0, 0, path, error)) << error;
    DecodedPng decoded = decode_png(read_bytes(path));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, 300);
    EXPECT_EQ(std::vector<uint8_t>(decoded.rgb.begin(), decoded.rgb.begin() + 3),
              (std::vector<uint8_t>{40, 120, 200}));
}

} // namespace
