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
    {"catppuccin-latte/16/local", 0xb099cc0d8e576f21ull},
    {"catppuccin-latte/16/tcp", 0xb099cc0d8e576f21ull},
    {"catppuccin-latte/24/local", 0x69ad87041e877764ull},
    {"catppuccin-latte/24/tcp", 0x69ad87041e877764ull},
    {"catppuccin-latte/30/local", 0x69ad87041e877764ull},
    {"catppuccin-latte/30/tcp", 0x69ad87041e877764ull},
    {"catppuccin-mocha/16/local", 0x829e439484711f99ull},
    {"catppuccin-mocha/16/tcp", 0x829e439484711f99ull},
    {"catppuccin-mocha/24/local", 0xbb30db1ece673468ull},
    {"catppuccin-mocha/24/tcp", 0xbb30db1ece673468ull},
    {"catppuccin-mocha/30/local", 0xbb30db1ece673468ull},
    {"catppuccin-mocha/30/tcp", 0xbb30db1ece673468ull},
    {"dracula/16/local", 0xc0b2a2bb69bde2bbull},
    {"dracula/16/tcp", 0xc0b2a2bb69bde2bbull},
    {"dracula/24/local", 0x0573b03b5e214544ull},
    {"dracula/24/tcp", 0x0573b03b5e214544ull},
    {"dracula/30/local", 0x0573b03b5e214544ull},
    {"dracula/30/tcp", 0x0573b03b5e214544ull},
    {"flat/16/local", 0xc79886c9ef5c5507ull},
    {"flat/16/tcp", 0xc79886c9ef5c5507ull},
    {"flat/24/local", 0xb656a8653f6e0a7dull},
    {"flat/24/tcp", 0xb656a8653f6e0a7dull},
    {"flat/30/local", 0xb656a8653f6e0a7dull},
    {"flat/30/tcp", 0xb656a8653f6e0a7dull},
    {"github-dark/16/local", 0x27bfc16827608278ull},
    {"github-dark/16/tcp", 0x27bfc16827608278ull},
    {"github-dark/24/local", 0x70c615af3615b0a1ull},
    {"github-dark/24/tcp", 0x70c615af3615b0a1ull},
    {"github-dark/30/local", 0x70c615af3615b0a1ull},
    {"github-dark/30/tcp", 0x70c615af3615b0a1ull},
    {"github-light/16/local", 0xabcc69e96cbdf7fbull},
    {"github-light/16/tcp", 0xabcc69e96cbdf7fbull},
    {"github-light/24/local", 0x371f436ee6dddaf4ull},
    {"github-light/24/tcp", 0x371f436ee6dddaf4ull},
    {"github-light/30/local", 0x371f436ee6dddaf4ull},
    {"github-light/30/tcp", 0x371f436ee6dddaf4ull},
    {"gruvbox-dark/16/local", 0x3c7ce59b35d1365bull},
    {"gruvbox-dark/16/tcp", 0x3c7ce59b35d1365bull},
    {"gruvbox-dark/24/local", 0x7a9f7f5593e3750bull},
    {"gruvbox-dark/24/tcp", 0x7a9f7f5593e3750bull},
    {"gruvbox-dark/30/local", 0x7a9f7f5593e3750bull},
    {"gruvbox-dark/30/tcp", 0x7a9f7f5593e3750bull},
    {"monokai/16/local", 0xe2b808e525c6a1aeull},
    {"monokai/16/tcp", 0xe2b808e525c6a1aeull},
    {"monokai/24/local", 0x68de8b816d0c3695ull},
    {"monokai/24/tcp", 0x68de8b816d0c3695ull},
    {"monokai/30/local", 0x68de8b816d0c3695ull},
    {"monokai/30/tcp", 0x68de8b816d0c3695ull},
    {"nord/16/local", 0x9f417b2fb636e750ull},
    {"nord/16/tcp", 0x9f417b2fb636e750ull},
    {"nord/24/local", 0xf951182376bbf468ull},
    {"nord/24/tcp", 0xf951182376bbf468ull},
    {"nord/30/local", 0xf951182376bbf468ull},
    {"nord/30/tcp", 0xf951182376bbf468ull},
    {"one-dark/16/local", 0x6ca18da5b596963aull},
    {"one-dark/16/tcp", 0x6ca18da5b596963aull},
    {"one-dark/24/local", 0x2fb5a7a049deac6aull},
    {"one-dark/24/tcp", 0x2fb5a7a049deac6aull},
    {"one-dark/30/local", 0x2fb5a7a049deac6aull},
    {"one-dark/30/tcp", 0x2fb5a7a049deac6aull},
    {"solarized-dark/16/local", 0x1be004cc4e8bfbb6ull},
    {"solarized-dark/16/tcp", 0x1be004cc4e8bfbb6ull},
    {"solarized-dark/24/local", 0x91455ee670ecf74bull},
    {"solarized-dark/24/tcp", 0x91455ee670ecf74bull},
    {"solarized-dark/30/local", 0x91455ee670ecf74bull},
    {"solarized-dark/30/tcp", 0x91455ee670ecf74bull},
    {"solarized-light/16/local", 0xd3d706189de171feull},
    {"solarized-light/16/tcp", 0xd3d706189de171feull},
    {"solarized-light/24/local", 0x57c38715d5976090ull},
    {"solarized-light/24/tcp", 0x57c38715d5976090ull},
    {"solarized-light/30/local", 0x57c38715d5976090ull},
    {"solarized-light/30/tcp", 0x57c38715d5976090ull},
    {"tokyo-night/16/local", 0x7a5776d31ad803abull},
    {"tokyo-night/16/tcp", 0x7a5776d31ad803abull},
    {"tokyo-night/24/local", 0x7db8b4a4107da103ull},
    {"tokyo-night/24/tcp", 0x7db8b4a4107da103ull},
    {"tokyo-night/30/local", 0x7db8b4a4107da103ull},
    {"tokyo-night/30/tcp", 0x7db8b4a4107da103ull},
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
