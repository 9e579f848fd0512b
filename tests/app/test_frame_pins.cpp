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
    // Starts from the standard 64-bit offset basis. A frame with no pixels would hash to this very
    // value, which is why FrameRecord::add tests for emptiness before it hashes.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned long p : pixels)
        for (int shift = 0; shift < 32; shift += 8) {
            // The bytes go in from the lowest to the highest, by shifts and not through memory, so
            // the hash does not depend on the machine's byte order or on the width of unsigned
            // long. The xor comes before the multiplication; swapping the two gives FNV-1 and
            // other values.
            h ^= (p >> shift) & 0xff;
            h *= 0x100000001b3ull;
        }
    return h;
}

// Recorded from the program as it drew before its drawing was restructured; keys are
// scene/look/depth/connection.
const std::map<std::string, uint64_t> pinned = {
    {"live/catppuccin-latte/16/local", 0xab8d8bbfc310e380ull},
    {"live/catppuccin-latte/16/tcp", 0xab8d8bbfc310e380ull},
    {"live/catppuccin-latte/24/local", 0xc8a9ebae401e33d9ull},
    {"live/catppuccin-latte/24/tcp", 0xc8a9ebae401e33d9ull},
    {"live/catppuccin-latte/30/local", 0xb5432d0c32f12d26ull},
    {"live/catppuccin-latte/30/tcp", 0xb5432d0c32f12d26ull},
    {"live/catppuccin-mocha/16/local", 0x4d19e261d8d416cfull},
    {"live/catppuccin-mocha/16/tcp", 0x4d19e261d8d416cfull},
    {"live/catppuccin-mocha/24/local", 0x3672b127f612da3aull},
    {"live/catppuccin-mocha/24/tcp", 0x3672b127f612da3aull},
    {"live/catppuccin-mocha/30/local", 0xd1da9b910a4df9dfull},
    {"live/catppuccin-mocha/30/tcp", 0xd1da9b910a4df9dfull},
    {"live/dracula/16/local", 0xfe95e7955a0c175eull},
    {"live/dracula/16/tcp", 0xfe95e7955a0c175eull},
    {"live/dracula/24/local", 0x74cf90a33af2e467ull},
    {"live/dracula/24/tcp", 0x74cf90a33af2e467ull},
    {"live/dracula/30/local", 0x66a1b925c1325eb3ull},
    {"live/dracula/30/tcp", 0x66a1b925c1325eb3ull},
    {"live/flat/16/local", 0x7596a4439e0de36eull},
    {"live/flat/16/tcp", 0x7596a4439e0de36eull},
    {"live/flat/24/local", 0x944f1ae94dc45404ull},
    {"live/flat/24/tcp", 0x944f1ae94dc45404ull},
    {"live/flat/30/local", 0xc73a63dcca51a8b2ull},
    {"live/flat/30/tcp", 0xc73a63dcca51a8b2ull},
    {"live/github-dark/16/local", 0x8e4657e5ff1a9c71ull},
    {"live/github-dark/16/tcp", 0x8e4657e5ff1a9c71ull},
    {"live/github-dark/24/local", 0xb78391d50c9ecab1ull},
    {"live/github-dark/24/tcp", 0xb78391d50c9ecab1ull},
    {"live/github-dark/30/local", 0x2c8096c490564cb5ull},
    {"live/github-dark/30/tcp", 0x2c8096c490564cb5ull},
    {"live/github-light/16/local", 0x2d2c9ad828ab0c71ull},
    {"live/github-light/16/tcp", 0x2d2c9ad828ab0c71ull},
    {"live/github-light/24/local", 0xdea9ca42331ad683ull},
    {"live/github-light/24/tcp", 0xdea9ca42331ad683ull},
    {"live/github-light/30/local", 0xe7b0e3eb4bc20673ull},
    {"live/github-light/30/tcp", 0xe7b0e3eb4bc20673ull},
    {"live/gruvbox-dark/16/local", 0xac9b1f00f3ee31caull},
    {"live/gruvbox-dark/16/tcp", 0xac9b1f00f3ee31caull},
    {"live/gruvbox-dark/24/local", 0x61dd3fae13db2165ull},
    {"live/gruvbox-dark/24/tcp", 0x61dd3fae13db2165ull},
    {"live/gruvbox-dark/30/local", 0xe731474414bb9344ull},
    {"live/gruvbox-dark/30/tcp", 0xe731474414bb9344ull},
    {"live/monokai/16/local", 0x21827bbf4ae68425ull},
    {"live/monokai/16/tcp", 0x21827bbf4ae68425ull},
    {"live/monokai/24/local", 0x02a0243b80a341e4ull},
    {"live/monokai/24/tcp", 0x02a0243b80a341e4ull},
    {"live/monokai/30/local", 0x17d96ebdba96f575ull},
    {"live/monokai/30/tcp", 0x17d96ebdba96f575ull},
    {"live/nord/16/local", 0x5c4808685e678c5bull},
    {"live/nord/16/tcp", 0x5c4808685e678c5bull},
    {"live/nord/24/local", 0x932d5e4f02e1bfd0ull},
    {"live/nord/24/tcp", 0x932d5e4f02e1bfd0ull},
    {"live/nord/30/local", 0xd9a685fe8550cb37ull},
    {"live/nord/30/tcp", 0xd9a685fe8550cb37ull},
    {"live/one-dark/16/local", 0x0eb0dcbe89f084beull},
    {"live/one-dark/16/tcp", 0x0eb0dcbe89f084beull},
    {"live/one-dark/24/local", 0xcc306039d5baf403ull},
    {"live/one-dark/24/tcp", 0xcc306039d5baf403ull},
    {"live/one-dark/30/local", 0x83ace4b445d3c456ull},
    {"live/one-dark/30/tcp", 0x83ace4b445d3c456ull},
    {"live/solarized-dark/16/local", 0xd2d8e556d6d2e8c3ull},
    {"live/solarized-dark/16/tcp", 0xd2d8e556d6d2e8c3ull},
    {"live/solarized-dark/24/local", 0xa1bcedeb6fff21b9ull},
    {"live/solarized-dark/24/tcp", 0xa1bcedeb6fff21b9ull},
    {"live/solarized-dark/30/local", 0x9208523fbd2d35d3ull},
    {"live/solarized-dark/30/tcp", 0x9208523fbd2d35d3ull},
    {"live/solarized-light/16/local", 0xfe79f8105c440915ull},
    {"live/solarized-light/16/tcp", 0xfe79f8105c440915ull},
    {"live/solarized-light/24/local", 0x06c5ca67ab2b771cull},
    {"live/solarized-light/24/tcp", 0x06c5ca67ab2b771cull},
    {"live/solarized-light/30/local", 0x01544e262cb34492ull},
    {"live/solarized-light/30/tcp", 0x01544e262cb34492ull},
    {"live/tokyo-night/16/local", 0xbe9b974266c7a4d8ull},
    {"live/tokyo-night/16/tcp", 0xbe9b974266c7a4d8ull},
    {"live/tokyo-night/24/local", 0xa53e9e95c6c8f740ull},
    {"live/tokyo-night/24/tcp", 0xa53e9e95c6c8f740ull},
    {"live/tokyo-night/30/local", 0x92ace09252c68149ull},
    {"live/tokyo-night/30/tcp", 0x92ace09252c68149ull},
    {"scene/catppuccin-latte/16/local", 0xb1bcf24ceee6ab62ull},
    {"scene/catppuccin-latte/16/tcp", 0xb1bcf24ceee6ab62ull},
    {"scene/catppuccin-latte/24/local", 0x9cabea50775450faull},
    {"scene/catppuccin-latte/24/tcp", 0x9cabea50775450faull},
    {"scene/catppuccin-latte/30/local", 0x5263a7faf5c667ddull},
    {"scene/catppuccin-latte/30/tcp", 0x5263a7faf5c667ddull},
    {"scene/catppuccin-mocha/16/local", 0x005ca1bdeb527d1bull},
    {"scene/catppuccin-mocha/16/tcp", 0x005ca1bdeb527d1bull},
    {"scene/catppuccin-mocha/24/local", 0xba8124fe83f990a2ull},
    {"scene/catppuccin-mocha/24/tcp", 0xba8124fe83f990a2ull},
    {"scene/catppuccin-mocha/30/local", 0x68fb6f80483145e7ull},
    {"scene/catppuccin-mocha/30/tcp", 0x68fb6f80483145e7ull},
    {"scene/dracula/16/local", 0x280980275ca0f43dull},
    {"scene/dracula/16/tcp", 0x280980275ca0f43dull},
    {"scene/dracula/24/local", 0xea8afb0033b08430ull},
    {"scene/dracula/24/tcp", 0xea8afb0033b08430ull},
    {"scene/dracula/30/local", 0xd51563e38010ffb5ull},
    {"scene/dracula/30/tcp", 0xd51563e38010ffb5ull},
    {"scene/flat/16/local", 0x6aea769941ff85b5ull},
    {"scene/flat/16/tcp", 0x6aea769941ff85b5ull},
    {"scene/flat/24/local", 0x7086eea60037a078ull},
    {"scene/flat/24/tcp", 0x7086eea60037a078ull},
    {"scene/flat/30/local", 0xfccae4356f6d312dull},
    {"scene/flat/30/tcp", 0xfccae4356f6d312dull},
    {"scene/github-dark/16/local", 0x1c86f954b817c912ull},
    {"scene/github-dark/16/tcp", 0x1c86f954b817c912ull},
    {"scene/github-dark/24/local", 0xf5e3500b12ad563full},
    {"scene/github-dark/24/tcp", 0xf5e3500b12ad563full},
    {"scene/github-dark/30/local", 0x26bd1127f62a79a5ull},
    {"scene/github-dark/30/tcp", 0x26bd1127f62a79a5ull},
    {"scene/github-light/16/local", 0x96c46f79d3c02963ull},
    {"scene/github-light/16/tcp", 0x96c46f79d3c02963ull},
    {"scene/github-light/24/local", 0x7e570d05a3080e71ull},
    {"scene/github-light/24/tcp", 0x7e570d05a3080e71ull},
    {"scene/github-light/30/local", 0x9ab445b820e7bba4ull},
    {"scene/github-light/30/tcp", 0x9ab445b820e7bba4ull},
    {"scene/gruvbox-dark/16/local", 0xf152e879ea2fae37ull},
    {"scene/gruvbox-dark/16/tcp", 0xf152e879ea2fae37ull},
    {"scene/gruvbox-dark/24/local", 0x2bccf63ca758eaf1ull},
    {"scene/gruvbox-dark/24/tcp", 0x2bccf63ca758eaf1ull},
    {"scene/gruvbox-dark/30/local", 0x39780657bc0f4d89ull},
    {"scene/gruvbox-dark/30/tcp", 0x39780657bc0f4d89ull},
    {"scene/monokai/16/local", 0x0885f7c26a91abeeull},
    {"scene/monokai/16/tcp", 0x0885f7c26a91abeeull},
    {"scene/monokai/24/local", 0x220607c591867accull},
    {"scene/monokai/24/tcp", 0x220607c591867accull},
    {"scene/monokai/30/local", 0x7e737aed5a47cb5dull},
    {"scene/monokai/30/tcp", 0x7e737aed5a47cb5dull},
    {"scene/nord/16/local", 0xff3e529bff70b232ull},
    {"scene/nord/16/tcp", 0xff3e529bff70b232ull},
    {"scene/nord/24/local", 0x2eea4dca77ba927full},
    {"scene/nord/24/tcp", 0x2eea4dca77ba927full},
    {"scene/nord/30/local", 0x4edae6a3dfbabe29ull},
    {"scene/nord/30/tcp", 0x4edae6a3dfbabe29ull},
    {"scene/one-dark/16/local", 0x10bb3a861197b4d8ull},
    {"scene/one-dark/16/tcp", 0x10bb3a861197b4d8ull},
    {"scene/one-dark/24/local", 0x0c52fd5a17d1030bull},
    {"scene/one-dark/24/tcp", 0x0c52fd5a17d1030bull},
    {"scene/one-dark/30/local", 0x20bde48918b2731full},
    {"scene/one-dark/30/tcp", 0x20bde48918b2731full},
    {"scene/solarized-dark/16/local", 0xd1b139e744ed5395ull},
    {"scene/solarized-dark/16/tcp", 0xd1b139e744ed5395ull},
    {"scene/solarized-dark/24/local", 0x4489602a799d9fa7ull},
    {"scene/solarized-dark/24/tcp", 0x4489602a799d9fa7ull},
    {"scene/solarized-dark/30/local", 0xe87970d6df19510bull},
    {"scene/solarized-dark/30/tcp", 0xe87970d6df19510bull},
    {"scene/solarized-light/16/local", 0x6b64d8c9cb6286e8ull},
    {"scene/solarized-light/16/tcp", 0x6b64d8c9cb6286e8ull},
    {"scene/solarized-light/24/local", 0xa50598a859c64245ull},
    {"scene/solarized-light/24/tcp", 0xa50598a859c64245ull},
    {"scene/solarized-light/30/local", 0x76d414271ed86a00ull},
    {"scene/solarized-light/30/tcp", 0x76d414271ed86a00ull},
    {"scene/tokyo-night/16/local", 0x6b42bcce38563ce0ull},
    {"scene/tokyo-night/16/tcp", 0x6b42bcce38563ce0ull},
    {"scene/tokyo-night/24/local", 0x17763593cd815675ull},
    {"scene/tokyo-night/24/tcp", 0x17763593cd815675ull},
    {"scene/tokyo-night/30/local", 0x5f48ab4bdc3d401aull},
    {"scene/tokyo-night/30/tcp", 0x5f48ab4bdc3d401aull},
};

// One way to reach the test server. The name is the last part of a frame's key, so it has to stay
// as the pinned table spells it; the flag tells PinDisplay whether to put a link in between.
struct Connection {
    const char* name;
    bool tcp;
};
// The table pins the same hash for a frame's local and tcp entries, so a change that moves pixels
// on one kind of connection alone shows up as a failure of just that entry.
constexpr Connection connections[] = {{"local", false}, {"tcp", true}};

// The looks: the flat one (no theme) and every theme.
std::vector<const Theme*> looks() {
    // The null pointer stands for the flat look, here and in the functions the pointer is handed
    // to. The others point into theme_table itself, so nothing has to be freed.
    std::vector<const Theme*> all{nullptr};
    for (const Theme& theme : theme_table) all.push_back(&theme);
    return all;
}

// Gives the middle part of a frame's key. A renamed theme no longer finds its pinned entries and
// is reported as "not pinned".
std::string look_name(const Theme* theme) {
    return theme ? theme->name : "flat";
}

// A connection of its own to the private server of that depth, directly or through a TCP link
// in front of it; closed with the object.
class PinDisplay {
  public:
    // Leaves the display null when there is no server name, when the link gives none or when the
    // connection fails; callers must test get() before use.
    PinDisplay(int depth, bool tcp) {
        std::string name = test_display_name(depth);
        if (tcp) {
            link_ = std::make_unique<XLink>(name, LinkParams{});
            name = link_->display_name();
        }
        if (!name.empty()) display_ = XOpenDisplay(name.c_str());
    }
    // The body runs before the members are destroyed, so the display is closed while the link that
    // carries its connection still exists.
    ~PinDisplay() {
        if (display_) XCloseDisplay(display_);
    }
    // A copy would close the same Display a second time.
    PinDisplay(const PinDisplay&) = delete;
    PinDisplay& operator=(const PinDisplay&) = delete;
    Display* get() const { return display_; }

  private:
    // Set for a TCP connection only; it has to live as long as the display that talks through it.
    std::unique_ptr<XLink> link_;
    Display* display_ = nullptr;
};

// The program's own choice of read-back or client copy for the connection.
void repaint_as_the_program(MonitorApp& app) {
    // The choice is made anew before each repaint, so it holds whatever the scene had set: a local
    // connection gets false, a TCP one true.
    app.renderer.client_copy = !connection_is_local(app.display);
    repaint_all(app);
}

// XSync sends the buffered drawing requests and waits until the server has handled them, so the
// pixels read next are those of the finished frame. The area is the default window size, which
// both kinds of frame are created with.
std::vector<unsigned long> window_contents(MonitorApp& app) {
    XSync(app.display, False);
    return read_pixels(app.display, app.window, 0, 0, default_window_width, default_window_height);
}

// "key hash" lines of the frames; a frame that could not be read or that a second repaint
// changed has "none".
struct FrameRecord {
    // Gathers the whole child's output. Keys must hold no white space, as the parent splits the
    // text into pairs of words.
    std::string lines;
    // The hash is printed as 16 hex digits with leading zeros, which fit the 24 bytes with the
    // ending null. "none" can equal neither such a hash nor the text for an unknown key, so an
    // unreadable or unsteady frame is a failure in the parent instead of being passed over.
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
    // The background is needed twice, for the test window and for the app's own background pixel;
    // both come from this one value so that they agree.
    const Rgb background = background_of(theme);
    // Declared before the app, so it is destroyed after it: the app never outlives the window it
    // draws to.
    TestWindow window(default_window_width, default_window_height, background, 0, 0, display);
    MonitorApp app;
    app.counter_path = counter_path;
    app.display = display;
    app.screen = DefaultScreen(display);
    app.window = window.window();
    app.background_pixel = alloc_color(app.renderer.colors, display, app.screen, background);
    start_renderer(app, default_window_width, default_window_height);
    set_monitor_look(app, modern_style_for(theme), render_retained);
    assemble_window(app, {default_window_width, default_window_height}, theme);
    // Set by hand because this frame is drawn by the refresh and the sample below, not through
    // repaint_as_the_program. It has to come before them, or they would draw with the renderer's
    // earlier setting.
    app.renderer.client_copy = !connection_is_local(display);
    silently([&] {
        refresh(app);
        take_live_sample(app);
    });
    // The pixels are read while the widgets still exist; they are freed only once the frame is in
    // the record.
    record.add(key, window_contents(app));
    free_widgets(app);
}

// The scene's first frame uploads its soft boxes, the next copies them: the same pixels.
void scene_frame(FrameRecord& record, Display* display, const std::string& key,
                 const Theme* theme) {
    // The scene is built on the caller's display, so all the looks of one child share a
    // connection, as the live frames do.
    MonitorScene scene(default_window_width, default_window_height, theme, modern_style_for(theme),
                       display);
    repaint_as_the_program(scene.app);
    const std::vector<unsigned long> first = window_contents(scene.app);
    repaint_as_the_program(scene.app);
    // The first frame is the one hashed, and the second only has to equal it. If both reads fail,
    // two empty vectors compare as equal, but add still records "none" because it checks for
    // emptiness as well.
    record.add(key, first, window_contents(scene.app) == first);
}

// Every look's frames on one connection, drawn by a process of their own as the program draws
// on its one display: the render caches of one connection are not carried to the next.
std::string frames_in_child(int depth, Connection connection, const std::string& counter_path) {
    // The child's text comes back through this pipe. If it cannot be made, the result is an empty
    // string, and the test notices through its count of the frames seen.
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        FrameRecord record;
        // Opened after the fork, so the connection belongs to this child alone. An Xlib connection
        // shared across a fork would mix the requests of two processes on one socket.
        PinDisplay display(depth, connection.tcp);
        // Without a display the child writes nothing. That is no failure here, but the count at
        // the end of the test then falls short.
        if (display.get())
            for (const Theme* theme : looks()) {
                // For the nord theme at 24 bits over TCP this is "nord/24/tcp", which makes the
                // keys "live/nord/24/tcp" and "scene/nord/24/tcp".
                const std::string tail =
                    look_name(theme) + "/" + std::to_string(depth) + "/" + connection.name;
                live_sample_frame(record, display.get(), "live/" + tail, theme, counter_path);
                scene_frame(record, display.get(), "scene/" + tail, theme);
            }
        const std::string& out = record.lines;
        // write may take fewer bytes than offered, so the loop goes on from where the last call
        // stopped. On an error the rest is dropped, and the missing frames show up in the parent's
        // count.
        for (std::size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // _exit runs no exit handlers and no destructors of static objects, which a return or exit
        // would run on the child's copies of the parent's state. It also keeps the child from
        // going on with the test itself.
        _exit(0); // the servers belong to the parent
    }
    // The parent's copy of the write end must be closed before reading: the pipe reports its end
    // only when no process holds that end open, and the loop below would otherwise wait for ever.
    close(fds[1]);
    std::string lines;
    char chunk[4096];
    // Reads to the end before waiting for the child. The other way round, a child with more text
    // than the pipe can hold would block in write while the parent blocked in waitpid.
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) lines.append(chunk, n);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return lines;
}

TEST(FramePins, LiveAndSoftBoxHeavyFramesAtEveryDepthOverBothConnections) {
    TempDir dir("ifpulse-pins");
    const std::string path = dir.file("dev");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the first child reads it.
    std::ofstream(path) << counters_a();
    std::vector<std::string> groups;
    // Three depths times two connections make six children. They run one after another, since each
    // call returns only after its child has ended.
    for (int depth : {16, 24, 30}) {
        test_display_name(depth); // started here, shared by the children
        for (Connection connection : connections)
            groups.push_back(frames_in_child(depth, connection, path));
    }
    // Counts the frames the children reported, whether their hashes were right or wrong.
    std::size_t seen = 0;
    for (const std::string& group : groups) {
        std::istringstream lines(group);
        std::string key, hash;
        while (lines >> key >> hash) {
            ++seen;
            // An unknown key leaves "not pinned" as the wanted text, which equals no hash, so a
            // new theme fails with a ready line for the table until its values are recorded.
            auto it = pinned.find(key);
            char want[24] = "not pinned";
            if (it != pinned.end())
                std::snprintf(want, sizeof want, "%016llx",
                              static_cast<unsigned long long>(it->second));
            // Both sides are text, padded alike: the pinned 0x005ca1bdeb527d1b is printed as
            // "005ca1bdeb527d1b", the form the child sends. Without the padding, hashes that begin
            // with zeros would differ from their pins.
            if (hash != want)
                ADD_FAILURE() << key << ": " << hash << ", pinned " << want << "\n    {\"" << key
                              << "\", 0x" << hash << "ull},";
        }
    }
    // The loop above checks only the lines that arrived. This catches frames that never came: 13
    // looks, 3 depths, 2 connections and 2 kinds of frame make 156.
    EXPECT_EQ(seen, pinned.size());
}

} // namespace
