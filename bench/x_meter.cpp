/*
 * Takes the place of some libxcb and Xlib functions under their own names, counts each call that
 * matters and hands it on to the real function, found with dlsym. Sends and waits meet in two
 * shared variables: a send records its opcode and marks that something is outstanding, and the
 * next wait turns that mark into one round trip and clears it. The totals live in one process-wide
 * meter. After counting, they are copied to a mapped file if the environment names one, so that
 * another process can read them while this one runs.
 */
#include "x_meter.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Reads bytes at an offset of the concatenated buffers of one write.
struct Gather {
    const iovec* vector;
    int count;
    std::size_t total = 0;

    Gather(const iovec* v, int n) : vector(v), count(n) {
        for (int i = 0; i < n; ++i) total += v[i].iov_len;
    }
    // Fails without writing to `out` when the range passes the end. With buffers of 8 and 12
    // bytes, reading 4 at offset 6 takes 2 from the first and 2 from the start of the second.
    bool read(std::size_t offset, void* out, std::size_t size) const {
        if (offset + size > total) return false;
        auto* dst = static_cast<unsigned char*>(out);
        for (int i = 0; i < count && size > 0; ++i) {
            std::size_t len = vector[i].iov_len;
            // This buffer ends before the wanted range: make the offset relative to the next one.
            // Empty buffers are passed over here too.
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

// A round trip is a wait for a reply that follows a request sent since the last wait: replies
// to requests sent together (Xlib's pairs, XCB's batches) are collected in one, and Xlib may wait
// twice for the same reply. It is put down to the last request sent before it.
bool sent_since_wait = true;
// Also the index into round_trips_after, whose 256 entries cover every value of the type. It stays
// 0 until a request is noted.
unsigned char last_opcode = 0;

void note_sent(unsigned char opcode) {
    sent_since_wait = true;
    last_opcode = opcode;
}

void publish();

// Must run before the real wait is entered, while the last opcode is still that of the request
// sent before it. A second wait with nothing sent in between adds no round trip.
void note_wait() {
    if (sent_since_wait) {
        ++x_meter().round_trips;
        ++x_meter().round_trips_after[last_opcode];
    }
    sent_since_wait = false;
    publish();
}

// Walks the requests of one write: Xlib hands XCB whole requests only.
void note_requests(const iovec* vector, int count) {
    XMeter& m = x_meter();
    Gather g(vector, count);
    m.bytes_sent += g.total;
    // Each step needs the 4 header bytes: the opcode in byte 0, the length in bytes 2 and 3, in
    // units of 4 bytes. A length of 5 units moves `at` on by 20. Both are read in the host's byte
    // order, the one Xlib writes in.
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
        // A zero length would leave `at` where it is and the loop would never end.
        if (length == 0) break;
        // Called for each request in turn, so the last one of the write is the one a following
        // wait is put down to.
        note_sent(opcode);
        if (opcode == X_GetGeometry) ++m.get_geometries;
        if (opcode == X_GetImage) {
            ++m.get_images;
            xGetImageReq req;
            // The rectangle is copied out through Gather because a request may lie across two
            // buffers; the position in the write need not be aligned for the struct either.
            if (m.recording && g.read(at, &req, sizeof req))
                m.images.push_back({req.x, req.y, req.width, req.height});
        }
        at += length;
    }
}

// The counters mapped shared into the file IFPULSE_METER_FILE names, when it names one; null
// otherwise.
XMeterCounts* mirror() {
    // Set up once, on the first publish. A missing variable or a failure is remembered as null, so
    // later calls neither read the environment nor open the file again.
    static XMeterCounts* counts = []() -> XMeterCounts* {
        const char* path = std::getenv(meter_file_variable);
        if (!path || !*path) return nullptr;
        int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        void* at = MAP_FAILED;
        // The file needs its full size before the mapping is touched: access to a page wholly past
        // its end raises SIGBUS.
        if (ftruncate(fd, sizeof(XMeterCounts)) == 0)
            at = mmap(nullptr, sizeof(XMeterCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // The mapping stays valid without the descriptor.
        close(fd);
        return at == MAP_FAILED ? nullptr : static_cast<XMeterCounts*>(at);
    }();
    return counts;
}

XMeterCounts counts_of(const XMeter& m) {
    // Filled by position, so the order must follow the members of XMeterCounts; the array is
    // zeroed here and copied below.
    XMeterCounts c{m.requests,     m.bytes_sent,     m.round_trips,
                   m.alloc_colors, m.font_loads,     m.text_widths,
                   m.get_images,   m.get_geometries, {}};
    std::memcpy(c.round_trips_after, m.round_trips_after, sizeof c.round_trips_after);
    return c;
}

void publish() {
    // Copies the whole set of counters, not just the one that changed; without a mirror it does
    // nothing.
    if (XMeterCounts* out = mirror()) *out = counts_of(x_meter());
}

// Requests sent through XCB directly (vector[0] to vector[count - 1] hold one request).
void note_xcb_request(const iovec* vector, const xcb_protocol_request_t* request) {
    XMeter& m = x_meter();
    ++m.requests;
    // For an extension, the request's opcode field holds the minor opcode, which would be mistaken
    // for a core request's major one. Such requests go under 0.
    note_sent(request->ext ? 0 : request->opcode);
    for (std::size_t i = 0; i < request->count; ++i) m.bytes_sent += vector[i].iov_len;
    if (!request->ext && request->opcode == X_GetImage) ++m.get_images;
    if (!request->ext && request->opcode == X_GetGeometry) ++m.get_geometries;
    publish();
}

// libxcb's entry points may call one another; only the outermost call counts.
thread_local int xcb_depth = 0;
struct Outermost {
    // Tests the depth before raising it: 0 means the program made this call, more means a counted
    // entry point is still running on this thread. Being thread-local, a wait on one thread
    // doesn't hide calls on another.
    bool outermost = xcb_depth++ == 0;
    ~Outermost() { --xcb_depth; }
};

// RTLD_NEXT searches the libraries after this one; a plain lookup could find the wrapper itself
// and recurse without end. Callers keep the result in a static, so each name is looked up once.
template <typename F> F next_symbol(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Built on first use, so a wrapper called while other static objects are still being constructed
// finds it ready.
XMeter& x_meter() {
    static XMeter meter;
    return meter;
}

// `before` must be an earlier reading of the same meter, or the unsigned differences wrap around.
// The result leaves `recording` false and `images` empty.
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
    for (int i = 0; i < 256; ++i)
        d.round_trips_after[i] = now.round_trips_after[i] - before.round_trips_after[i];
    return d;
}

// The interposed entry points keep their library's C names and signatures.
extern "C" {

int xcb_writev(xcb_connection_t* c, iovec* vector, int count, uint64_t requests) {
    static auto real = next_symbol<int (*)(xcb_connection_t*, iovec*, int, uint64_t)>("xcb_writev");
    // The number of requests comes from the caller; the walk below adds the bytes and opcodes.
    x_meter().requests += requests;
    // Done before the real call, which gets the vector as non-const and may change it.
    note_requests(vector, count);
    publish();
    return real(c, vector, count, requests);
}

void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e) {
    static auto real = next_symbol<void* (*)(xcb_connection_t*, uint64_t, xcb_generic_error_t**)>(
        "xcb_wait_for_reply64");
    // Has to be a named local: it holds the depth up until the real function has returned, so that
    // entry points called from inside it are not counted again.
    Outermost call;
    if (call.outermost) note_wait();
    return real(c, request, e);
}

void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
    static auto real =
        next_symbol<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>(
            "xcb_wait_for_reply");
    Outermost call;
    if (call.outermost) note_wait();
    return real(c, request, e);
}

xcb_generic_error_t* xcb_request_check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    static auto real = next_symbol<xcb_generic_error_t* (*)(xcb_connection_t*, xcb_void_cookie_t)>(
        "xcb_request_check");
    Outermost call;
    // Checking a request for an error counts as a wait like the others, and only when something
    // was sent since the last one.
    if (call.outermost) note_wait();
    return real(c, cookie);
}

unsigned int xcb_send_request(xcb_connection_t* c, int flags, iovec* vector,
                              const xcb_protocol_request_t* request) {
    static auto real = next_symbol<unsigned int (*)(
        xcb_connection_t*, int, iovec*, const xcb_protocol_request_t*)>("xcb_send_request");
    Outermost call;
    if (call.outermost) note_xcb_request(vector, request);
    return real(c, flags, vector, request);
}

uint64_t xcb_send_request64(xcb_connection_t* c, int flags, iovec* vector,
                            const xcb_protocol_request_t* request) {
    static auto real =
        next_symbol<uint64_t (*)(xcb_connection_t*, int, iovec*, const xcb_protocol_request_t*)>(
            "xcb_send_request64");
    Outermost call;
    if (call.outermost) note_xcb_request(vector, request);
    return real(c, flags, vector, request);
}

unsigned int xcb_send_request_with_fds(xcb_connection_t* c, int flags, iovec* vector,
                                       const xcb_protocol_request_t* request, unsigned int num_fds,
                                       int* fds) {
    static auto real =
        next_symbol<unsigned int (*)(xcb_connection_t*, int, iovec*, const xcb_protocol_request_t*,
                                     unsigned int, int*)>("xcb_send_request_with_fds");
    Outermost call;
    // Only the bytes in `vector` are added; the descriptors sent along do not count towards
    // bytes_sent.
    if (call.outermost) note_xcb_request(vector, request);
    return real(c, flags, vector, request, num_fds, fds);
}

uint64_t xcb_send_request_with_fds64(xcb_connection_t* c, int flags, iovec* vector,
                                     const xcb_protocol_request_t* request, unsigned int num_fds,
                                     int* fds) {
    static auto real =
        next_symbol<uint64_t (*)(xcb_connection_t*, int, iovec*, const xcb_protocol_request_t*,
                                 unsigned int, int*)>("xcb_send_request_with_fds64");
    Outermost call;
    if (call.outermost) note_xcb_request(vector, request);
    return real(c, flags, vector, request, num_fds, fds);
}

Status XAllocColor(Display* display, Colormap colormap, XColor* color) {
    static auto real = next_symbol<Status (*)(Display*, Colormap, XColor*)>("XAllocColor");
    // Counted before the outcome is known, so a failed allocation counts too. Any request it sends
    // is counted separately when it is written.
    ++x_meter().alloc_colors;
    publish();
    return real(display, colormap, color);
}

XFontStruct* XLoadQueryFont(Display* display, const char* name) {
    static auto real = next_symbol<XFontStruct* (*)(Display*, const char*)>("XLoadQueryFont");
    ++x_meter().font_loads;
    publish();
    return real(display, name);
}

int XTextWidth(XFontStruct* font, const char* text, int count) {
    static auto real = next_symbol<int (*)(XFontStruct*, const char*, int)>("XTextWidth");
    // Measured from the metrics in `font` without asking the server, so this counts calls, not
    // traffic.
    ++x_meter().text_widths;
    publish();
    return real(font, text, count);
}

} // extern "C"
