// Build-time tool, not installed: writes the icon files a desktop looks for, from the one icon
// description, into a directory laid out as the hicolor theme:
//   OUT/scalable/apps/ifpulse.svg and OUT/NxN/apps/ifpulse.png for every icon file size.
#include "app/icon.h"
#include "frame/png_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

bool write_bytes(const fs::path& path, const void* data, std::size_t size) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (out) return true;
    std::fprintf(stderr, "make_icon_files: cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon_files OUTPUT-DIRECTORY\n");
        return 2;
    }
    fs::path out = argv[1];
    std::string svg = icon_svg();
    bool ok = write_bytes(out / "scalable/apps/ifpulse.svg", svg.data(), svg.size());
    for (int size : icon_file_sizes) {
        std::vector<uint8_t> png =
            encode_png(size, size, icon_rgba(render_icon(size)).data(), png_rgba_channels);
        std::string name = std::to_string(size) + "x" + std::to_string(size);
        ok = write_bytes(out / name / "apps/ifpulse.png", png.data(), png.size()) && ok;
    }
    return ok ? 0 : 1;
}
