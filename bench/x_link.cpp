#include "x_link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t read_chunk = 64 * 1024; // bytes taken from a socket at once
constexpr int display_tries = 400;            // display numbers tried for the listener
constexpr int x_tcp_port_base = 6000;
constexpr int64_t link_idle_ns = 1'000'000'000; // the longest wait when nothing is due
constexpr unsigned char x_reply = 1, x_generic_event = 35;

uint32_t head16(const XStream& s, std::size_t at) {
    uint32_t a = s.head[at], b = s.head[at + 1];
    return s.big_endian ? a << 8 | b : b << 8 | a;
}

uint32_t head32(const XStream& s, std::size_t at) {
    uint32_t hi = head16(s, at + (s.big_endian ? 0 : 2)),
             lo = head16(s, at + (s.big_endian ? 2 : 0));
    return hi << 16 | lo;
}

uint64_t pad4(uint64_t n) {
    return (n + 3) & ~uint64_t{3};
}

// Bytes of the current message's head needed to know its length.
std::size_t head_size(const XStream& s) {
    if (s.from_server) return 8;
    if (!s.set_up) return 12;
    return s.have >= 4 && head16(s, 2) == 0 ? 8 : 4; // a zero length announces a 32-bit one
}

uint64_t message_size(const XStream& s) {
    if (!s.from_server) {
        if (!s.set_up) return 12 + pad4(head16(s, 6)) + pad4(head16(s, 8));
        uint32_t units = head16(s, 2);
        return units ? units * uint64_t{4} : head32(s, 4) * uint64_t{4};
    }
    if (!s.set_up) return 8 + head16(s, 6) * uint64_t{4};
    unsigned char type = s.head[0] & 0x7f; // the top bit marks events sent by clients
    if (type == x_reply || type == x_generic_event) return 32 + head32(s, 4) * uint64_t{4};
    return 32;
}

void count_message(XStream& s) {
    if (!s.set_up) {
        s.set_up = true;
        return;
    }
    ++s.messages;
    if (!s.from_server) return;
    unsigned char type = s.head[0] & 0x7f;
    if (type == 0)
        ++s.errors;
    else if (type == x_reply)
        ++s.replies;
    else
        ++s.events;
}

int64_t now_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A TCP listener on 127.0.0.1 at the port of the first free display number; -1 when none.
int listen_on_display(int first, int& number) {
    for (int n = first; n < first + display_tries; ++n) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(x_tcp_port_base + n));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd, 16) == 0) {
            number = n;
            return fd;
        }
        close(fd);
    }
    return -1;
}

// The local socket of a display ":N" or ":N.S".
std::string server_socket_path(const std::string& display) {
    std::size_t colon = display.rfind(':');
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    return "/tmp/.X11-unix/X" + number;
}

int connect_server(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Chunk {
    int64_t due_ns;
    std::vector<unsigned char> bytes;
    std::size_t sent = 0;
};

// One direction of a connection: what was read from `from` and waits to be written to `to`.
struct Direction {
    int from = -1, to = -1;
    LinkPace pace;
    XStream stream;
    std::deque<Chunk> queue;
    bool ended = false;   // `from` is at its end: nothing more to read
    bool blocked = false; // `to` did not take a due chunk whole: wait until it is writable
};

struct Connection {
    Direction up, down; // client to server, server to client
    ~Connection() {
        close(up.from);
        close(up.to);
    }
};

// Writes the due chunks; false when the receiver is gone.
bool send_due(Direction& d, int64_t now) {
    d.blocked = false;
    while (!d.queue.empty() && d.queue.front().due_ns <= now) {
        Chunk& c = d.queue.front();
        ssize_t n = send(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            d.blocked = true;
            return true;
        }
        if (n <= 0) return false;
        c.sent += std::size_t(n);
        if (c.sent == c.bytes.size()) d.queue.pop_front();
    }
    return true;
}

// Reads what `from` has and queues it; false at its end or on an error.
bool take_input(Direction& d, Direction& other, LinkCounts& counts) {
    std::vector<unsigned char> buffer(read_chunk);
    ssize_t n = recv(d.from, buffer.data(), buffer.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (n <= 0) return false;
    buffer.resize(std::size_t(n));
    XStream before = d.stream;
    feed_stream(d.stream, buffer.data(), buffer.size());
    if (!d.stream.from_server) other.stream.big_endian = d.stream.big_endian;
    auto& bytes = d.stream.from_server ? counts.server_bytes : counts.client_bytes;
    bytes += uint64_t(n);
    if (d.stream.from_server) {
        counts.replies += d.stream.replies - before.replies;
        counts.events += d.stream.events - before.events;
        counts.errors += d.stream.errors - before.errors;
    } else {
        counts.requests += d.stream.messages - before.messages;
    }
    int64_t due = deliver_at(d.pace, now_ns(), buffer.size());
    d.queue.push_back({due, std::move(buffer)});
    return true;
}

using Connections = std::vector<std::unique_ptr<Connection>>;

// Writes what is due and closes the connections that are done; returns the next due moment.
int64_t pass_on_due(Connections& connections, int64_t now) {
    int64_t next = now + link_idle_ns;
    for (auto it = connections.begin(); it != connections.end();) {
        Connection& c = **it;
        bool alive = send_due(c.up, now) && send_due(c.down, now);
        // A side at its end closes the connection once what it sent has been passed on.
        bool drained = (c.up.ended && c.up.queue.empty()) || (c.down.ended && c.down.queue.empty());
        if (!alive || drained) {
            it = connections.erase(it);
            continue;
        }
        for (Direction* d : {&c.up, &c.down})
            if (!d->queue.empty() && !d->blocked) next = std::min(next, d->queue.front().due_ns);
        ++it;
    }
    return next;
}

// The poll set: the listener, the wake-up pipe, then for each connection and direction its
// source (read) and its receiver (write, while a due chunk waits for room).
void watch(std::vector<pollfd>& fds, int listener, int wake, const Connections& connections) {
    fds.clear();
    fds.push_back({listener, POLLIN, 0});
    fds.push_back({wake, POLLIN, 0});
    for (auto& c : connections)
        for (const Direction* d : {&c->up, &c->down}) {
            fds.push_back({d->from, short(d->ended ? 0 : POLLIN), 0});
            fds.push_back({d->to, short(d->blocked ? POLLOUT : 0), 0});
        }
}

void take_ready(const std::vector<pollfd>& fds, Connections& connections, LinkCounts& counts) {
    constexpr short input = POLLIN | POLLHUP | POLLERR;
    for (std::size_t i = 0; 2 + 4 * i < fds.size(); ++i) {
        Connection& c = *connections[i];
        std::size_t at = 2 + 4 * i;
        if (!c.up.ended && (fds[at].revents & input))
            c.up.ended = !take_input(c.up, c.down, counts);
        if (!c.down.ended && (fds[at + 2].revents & input))
            c.down.ended = !take_input(c.down, c.up, counts);
    }
}

// A client that connected, joined to a connection of its own to the server; null when either
// failed.
std::unique_ptr<Connection> accept_connection(int listener, const std::string& server_socket,
                                              const LinkPace& pace) {
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return nullptr;
    int server = connect_server(server_socket);
    if (server < 0) {
        close(client);
        return nullptr;
    }
    int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // as ssh does
    set_nonblocking(client);
    set_nonblocking(server);
    auto c = std::make_unique<Connection>();
    c->up.from = c->down.to = client;
    c->up.to = c->down.from = server;
    c->up.pace = c->down.pace = pace;
    c->down.stream.from_server = true;
    return c;
}

} // namespace

void feed_stream(XStream& s, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        if (s.skip > 0) {
            std::size_t take = std::size_t(std::min<uint64_t>(s.skip, size));
            s.skip -= take, data += take, size -= take;
            continue;
        }
        while (s.have < head_size(s) && size > 0) {
            if (!s.from_server && !s.set_up && s.have == 0) s.big_endian = *data == 'B';
            s.head[s.have++] = *data++;
            --size;
        }
        if (s.have < head_size(s)) return;
        uint64_t total = std::max<uint64_t>(message_size(s), s.have);
        count_message(s);
        s.skip = total - s.have;
        s.have = 0;
    }
}

int64_t deliver_at(LinkPace& pace, int64_t arrival_ns, std::size_t size) {
    int64_t start = std::max(arrival_ns, pace.free_at_ns);
    int64_t wire =
        pace.rate_bits_per_s > 0 ? int64_t(double(size) * 8e9 / pace.rate_bits_per_s) : 0;
    pace.free_at_ns = start + wire;
    return pace.free_at_ns + pace.delay_ns;
}

XLink::XLink(const std::string& server_display, LinkParams params, int first_display)
    : server_socket_(server_socket_path(server_display)), params_(params) {
    int number = 0;
    listener_ = listen_on_display(first_display, number);
    if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) return;
    set_nonblocking(listener_);
    display_ = "127.0.0.1:" + std::to_string(number);
    thread_ = std::thread([this] { run(); });
}

XLink::~XLink() {
    stop_ = true;
    if (wake_[1] >= 0 && write(wake_[1], "x", 1) < 0) {
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) close(fd);
}

void XLink::run() {
    std::vector<std::unique_ptr<Connection>> connections;
    LinkPace pace{int64_t(params_.one_way_ms * 1e6), params_.mbit_per_s * 1e6, 0};
    std::vector<pollfd> fds;
    while (!stop_) {
        int64_t now = now_ns();
        int64_t wait = std::max<int64_t>(0, pass_on_due(connections, now) - now);
        watch(fds, listener_, wake_[0], connections);
        timespec timeout{time_t(wait / 1000000000), long(wait % 1000000000)};
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) break;
        // Read before accepting: the fds after the first two are the connections' in order.
        take_ready(fds, connections, counts_);
        if (fds[0].revents & POLLIN) {
            if (auto c = accept_connection(listener_, server_socket_, pace)) {
                connections.push_back(std::move(c));
                ++counts_.connections;
            }
        }
    }
}
