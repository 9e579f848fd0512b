// The window's frames held against the pixels this program drew when they were recorded: a
// soft-box-heavy frame (example data, focus, a pressed button, selections, the crosshair) and a
// live sample's frame, in the flat look and every theme, on screens of 16, 24 and 30 bits, over
// the local socket and over a TCP connection. Any change to how the window is drawn that moves
// a pixel fails here; a deliberate change of the look records new values (the failure prints
// them).
#include <gtest/gtest.h>

#include "app/commands.h"
#include "frame/themes.h"
#include "support/e2e.h"
#include "support/monitor_scene.h"
#include "support/temp_dir.h"
#include "toolkit/render/backdrop.h"
#include "toolkit/render/theme.h"
#include "x_link.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// FNV-1a over the pixel values (32 bits each) of a frame.
uint64_t frame_hash(const std::vector<unsigned long>& pixels) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned long p : pixels)
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (p >> shift) & 0xff;
            h *= 0x100000001b3ull;
        }
    return h;
}

// Recorded from the program as it drew before its drawing was restructured; keys are
// scene/look/depth/connection.
const std::map<std::string, uint64_t> pinned = {
    {"live/catppuccin-latte/16/local", 0xe22a241e0a024c2cull},
    {"live/catppuccin-latte/16/tcp", 0xe22a241e0a024c2cull},
    {"live/catppuccin-latte/24/local", 0x9c139b5d2c8a7535ull},
    {"live/catppuccin-latte/24/tcp", 0x9c139b5d2c8a7535ull},
    {"live/catppuccin-latte/30/local", 0x8840a4a5d487416dull},
    {"live/catppuccin-latte/30/tcp", 0x8840a4a5d487416dull},
    {"live/catppuccin-mocha/16/local", 0x03f8da49c4ab06cbull},
    {"live/catppuccin-mocha/16/tcp", 0x03f8da49c4ab06cbull},
    {"live/catppuccin-mocha/24/local", 0xddd65f14ff6b52eaull},
    {"live/catppuccin-mocha/24/tcp", 0xddd65f14ff6b52eaull},
    {"live/catppuccin-mocha/30/local", 0xe1437687eb1d6697ull},
    {"live/catppuccin-mocha/30/tcp", 0xe1437687eb1d6697ull},
    {"live/dracula/16/local", 0x5099a1dd63f15236ull},
    {"live/dracula/16/tcp", 0x5099a1dd63f15236ull},
    {"live/dracula/24/local", 0x00e3143c60177db0ull},
    {"live/dracula/24/tcp", 0x00e3143c60177db0ull},
    {"live/dracula/30/local", 0x02ae724d09e6e0aaull},
    {"live/dracula/30/tcp", 0x02ae724d09e6e0aaull},
    {"live/flat/16/local", 0x3124e06b1f98e5eeull},
    {"live/flat/16/tcp", 0x3124e06b1f98e5eeull},
    {"live/flat/24/local", 0xcb6e5446efc7c7dcull},
    {"live/flat/24/tcp", 0xcb6e5446efc7c7dcull},
    {"live/flat/30/local", 0x52c766730fc2b766ull},
    {"live/flat/30/tcp", 0x52c766730fc2b766ull},
    {"live/github-dark/16/local", 0x1b1ae19d02cdc061ull},
    {"live/github-dark/16/tcp", 0x1b1ae19d02cdc061ull},
    {"live/github-dark/24/local", 0x3d5b17dd7d9d95d9ull},
    {"live/github-dark/24/tcp", 0x3d5b17dd7d9d95d9ull},
    {"live/github-dark/30/local", 0xff9c2ad33cb403f3ull},
    {"live/github-dark/30/tcp", 0xff9c2ad33cb403f3ull},
    {"live/github-light/16/local", 0xa12c1ab41d587cd1ull},
    {"live/github-light/16/tcp", 0xa12c1ab41d587cd1ull},
    {"live/github-light/24/local", 0xaac392e38b4e8f8cull},
    {"live/github-light/24/tcp", 0xaac392e38b4e8f8cull},
    {"live/github-light/30/local", 0x361af89699f1fac8ull},
    {"live/github-light/30/tcp", 0x361af89699f1fac8ull},
    {"live/gruvbox-dark/16/local", 0x901e6bfabfa84f6aull},
    {"live/gruvbox-dark/16/tcp", 0x901e6bfabfa84f6aull},
    {"live/gruvbox-dark/24/local", 0xc841e5eb179efa63ull},
    {"live/gruvbox-dark/24/tcp", 0xc841e5eb179efa63ull},
    {"live/gruvbox-dark/30/local", 0x53bfd021ea2c45a0ull},
    {"live/gruvbox-dark/30/tcp", 0x53bfd021ea2c45a0ull},
    {"live/monokai/16/local", 0x5322cd0053491501ull},
    {"live/monokai/16/tcp", 0x5322cd0053491501ull},
    {"live/monokai/24/local", 0x9511ac01a79b2b79ull},
    {"live/monokai/24/tcp", 0x9511ac01a79b2b79ull},
    {"live/monokai/30/local", 0x2fb735de60beaefcull},
    {"live/monokai/30/tcp", 0x2fb735de60beaefcull},
    {"live/nord/16/local", 0x9f8470fdf803f7b7ull},
    {"live/nord/16/tcp", 0x9f8470fdf803f7b7ull},
    {"live/nord/24/local", 0x9462de488fcc8eb2ull},
    {"live/nord/24/tcp", 0x9462de488fcc8eb2ull},
    {"live/nord/30/local", 0x977300af9afd3f2cull},
    {"live/nord/30/tcp", 0x977300af9afd3f2cull},
    {"live/one-dark/16/local", 0x4436420f6d439d62ull},
    {"live/one-dark/16/tcp", 0x4436420f6d439d62ull},
    {"live/one-dark/24/local", 0x4c18aa176766a447ull},
    {"live/one-dark/24/tcp", 0x4c18aa176766a447ull},
    {"live/one-dark/30/local", 0x3d564c26ac36c7efull},
    {"live/one-dark/30/tcp", 0x3d564c26ac36c7efull},
    {"live/solarized-dark/16/local", 0x06f02d24d9589317ull},
    {"live/solarized-dark/16/tcp", 0x06f02d24d9589317ull},
    {"live/solarized-dark/24/local", 0xe0ce6a5cfcf973c0ull},
    {"live/solarized-dark/24/tcp", 0xe0ce6a5cfcf973c0ull},
    {"live/solarized-dark/30/local", 0xc140987d33676c02ull},
    {"live/solarized-dark/30/tcp", 0xc140987d33676c02ull},
    {"live/solarized-light/16/local", 0xc9944e6730cdd389ull},
    {"live/solarized-light/16/tcp", 0xc9944e6730cdd389ull},
    {"live/solarized-light/24/local", 0xc3d005f2dc18f519ull},
    {"live/solarized-light/24/tcp", 0xc3d005f2dc18f519ull},
    {"live/solarized-light/30/local", 0x62fa1aab759bc32bull},
    {"live/solarized-light/30/tcp", 0x62fa1aab759bc32bull},
    {"live/tokyo-night/16/local", 0x4f1921923e62ee74ull},
    {"live/tokyo-night/16/tcp", 0x4f1921923e62ee74ull},
    {"live/tokyo-night/24/local", 0xb43e4db2ebd5f73aull},
    {"live/tokyo-night/24/tcp", 0xb43e4db2ebd5f73aull},
    {"live/tokyo-night/30/local", 0x61571b0a1ff854b9ull},
    {"live/tokyo-night/30/tcp", 0x61571b0a1ff854b9ull},
    {"scene/catppuccin-latte/16/local", 0x677a905362efcdbcull},
    {"scene/catppuccin-latte/16/tcp", 0x677a905362efcdbcull},
    {"scene/catppuccin-latte/24/local", 0x51cf6c21a01303f4ull},
    {"scene/catppuccin-latte/24/tcp", 0x51cf6c21a01303f4ull},
    {"scene/catppuccin-latte/30/local", 0xc9f39406a2e860ddull},
    {"scene/catppuccin-latte/30/tcp", 0xc9f39406a2e860ddull},
    {"scene/catppuccin-mocha/16/local", 0xd942517e4eeb44a2ull},
    {"scene/catppuccin-mocha/16/tcp", 0xd942517e4eeb44a2ull},
    {"scene/catppuccin-mocha/24/local", 0xd7e4d41a3c27199full},
    {"scene/catppuccin-mocha/24/tcp", 0xd7e4d41a3c27199full},
    {"scene/catppuccin-mocha/30/local", 0x8c8dea15ef322f71ull},
    {"scene/catppuccin-mocha/30/tcp", 0x8c8dea15ef322f71ull},
    {"scene/dracula/16/local", 0x1b7be9e1a025fbb3ull},
    {"scene/dracula/16/tcp", 0x1b7be9e1a025fbb3ull},
    {"scene/dracula/24/local", 0x15c99216a0c2ab57ull},
    {"scene/dracula/24/tcp", 0x15c99216a0c2ab57ull},
    {"scene/dracula/30/local", 0xf3e2d9b54ca6b693ull},
    {"scene/dracula/30/tcp", 0xf3e2d9b54ca6b693ull},
    {"scene/flat/16/local", 0xf949e54027acd6e0ull},
    {"scene/flat/16/tcp", 0xf949e54027acd6e0ull},
    {"scene/flat/24/local", 0xb445c76a689af2c7ull},
    {"scene/flat/24/tcp", 0xb445c76a689af2c7ull},
    {"scene/flat/30/local", 0x8739e90cac1305f0ull},
    {"scene/flat/30/tcp", 0x8739e90cac1305f0ull},
    {"scene/github-dark/16/local", 0x0994c391543d35c5ull},
    {"scene/github-dark/16/tcp", 0x0994c391543d35c5ull},
    {"scene/github-dark/24/local", 0xa8433f158665c17eull},
    {"scene/github-dark/24/tcp", 0xa8433f158665c17eull},
    {"scene/github-dark/30/local", 0xfc2789498a77f520ull},
    {"scene/github-dark/30/tcp", 0xfc2789498a77f520ull},
    {"scene/github-light/16/local", 0xe73af789e8810fc1ull},
    {"scene/github-light/16/tcp", 0xe73af789e8810fc1ull},
    {"scene/github-light/24/local", 0x9fda3041986d09c7ull},
    {"scene/github-light/24/tcp", 0x9fda3041986d09c7ull},
    {"scene/github-light/30/local", 0x9d3340fd4e707141ull},
    {"scene/github-light/30/tcp", 0x9d3340fd4e707141ull},
    {"scene/gruvbox-dark/16/local", 0xc2d9ea67cf762569ull},
    {"scene/gruvbox-dark/16/tcp", 0xc2d9ea67cf762569ull},
    {"scene/gruvbox-dark/24/local", 0x60c0351e273e6f0aull},
    {"scene/gruvbox-dark/24/tcp", 0x60c0351e273e6f0aull},
    {"scene/gruvbox-dark/30/local", 0x721a811f99f140dcull},
    {"scene/gruvbox-dark/30/tcp", 0x721a811f99f140dcull},
    {"scene/monokai/16/local", 0xae2b2ae94e71fae6ull},
    {"scene/monokai/16/tcp", 0xae2b2ae94e71fae6ull},
    {"scene/monokai/24/local", 0xe3fc875398f0468dull},
    {"scene/monokai/24/tcp", 0xe3fc875398f0468dull},
    {"scene/monokai/30/local", 0xa124e0ed745dd09bull},
    {"scene/monokai/30/tcp", 0xa124e0ed745dd09bull},
    {"scene/nord/16/local", 0xbd99d46d73a1db29ull},
    {"scene/nord/16/tcp", 0xbd99d46d73a1db29ull},
    {"scene/nord/24/local", 0x05b01b1c548d6ba8ull},
    {"scene/nord/24/tcp", 0x05b01b1c548d6ba8ull},
    {"scene/nord/30/local", 0x66a8227f8a75ea91ull},
    {"scene/nord/30/tcp", 0x66a8227f8a75ea91ull},
    {"scene/one-dark/16/local", 0xc914992b81411939ull},
    {"scene/one-dark/16/tcp", 0xc914992b81411939ull},
    {"scene/one-dark/24/local", 0x9023fe0e3e4321c3ull},
    {"scene/one-dark/24/tcp", 0x9023fe0e3e4321c3ull},
    {"scene/one-dark/30/local", 0xf5021a06bd5d6865ull},
    {"scene/one-dark/30/tcp", 0xf5021a06bd5d6865ull},
    {"scene/solarized-dark/16/local", 0xf1eccbe698379f32ull},
    {"scene/solarized-dark/16/tcp", 0xf1eccbe698379f32ull},
    {"scene/solarized-dark/24/local", 0x50006137d6508835ull},
    {"scene/solarized-dark/24/tcp", 0x50006137d6508835ull},
    {"scene/solarized-dark/30/local", 0x1d330c6049d7e80bull},
    {"scene/solarized-dark/30/tcp", 0x1d330c6049d7e80bull},
    {"scene/solarized-light/16/local", 0x2b02e584e1ca1f46ull},
    {"scene/solarized-light/16/tcp", 0x2b02e584e1ca1f46ull},
    {"scene/solarized-light/24/local", 0xef60ec604187f6e8ull},
    {"scene/solarized-light/24/tcp", 0xef60ec604187f6e8ull},
    {"scene/solarized-light/30/local", 0xfef2ce1505684ea9ull},
    {"scene/solarized-light/30/tcp", 0xfef2ce1505684ea9ull},
    {"scene/tokyo-night/16/local", 0xb73ea6b26ee4320full},
    {"scene/tokyo-night/16/tcp", 0xb73ea6b26ee4320full},
    {"scene/tokyo-night/24/local", 0x8e4a3c0db82d781bull},
    {"scene/tokyo-night/24/tcp", 0x8e4a3c0db82d781bull},
    {"scene/tokyo-night/30/local", 0x7c7701d92124ad6dull},
    {"scene/tokyo-night/30/tcp", 0x7c7701d92124ad6dull},
};

struct Connection {
    const char* name;
    bool tcp;
};
constexpr Connection connections[] = {{"local", false}, {"tcp", true}};

// The looks: the flat one (no theme) and every theme.
std::vector<const Theme*> looks() {
    std::vector<const Theme*> all{nullptr};
    for (const Theme& theme : theme_table) all.push_back(&theme);
    return all;
}

std::string look_name(const Theme* theme) {
    return theme ? theme->name : "flat";
}

// Each frame as the program's first on its display: nothing read back from an earlier one.
void use_look(const Theme* theme) {
    forget_text_pixels();
    current_theme = theme;
    apply_modern_style(theme);
}

Rgb background_of(const Theme* theme) {
    return theme ? theme_rgb(*theme, slot_background) : Rgb{255, 255, 255};
}

// A connection of its own to the private server of that depth, directly or through a TCP link
// in front of it; closed with the object.
class PinDisplay {
  public:
    PinDisplay(int depth, bool tcp) {
        std::string name = test_display_name(depth);
        if (tcp) {
            link_ = std::make_unique<XLink>(name, LinkParams{});
            name = link_->display_name();
        }
        if (!name.empty()) display_ = XOpenDisplay(name.c_str());
    }
    ~PinDisplay() {
        if (display_) XCloseDisplay(display_);
    }
    PinDisplay(const PinDisplay&) = delete;
    PinDisplay& operator=(const PinDisplay&) = delete;
    Display* get() const { return display_; }

  private:
    std::unique_ptr<XLink> link_;
    Display* display_ = nullptr;
};

// The program's own choice of read-back or client copy for the connection.
void repaint_as_the_program(MonitorApp& app) {
    app.renderer.client_copy = !connection_is_local(app.display);
    repaint_all(app);
}

std::vector<unsigned long> window_contents(MonitorApp& app) {
    XSync(app.display, False);
    return read_pixels(app.display, app.window, 0, 0, default_window_width, default_window_height);
}

// "key hash" lines of the frames; a frame that could not be read or that a second repaint
// changed has "none".
struct FrameRecord {
    std::string lines;
    void add(const std::string& key, const std::vector<unsigned long>& pixels, bool steady = true) {
        char hash[24] = "none";
        if (!pixels.empty() && steady)
            std::snprintf(hash, sizeof hash, "%016llx",
                          static_cast<unsigned long long>(frame_hash(pixels)));
        lines += key + " " + hash + "\n";
    }
};

// Refresh over a counter file, then one live sample of the same counters.
void live_sample_frame(FrameRecord& record, Display* display, const std::string& key,
                       const Theme* theme, const std::string& counter_path) {
    const Rgb background = background_of(theme);
    TestWindow window(default_window_width, default_window_height, background, 0, 0, display);
    MonitorApp app;
    app.counter_path = counter_path;
    app.display = display;
    app.screen = DefaultScreen(display);
    app.window = window.window();
    app.background_pixel = alloc_color(display, app.screen, background);
    start_renderer(app, default_window_width, default_window_height);
    assemble_window(app);
    app.renderer.client_copy = !connection_is_local(display);
    silently([&] {
        refresh(app);
        take_live_sample(app);
    });
    record.add(key, window_contents(app));
    free_widgets(app);
}

// The scene's first frame uploads its soft boxes, the next copies them: the same pixels.
void scene_frame(FrameRecord& record, Display* display, const std::string& key,
                 const Theme* theme) {
    MonitorScene scene(default_window_width, default_window_height, background_of(theme), display);
    repaint_as_the_program(scene.app);
    const std::vector<unsigned long> first = window_contents(scene.app);
    repaint_as_the_program(scene.app);
    record.add(key, first, window_contents(scene.app) == first);
}

// Every look's frames on one connection, drawn by a process of their own as the program draws
// on its one display: the render caches of one connection are not carried to the next.
std::string frames_in_child(int depth, Connection connection, const std::string& counter_path) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        FrameRecord record;
        PinDisplay display(depth, connection.tcp);
        if (display.get())
            for (const Theme* theme : looks()) {
                const std::string tail =
                    look_name(theme) + "/" + std::to_string(depth) + "/" + connection.name;
                use_look(theme);
                live_sample_frame(record, display.get(), "live/" + tail, theme, counter_path);
                scene_frame(record, display.get(), "scene/" + tail, theme);
            }
        const std::string& out = record.lines;
        for (std::size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0); // the servers belong to the parent
    }
    close(fds[1]);
    std::string lines;
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) lines.append(chunk, n);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return lines;
}

TEST(FramePins, LiveAndSoftBoxHeavyFramesAtEveryDepthOverBothConnections) {
    TempDir dir("ifpulse-pins");
    const std::string path = dir.file("dev");
    std::ofstream(path) << counters_a();
    std::vector<std::string> groups;
    for (int depth : {16, 24, 30}) {
        test_display_name(depth); // started here, shared by the children
        for (Connection connection : connections)
            groups.push_back(frames_in_child(depth, connection, path));
    }
    std::size_t seen = 0;
    for (const std::string& group : groups) {
        std::istringstream lines(group);
        std::string key, hash;
        while (lines >> key >> hash) {
            ++seen;
            auto it = pinned.find(key);
            char want[24] = "not pinned";
            if (it != pinned.end())
                std::snprintf(want, sizeof want, "%016llx",
                              static_cast<unsigned long long>(it->second));
            if (hash != want)
                ADD_FAILURE() << key << ": " << hash << ", pinned " << want << "\n    {\"" << key
                              << "\", 0x" << hash << "ull},";
        }
    }
    EXPECT_EQ(seen, pinned.size());
    use_look(nullptr);
}

} // namespace
