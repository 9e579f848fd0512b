// SLATEUI_NO_CACHE is read once per process, so each setting is observed in a child process of
// its own, on a connection of its own, and reported back through a pipe.
// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "toolkit/render/style.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Observed {
    bool disabled;
    unsigned long colour_requests;       // two allocations of one colour
    unsigned long first_style_requests;  // a style of new colours and a new font
    unsigned long second_style_requests; // the same style again
    int width;                           // of "abc" in the 6x13 font
};

unsigned long requests_of(Display* display, auto&& work) {
    unsigned long before = XNextRequest(display);
    work();
    return XNextRequest(display) - before;
}

Observed observe(Display* display) {
    Observed o{};
    const int screen = DefaultScreen(display);
    o.disabled = cache_disabled();
    ColorCache colors;
    FontCache fonts;
    o.colour_requests = requests_of(display, [&] {
        alloc_color(colors, display, screen, 1, 2, 3);
        alloc_color(colors, display, screen, 1, 2, 3);
    });
    StyleSet set;
    set.display = display;
    set.screen = screen;
    set.colors = &colors;
    set.fonts = &fonts;
    auto add = [&] {
        add_style(set, "s", {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, 0, 1, "6x13");
    };
    o.first_style_requests = requests_of(display, add);
    o.second_style_requests = requests_of(display, add);
    if (set.styles.size() == 2) o.width = text_width(set.styles[1].font, "abc");
    return o;
}

// Runs observe() in a child with SLATEUI_NO_CACHE set to the value (unset without one).
std::optional<Observed> observe_in_child(const std::optional<std::string>& value) {
    // The server belongs to this process. 16 bits: there colours are asked of the server (at 24
    // and 30 bits their pixels follow from the visual), so what the colour cache saves shows.
    const std::string& display_name = test_display_name(16);
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (value)
            setenv("SLATEUI_NO_CACHE", value->c_str(), 1);
        else
            unsetenv("SLATEUI_NO_CACHE");
        Display* display = XOpenDisplay(display_name.c_str());
        if (!display) _exit(2);
        Observed o = observe(display);
        bool written = write(fds[1], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
        _exit(written ? 0 : 3); // no exit hooks: they would stop the parent's server
    }
    close(fds[1]);
    Observed o{};
    bool complete = pid > 0 && read(fds[0], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return o;
}

} // namespace

TEST(NoCache, OnlyExactOneOrOnTurnsEveryCacheOff) {
    struct Case {
        std::optional<std::string> value;
        bool disabled;
    };
    const Case cases[] = {
        {std::nullopt, false}, {"1", true},   {"on", true},  {"ON", false},  {"0", false},
        {"", false},           {"1 ", false}, {"11", false}, {"yes", false},
    };
    for (const Case& c : cases) {
        const std::string shown = c.value ? '"' + *c.value + '"' : "unset";
        std::optional<Observed> o = observe_in_child(c.value);
        ASSERT_TRUE(o) << shown << ": the child failed";
        EXPECT_EQ(o->disabled, c.disabled) << shown;
        EXPECT_EQ(o->width, 18) << shown;
        // A new style asks for its four colours and its font either way.
        EXPECT_GT(o->first_style_requests, 4u) << shown;
        if (c.disabled) {
            EXPECT_EQ(o->colour_requests, 2u) << shown;
            // Four colours and the font again (the first load also asked about an extension).
            EXPECT_GT(o->second_style_requests, 4u) << shown;
        } else {
            EXPECT_EQ(o->colour_requests, 1u) << shown;
            EXPECT_EQ(o->second_style_requests, 0u) << shown;
        }
    }
}
