#pragma once
// The kernel asked about interfaces: rtnetlink statistics over a route socket, and the ethtool
// and interface ioctls over a datagram socket. Both sockets are owned here and kept open; the
// requests and replies are built and read by link_stats and driver_stats. No display needed.
#include "app/link_stats.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int link_reply_wait_ms = 1000; // a kernel that does not answer in this time has failed

struct LinkQuery {
    int route_fd = -1;
    int ioctl_fd = -1;
    uint32_t sequence = 0;
    std::vector<uint8_t> buffer; // one datagram of a reply

    LinkQuery() = default;
    LinkQuery(const LinkQuery&) = delete;
    LinkQuery& operator=(const LinkQuery&) = delete;
    ~LinkQuery();
};

// Opens both sockets where they are closed; false with `error` filled when one cannot be opened.
bool open_link_query(LinkQuery& query, std::string& error);

// The kernel's counters of one interface (ifindex > 0) or of all (0) into `links`; false with
// `error` set to an errno (EOPNOTSUPP from a kernel without RTM_GETSTATS, ENODEV for an
// interface that is gone, EPROTO for a reply that does not parse).
bool query_link_stats(LinkQuery& query, int ifindex, std::vector<LinkStats>& links, int& error);

// The interface's index; 0 when there is no interface of that name.
int interface_index(LinkQuery& query, const std::string& name);

// What the driver says about the interface; empty fields where it says nothing.
struct DriverFacts {
    std::string driver;
    std::optional<uint32_t> speed_mbps;
    std::string state; // "up", "up, no carrier", "down"; "" when unknown
};
DriverFacts query_driver_facts(LinkQuery& query, const std::string& name);

// The driver's counter names (empty when it has none).
std::vector<std::string> query_driver_counter_names(LinkQuery& query, const std::string& name);
// Their values, one ioctl; false when the driver does not give `count` of them.
bool query_driver_counters(LinkQuery& query, const std::string& name, uint32_t count,
                           std::vector<uint64_t>& values);
