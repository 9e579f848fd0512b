#pragma once
// Counts what this process asks of the X server, by standing between Xlib and XCB
// (xcb_writev carries every request Xlib sends, xcb_wait_for_reply64 every wait for a reply),
// in front of XCB's own entry points for requests sent and replies awaited without Xlib, and in
// front of the Xlib calls whose misses the toolkit caches exist to avoid.
// Preloaded into another program (libifpulse_x_meter.so in LD_PRELOAD) with IFPULSE_METER_FILE
// naming a file, it keeps its counters in that file, where the benchmark reads them live.
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

struct ImageRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct XMeter {
    uint64_t requests = 0;    // requests sent
    uint64_t bytes_sent = 0;  // bytes written to the connection
    uint64_t round_trips = 0; // waits for replies to what was sent since the last wait
    uint64_t alloc_colors = 0;
    uint64_t font_loads = 0; // XLoadQueryFont
    uint64_t text_widths = 0;
    uint64_t get_images = 0;
    uint64_t get_geometries = 0;
    // Round trips by the major opcode of the last request sent before the wait (0: a request of
    // an extension sent through XCB).
    uint64_t round_trips_after[256] = {};
    bool recording = false;        // collect GetImage rectangles into images
    std::vector<ImageRect> images; // GetImage requests seen while recording
};

// The counters another process reads from the meter's file.
struct XMeterCounts {
    uint64_t requests, bytes_sent, round_trips, alloc_colors, font_loads, text_widths, get_images,
        get_geometries;
    uint64_t round_trips_after[256];
};
inline constexpr const char* meter_file_variable = "IFPULSE_METER_FILE";

// The process-wide meter; its counters only grow.
XMeter& x_meter();

// Counter differences between two readings.
XMeter meter_since(const XMeter& before);

// The counters of the process whose meter keeps them in the file; false while it has none.
// (Inline: a reader need not link the meter, which would count the reader's own requests.)
inline bool read_meter_file(const char* path, XMeterCounts& counts) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool whole = pread(fd, &counts, sizeof counts, 0) == ssize_t(sizeof counts);
    close(fd);
    return whole;
}
