#pragma once
// The program driver: start-up and the event loop. The one file above the commands.
#include "app/monitor.h"
#include "toolkit/render/scale.h"

#include <optional>

struct CommonOptions;

constexpr const char* app_name = "ifpulse";
constexpr const char* app_version = "1.0.0";
constexpr const char* window_title = "ifpulse - toolbench";
constexpr int default_window_width = default_window_size().width; // at scale 1
constexpr int default_window_height = default_window_size().height;
constexpr int window_origin = 20; // also the room kept free on the far sides
constexpr int window_border = 1;

struct WindowGeometry {
    int x, y, width, height; // the border lies outside
};
// Where the window goes on a screen of the given size at the scale (quarters, scale.h):
// full-screen, or the options' size raised to the layout's minimum, or the default size at the
// scale kept within the screen less window_origin on each side. None when the screen cannot
// hold the smallest window the options allow, so no size ever reaches X as 0 or a wrapped
// negative value.
std::optional<WindowGeometry> window_geometry(const CommonOptions& options, int screen_width,
                                              int screen_height, int scale_quarters = scale_one);

// Start-up: the options, the display, the window with its contents and the first Refresh. The
// exit status when start-up ends the program (help, a bad option, no display, a screen too
// small); none when the event loop is to run.
std::optional<int> open_monitor(MonitorApp& app, int argc, char** argv);
// Events and live samples until the window is closed or destroyed; the exit status.
int run_event_loop(MonitorApp& app);
// open_monitor, then run_event_loop.
int run_monitor(int argc, char** argv);
