/*
 * Carries requests to the kernel and brings its answers back, leaving their building and reading
 * to the functions of link_stats and driver_stats. open_link_query comes first: it opens the two
 * sockets and sizes the buffer that receive_datagram fills. For statistics, send_request sends one
 * message and query_link_stats then feeds datagram after datagram to the parser until it reports
 * an end. The driver queries are ioctls instead, whose answers overwrite the request in its own
 * buffer. A LinkQuery holds one sequence number and one reply buffer, so it serves one statistics
 * query at a time.
 */
#include "app/link_query.h"

#include "app/driver_stats.h"

#include <linux/ethtool.h>
#include <linux/netlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t reply_buffer_size = 64 * 1024; // more than a dump's largest datagram
constexpr std::size_t driver_counter_headroom = 256; // counters a driver may add between reads

// IFNAMSIZ (16) counts the closing zero, so a name of 15 characters fits and one of 16 is refused.
// The memset supplies that zero.
bool fill_ifreq(ifreq& request, const std::string& name) {
    if (name.empty() || name.size() >= IFNAMSIZ) return false;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.ifr_name, name.data(), name.size());
    return true;
}

// One ethtool command on the buffer, which the kernel rewrites with its answer.
bool ethtool(LinkQuery& query, const std::string& name, std::vector<uint8_t>& buffer) {
    ifreq request;
    if (query.ioctl_fd < 0 || !fill_ifreq(request, name)) return false;
    // Set after fill_ifreq, which zeroes the whole struct. The kernel is told no buffer size here,
    // so the caller must already have made room for the whole answer.
    request.ifr_data = reinterpret_cast<char*>(buffer.data());
    return ioctl(query.ioctl_fd, SIOCETHTOOL, &request) == 0;
}

bool send_request(LinkQuery& query, const uint8_t* request, std::size_t length) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        ssize_t sent = sendto(query.route_fd, request, length, 0,
                              reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
        if (sent == static_cast<ssize_t>(length)) return true;
        if (sent < 0 && errno == EINTR) continue;
        return false;
    }
}

// One datagram from the kernel into the buffer; its size, or -1 with errno set.
ssize_t receive_datagram(LinkQuery& query) {
    for (;;) {
        pollfd ready{query.route_fd, POLLIN, 0};
        int polled = poll(&ready, 1, link_reply_wait_ms);
        if (polled == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) return -1;
        sockaddr_nl from{};
        socklen_t from_size = sizeof from;
        ssize_t got = recvfrom(query.route_fd, query.buffer.data(), query.buffer.size(),
                               MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_size);
        // A datagram can be gone between the poll and the read. MSG_DONTWAIT then gives EAGAIN
        // instead of blocking, and the loop polls again with a full wait.
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got >= 0 && from.nl_pid != 0) continue; // not the kernel's
        return got;
    }
}

} // namespace

// A descriptor of -1 was never opened. LinkQuery cannot be copied, so no second object closes the
// same two.
LinkQuery::~LinkQuery() {
    if (route_fd >= 0) close(route_fd);
    if (ioctl_fd >= 0) close(ioctl_fd);
}

// May be called again after a failure: a socket that did open stays open, and only the closed ones
// are tried.
bool open_link_query(LinkQuery& query, std::string& error) {
    if (query.route_fd < 0)
        query.route_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (query.route_fd < 0) {
        error = std::string("no route socket: ") + std::strerror(errno);
        return false;
    }
    if (query.ioctl_fd < 0) query.ioctl_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The interface ioctls work on a socket of any family, so a local one serves where the kernel
    // offers no IPv4.
    if (query.ioctl_fd < 0) query.ioctl_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (query.ioctl_fd < 0) {
        error = std::string("no ioctl socket: ") + std::strerror(errno);
        return false;
    }
    query.buffer.resize(reply_buffer_size);
    return true;
}

// Entries are appended as datagrams arrive, so after a false return `links` can still hold the
// interfaces read before the failure.
bool query_link_stats(LinkQuery& query, int ifindex, std::vector<LinkStats>& links, int& error) {
    links.clear();
    error = 0;
    if (query.route_fd < 0) {
        error = EBADF;
        return false;
    }
    uint8_t request[stats_request_size];
    // A fresh number for each query lets the parser skip datagrams still queued from an earlier
    // one, such as a reply that came after its timeout.
    uint32_t sequence = ++query.sequence;
    std::size_t length = build_stats_request(request, sizeof request, ifindex, sequence);
    if (!send_request(query, request, length)) {
        error = errno;
        return false;
    }
    for (;;) {
        ssize_t got = receive_datagram(query);
        if (got < 0) {
            error = errno;
            return false;
        }
        StatsParse parsed = parse_stats_reply(query.buffer.data(), static_cast<std::size_t>(got),
                                              sequence, links, error);
        if (parsed == StatsParse::done) return true;
        if (parsed == StatsParse::error) return false;
        if (parsed == StatsParse::malformed) {
            error = EPROTO;
            return false;
        }
    }
}

// Also 0 when the ioctl socket is closed or the name is empty or too long.
int interface_index(LinkQuery& query, const std::string& name) {
    ifreq request;
    if (query.ioctl_fd < 0 || !fill_ifreq(request, name)) return 0;
    if (ioctl(query.ioctl_fd, SIOCGIFINDEX, &request) != 0) return 0;
    return request.ifr_ifindex;
}

// The three questions are independent: one that fails leaves its own field empty and the others
// are still asked.
DriverFacts query_driver_facts(LinkQuery& query, const std::string& name) {
    DriverFacts facts;
    std::vector<uint8_t> info = driver_info_request();
    if (ethtool(query, name, info)) facts.driver = parse_driver_name(info.data(), info.size());
    // Asked twice: the first answer gives only the number of mask words this kernel uses, and the
    // request must be rebuilt with that number before the answer can hold a speed.
    std::vector<uint8_t> settings = link_settings_request();
    if (ethtool(query, name, settings)) {
        if (std::optional<int8_t> words = parse_link_mask_words(settings.data(), settings.size())) {
            settings = link_settings_request(*words);
            if (ethtool(query, name, settings))
                facts.speed_mbps = parse_link_speed(settings.data(), settings.size());
        }
    }
    ifreq request;
    if (query.ioctl_fd >= 0 && fill_ifreq(request, name) &&
        ioctl(query.ioctl_fd, SIOCGIFFLAGS, &request) == 0) {
        bool up = request.ifr_flags & IFF_UP;
        bool running = request.ifr_flags & IFF_RUNNING;
        // IFF_RUNNING matters only on an interface that is up; without IFF_UP the state is "down"
        // whatever it says.
        facts.state = !up ? "down" : running ? "up" : "up, no carrier";
    }
    return facts;
}

std::vector<std::string> query_driver_counter_names(LinkQuery& query, const std::string& name) {
    std::vector<std::string> names;
    std::vector<uint8_t> info = stats_count_request();
    if (!ethtool(query, name, info)) return names;
    std::optional<uint32_t> count = parse_stats_count(info.data(), info.size());
    if (!count || *count == 0) return names;
    // As for the values: the kernel writes as many names as the driver has by then.
    std::vector<uint8_t> strings = counter_names_request(*count);
    // Names are 32 bytes each: for a count of 10 this adds (10 + 256) * 32 = 8512 bytes.
    strings.resize(strings.size() +
                   (std::size_t{*count} + driver_counter_headroom) * ETH_GSTRING_LEN);
    if (ethtool(query, name, strings)) parse_counter_names(strings.data(), strings.size(), names);
    return names;
}

bool query_driver_counters(LinkQuery& query, const std::string& name, uint32_t count,
                           std::vector<uint64_t>& values) {
    // The kernel writes as many counters as the driver has now, whatever the request says: room
    // for a set that grew since its names were read, which the caller then reads again.
    std::vector<uint8_t> buffer = counter_values_request(count);
    buffer.resize(buffer.size() +
                  (std::size_t{count} + driver_counter_headroom) * sizeof(uint64_t));
    if (!ethtool(query, name, buffer)) return false;
    // A driver that now has 101 counters fails a request for 100, so values are not matched to
    // names from an older set.
    return parse_counter_values(buffer.data(), buffer.size(), values) && values.size() == count;
}
