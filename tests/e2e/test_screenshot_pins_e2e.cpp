// The --screenshot of the flat look and of every theme held against the pixels this program
// wrote when they were recorded, on screens of 16, 24 and 30 bits, over the local socket and
// over a TCP connection. The runs have no counter file, so the window holds still. The decoded
// pixels are compared, not the file: how the PNG is encoded may change, the picture may not.
// A deliberate change of the look records new values (the failure prints them).
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "frame/themes.h"
#include "support/e2e.h"
#include "support/png_read.h"
#include "x_link.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// FNV-1a over the size and the RGB bytes.
uint64_t picture_hash(const DecodedPng& png) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&h](uint8_t byte) {
        h ^= byte;
        h *= 0x100000001b3ull;
    };
    for (int v : {png.width, png.height})
        for (int shift = 0; shift < 32; shift += 8) add(static_cast<uint8_t>(v >> shift));
    for (uint8_t byte : png.rgb) add(byte);
    return h;
}

// Recorded from the program as it drew before its drawing was restructured; keys are
// look/depth/connection.
const std::map<std::string, uint64_t> pinned = {
    {"catppuccin-latte/16/local", 0x4efaefb0fdf7ee97ull},
    {"catppuccin-latte/16/tcp", 0x4efaefb0fdf7ee97ull},
    {"catppuccin-latte/24/local", 0x5b14cd8797c81f7full},
    {"catppuccin-latte/24/tcp", 0x5b14cd8797c81f7full},
    {"catppuccin-latte/30/local", 0x5b14cd8797c81f7full},
    {"catppuccin-latte/30/tcp", 0x5b14cd8797c81f7full},
    {"catppuccin-mocha/16/local", 0x9f275a3d0063506bull},
    {"catppuccin-mocha/16/tcp", 0x9f275a3d0063506bull},
    {"catppuccin-mocha/24/local", 0x5244b565297b7bcdull},
    {"catppuccin-mocha/24/tcp", 0x5244b565297b7bcdull},
    {"catppuccin-mocha/30/local", 0x5244b565297b7bcdull},
    {"catppuccin-mocha/30/tcp", 0x5244b565297b7bcdull},
    {"dracula/16/local", 0x209d054dd5056573ull},
    {"dracula/16/tcp", 0x209d054dd5056573ull},
    {"dracula/24/local", 0x24b8aa9e1dfe0991ull},
    {"dracula/24/tcp", 0x24b8aa9e1dfe0991ull},
    {"dracula/30/local", 0x24b8aa9e1dfe0991ull},
    {"dracula/30/tcp", 0x24b8aa9e1dfe0991ull},
    {"flat/16/local", 0xd3c29a544adf38d1ull},
    {"flat/16/tcp", 0xd3c29a544adf38d1ull},
    {"flat/24/local", 0xe622e88dc74ba1dfull},
    {"flat/24/tcp", 0xe622e88dc74ba1dfull},
    {"flat/30/local", 0xe622e88dc74ba1dfull},
    {"flat/30/tcp", 0xe622e88dc74ba1dfull},
    {"github-dark/16/local", 0x8079d6eb01e31068ull},
    {"github-dark/16/tcp", 0x8079d6eb01e31068ull},
    {"github-dark/24/local", 0x1ccd04d70731d268ull},
    {"github-dark/24/tcp", 0x1ccd04d70731d268ull},
    {"github-dark/30/local", 0x1ccd04d70731d268ull},
    {"github-dark/30/tcp", 0x1ccd04d70731d268ull},
    {"github-light/16/local", 0xb416822251f17eadull},
    {"github-light/16/tcp", 0xb416822251f17eadull},
    {"github-light/24/local", 0x5933baa89b42a4bcull},
    {"github-light/24/tcp", 0x5933baa89b42a4bcull},
    {"github-light/30/local", 0x5933baa89b42a4bcull},
    {"github-light/30/tcp", 0x5933baa89b42a4bcull},
    {"gruvbox-dark/16/local", 0x6e67a7a8d75ec939ull},
    {"gruvbox-dark/16/tcp", 0x6e67a7a8d75ec939ull},
    {"gruvbox-dark/24/local", 0x5ba5439f865b1908ull},
    {"gruvbox-dark/24/tcp", 0x5ba5439f865b1908ull},
    {"gruvbox-dark/30/local", 0x5ba5439f865b1908ull},
    {"gruvbox-dark/30/tcp", 0x5ba5439f865b1908ull},
    {"monokai/16/local", 0x689767666a9233eeull},
    {"monokai/16/tcp", 0x689767666a9233eeull},
    {"monokai/24/local", 0xf2b637461fd050ccull},
    {"monokai/24/tcp", 0xf2b637461fd050ccull},
    {"monokai/30/local", 0xf2b637461fd050ccull},
    {"monokai/30/tcp", 0xf2b637461fd050ccull},
    {"nord/16/local", 0x5de8fe4b76bee8faull},
    {"nord/16/tcp", 0x5de8fe4b76bee8faull},
    {"nord/24/local", 0x88824c0710bc3f8full},
    {"nord/24/tcp", 0x88824c0710bc3f8full},
    {"nord/30/local", 0x88824c0710bc3f8full},
    {"nord/30/tcp", 0x88824c0710bc3f8full},
    {"one-dark/16/local", 0xbe55473ad25970e6ull},
    {"one-dark/16/tcp", 0xbe55473ad25970e6ull},
    {"one-dark/24/local", 0x998778694ce919afull},
    {"one-dark/24/tcp", 0x998778694ce919afull},
    {"one-dark/30/local", 0x998778694ce919afull},
    {"one-dark/30/tcp", 0x998778694ce919afull},
    {"solarized-dark/16/local", 0x63ec1241cd4c82a4ull},
    {"solarized-dark/16/tcp", 0x63ec1241cd4c82a4ull},
    {"solarized-dark/24/local", 0xdca75e99aa58c01full},
    {"solarized-dark/24/tcp", 0xdca75e99aa58c01full},
    {"solarized-dark/30/local", 0xdca75e99aa58c01full},
    {"solarized-dark/30/tcp", 0xdca75e99aa58c01full},
    {"solarized-light/16/local", 0x4828ce15ab13ec76ull},
    {"solarized-light/16/tcp", 0x4828ce15ab13ec76ull},
    {"solarized-light/24/local", 0xdc83dc518be791a8ull},
    {"solarized-light/24/tcp", 0xdc83dc518be791a8ull},
    {"solarized-light/30/local", 0xdc83dc518be791a8ull},
    {"solarized-light/30/tcp", 0xdc83dc518be791a8ull},
    {"tokyo-night/16/local", 0x0465d5c2ab1ac9a9ull},
    {"tokyo-night/16/tcp", 0x0465d5c2ab1ac9a9ull},
    {"tokyo-night/24/local", 0x6095ca2f45afa03bull},
    {"tokyo-night/24/tcp", 0x6095ca2f45afa03bull},
    {"tokyo-night/30/local", 0x6095ca2f45afa03bull},
    {"tokyo-night/30/tcp", 0x6095ca2f45afa03bull},
};

std::vector<std::string> look_names() {
    std::vector<std::string> names{"flat"};
    for (const Theme& theme : theme_table) names.push_back(theme.name);
    return names;
}

TEST(ScreenshotPins, EveryLookAtEveryDepthLocallyAndOverTcp) {
    if (!can_fake_counters()) GTEST_SKIP() << "needs root and mount namespaces";
    const std::vector<std::string> looks = look_names();
    std::size_t seen = 0;
    for (int depth : {16, 24, 30}) {
        // A server per look, so the runs of one depth go side by side without covering each other.
        std::vector<std::unique_ptr<ExtraXServer>> servers;
        for (std::size_t k = 0; k < looks.size(); ++k)
            servers.push_back(std::make_unique<ExtraXServer>("1280x1024x" + std::to_string(depth)));
        for (bool tcp : {false, true}) {
            std::vector<std::unique_ptr<XLink>> links(looks.size());
            std::vector<std::unique_ptr<ProgramRun>> runs(looks.size());
            auto start = [&](std::size_t k) {
                RunSetup setup;
                setup.counters_present = false;
                setup.display = servers[k]->name();
                if (tcp) {
                    links[k] = std::make_unique<XLink>(servers[k]->name(), LinkParams{});
                    setup.display = links[k]->display_name();
                }
                setup.args = {"--screenshot", "shot.png"};
                if (looks[k] != "flat") setup.args.insert(setup.args.end(), {"--theme", looks[k]});
                runs[k] = std::make_unique<ProgramRun>(setup);
            };
            for (std::size_t k = 0; k < looks.size(); ++k) {
                ASSERT_FALSE(servers[k]->name().empty());
                start(k);
            }
            for (std::size_t k = 0; k < looks.size(); ++k) {
                int status = runs[k]->wait_exit(60);
                if (status == -1) {
                    // Now and then a run over TCP never ends (seen with many side by side); the
                    // pixels are what is held here, so that look is shot again alone.
                    std::fprintf(stderr, "note: %s at depth %d did not end; shot again\n",
                                 looks[k].c_str(), depth);
                    runs[k].reset();
                    start(k);
                    status = runs[k]->wait_exit(60);
                }
                EXPECT_EQ(status, 0) << looks[k] << ": " << runs[k]->err();
            }
            for (std::size_t k = 0; k < looks.size(); ++k) {
                const std::string key =
                    looks[k] + "/" + std::to_string(depth) + "/" + (tcp ? "tcp" : "local");
                DecodedPng png = decode_png(read_bytes(runs[k]->dir() + "/shot.png"));
                EXPECT_TRUE(png.ok) << key << ": " << png.error;
                ++seen;
                char line[128];
                std::snprintf(line, sizeof line, "    {\"%s\", 0x%016llxull},", key.c_str(),
                              static_cast<unsigned long long>(picture_hash(png)));
                auto it = pinned.find(key);
                if (it == pinned.end() || it->second != picture_hash(png))
                    ADD_FAILURE() << (it == pinned.end() ? "not pinned:\n" : "differs:\n") << line;
            }
        }
    }
    EXPECT_EQ(seen, pinned.size());
}

} // namespace
