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
    {"live/catppuccin-latte/16/local", 0xf371dfac39fb58c0ull},
    {"live/catppuccin-latte/16/tcp", 0xf371dfac39fb58c0ull},
    {"live/catppuccin-latte/24/local", 0x4360906251140921ull},
    {"live/catppuccin-latte/24/tcp", 0x4360906251140921ull},
    {"live/catppuccin-latte/30/local", 0xa3029b1e86210e59ull},
    {"live/catppuccin-latte/30/tcp", 0xa3029b1e86210e59ull},
    {"live/catppuccin-mocha/16/local", 0xb9c690690480e2efull},
    {"live/catppuccin-mocha/16/tcp", 0xb9c690690480e2efull},
    {"live/catppuccin-mocha/24/local", 0xf0d04eb960ee744dull},
    {"live/catppuccin-mocha/24/tcp", 0xf0d04eb960ee744dull},
    {"live/catppuccin-mocha/30/local", 0xb80049607b94e1d5ull},
    {"live/catppuccin-mocha/30/tcp", 0xb80049607b94e1d5ull},
    {"live/dracula/16/local", 0xf456979b1f01fe96ull},
    {"live/dracula/16/tcp", 0xf456979b1f01fe96ull},
    {"live/dracula/24/local", 0x35110e0c187ddddaull},
    {"live/dracula/24/tcp", 0x35110e0c187ddddaull},
    {"live/dracula/30/local", 0x642c9e46773ed7e4ull},
    {"live/dracula/30/tcp", 0x642c9e46773ed7e4ull},
    {"live/flat/16/local", 0xdcf4b626726a5c36ull},
    {"live/flat/16/tcp", 0xdcf4b626726a5c36ull},
    {"live/flat/24/local", 0x86e2d61112792614ull},
    {"live/flat/24/tcp", 0x86e2d61112792614ull},
    {"live/flat/30/local", 0xada309a810946f62ull},
    {"live/flat/30/tcp", 0xada309a810946f62ull},
    {"live/github-dark/16/local", 0x479365ebb0cb1621ull},
    {"live/github-dark/16/tcp", 0x479365ebb0cb1621ull},
    {"live/github-dark/24/local", 0x9368ecc0fa1d3772ull},
    {"live/github-dark/24/tcp", 0x9368ecc0fa1d3772ull},
    {"live/github-dark/30/local", 0x5ec24a0372190eaeull},
    {"live/github-dark/30/tcp", 0x5ec24a0372190eaeull},
    {"live/github-light/16/local", 0xc83d026c39cdc6d1ull},
    {"live/github-light/16/tcp", 0xc83d026c39cdc6d1ull},
    {"live/github-light/24/local", 0xa8ac540243aa8591ull},
    {"live/github-light/24/tcp", 0xa8ac540243aa8591ull},
    {"live/github-light/30/local", 0x4b8a097f2ab96e93ull},
    {"live/github-light/30/tcp", 0x4b8a097f2ab96e93ull},
    {"live/gruvbox-dark/16/local", 0x74299f0f700d886aull},
    {"live/gruvbox-dark/16/tcp", 0x74299f0f700d886aull},
    {"live/gruvbox-dark/24/local", 0x86ce1ee0214956e6ull},
    {"live/gruvbox-dark/24/tcp", 0x86ce1ee0214956e6ull},
    {"live/gruvbox-dark/30/local", 0xf36904748230929full},
    {"live/gruvbox-dark/30/tcp", 0xf36904748230929full},
    {"live/monokai/16/local", 0xadc5cba587af27a5ull},
    {"live/monokai/16/tcp", 0xadc5cba587af27a5ull},
    {"live/monokai/24/local", 0x6675c5c9f5662061ull},
    {"live/monokai/24/tcp", 0x6675c5c9f5662061ull},
    {"live/monokai/30/local", 0x31172d2ea9e62cc9ull},
    {"live/monokai/30/tcp", 0x31172d2ea9e62cc9ull},
    {"live/nord/16/local", 0x4a5147c3d1c77e57ull},
    {"live/nord/16/tcp", 0x4a5147c3d1c77e57ull},
    {"live/nord/24/local", 0x68d9b3add3e20ba3ull},
    {"live/nord/24/tcp", 0x68d9b3add3e20ba3ull},
    {"live/nord/30/local", 0xa9fba467a32206e3ull},
    {"live/nord/30/tcp", 0xa9fba467a32206e3ull},
    {"live/one-dark/16/local", 0x016abcc6f57a8d6eull},
    {"live/one-dark/16/tcp", 0x016abcc6f57a8d6eull},
    {"live/one-dark/24/local", 0xe19003e10d5b9df6ull},
    {"live/one-dark/24/tcp", 0xe19003e10d5b9df6ull},
    {"live/one-dark/30/local", 0x9c8c2f1faf13e446ull},
    {"live/one-dark/30/tcp", 0x9c8c2f1faf13e446ull},
    {"live/solarized-dark/16/local", 0x0e2183aee9d9a77bull},
    {"live/solarized-dark/16/tcp", 0x0e2183aee9d9a77bull},
    {"live/solarized-dark/24/local", 0x3bc0956c9fb82518ull},
    {"live/solarized-dark/24/tcp", 0x3bc0956c9fb82518ull},
    {"live/solarized-dark/30/local", 0xcbb64512ed8477e6ull},
    {"live/solarized-dark/30/tcp", 0xcbb64512ed8477e6ull},
    {"live/solarized-light/16/local", 0xaae82bfb2830ddb5ull},
    {"live/solarized-light/16/tcp", 0xaae82bfb2830ddb5ull},
    {"live/solarized-light/24/local", 0x7aa6ff4b8317fd20ull},
    {"live/solarized-light/24/tcp", 0x7aa6ff4b8317fd20ull},
    {"live/solarized-light/30/local", 0x102f119dd9630a18ull},
    {"live/solarized-light/30/tcp", 0x102f119dd9630a18ull},
    {"live/tokyo-night/16/local", 0x635aa736f6c2c108ull},
    {"live/tokyo-night/16/tcp", 0x635aa736f6c2c108ull},
    {"live/tokyo-night/24/local", 0x127e4cacbef17c05ull},
    {"live/tokyo-night/24/tcp", 0x127e4cacbef17c05ull},
    {"live/tokyo-night/30/local", 0xd7a4641e341957ddull},
    {"live/tokyo-night/30/tcp", 0xd7a4641e341957ddull},
    {"scene/catppuccin-latte/16/local", 0x6ad0d0c4b00b50e4ull},
    {"scene/catppuccin-latte/16/tcp", 0x6ad0d0c4b00b50e4ull},
    {"scene/catppuccin-latte/24/local", 0x1c5465470298bac0ull},
    {"scene/catppuccin-latte/24/tcp", 0x1c5465470298bac0ull},
    {"scene/catppuccin-latte/30/local", 0x6dcb042565de0e00ull},
    {"scene/catppuccin-latte/30/tcp", 0x6dcb042565de0e00ull},
    {"scene/catppuccin-mocha/16/local", 0x419d62aae59cc866ull},
    {"scene/catppuccin-mocha/16/tcp", 0x419d62aae59cc866ull},
    {"scene/catppuccin-mocha/24/local", 0x9b91b68bfc0af6f6ull},
    {"scene/catppuccin-mocha/24/tcp", 0x9b91b68bfc0af6f6ull},
    {"scene/catppuccin-mocha/30/local", 0x41722eef6bf296beull},
    {"scene/catppuccin-mocha/30/tcp", 0x41722eef6bf296beull},
    {"scene/dracula/16/local", 0x4971d2f401df21c7ull},
    {"scene/dracula/16/tcp", 0x4971d2f401df21c7ull},
    {"scene/dracula/24/local", 0xca8269c33e2a79b6ull},
    {"scene/dracula/24/tcp", 0xca8269c33e2a79b6ull},
    {"scene/dracula/30/local", 0xca5ad949a3b1f3c1ull},
    {"scene/dracula/30/tcp", 0xca5ad949a3b1f3c1ull},
    {"scene/flat/16/local", 0x6ddd090fcf3b62bcull},
    {"scene/flat/16/tcp", 0x6ddd090fcf3b62bcull},
    {"scene/flat/24/local", 0xa8c8e53f273b5b77ull},
    {"scene/flat/24/tcp", 0xa8c8e53f273b5b77ull},
    {"scene/flat/30/local", 0x9681229b005fcc04ull},
    {"scene/flat/30/tcp", 0x9681229b005fcc04ull},
    {"scene/github-dark/16/local", 0xa393ede55a04b765ull},
    {"scene/github-dark/16/tcp", 0xa393ede55a04b765ull},
    {"scene/github-dark/24/local", 0xa04cbf039599d4deull},
    {"scene/github-dark/24/tcp", 0xa04cbf039599d4deull},
    {"scene/github-dark/30/local", 0x86889ae7c5b72b00ull},
    {"scene/github-dark/30/tcp", 0x86889ae7c5b72b00ull},
    {"scene/github-light/16/local", 0x1fc3c801ea53f8a9ull},
    {"scene/github-light/16/tcp", 0x1fc3c801ea53f8a9ull},
    {"scene/github-light/24/local", 0xadbb7da0a9c10900ull},
    {"scene/github-light/24/tcp", 0xadbb7da0a9c10900ull},
    {"scene/github-light/30/local", 0x57d403f6f2a882a9ull},
    {"scene/github-light/30/tcp", 0x57d403f6f2a882a9ull},
    {"scene/gruvbox-dark/16/local", 0x5fb5f608f6d75425ull},
    {"scene/gruvbox-dark/16/tcp", 0x5fb5f608f6d75425ull},
    {"scene/gruvbox-dark/24/local", 0x0d7a97f0d05a18ecull},
    {"scene/gruvbox-dark/24/tcp", 0x0d7a97f0d05a18ecull},
    {"scene/gruvbox-dark/30/local", 0xf276e74492b5a440ull},
    {"scene/gruvbox-dark/30/tcp", 0xf276e74492b5a440ull},
    {"scene/monokai/16/local", 0xc70ec741ddb8e3aaull},
    {"scene/monokai/16/tcp", 0xc70ec741ddb8e3aaull},
    {"scene/monokai/24/local", 0xd9a426391d799aacull},
    {"scene/monokai/24/tcp", 0xd9a426391d799aacull},
    {"scene/monokai/30/local", 0xdb237b3a68aa5a22ull},
    {"scene/monokai/30/tcp", 0xdb237b3a68aa5a22ull},
    {"scene/nord/16/local", 0xd2c2b5ab25505d25ull},
    {"scene/nord/16/tcp", 0xd2c2b5ab25505d25ull},
    {"scene/nord/24/local", 0xae780fdebf1bbbefull},
    {"scene/nord/24/tcp", 0xae780fdebf1bbbefull},
    {"scene/nord/30/local", 0xd3a63938aa4cdcdaull},
    {"scene/nord/30/tcp", 0xd3a63938aa4cdcdaull},
    {"scene/one-dark/16/local", 0x0a4f425cbee97011ull},
    {"scene/one-dark/16/tcp", 0x0a4f425cbee97011ull},
    {"scene/one-dark/24/local", 0x9e5af0a3901579d0ull},
    {"scene/one-dark/24/tcp", 0x9e5af0a3901579d0ull},
    {"scene/one-dark/30/local", 0xde7ffb4e74d3726bull},
    {"scene/one-dark/30/tcp", 0xde7ffb4e74d3726bull},
    {"scene/solarized-dark/16/local", 0xa321a7eaa655c7a2ull},
    {"scene/solarized-dark/16/tcp", 0xa321a7eaa655c7a2ull},
    {"scene/solarized-dark/24/local", 0x7c774e54bb62fea6ull},
    {"scene/solarized-dark/24/tcp", 0x7c774e54bb62fea6ull},
    {"scene/solarized-dark/30/local", 0x82d03222823018c8ull},
    {"scene/solarized-dark/30/tcp", 0x82d03222823018c8ull},
    {"scene/solarized-light/16/local", 0xa95538da036437f2ull},
    {"scene/solarized-light/16/tcp", 0xa95538da036437f2ull},
    {"scene/solarized-light/24/local", 0x89c78d9ed3e3d8c1ull},
    {"scene/solarized-light/24/tcp", 0x89c78d9ed3e3d8c1ull},
    {"scene/solarized-light/30/local", 0x015b715b33d280edull},
    {"scene/solarized-light/30/tcp", 0x015b715b33d280edull},
    {"scene/tokyo-night/16/local", 0x66dac3c74835499full},
    {"scene/tokyo-night/16/tcp", 0x66dac3c74835499full},
    {"scene/tokyo-night/24/local", 0xdaa76ca93dba4275ull},
    {"scene/tokyo-night/24/tcp", 0xdaa76ca93dba4275ull},
    {"scene/tokyo-night/30/local", 0x8fe090d3844d2937ull},
    {"scene/tokyo-night/30/tcp", 0x8fe090d3844d2937ull},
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
