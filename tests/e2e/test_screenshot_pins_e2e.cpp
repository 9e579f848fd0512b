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
    {"catppuccin-latte/16/local", 0x51bcc28ed2897cb6ull},
    {"catppuccin-latte/16/tcp", 0x51bcc28ed2897cb6ull},
    {"catppuccin-latte/24/local", 0x0a5dc33696f5279dull},
    {"catppuccin-latte/24/tcp", 0x0a5dc33696f5279dull},
    {"catppuccin-latte/30/local", 0x0a5dc33696f5279dull},
    {"catppuccin-latte/30/tcp", 0x0a5dc33696f5279dull},
    {"catppuccin-mocha/16/local", 0x858df96566300e44ull},
    {"catppuccin-mocha/16/tcp", 0x858df96566300e44ull},
    {"catppuccin-mocha/24/local", 0x7cce4072145c2abeull},
    {"catppuccin-mocha/24/tcp", 0x7cce4072145c2abeull},
    {"catppuccin-mocha/30/local", 0x7cce4072145c2abeull},
    {"catppuccin-mocha/30/tcp", 0x7cce4072145c2abeull},
    {"dracula/16/local", 0x03ce206ee222bf80ull},
    {"dracula/16/tcp", 0x03ce206ee222bf80ull},
    {"dracula/24/local", 0x02251f6f82aa7216ull},
    {"dracula/24/tcp", 0x02251f6f82aa7216ull},
    {"dracula/30/local", 0x02251f6f82aa7216ull},
    {"dracula/30/tcp", 0x02251f6f82aa7216ull},
    {"flat/16/local", 0xf2717ebd41c7b99eull},
    {"flat/16/tcp", 0xf2717ebd41c7b99eull},
    {"flat/24/local", 0x9debe3d1b825d6daull},
    {"flat/24/tcp", 0x9debe3d1b825d6daull},
    {"flat/30/local", 0x9debe3d1b825d6daull},
    {"flat/30/tcp", 0x9debe3d1b825d6daull},
    {"github-dark/16/local", 0x513518eb5c5c8e30ull},
    {"github-dark/16/tcp", 0x513518eb5c5c8e30ull},
    {"github-dark/24/local", 0x51d0d9e87a3c053cull},
    {"github-dark/24/tcp", 0x51d0d9e87a3c053cull},
    {"github-dark/30/local", 0x51d0d9e87a3c053cull},
    {"github-dark/30/tcp", 0x51d0d9e87a3c053cull},
    {"github-light/16/local", 0xf04c5c2983284b56ull},
    {"github-light/16/tcp", 0xf04c5c2983284b56ull},
    {"github-light/24/local", 0x55cd92c27844b138ull},
    {"github-light/24/tcp", 0x55cd92c27844b138ull},
    {"github-light/30/local", 0x55cd92c27844b138ull},
    {"github-light/30/tcp", 0x55cd92c27844b138ull},
    {"gruvbox-dark/16/local", 0x2f10fed4e42801eaull},
    {"gruvbox-dark/16/tcp", 0x2f10fed4e42801eaull},
    {"gruvbox-dark/24/local", 0x41eda67cd0347ca5ull},
    {"gruvbox-dark/24/tcp", 0x41eda67cd0347ca5ull},
    {"gruvbox-dark/30/local", 0x41eda67cd0347ca5ull},
    {"gruvbox-dark/30/tcp", 0x41eda67cd0347ca5ull},
    {"monokai/16/local", 0xe1fd421e80d701ecull},
    {"monokai/16/tcp", 0xe1fd421e80d701ecull},
    {"monokai/24/local", 0x58ccc5ee2ee60892ull},
    {"monokai/24/tcp", 0x58ccc5ee2ee60892ull},
    {"monokai/30/local", 0x58ccc5ee2ee60892ull},
    {"monokai/30/tcp", 0x58ccc5ee2ee60892ull},
    {"nord/16/local", 0xb748f27ade08ce18ull},
    {"nord/16/tcp", 0xb748f27ade08ce18ull},
    {"nord/24/local", 0x1776bd8a15824c25ull},
    {"nord/24/tcp", 0x1776bd8a15824c25ull},
    {"nord/30/local", 0x1776bd8a15824c25ull},
    {"nord/30/tcp", 0x1776bd8a15824c25ull},
    {"one-dark/16/local", 0x905e49b74db5cb52ull},
    {"one-dark/16/tcp", 0x905e49b74db5cb52ull},
    {"one-dark/24/local", 0x966e1f1299f338d9ull},
    {"one-dark/24/tcp", 0x966e1f1299f338d9ull},
    {"one-dark/30/local", 0x966e1f1299f338d9ull},
    {"one-dark/30/tcp", 0x966e1f1299f338d9ull},
    {"solarized-dark/16/local", 0xcc6c62d51cd8510cull},
    {"solarized-dark/16/tcp", 0xcc6c62d51cd8510cull},
    {"solarized-dark/24/local", 0xd0e49fc9556e6dd2ull},
    {"solarized-dark/24/tcp", 0xd0e49fc9556e6dd2ull},
    {"solarized-dark/30/local", 0xd0e49fc9556e6dd2ull},
    {"solarized-dark/30/tcp", 0xd0e49fc9556e6dd2ull},
    {"solarized-light/16/local", 0x93153b620c303cc8ull},
    {"solarized-light/16/tcp", 0x93153b620c303cc8ull},
    {"solarized-light/24/local", 0x0a5afe9997f66bd3ull},
    {"solarized-light/24/tcp", 0x0a5afe9997f66bd3ull},
    {"solarized-light/30/local", 0x0a5afe9997f66bd3ull},
    {"solarized-light/30/tcp", 0x0a5afe9997f66bd3ull},
    {"tokyo-night/16/local", 0xaab890c0a65ac72cull},
    {"tokyo-night/16/tcp", 0xaab890c0a65ac72cull},
    {"tokyo-night/24/local", 0x7a5c49366efef421ull},
    {"tokyo-night/24/tcp", 0x7a5c49366efef421ull},
    {"tokyo-night/30/local", 0x7a5c49366efef421ull},
    {"tokyo-night/30/tcp", 0x7a5c49366efef421ull},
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
