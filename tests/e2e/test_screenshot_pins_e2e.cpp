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
    {"catppuccin-latte/16/local", 0x4a919479580692cdull},
    {"catppuccin-latte/16/tcp", 0x4a919479580692cdull},
    {"catppuccin-latte/24/local", 0x2ee24461bbb8a3feull},
    {"catppuccin-latte/24/tcp", 0x2ee24461bbb8a3feull},
    {"catppuccin-latte/30/local", 0x2ee24461bbb8a3feull},
    {"catppuccin-latte/30/tcp", 0x2ee24461bbb8a3feull},
    {"catppuccin-mocha/16/local", 0x15e48e9edcfe2befull},
    {"catppuccin-mocha/16/tcp", 0x15e48e9edcfe2befull},
    {"catppuccin-mocha/24/local", 0xcff08a9163244837ull},
    {"catppuccin-mocha/24/tcp", 0xcff08a9163244837ull},
    {"catppuccin-mocha/30/local", 0xcff08a9163244837ull},
    {"catppuccin-mocha/30/tcp", 0xcff08a9163244837ull},
    {"dracula/16/local", 0xbb78dccaac43234cull},
    {"dracula/16/tcp", 0xbb78dccaac43234cull},
    {"dracula/24/local", 0x98d6fe5086602d12ull},
    {"dracula/24/tcp", 0x98d6fe5086602d12ull},
    {"dracula/30/local", 0x98d6fe5086602d12ull},
    {"dracula/30/tcp", 0x98d6fe5086602d12ull},
    {"flat/16/local", 0x37e526d6a4d6a43full},
    {"flat/16/tcp", 0x37e526d6a4d6a43full},
    {"flat/24/local", 0x54693699ab0fe693ull},
    {"flat/24/tcp", 0x54693699ab0fe693ull},
    {"flat/30/local", 0x54693699ab0fe693ull},
    {"flat/30/tcp", 0x54693699ab0fe693ull},
    {"github-dark/16/local", 0x95bf13f69b171ba0ull},
    {"github-dark/16/tcp", 0x95bf13f69b171ba0ull},
    {"github-dark/24/local", 0xffed1a991ccbf43eull},
    {"github-dark/24/tcp", 0xffed1a991ccbf43eull},
    {"github-dark/30/local", 0xffed1a991ccbf43eull},
    {"github-dark/30/tcp", 0xffed1a991ccbf43eull},
    {"github-light/16/local", 0xc8dc3e30be892433ull},
    {"github-light/16/tcp", 0xc8dc3e30be892433ull},
    {"github-light/24/local", 0xfde18151427695bcull},
    {"github-light/24/tcp", 0xfde18151427695bcull},
    {"github-light/30/local", 0xfde18151427695bcull},
    {"github-light/30/tcp", 0xfde18151427695bcull},
    {"gruvbox-dark/16/local", 0x993beb9646217451ull},
    {"gruvbox-dark/16/tcp", 0x993beb9646217451ull},
    {"gruvbox-dark/24/local", 0xb3058f7671c224b7ull},
    {"gruvbox-dark/24/tcp", 0xb3058f7671c224b7ull},
    {"gruvbox-dark/30/local", 0xb3058f7671c224b7ull},
    {"gruvbox-dark/30/tcp", 0xb3058f7671c224b7ull},
    {"monokai/16/local", 0x9bf2f6d5c57c81fcull},
    {"monokai/16/tcp", 0x9bf2f6d5c57c81fcull},
    {"monokai/24/local", 0xf71c2b5187558a46ull},
    {"monokai/24/tcp", 0xf71c2b5187558a46ull},
    {"monokai/30/local", 0xf71c2b5187558a46ull},
    {"monokai/30/tcp", 0xf71c2b5187558a46ull},
    {"nord/16/local", 0x53ed11b815741175ull},
    {"nord/16/tcp", 0x53ed11b815741175ull},
    {"nord/24/local", 0x3068e5c7154b4c03ull},
    {"nord/24/tcp", 0x3068e5c7154b4c03ull},
    {"nord/30/local", 0x3068e5c7154b4c03ull},
    {"nord/30/tcp", 0x3068e5c7154b4c03ull},
    {"one-dark/16/local", 0x70eff346c0dd90ccull},
    {"one-dark/16/tcp", 0x70eff346c0dd90ccull},
    {"one-dark/24/local", 0x35fc8cbb0fa097d9ull},
    {"one-dark/24/tcp", 0x35fc8cbb0fa097d9ull},
    {"one-dark/30/local", 0x35fc8cbb0fa097d9ull},
    {"one-dark/30/tcp", 0x35fc8cbb0fa097d9ull},
    {"solarized-dark/16/local", 0xac3421ecf501362dull},
    {"solarized-dark/16/tcp", 0xac3421ecf501362dull},
    {"solarized-dark/24/local", 0xcd55ed44b703595dull},
    {"solarized-dark/24/tcp", 0xcd55ed44b703595dull},
    {"solarized-dark/30/local", 0xcd55ed44b703595dull},
    {"solarized-dark/30/tcp", 0xcd55ed44b703595dull},
    {"solarized-light/16/local", 0x320995f1d413f434ull},
    {"solarized-light/16/tcp", 0x320995f1d413f434ull},
    {"solarized-light/24/local", 0xa6857ec8bab546ceull},
    {"solarized-light/24/tcp", 0xa6857ec8bab546ceull},
    {"solarized-light/30/local", 0xa6857ec8bab546ceull},
    {"solarized-light/30/tcp", 0xa6857ec8bab546ceull},
    {"tokyo-night/16/local", 0xce9d43bde7d3654full},
    {"tokyo-night/16/tcp", 0xce9d43bde7d3654full},
    {"tokyo-night/24/local", 0xd622b953aa8aed6cull},
    {"tokyo-night/24/tcp", 0xd622b953aa8aed6cull},
    {"tokyo-night/30/local", 0xd622b953aa8aed6cull},
    {"tokyo-night/30/tcp", 0xd622b953aa8aed6cull},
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
