#pragma once
// Counts what this process asks of the X server, by standing between Xlib and XCB
// (xcb_writev carries every request Xlib sends, xcb_wait_for_reply64 every wait for a reply)
// and in front of the Xlib calls whose misses the toolkit caches exist to avoid.
#include <cstdint>
#include <vector>

struct ImageRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct XMeter {
    uint64_t requests = 0;    // requests sent
    uint64_t bytes_sent = 0;  // bytes written to the connection
    uint64_t round_trips = 0; // waits for a reply (each is a round trip)
    uint64_t alloc_colors = 0;
    uint64_t font_loads = 0; // XLoadQueryFont
    uint64_t text_widths = 0;
    uint64_t get_images = 0;
    uint64_t get_geometries = 0;
    bool recording = false;        // collect GetImage rectangles into images
    std::vector<ImageRect> images; // GetImage requests seen while recording
};

// The process-wide meter; its counters only grow.
XMeter& x_meter();

// Counter differences between two readings.
XMeter meter_since(const XMeter& before);
