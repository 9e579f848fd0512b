#pragma once
// A stand-in for a remote X link (ssh -X): a TCP proxy in front of a local X server that holds
// every chunk for a one-way delay, sends at most a given bandwidth each way, and counts the bytes,
// requests, replies and events that cross it. Clients reach it as DISPLAY=127.0.0.1:N; it
// reaches the server through the server's local socket.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

// Splits one direction of an X connection into its messages. The client's side opens with the
// set-up request and then sends requests (BIG-REQUESTS lengths included); the server's opens with
// the set-up reply and then sends 32-byte errors, replies and events (replies and generic events
// carry more). Chunks may cut messages anywhere.
struct XStream {
    bool from_server = false;
    bool big_endian = false; // the client's byte order, which the server answers in
    bool set_up = false;     // the set-up message has been seen whole
    unsigned char head[12] = {};
    std::size_t have = 0;  // bytes of the current message's head collected
    uint64_t skip = 0;     // bytes of the current message still to pass over
    uint64_t messages = 0; // requests (client) or errors + replies + events (server), set-up apart
    uint64_t replies = 0;
    uint64_t events = 0;
    uint64_t errors = 0;
};

// Counts the messages that begin or end in a chunk. The server's side takes its byte order
// from the client's set-up, which always comes first.
void feed_stream(XStream& stream, const unsigned char* data, std::size_t size);

// One direction of the link: a chunk that arrives at `arrival_ns` is on the wire once the ones
// before it have left (at `rate_bits_per_s`; 0: unlimited) and is handed over `delay_ns` later.
struct LinkPace {
    int64_t delay_ns = 0;
    double rate_bits_per_s = 0;
    int64_t free_at_ns = 0; // when the wire is free again
};

// The moment a chunk of `size` bytes arriving at `arrival_ns` is delivered.
int64_t deliver_at(LinkPace& pace, int64_t arrival_ns, std::size_t size);

struct LinkParams {
    double one_way_ms = 0;
    double mbit_per_s = 0; // 0: unlimited
};

// What crossed the link, over all its connections so far; readable while it runs.
struct LinkCounts {
    std::atomic<uint64_t> connections{0};
    std::atomic<uint64_t> client_bytes{0}; // client to server
    std::atomic<uint64_t> server_bytes{0}; // server to client
    std::atomic<uint64_t> requests{0};
    std::atomic<uint64_t> replies{0};
    std::atomic<uint64_t> events{0};
    std::atomic<uint64_t> errors{0};
};

// A running link in a thread of its own; stopped (all connections closed) with the object.
class XLink {
  public:
    // Listens on the first free display number from `first_display` on, in front of the server
    // whose display name is `server_display` (":N"). display_name() is empty when that failed.
    XLink(const std::string& server_display, LinkParams params, int first_display = 100);
    ~XLink();
    XLink(const XLink&) = delete;
    XLink& operator=(const XLink&) = delete;

    const std::string& display_name() const { return display_; } // "127.0.0.1:N"
    const LinkCounts& counts() const { return counts_; }

  private:
    std::string display_;
    std::string server_socket_;
    LinkParams params_;
    LinkCounts counts_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;

    void run();
};
