// The benchmarks' request meter: what it counts for requests sent and replies awaited, through
// Xlib and through XCB directly, where the count is fixed by the protocol.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "x_meter.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Small enough to keep the cases quick, yet above one, so five waits (XAllocColor one by one) and
// a single wait (the XCB batch) give different counts.
constexpr int batch = 5;

// The file the meter keeps its counters in; named before the first request of the process.
const std::string meter_file = [] {
    // The process id in the path keeps test processes running side by side from sharing a counter
    // file.
    std::string path = "/tmp/ifpulse-test-meter-" + std::to_string(getpid());
    // The last argument makes setenv replace a value inherited from the environment. This runs in
    // a static initialiser, so the name is set before main starts a test.
    setenv(meter_file_variable, path.c_str(), 1);
    return path;
}();
// Registered after meter_file is constructed, so the handler runs before that string is destroyed
// and its c_str() is still valid. The order of these two definitions matters.
const int meter_file_removed = std::atexit([] { unlink(meter_file.c_str()); });

struct Counted {
    uint64_t requests, round_trips, bytes_sent;
    // Catches a wait put down to the wrong request even where the totals agree.
    uint64_t put_down_to_opcode; // round trips put down to the case's opcode
    bool operator==(const Counted&) const = default;
};

// GoogleTest finds this overload by argument lookup, so a failed comparison prints named counts
// instead of raw bytes. It has to stay in the namespace of Counted.
void PrintTo(const Counted& c, std::ostream* out) {
    *out << c.requests << " requests, " << c.round_trips << " round trips (" << c.put_down_to_opcode
         << " after the opcode), " << c.bytes_sent << " bytes";
}

TEST(XMeter, CountsRequestsAndRoundTripsThroughXlibAndXcb) {
    Display* d = test_display();
    // Sends whatever is still queued on the shared display and waits for it, so that earlier
    // requests are not counted in the first case.
    XSync(d, False);
    struct Case {
        const char* name;
        void (*work)(Display*);
        int opcode; // of the last request before each wait
        Counted want;
    };
    const Case cases[] = {
        {"XSync: one GetInputFocus waited on",
         [](Display* d) { XSync(d, False); },
         X_GetInputFocus,
         {1, 1, 4, 1}},
        {"XGetWindowAttributes: two requests, one wait for both",
         [](Display* d) {
             // Xlib sends GetWindowAttributes and GetGeometry, 8 bytes each, before it waits, so
             // the one wait belongs to GetGeometry, the later of the two.
             XWindowAttributes a;
             XGetWindowAttributes(d, DefaultRootWindow(d), &a);
         },
         X_GetGeometry,
         {2, 1, 8 + 8, 1}},
        {"XAllocColor one by one: a round trip each",
         [](Display* d) {
             for (int i = 0; i < batch; ++i) {
                 XColor c{};
                 c.red = static_cast<unsigned short>(i * 4000);
                 XAllocColor(d, DefaultColormap(d, 0), &c);
             }
         },
         X_AllocColor,
         {batch, batch, batch * 16, batch}},
        {"XCB reply",
         [](Display* d) {
             xcb_connection_t* c = XGetXCBConnection(d);
             std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
         },
         X_GetInputFocus,
         {1, 1, 4, 1}},
        {"XCB batch: all sent, then all collected in one round trip",
         [](Display* d) {
             xcb_connection_t* c = XGetXCBConnection(d);
             xcb_alloc_color_cookie_t cookies[batch];
             // Five 16-byte requests make 80 bytes, as in the XAllocColor case. Taking each reply
             // inside this loop would turn the one round trip into five.
             for (int i = 0; i < batch; ++i)
                 cookies[i] = xcb_alloc_color(c, DefaultColormap(d, 0), uint16_t(i * 4000), 0, 0);
             for (auto cookie : cookies) std::free(xcb_alloc_color_reply(c, cookie, nullptr));
         },
         X_AllocColor,
         {batch, 1, batch * 16, 1}},
        {"XCB checked request",
         [](Display* d) {
             xcb_connection_t* c = XGetXCBConnection(d);
             // MapWindow has no reply of its own. The check waits to learn whether it failed and
             // returns null if it did not, which free accepts.
             std::free(xcb_request_check(c, xcb_map_window_checked(c, DefaultRootWindow(d))));
         },
         X_MapWindow,
         {1, 1, 8, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held by value, so the counts made during the work leave this snapshot unchanged.
        XMeter before = x_meter();
        c.work(d);
        XMeter m = meter_since(before);
        EXPECT_EQ((Counted{m.requests, m.round_trips, m.bytes_sent, m.round_trips_after[c.opcode]}),
                  c.want);
    }
}

TEST(XMeter, KeepsItsCountsInTheFileTheEnvironmentNames) {
    Display* d = test_display();
    XSync(d, False);
    XMeterCounts kept{};
    // Nothing may be sent between this read and the look at x_meter() below, or the two sets of
    // counts would differ.
    ASSERT_TRUE(read_meter_file(meter_file.c_str(), kept));
    const XMeter& m = x_meter();
    EXPECT_EQ(kept.requests, m.requests);
    EXPECT_EQ(kept.bytes_sent, m.bytes_sent);
    EXPECT_EQ(kept.round_trips, m.round_trips);
    // The equalities above would also hold if both sides were zero. The XSync at the start is a
    // wait, so the count must be positive.
    EXPECT_GT(kept.round_trips, 0u);
}

} // namespace
