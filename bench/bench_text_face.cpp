// The two ways of drawing text at a scale the bitmap faces do not reach, over a 20 ms link (the
// stand-in for ssh -X): a scalable core font, which the server rasterizes (xfonts-scalable's
// Courier 10 Pitch, as the program uses it), against client-side text (Xft with fontconfig, the
// same face), which uploads each glyph's image to the server once and composites it through
// the Render extension. For each: requests, round trips, bytes both ways and the wall time of
// the first frame (font opened, every text drawn) and of a warm one (the same texts again).
#include "support/xvfb.h"
#include "x_link.h"
#include "x_meter.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// About the texts of one frame of the window: the labels, the table's header and 11 rows of
// six cells, the graph's axis labels, the controls.
std::vector<std::string> frame_texts() {
    std::vector<std::string> texts{"ifpulse -- interface error and drop counter monitor",
                                   "live: 3 interfaces with errors; 18211 total errors",
                                   "live: 42 samples; peak 60.00 errors/s, 211 new errors",
                                   "Top:",
                                   "20",
                                   "Show all",
                                   "Refresh",
                                   "Stop",
                                   "Show example data",
                                   "INTERFACE",
                                   "RX-ERR/s",
                                   "RX-DROP/s",
                                   "TX-ERR/s",
                                   "TX-DROP/s",
                                   "TOTAL ERRORS"};
    for (int row = 0; row < 11; ++row) {
        texts.push_back("veth" + std::to_string(1000 + row));
        for (int cell = 0; cell < 4; ++cell) texts.push_back(std::to_string(row * 7 + cell) + ".0");
        texts.push_back(std::to_string(5000 + row * 131));
    }
    for (int tick = 0; tick < 11; ++tick) texts.push_back(std::to_string(tick * 6));
    for (int label = 0; label < 10; ++label) texts.push_back(std::to_string(label * 10) + "s");
    return texts;
}

struct Cost {
    uint64_t requests = 0, round_trips = 0, sent = 0, received = 0;
    double ms = 0;
};

struct Before {
    XMeter meter;
    uint64_t sent, received;
    std::chrono::steady_clock::time_point at;
};

Before mark(const XLink& link) {
    return {x_meter(), link.counts().client_bytes.load(), link.counts().server_bytes.load(),
            std::chrono::steady_clock::now()};
}

Cost since(const XLink& link, const Before& b) {
    XMeter m = meter_since(b.meter);
    return {
        m.requests, m.round_trips, link.counts().client_bytes - b.sent,
        link.counts().server_bytes - b.received,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - b.at).count()};
}

void print(const char* face, const char* frame, const Cost& c) {
    std::printf("%-34s %-6s %6llu requests %4llu round trips %8llu B sent %8llu B received "
                "%7.1f ms\n",
                face, frame, (unsigned long long)c.requests, (unsigned long long)c.round_trips,
                (unsigned long long)c.sent, (unsigned long long)c.received, c.ms);
}

constexpr const char* core_name =
    "-bitstream-courier 10 pitch-medium-r-normal--22-0-0-0-m-0-iso8859-1";
constexpr const char* xft_name = "Courier 10 Pitch:pixelsize=22:antialias=true";

void core_frame(Display* display, Window window, GC gc, XFontStruct* font,
                const std::vector<std::string>& texts) {
    XSetFont(display, gc, font->fid);
    int y = 30;
    for (const std::string& t : texts) {
        XDrawString(display, window, gc, 20, y, t.data(), static_cast<int>(t.size()));
        y = y > 1300 ? 30 : y + 26;
    }
    XSync(display, False);
}

void xft_frame(Display* display, XftDraw* draw, XftFont* font, const XftColor& colour,
               const std::vector<std::string>& texts) {
    int y = 30;
    for (const std::string& t : texts) {
        XftDrawStringUtf8(draw, &colour, font, 20, y, reinterpret_cast<const FcChar8*>(t.data()),
                          static_cast<int>(t.size()));
        y = y > 1300 ? 30 : y + 26;
    }
    XSync(display, False);
}

} // namespace

int main() {
    const std::string server = test_display_name();
    XLink link(server, LinkParams{20.0, 0});
    if (link.display_name().empty()) return 1;
    const std::vector<std::string> texts = frame_texts();
    std::printf("%zu text runs per frame, 20 ms each way\n", texts.size());

    for (bool client_side : {false, true}) {
        Display* display = XOpenDisplay(link.display_name().c_str());
        if (!display) return 1;
        const int screen = DefaultScreen(display);
        Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1920, 1360,
                                            0, 0, WhitePixel(display, screen));
        XMapWindow(display, window);
        GC gc = DefaultGC(display, screen);
        XSync(display, False);
        const char* face = client_side ? "Xft + fontconfig (client side)" : "scalable core font";
        Before first = mark(link);
        if (!client_side) {
            XFontStruct* font = XLoadQueryFont(display, core_name);
            if (!font) {
                std::puts("no scalable core font (install xfonts-scalable)");
                return 1;
            }
            core_frame(display, window, gc, font, texts);
            print(face, "first", since(link, first));
            Before warm = mark(link);
            core_frame(display, window, gc, font, texts);
            print(face, "warm", since(link, warm));
            XFreeFont(display, font);
        } else {
            XftFont* font = XftFontOpenName(display, screen, xft_name);
            XftDraw* draw = XftDrawCreate(display, window, DefaultVisual(display, screen),
                                          DefaultColormap(display, screen));
            XRenderColor black{0, 0, 0, 0xffff};
            XftColor colour;
            XftColorAllocValue(display, DefaultVisual(display, screen),
                               DefaultColormap(display, screen), &black, &colour);
            if (!font || !draw) {
                std::puts("no Xft font");
                return 1;
            }
            xft_frame(display, draw, font, colour, texts);
            print(face, "first", since(link, first));
            Before warm = mark(link);
            xft_frame(display, draw, font, colour, texts);
            print(face, "warm", since(link, warm));
            XftDrawDestroy(draw);
            XftFontClose(display, font);
        }
        XCloseDisplay(display);
    }
    return 0;
}
