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
    {"catppuccin-latte/16/local", 0x0c4730ddfdeab799ull},
    {"catppuccin-latte/16/tcp", 0x0c4730ddfdeab799ull},
    {"catppuccin-latte/24/local", 0xb2b2afac9ae0ab5aull},
    {"catppuccin-latte/24/tcp", 0xb2b2afac9ae0ab5aull},
    {"catppuccin-latte/30/local", 0xb2b2afac9ae0ab5aull},
    {"catppuccin-latte/30/tcp", 0xb2b2afac9ae0ab5aull},
    {"catppuccin-mocha/16/local", 0xbb234a5c94e567afull},
    {"catppuccin-mocha/16/tcp", 0xbb234a5c94e567afull},
    {"catppuccin-mocha/24/local", 0xec1be8cc836635bbull},
    {"catppuccin-mocha/24/tcp", 0xec1be8cc836635bbull},
    {"catppuccin-mocha/30/local", 0xec1be8cc836635bbull},
    {"catppuccin-mocha/30/tcp", 0xec1be8cc836635bbull},
    {"dracula/16/local", 0x988a29811dabbce2ull},
    {"dracula/16/tcp", 0x988a29811dabbce2ull},
    {"dracula/24/local", 0x9beb27cd716c085cull},
    {"dracula/24/tcp", 0x9beb27cd716c085cull},
    {"dracula/30/local", 0x9beb27cd716c085cull},
    {"dracula/30/tcp", 0x9beb27cd716c085cull},
    {"flat/16/local", 0xfa595b383336902full},
    {"flat/16/tcp", 0xfa595b383336902full},
    {"flat/24/local", 0x7dcf45fd7c1615e7ull},
    {"flat/24/tcp", 0x7dcf45fd7c1615e7ull},
    {"flat/30/local", 0x7dcf45fd7c1615e7ull},
    {"flat/30/tcp", 0x7dcf45fd7c1615e7ull},
    {"github-dark/16/local", 0xe27b13ab29b14db0ull},
    {"github-dark/16/tcp", 0xe27b13ab29b14db0ull},
    {"github-dark/24/local", 0xe75bd0082d3dc89aull},
    {"github-dark/24/tcp", 0xe75bd0082d3dc89aull},
    {"github-dark/30/local", 0xe75bd0082d3dc89aull},
    {"github-dark/30/tcp", 0xe75bd0082d3dc89aull},
    {"github-light/16/local", 0xe1e31bf072c78827ull},
    {"github-light/16/tcp", 0xe1e31bf072c78827ull},
    {"github-light/24/local", 0xa5c81b47adb6e657ull},
    {"github-light/24/tcp", 0xa5c81b47adb6e657ull},
    {"github-light/30/local", 0xa5c81b47adb6e657ull},
    {"github-light/30/tcp", 0xa5c81b47adb6e657ull},
    {"gruvbox-dark/16/local", 0xd8f8d8588cf1cbb9ull},
    {"gruvbox-dark/16/tcp", 0xd8f8d8588cf1cbb9ull},
    {"gruvbox-dark/24/local", 0x54365476a8994f2bull},
    {"gruvbox-dark/24/tcp", 0x54365476a8994f2bull},
    {"gruvbox-dark/30/local", 0x54365476a8994f2bull},
    {"gruvbox-dark/30/tcp", 0x54365476a8994f2bull},
    {"monokai/16/local", 0x3c56a97fb67aad72ull},
    {"monokai/16/tcp", 0x3c56a97fb67aad72ull},
    {"monokai/24/local", 0xcb4516e6b8153396ull},
    {"monokai/24/tcp", 0xcb4516e6b8153396ull},
    {"monokai/30/local", 0xcb4516e6b8153396ull},
    {"monokai/30/tcp", 0xcb4516e6b8153396ull},
    {"nord/16/local", 0x214890e3acd95ee1ull},
    {"nord/16/tcp", 0x214890e3acd95ee1ull},
    {"nord/24/local", 0x8e47127a9a8c7592ull},
    {"nord/24/tcp", 0x8e47127a9a8c7592ull},
    {"nord/30/local", 0x8e47127a9a8c7592ull},
    {"nord/30/tcp", 0x8e47127a9a8c7592ull},
    {"one-dark/16/local", 0x0d59dd653ff95f9cull},
    {"one-dark/16/tcp", 0x0d59dd653ff95f9cull},
    {"one-dark/24/local", 0x058dd1415280c29bull},
    {"one-dark/24/tcp", 0x058dd1415280c29bull},
    {"one-dark/30/local", 0x058dd1415280c29bull},
    {"one-dark/30/tcp", 0x058dd1415280c29bull},
    {"solarized-dark/16/local", 0x782c11ab30d48355ull},
    {"solarized-dark/16/tcp", 0x782c11ab30d48355ull},
    {"solarized-dark/24/local", 0xc136869da1dca072ull},
    {"solarized-dark/24/tcp", 0xc136869da1dca072ull},
    {"solarized-dark/30/local", 0xc136869da1dca072ull},
    {"solarized-dark/30/tcp", 0xc136869da1dca072ull},
    {"solarized-light/16/local", 0x264c5f526b28cdceull},
    {"solarized-light/16/tcp", 0x264c5f526b28cdceull},
    {"solarized-light/24/local", 0x5cdf54f53dd87a33ull},
    {"solarized-light/24/tcp", 0x5cdf54f53dd87a33ull},
    {"solarized-light/30/local", 0x5cdf54f53dd87a33ull},
    {"solarized-light/30/tcp", 0x5cdf54f53dd87a33ull},
    {"tokyo-night/16/local", 0x567c47afb4f245f7ull},
    {"tokyo-night/16/tcp", 0x567c47afb4f245f7ull},
    {"tokyo-night/24/local", 0xcf50184202e250fdull},
    {"tokyo-night/24/tcp", 0xcf50184202e250fdull},
    {"tokyo-night/30/local", 0xcf50184202e250fdull},
    {"tokyo-night/30/tcp", 0xcf50184202e250fdull},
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
