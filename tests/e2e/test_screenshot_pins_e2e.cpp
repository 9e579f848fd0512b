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
    {"catppuccin-latte/16/local", 0xf5949df985c7da4bull},
    {"catppuccin-latte/16/tcp", 0xf5949df985c7da4bull},
    {"catppuccin-latte/24/local", 0x59e0c533b9837fbdull},
    {"catppuccin-latte/24/tcp", 0x59e0c533b9837fbdull},
    {"catppuccin-latte/30/local", 0x59e0c533b9837fbdull},
    {"catppuccin-latte/30/tcp", 0x59e0c533b9837fbdull},
    {"catppuccin-mocha/16/local", 0x74501f185c7422ddull},
    {"catppuccin-mocha/16/tcp", 0x74501f185c7422ddull},
    {"catppuccin-mocha/24/local", 0xc4e83cf5f94d4892ull},
    {"catppuccin-mocha/24/tcp", 0xc4e83cf5f94d4892ull},
    {"catppuccin-mocha/30/local", 0xc4e83cf5f94d4892ull},
    {"catppuccin-mocha/30/tcp", 0xc4e83cf5f94d4892ull},
    {"dracula/16/local", 0xbfab637c7fca45b2ull},
    {"dracula/16/tcp", 0xbfab637c7fca45b2ull},
    {"dracula/24/local", 0xf2a88c34e6d7caadull},
    {"dracula/24/tcp", 0xf2a88c34e6d7caadull},
    {"dracula/30/local", 0xf2a88c34e6d7caadull},
    {"dracula/30/tcp", 0xf2a88c34e6d7caadull},
    {"flat/16/local", 0xb9662eed8e4f26adull},
    {"flat/16/tcp", 0xb9662eed8e4f26adull},
    {"flat/24/local", 0xc18c53fcf2b8f065ull},
    {"flat/24/tcp", 0xc18c53fcf2b8f065ull},
    {"flat/30/local", 0xc18c53fcf2b8f065ull},
    {"flat/30/tcp", 0xc18c53fcf2b8f065ull},
    {"github-dark/16/local", 0x86da9a8345a2aac0ull},
    {"github-dark/16/tcp", 0x86da9a8345a2aac0ull},
    {"github-dark/24/local", 0x312c96c78732369bull},
    {"github-dark/24/tcp", 0x312c96c78732369bull},
    {"github-dark/30/local", 0x312c96c78732369bull},
    {"github-dark/30/tcp", 0x312c96c78732369bull},
    {"github-light/16/local", 0x185a5d8d5493917dull},
    {"github-light/16/tcp", 0x185a5d8d5493917dull},
    {"github-light/24/local", 0xf62eb642a964597bull},
    {"github-light/24/tcp", 0xf62eb642a964597bull},
    {"github-light/30/local", 0xf62eb642a964597bull},
    {"github-light/30/tcp", 0xf62eb642a964597bull},
    {"gruvbox-dark/16/local", 0xd1c7c7497c854adbull},
    {"gruvbox-dark/16/tcp", 0xd1c7c7497c854adbull},
    {"gruvbox-dark/24/local", 0x0b5b8218a0eb39b4ull},
    {"gruvbox-dark/24/tcp", 0x0b5b8218a0eb39b4ull},
    {"gruvbox-dark/30/local", 0x0b5b8218a0eb39b4ull},
    {"gruvbox-dark/30/tcp", 0x0b5b8218a0eb39b4ull},
    {"monokai/16/local", 0x9acf99d48201f342ull},
    {"monokai/16/tcp", 0x9acf99d48201f342ull},
    {"monokai/24/local", 0x3b8aa1c9d8297757ull},
    {"monokai/24/tcp", 0x3b8aa1c9d8297757ull},
    {"monokai/30/local", 0x3b8aa1c9d8297757ull},
    {"monokai/30/tcp", 0x3b8aa1c9d8297757ull},
    {"nord/16/local", 0x2593f05fef4e73bbull},
    {"nord/16/tcp", 0x2593f05fef4e73bbull},
    {"nord/24/local", 0x531e1d19a5cf6985ull},
    {"nord/24/tcp", 0x531e1d19a5cf6985ull},
    {"nord/30/local", 0x531e1d19a5cf6985ull},
    {"nord/30/tcp", 0x531e1d19a5cf6985ull},
    {"one-dark/16/local", 0x6e47b3b0e4035560ull},
    {"one-dark/16/tcp", 0x6e47b3b0e4035560ull},
    {"one-dark/24/local", 0xa332524ba3cd07c6ull},
    {"one-dark/24/tcp", 0xa332524ba3cd07c6ull},
    {"one-dark/30/local", 0xa332524ba3cd07c6ull},
    {"one-dark/30/tcp", 0xa332524ba3cd07c6ull},
    {"solarized-dark/16/local", 0x7a1cd40120cacadbull},
    {"solarized-dark/16/tcp", 0x7a1cd40120cacadbull},
    {"solarized-dark/24/local", 0x9bdafdffdc0d0062ull},
    {"solarized-dark/24/tcp", 0x9bdafdffdc0d0062ull},
    {"solarized-dark/30/local", 0x9bdafdffdc0d0062ull},
    {"solarized-dark/30/tcp", 0x9bdafdffdc0d0062ull},
    {"solarized-light/16/local", 0xc4cc29e199a04eb6ull},
    {"solarized-light/16/tcp", 0xc4cc29e199a04eb6ull},
    {"solarized-light/24/local", 0x46c443157195220bull},
    {"solarized-light/24/tcp", 0x46c443157195220bull},
    {"solarized-light/30/local", 0x46c443157195220bull},
    {"solarized-light/30/tcp", 0x46c443157195220bull},
    {"tokyo-night/16/local", 0x17cc2e33e18efc59ull},
    {"tokyo-night/16/tcp", 0x17cc2e33e18efc59ull},
    {"tokyo-night/24/local", 0x95cd7277688484cdull},
    {"tokyo-night/24/tcp", 0x95cd7277688484cdull},
    {"tokyo-night/30/local", 0x95cd7277688484cdull},
    {"tokyo-night/30/tcp", 0x95cd7277688484cdull},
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
