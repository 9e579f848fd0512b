#pragma once
// Starting a program as a user would and watching it from a connection of the benchmark's own to
// the private server: its window's map, pixels read back, pointer events sent to it.
#include "timing.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> env;           // NAME=value added to the benchmark's environment
    bool quiet = false;                     // standard error on /dev/null too (a peer's chatter)
    std::function<void()> before_exec = {}; // run in the child just before exec, if set
};

struct Child {
    pid_t pid = -1;
    Window window = 0;
};

// The benchmark's connection to the private server, watching the root's children.
Display* bench_display();

// Starts the program (standard input and output on /dev/null) and returns once its window is
// mapped; window 0 when none was within ten seconds.
Child launch(const Program& program);
// Ends it (SIGTERM) and waits for it.
void stop(Child& child);

// The pixels of a rectangle of a window, 0xRRGGBB each; empty when it cannot be read.
std::vector<uint32_t> grab(Window window, int x, int y, int w, int h);

// Sends a motion or a button event to the window, as the server would deliver it.
void send_pointer(Window window, int type, int x, int y, unsigned button = 0);
void click(Window window, int x, int y);

struct Point {
    int x, y;
};
// Sends the motions as one delivery: the server is grabbed while it takes them, so it hands them
// over together instead of interleaving them with the program's drawing. Returns the moment the
// server had them all.
BenchClock::time_point send_motions(Window window, const std::vector<Point>& motions);
