// The remote-link stand-in: its message split, its pacing, and what a real server's traffic
// through it counts and costs.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "x_link.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Appends an integer in the given byte order.
void put(Bytes& b, uint64_t value, int size, bool big) {
    for (int i = 0; i < size; ++i) {
        int shift = 8 * (big ? size - 1 - i : i);
        b.push_back(static_cast<unsigned char>(value >> shift));
    }
}

// A message of `total` bytes whose head is given; the rest is filler.
void message(Bytes& b, const Bytes& head, std::size_t total) {
    b.insert(b.end(), head.begin(), head.end());
    b.resize(b.size() + total - head.size(), 0xAB);
}

Bytes head_of(std::initializer_list<std::pair<uint64_t, int>> fields, bool big) {
    Bytes h;
    for (auto [value, size] : fields) put(h, value, size, big);
    return h;
}

// A client's set-up with an 18-byte authorisation name and 16 bytes of data, then a 4-byte, a
// 12-byte and a 20-byte BIG-REQUESTS request.
Bytes client_stream(bool big) {
    Bytes b;
    message(b, head_of({{big ? 'B' : 'l', 1}, {0, 1}, {11, 2}, {0, 2}, {18, 2}, {16, 2}}, big),
            12 + 20 + 16);
    message(b, head_of({{127, 1}, {0, 1}, {1, 2}}, big), 4);         // NoOperation
    message(b, head_of({{55, 1}, {0, 1}, {3, 2}}, big), 12);         // three units
    message(b, head_of({{72, 1}, {0, 1}, {0, 2}, {5, 4}}, big), 20); // big length
    return b;
}

// The server's set-up reply with 3 more units, then an error, a reply of 2 more units, an
// event, a generic event of 1 more unit and an event sent by a client.
Bytes server_stream(bool big) {
    Bytes b;
    message(b, head_of({{1, 1}, {0, 1}, {11, 2}, {0, 2}, {3, 2}}, big), 8 + 12);
    message(b, head_of({{0, 1}, {3, 1}, {7, 2}, {0, 4}}, big), 32);
    message(b, head_of({{1, 1}, {0, 1}, {8, 2}, {2, 4}}, big), 40);
    message(b, head_of({{12, 1}, {0, 1}, {9, 2}, {0, 4}}, big), 32);
    message(b, head_of({{35, 1}, {0, 1}, {10, 2}, {1, 4}}, big), 36);
    message(b, head_of({{0x80 | 6, 1}, {0, 1}, {11, 2}, {0, 4}}, big), 32);
    return b;
}

struct Split {
    const char* name;
    std::size_t first, rest; // the first chunk's size, then chunks of `rest` bytes (0: whole)
};

XStream fed(const Bytes& bytes, bool from_server, bool big, Split split) {
    XStream s;
    s.from_server = from_server;
    s.big_endian = big;
    std::size_t at = std::min(split.first, bytes.size());
    feed_stream(s, bytes.data(), at);
    while (at < bytes.size()) {
        std::size_t n = split.rest ? std::min(split.rest, bytes.size() - at) : bytes.size() - at;
        feed_stream(s, bytes.data() + at, n);
        at += n;
    }
    return s;
}

TEST(XStream, CountsMessagesWhereverChunksCutThem) {
    std::vector<Split> splits{
        {"whole", 0, 0}, {"byte by byte", 1, 1}, {"threes", 3, 3}, {"sevens", 7, 7}};
    for (std::size_t cut = 1; cut < 200; ++cut) splits.push_back({"cut once", cut, 0});
    for (bool big : {false, true})
        for (const Split& split : splits) {
            SCOPED_TRACE(std::string(split.name) + " at " + std::to_string(split.first) +
                         (big ? ", big-endian" : ", little-endian"));
            XStream client = fed(client_stream(big), false, false, split);
            EXPECT_EQ(client.big_endian, big);
            EXPECT_EQ(client.messages, 3u);
            EXPECT_EQ(client.skip + client.have, 0u); // the stream ends between messages
            XStream server = fed(server_stream(big), true, big, split);
            EXPECT_EQ(server.messages, 5u);
            EXPECT_EQ(server.errors, 1u);
            EXPECT_EQ(server.replies, 1u);
            EXPECT_EQ(server.events, 3u);
            EXPECT_EQ(server.skip + server.have, 0u);
        }
}

TEST(LinkPace, DelaysEveryChunkAndQueuesThemBehindTheWire) {
    struct Case {
        const char* name;
        int64_t delay_ns;
        double rate;
        std::vector<std::pair<int64_t, std::size_t>> arrivals; // at, bytes
        std::vector<int64_t> delivered;
    };
    const Case cases[] = {
        {"delay only",
         10'000'000,
         0,
         {{0, 100}, {5, 1'000'000}, {5, 1}},
         {10'000'000, 10'000'005, 10'000'005}},
        // 1000 bytes at 8 Mbit/s take 1 ms on the wire; the second waits for the first.
        {"rate only",
         0,
         8e6,
         {{0, 1000}, {0, 1000}, {5'000'000, 500}},
         {1'000'000, 2'000'000, 5'500'000}},
        {"both", 3'000'000, 8e6, {{0, 1000}, {500'000, 1000}}, {4'000'000, 5'000'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkPace pace{c.delay_ns, c.rate, 0};
        std::vector<int64_t> got;
        for (auto [at, size] : c.arrivals) got.push_back(deliver_at(pace, at, size));
        EXPECT_EQ(got, c.delivered);
    }
}

double seconds_of(auto&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Through {
    XLink link;
    Display* display;
    explicit Through(LinkParams params)
        : link(test_display_name(), params), display(XOpenDisplay(link.display_name().c_str())) {}
    ~Through() {
        if (display) XCloseDisplay(display);
    }
};

struct Traffic {
    uint64_t requests, replies, events, client_bytes, server_bytes;
    bool operator==(const Traffic&) const = default;
};

Traffic traffic(const LinkCounts& c) {
    return {c.requests, c.replies, c.events, c.client_bytes, c.server_bytes};
}

Traffic minus(Traffic a, Traffic b) {
    return {a.requests - b.requests, a.replies - b.replies, a.events - b.events,
            a.client_bytes - b.client_bytes, a.server_bytes - b.server_bytes};
}

TEST(XLinkThroughXvfb, CountsWhatXlibSendsAndReceives) {
    Through t({});
    ASSERT_TRUE(t.display) << t.link.display_name();
    Display* d = t.display;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 7, 5, 0, 0, 0);
    XSync(d, False);
    struct Case {
        const char* name;
        void (*work)(Display*, Window);
        Traffic want;
    };
    const Case cases[] = {
        // GetInputFocus and its 32-byte reply.
        {"sync", [](Display* d, Window) { XSync(d, False); }, {1, 1, 0, 4, 32}},
        {"no-op and sync", [](Display* d, Window) { XNoOp(d), XSync(d, False); }, {2, 1, 0, 8, 32}},
        // ChangeWindowAttributes (16 bytes) and a sync, then SendEvent (44 bytes) and a sync.
        {"event to itself",
         [](Display* d, Window w) {
             XSelectInput(d, w, StructureNotifyMask);
             XSync(d, False);
             XEvent e{};
             e.type = ConfigureNotify, e.xconfigure.window = w;
             XSendEvent(d, w, False, StructureNotifyMask, &e);
             XSync(d, False);
         },
         {4, 2, 1, 16 + 4 + 44 + 4, 32 + 32 + 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Traffic before = traffic(t.link.counts());
        c.work(d, w);
        EXPECT_EQ(minus(traffic(t.link.counts()), before), c.want);
    }
    EXPECT_EQ(t.link.counts().connections, 1u);
}

TEST(XLinkThroughXvfb, RoundTripsCostTheDelayAndImagesTheWire) {
    struct Case {
        const char* name;
        LinkParams params;
        int image_rows; // of an image of 250 x rows pixels sent before the sync
        double at_least_s;
    };
    const Case cases[] = {
        {"40 ms one way: a sync takes two of them", {40, 0}, 0, 0.080},
        // 250 x 100 x 4 bytes = 100,000 bytes at 4 Mbit/s: 0.2 s on the wire.
        {"4 Mbit/s: an image takes its size over the rate", {0, 4}, 100, 0.200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Through t(c.params);
        ASSERT_TRUE(t.display);
        Display* d = t.display;
        XSync(d, False);
        Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), 250, 100, 24);
        std::vector<char> data(250 * 100 * 4, 0x5A);
        XImage* image = XCreateImage(d, DefaultVisual(d, 0), 24, ZPixmap, 0, data.data(), 250,
                                     unsigned(c.image_rows ? c.image_rows : 1), 32, 0);
        XSync(d, False);
        double s = seconds_of([&] {
            if (c.image_rows)
                XPutImage(d, pixmap, DefaultGC(d, 0), image, 0, 0, 0, 0, 250,
                          unsigned(c.image_rows));
            XSync(d, False);
        });
        EXPECT_GE(s, c.at_least_s);
        EXPECT_LT(s, c.at_least_s + 5.0);
        image->data = nullptr; // the vector owns the pixels
        XDestroyImage(image);
        XFreePixmap(d, pixmap);
    }
}

} // namespace
