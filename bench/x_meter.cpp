#include "x_meter.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <cstring>
#include <dlfcn.h>
#include <sys/uio.h>

namespace {

// Reads bytes at an offset of the concatenated buffers of one write.
struct Gather {
    const iovec* vector;
    int count;
    std::size_t total = 0;

    Gather(const iovec* v, int n) : vector(v), count(n) {
        for (int i = 0; i < n; ++i) total += v[i].iov_len;
    }
    bool read(std::size_t offset, void* out, std::size_t size) const {
        if (offset + size > total) return false;
        auto* dst = static_cast<unsigned char*>(out);
        for (int i = 0; i < count && size > 0; ++i) {
            std::size_t len = vector[i].iov_len;
            if (offset >= len) {
                offset -= len;
                continue;
            }
            std::size_t take = std::min(size, len - offset);
            std::memcpy(dst, static_cast<const unsigned char*>(vector[i].iov_base) + offset, take);
            dst += take, size -= take, offset = 0;
        }
        return size == 0;
    }
};

// Walks the requests of one write: Xlib hands XCB whole requests only.
void note_requests(const iovec* vector, int count) {
    XMeter& m = x_meter();
    Gather g(vector, count);
    m.bytes_sent += g.total;
    for (std::size_t at = 0; at + 4 <= g.total;) {
        unsigned char opcode = 0;
        uint16_t units = 0;
        g.read(at, &opcode, 1);
        g.read(at + 2, &units, 2);
        std::size_t length = units * 4u;
        if (units == 0) { // BIG-REQUESTS: the length follows as 32 bits
            uint32_t big = 0;
            if (!g.read(at + 4, &big, 4)) break;
            length = big * 4u;
        }
        if (length == 0) break;
        if (opcode == X_GetGeometry) ++m.get_geometries;
        if (opcode == X_GetImage) {
            ++m.get_images;
            xGetImageReq req;
            if (m.recording && g.read(at, &req, sizeof req))
                m.images.push_back({req.x, req.y, req.width, req.height});
        }
        at += length;
    }
}

template <typename F> F next_symbol(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

XMeter& x_meter() {
    static XMeter meter;
    return meter;
}

XMeter meter_since(const XMeter& before) {
    XMeter now = x_meter();
    XMeter d;
    d.requests = now.requests - before.requests;
    d.bytes_sent = now.bytes_sent - before.bytes_sent;
    d.round_trips = now.round_trips - before.round_trips;
    d.alloc_colors = now.alloc_colors - before.alloc_colors;
    d.font_loads = now.font_loads - before.font_loads;
    d.text_widths = now.text_widths - before.text_widths;
    d.get_images = now.get_images - before.get_images;
    d.get_geometries = now.get_geometries - before.get_geometries;
    return d;
}

// The interposed entry points keep their library's C names and signatures.
extern "C" {

struct xcb_connection_t;
struct xcb_generic_error_t;

int xcb_writev(xcb_connection_t* c, iovec* vector, int count, uint64_t requests) {
    static auto real = next_symbol<int (*)(xcb_connection_t*, iovec*, int, uint64_t)>("xcb_writev");
    x_meter().requests += requests;
    note_requests(vector, count);
    return real(c, vector, count, requests);
}

void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e) {
    static auto real = next_symbol<void* (*)(xcb_connection_t*, uint64_t, xcb_generic_error_t**)>(
        "xcb_wait_for_reply64");
    // Xlib may wait twice for the same reply; a round trip is one request waited on.
    static uint64_t last_waited = ~uint64_t{0};
    if (request != last_waited) ++x_meter().round_trips;
    last_waited = request;
    return real(c, request, e);
}

Status XAllocColor(Display* display, Colormap colormap, XColor* color) {
    static auto real = next_symbol<Status (*)(Display*, Colormap, XColor*)>("XAllocColor");
    ++x_meter().alloc_colors;
    return real(display, colormap, color);
}

XFontStruct* XLoadQueryFont(Display* display, const char* name) {
    static auto real = next_symbol<XFontStruct* (*)(Display*, const char*)>("XLoadQueryFont");
    ++x_meter().font_loads;
    return real(display, name);
}

int XTextWidth(XFontStruct* font, const char* text, int count) {
    static auto real = next_symbol<int (*)(XFontStruct*, const char*, int)>("XTextWidth");
    ++x_meter().text_widths;
    return real(font, text, count);
}

} // extern "C"
