#pragma once
// The kernel's own split of an interface's counters: rtnetlink RTM_GETSTATS requests with
// IFLA_STATS_LINK_64 and the parsing of their replies (struct rtnl_link_stats64 per interface).
// Byte buffers in and out, no socket here (link_query does the I/O). No display needed.
#include <linux/if_link.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// One interface's counters as the kernel gives them.
struct LinkStats {
    int ifindex = 0;
    rtnl_link_stats64 stats{};
    bool has_otherhost = false; // the kernel's struct reaches rx_otherhost_dropped (Linux 5.19)
};

// A counter that says something went wrong, in the kernel's own name (ip -s -s link,
// /sys/class/net/*/statistics).
struct FaultCounter {
    const char* name;
    __u64 rtnl_link_stats64::*field;
};
constexpr std::size_t fault_counter_count = 18;
extern const FaultCounter fault_counters[fault_counter_count];

// The largest request build_stats_request writes.
constexpr std::size_t stats_request_size = 32;

// An RTM_GETSTATS request for IFLA_STATS_LINK_64 of one interface, or of every interface (a dump)
// when ifindex is 0; returns its length (0 when `size` is too small).
std::size_t build_stats_request(uint8_t* out, std::size_t size, int ifindex, uint32_t sequence);

enum class StatsParse {
    more,      // a dump goes on in further datagrams
    done,      // the reply is complete
    error,     // the kernel answered with an error (`error` holds its errno)
    malformed, // a message or attribute does not fit where it is
};

// One datagram of the reply to the request with `sequence`: appends each interface it carries
// to `links`. Messages of other sequences are skipped, unknown attributes too; a statistics
// attribute shorter than the oldest kernel's struct gives no entry for that interface.
StatsParse parse_stats_reply(const uint8_t* data, std::size_t size, uint32_t sequence,
                             std::vector<LinkStats>& links, int& error);
