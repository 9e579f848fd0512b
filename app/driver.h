#pragma once
// The program driver: start-up and the event loop. The one file above the commands.
#include "app/monitor.h"

#include <optional>

struct CommonOptions;

constexpr const char* app_name = "ifpulse";
constexpr const char* app_version = "1.0.0";
constexpr const char* window_title = "ifpulse - toolbench";
constexpr int default_window_width = 960;
constexpr int default_window_height = 680;
constexpr int window_origin = 20;
constexpr int window_border = 1;

struct WindowGeometry {
    int x, y, width, height; // the border lies outside
};
// Where the window goes on a screen of the given size: full-screen or the options' size (the
// default for a size left at 0). None when the screen cannot hold the smallest window the
// options allow, so no size ever reaches X as 0 or a wrapped negative value.
std::optional<WindowGeometry> window_geometry(const CommonOptions& options, int screen_width,
                                              int screen_height);

// Start-up: the options, the display, the window with its contents and the first Refresh. The
// exit status when start-up ends the program (help, a bad option, no display, a screen too
// small); none when the event loop is to run.
std::optional<int> open_monitor(MonitorApp& app, int argc, char** argv);
// Events and live samples until the window is closed or destroyed; the exit status.
int run_event_loop(MonitorApp& app);
// open_monitor, then run_event_loop.
int run_monitor(int argc, char** argv);
