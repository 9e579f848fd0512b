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
    {"live/catppuccin-latte/16/local", 0x7fc6057445a579ecull},
    {"live/catppuccin-latte/16/tcp", 0x7fc6057445a579ecull},
    {"live/catppuccin-latte/24/local", 0xb2d9ddb9e7d6ae3dull},
    {"live/catppuccin-latte/24/tcp", 0xb2d9ddb9e7d6ae3dull},
    {"live/catppuccin-latte/30/local", 0x4a3f1e0d0622fcf6ull},
    {"live/catppuccin-latte/30/tcp", 0x4a3f1e0d0622fcf6ull},
    {"live/catppuccin-mocha/16/local", 0xd51447a0b5f6e5abull},
    {"live/catppuccin-mocha/16/tcp", 0xd51447a0b5f6e5abull},
    {"live/catppuccin-mocha/24/local", 0x507f465ccc387321ull},
    {"live/catppuccin-mocha/24/tcp", 0x507f465ccc387321ull},
    {"live/catppuccin-mocha/30/local", 0x2e5717dfe3d3df41ull},
    {"live/catppuccin-mocha/30/tcp", 0x2e5717dfe3d3df41ull},
    {"live/dracula/16/local", 0xffc482f7b4486b7eull},
    {"live/dracula/16/tcp", 0xffc482f7b4486b7eull},
    {"live/dracula/24/local", 0x12c53524535d329dull},
    {"live/dracula/24/tcp", 0x12c53524535d329dull},
    {"live/dracula/30/local", 0x434e78d6d093fe7dull},
    {"live/dracula/30/tcp", 0x434e78d6d093fe7dull},
    {"live/flat/16/local", 0xb64642077ff1c4a6ull},
    {"live/flat/16/tcp", 0xb64642077ff1c4a6ull},
    {"live/flat/24/local", 0xf37620a888c9fd0cull},
    {"live/flat/24/tcp", 0xf37620a888c9fd0cull},
    {"live/flat/30/local", 0x7a37c300e668c136ull},
    {"live/flat/30/tcp", 0x7a37c300e668c136ull},
    {"live/github-dark/16/local", 0x8b6cadb026f2c1f1ull},
    {"live/github-dark/16/tcp", 0x8b6cadb026f2c1f1ull},
    {"live/github-dark/24/local", 0x9f2328ee3786f76aull},
    {"live/github-dark/24/tcp", 0x9f2328ee3786f76aull},
    {"live/github-dark/30/local", 0x0285b02bea41b034ull},
    {"live/github-dark/30/tcp", 0x0285b02bea41b034ull},
    {"live/github-light/16/local", 0x14704e77b7a3ee71ull},
    {"live/github-light/16/tcp", 0x14704e77b7a3ee71ull},
    {"live/github-light/24/local", 0xec83923f1758e962ull},
    {"live/github-light/24/tcp", 0xec83923f1758e962ull},
    {"live/github-light/30/local", 0x439cc5d63f64b268ull},
    {"live/github-light/30/tcp", 0x439cc5d63f64b268ull},
    {"live/gruvbox-dark/16/local", 0xccdad266dfb66dcaull},
    {"live/gruvbox-dark/16/tcp", 0xccdad266dfb66dcaull},
    {"live/gruvbox-dark/24/local", 0x8c93ea7472bb5d78ull},
    {"live/gruvbox-dark/24/tcp", 0x8c93ea7472bb5d78ull},
    {"live/gruvbox-dark/30/local", 0x9ac004a95ba1ef3full},
    {"live/gruvbox-dark/30/tcp", 0x9ac004a95ba1ef3full},
    {"live/monokai/16/local", 0x7dc721ddeb83d781ull},
    {"live/monokai/16/tcp", 0x7dc721ddeb83d781ull},
    {"live/monokai/24/local", 0x25929f8a7c4f0d74ull},
    {"live/monokai/24/tcp", 0x25929f8a7c4f0d74ull},
    {"live/monokai/30/local", 0x4b955dbecdf091a0ull},
    {"live/monokai/30/tcp", 0x4b955dbecdf091a0ull},
    {"live/nord/16/local", 0x30cc559a5f3439dbull},
    {"live/nord/16/tcp", 0x30cc559a5f3439dbull},
    {"live/nord/24/local", 0x0802e2686abc9905ull},
    {"live/nord/24/tcp", 0x0802e2686abc9905ull},
    {"live/nord/30/local", 0x6da36639d5375fa8ull},
    {"live/nord/30/tcp", 0x6da36639d5375fa8ull},
    {"live/one-dark/16/local", 0xaeb81d8e54d7f132ull},
    {"live/one-dark/16/tcp", 0xaeb81d8e54d7f132ull},
    {"live/one-dark/24/local", 0xd34b21bf87fbe4caull},
    {"live/one-dark/24/tcp", 0xd34b21bf87fbe4caull},
    {"live/one-dark/30/local", 0x52b9c7002944f1bfull},
    {"live/one-dark/30/tcp", 0x52b9c7002944f1bfull},
    {"live/solarized-dark/16/local", 0xcd5571b3d4fb425full},
    {"live/solarized-dark/16/tcp", 0xcd5571b3d4fb425full},
    {"live/solarized-dark/24/local", 0x177e89d1dcb2081dull},
    {"live/solarized-dark/24/tcp", 0x177e89d1dcb2081dull},
    {"live/solarized-dark/30/local", 0x6ced868b1310f8f7ull},
    {"live/solarized-dark/30/tcp", 0x6ced868b1310f8f7ull},
    {"live/solarized-light/16/local", 0xd8449781e8550b69ull},
    {"live/solarized-light/16/tcp", 0xd8449781e8550b69ull},
    {"live/solarized-light/24/local", 0x060005035bd9687dull},
    {"live/solarized-light/24/tcp", 0x060005035bd9687dull},
    {"live/solarized-light/30/local", 0x7f3b19a1ad8c0129ull},
    {"live/solarized-light/30/tcp", 0x7f3b19a1ad8c0129ull},
    {"live/tokyo-night/16/local", 0xd36c8357f5a84ac4ull},
    {"live/tokyo-night/16/tcp", 0xd36c8357f5a84ac4ull},
    {"live/tokyo-night/24/local", 0x5dd5916bf47fce53ull},
    {"live/tokyo-night/24/tcp", 0x5dd5916bf47fce53ull},
    {"live/tokyo-night/30/local", 0x84ff2cdce88f643dull},
    {"live/tokyo-night/30/tcp", 0x84ff2cdce88f643dull},
    {"scene/catppuccin-latte/16/local", 0x3e598b7ba28ba29dull},
    {"scene/catppuccin-latte/16/tcp", 0x3e598b7ba28ba29dull},
    {"scene/catppuccin-latte/24/local", 0x67d30ca385361aaaull},
    {"scene/catppuccin-latte/24/tcp", 0x67d30ca385361aaaull},
    {"scene/catppuccin-latte/30/local", 0x683cd40c9bc0574cull},
    {"scene/catppuccin-latte/30/tcp", 0x683cd40c9bc0574cull},
    {"scene/catppuccin-mocha/16/local", 0xa2cfe0b94617d78cull},
    {"scene/catppuccin-mocha/16/tcp", 0xa2cfe0b94617d78cull},
    {"scene/catppuccin-mocha/24/local", 0x4145fd648ebd4e93ull},
    {"scene/catppuccin-mocha/24/tcp", 0x4145fd648ebd4e93ull},
    {"scene/catppuccin-mocha/30/local", 0xdc9e2e4367611068ull},
    {"scene/catppuccin-mocha/30/tcp", 0xdc9e2e4367611068ull},
    {"scene/dracula/16/local", 0xebac81bd9b99f602ull},
    {"scene/dracula/16/tcp", 0xebac81bd9b99f602ull},
    {"scene/dracula/24/local", 0x8e666b0999ef1981ull},
    {"scene/dracula/24/tcp", 0x8e666b0999ef1981ull},
    {"scene/dracula/30/local", 0xa06e3e5c38c94a2bull},
    {"scene/dracula/30/tcp", 0xa06e3e5c38c94a2bull},
    {"scene/flat/16/local", 0x88bebf22fed16fdbull},
    {"scene/flat/16/tcp", 0x88bebf22fed16fdbull},
    {"scene/flat/24/local", 0x96c2457b00f709c5ull},
    {"scene/flat/24/tcp", 0x96c2457b00f709c5ull},
    {"scene/flat/30/local", 0x14c7f4b57685b3d8ull},
    {"scene/flat/30/tcp", 0x14c7f4b57685b3d8ull},
    {"scene/github-dark/16/local", 0x8f015f35ecdcba56ull},
    {"scene/github-dark/16/tcp", 0x8f015f35ecdcba56ull},
    {"scene/github-dark/24/local", 0xa497766bd32ebeabull},
    {"scene/github-dark/24/tcp", 0xa497766bd32ebeabull},
    {"scene/github-dark/30/local", 0x470c3f909f8b77d1ull},
    {"scene/github-dark/30/tcp", 0x470c3f909f8b77d1ull},
    {"scene/github-light/16/local", 0x3fc87425def0fe36ull},
    {"scene/github-light/16/tcp", 0x3fc87425def0fe36ull},
    {"scene/github-light/24/local", 0xaaa3866f71056286ull},
    {"scene/github-light/24/tcp", 0xaaa3866f71056286ull},
    {"scene/github-light/30/local", 0x755455ecf6e057e4ull},
    {"scene/github-light/30/tcp", 0x755455ecf6e057e4ull},
    {"scene/gruvbox-dark/16/local", 0x80d097eb885e105bull},
    {"scene/gruvbox-dark/16/tcp", 0x80d097eb885e105bull},
    {"scene/gruvbox-dark/24/local", 0x55ca787c8aadd1d7ull},
    {"scene/gruvbox-dark/24/tcp", 0x55ca787c8aadd1d7ull},
    {"scene/gruvbox-dark/30/local", 0xbda1cac2344d21adull},
    {"scene/gruvbox-dark/30/tcp", 0xbda1cac2344d21adull},
    {"scene/monokai/16/local", 0x044fc0dbe8577b57ull},
    {"scene/monokai/16/tcp", 0x044fc0dbe8577b57ull},
    {"scene/monokai/24/local", 0x35126b5749927d11ull},
    {"scene/monokai/24/tcp", 0x35126b5749927d11ull},
    {"scene/monokai/30/local", 0xb046388f8aff6630ull},
    {"scene/monokai/30/tcp", 0xb046388f8aff6630ull},
    {"scene/nord/16/local", 0xe7f11499e9f8ffa9ull},
    {"scene/nord/16/tcp", 0xe7f11499e9f8ffa9ull},
    {"scene/nord/24/local", 0xd178071973f83794ull},
    {"scene/nord/24/tcp", 0xd178071973f83794ull},
    {"scene/nord/30/local", 0x7ffe736333239e1aull},
    {"scene/nord/30/tcp", 0x7ffe736333239e1aull},
    {"scene/one-dark/16/local", 0xeef47eb7edfb3b0eull},
    {"scene/one-dark/16/tcp", 0xeef47eb7edfb3b0eull},
    {"scene/one-dark/24/local", 0xc27c8eecec18fab0ull},
    {"scene/one-dark/24/tcp", 0xc27c8eecec18fab0ull},
    {"scene/one-dark/30/local", 0x294b0b3c8c8e99e1ull},
    {"scene/one-dark/30/tcp", 0x294b0b3c8c8e99e1ull},
    {"scene/solarized-dark/16/local", 0xbde35aa08faa4d95ull},
    {"scene/solarized-dark/16/tcp", 0xbde35aa08faa4d95ull},
    {"scene/solarized-dark/24/local", 0x07d52d154aaaa9a8ull},
    {"scene/solarized-dark/24/tcp", 0x07d52d154aaaa9a8ull},
    {"scene/solarized-dark/30/local", 0x9164bfd282933f64ull},
    {"scene/solarized-dark/30/tcp", 0x9164bfd282933f64ull},
    {"scene/solarized-light/16/local", 0x63a487c8708c1dd4ull},
    {"scene/solarized-light/16/tcp", 0x63a487c8708c1dd4ull},
    {"scene/solarized-light/24/local", 0x67b40506eaab65a4ull},
    {"scene/solarized-light/24/tcp", 0x67b40506eaab65a4ull},
    {"scene/solarized-light/30/local", 0xd625dcb742b9c114ull},
    {"scene/solarized-light/30/tcp", 0xd625dcb742b9c114ull},
    {"scene/tokyo-night/16/local", 0xa0c11cb1e67c0658ull},
    {"scene/tokyo-night/16/tcp", 0xa0c11cb1e67c0658ull},
    {"scene/tokyo-night/24/local", 0xa9f4015bde03f29bull},
    {"scene/tokyo-night/24/tcp", 0xa9f4015bde03f29bull},
    {"scene/tokyo-night/30/local", 0xc6c17c4a51ad5124ull},
    {"scene/tokyo-night/30/tcp", 0xc6c17c4a51ad5124ull},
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
