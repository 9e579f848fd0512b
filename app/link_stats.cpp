/*
 * Builds the statistics request as bytes and reads the reply back from bytes, keeping no state
 * between calls. parse_stats_reply walks the netlink messages of one datagram and hands each
 * RTM_NEWSTATS to parse_stats_message, which walks its attributes and appends to the caller's
 * list. The caller passes the same sequence to both sides and goes on feeding datagrams while the
 * result is StatsParse::more. Each length is checked against the bytes left before anything behind
 * it is read.
 */
#include "app/link_stats.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace {

// The struct of the oldest kernel with RTM_GETSTATS (Linux 4.7) ends after rx_nohandler.
constexpr std::size_t oldest_stats_size = offsetof(rtnl_link_stats64, rx_nohandler) + 8;
// The lowest error accepted is therefore -4095.
constexpr int max_errno = 4095; // the kernel's MAX_ERRNO
// A payload must reach this offset for the counter to have come from the kernel and not from the
// zeroed struct.
constexpr std::size_t otherhost_end = offsetof(rtnl_link_stats64, rx_otherhost_dropped) + 8;

// The interface's statistics attribute of one RTM_NEWSTATS message of `end` bytes at `base`;
// false when the message or one of its attributes does not fit. Fields are copied out, so the
// buffer needs no alignment.
bool parse_stats_message(const uint8_t* base, std::size_t end, std::vector<LinkStats>& links) {
    // The first attribute follows a 16-byte header and a 12-byte if_stats_msg, at offset 28.
    std::size_t at = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(if_stats_msg));
    if (end < NLMSG_HDRLEN + sizeof(if_stats_msg)) return false;
    if_stats_msg message;
    std::memcpy(&message, base + NLMSG_HDRLEN, sizeof message);
    while (at + NLA_HDRLEN <= end) {
        nlattr attribute;
        std::memcpy(&attribute, base + at, sizeof attribute);
        // A length below the attribute's own header would stall the loop at 0. The loop condition
        // keeps `at` within `end`, so the subtraction cannot wrap.
        if (attribute.nla_len < NLA_HDRLEN || attribute.nla_len > end - at) return false;
        std::size_t payload = attribute.nla_len - NLA_HDRLEN;
        if ((attribute.nla_type & NLA_TYPE_MASK) == IFLA_STATS_LINK_64 &&
            payload >= oldest_stats_size) {
            LinkStats link;
            link.ifindex = static_cast<int>(message.ifindex);
            // A longer struct from a newer kernel is cut to the one known here; a shorter one
            // leaves the remaining counters at 0.
            std::memcpy(&link.stats, base + at + NLA_HDRLEN, std::min(payload, sizeof link.stats));
            link.has_otherhost = payload >= otherhost_end;
            links.push_back(link);
        }
        // The padding may carry `at` past `end` after the last attribute, which just ends the
        // loop.
        at += NLA_ALIGN(attribute.nla_len);
    }
    // A message without the wanted attribute is still well formed, so a query can succeed and add
    // no entry.
    return true;
}

} // namespace

// Keep fault_counter_count equal to the rows: a larger count would leave entries with a null name.
// rx_otherhost_dropped reads 0 where has_otherhost is false.
const FaultCounter fault_counters[fault_counter_count] = {
    {"rx_errors", &rtnl_link_stats64::rx_errors},
    {"rx_dropped", &rtnl_link_stats64::rx_dropped},
    {"rx_missed_errors", &rtnl_link_stats64::rx_missed_errors},
    {"rx_nohandler", &rtnl_link_stats64::rx_nohandler},
    {"rx_otherhost_dropped", &rtnl_link_stats64::rx_otherhost_dropped},
    {"rx_length_errors", &rtnl_link_stats64::rx_length_errors},
    {"rx_over_errors", &rtnl_link_stats64::rx_over_errors},
    {"rx_crc_errors", &rtnl_link_stats64::rx_crc_errors},
    {"rx_frame_errors", &rtnl_link_stats64::rx_frame_errors},
    {"rx_fifo_errors", &rtnl_link_stats64::rx_fifo_errors},
    {"tx_errors", &rtnl_link_stats64::tx_errors},
    {"tx_dropped", &rtnl_link_stats64::tx_dropped},
    {"tx_aborted_errors", &rtnl_link_stats64::tx_aborted_errors},
    {"tx_carrier_errors", &rtnl_link_stats64::tx_carrier_errors},
    {"tx_fifo_errors", &rtnl_link_stats64::tx_fifo_errors},
    {"tx_heartbeat_errors", &rtnl_link_stats64::tx_heartbeat_errors},
    {"tx_window_errors", &rtnl_link_stats64::tx_window_errors},
    {"collisions", &rtnl_link_stats64::collisions},
};

std::size_t build_stats_request(uint8_t* out, std::size_t size, int ifindex, uint32_t sequence) {
    constexpr std::size_t length = NLMSG_LENGTH(sizeof(if_stats_msg));
    static_assert(length <= stats_request_size);
    if (size < length) return 0;
    nlmsghdr header{};
    header.nlmsg_len = length;
    header.nlmsg_type = RTM_GETSTATS;
    // Without the dump flag the kernel answers for the one ifindex; with it the reply may span
    // several datagrams.
    header.nlmsg_flags = NLM_F_REQUEST | (ifindex == 0 ? NLM_F_DUMP : 0);
    header.nlmsg_seq = sequence;
    if_stats_msg message{};
    message.family = AF_UNSPEC;
    message.ifindex = static_cast<uint32_t>(ifindex);
    message.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    std::memset(out, 0, length);
    std::memcpy(out, &header, sizeof header);
    std::memcpy(out + NLMSG_HDRLEN, &message, sizeof message);
    return length;
}

StatsParse parse_stats_reply(const uint8_t* data, std::size_t size, uint32_t sequence,
                             std::vector<LinkStats>& links, int& error) {
    std::size_t at = 0;
    while (size - at >= NLMSG_HDRLEN) {
        nlmsghdr header;
        std::memcpy(&header, data + at, sizeof header);
        // The lower bound also ensures that each step moves forward.
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > size - at)
            return StatsParse::malformed;
        if (header.nlmsg_seq == sequence) {
            if (header.nlmsg_type == NLMSG_DONE) return StatsParse::done;
            if (header.nlmsg_type == NLMSG_ERROR) {
                nlmsgerr reply;
                // Only the error code is needed, so 20 bytes are enough, without the copy of the
                // request that nlmsgerr also holds.
                if (header.nlmsg_len < NLMSG_LENGTH(sizeof reply.error))
                    return StatsParse::malformed;
                std::memcpy(&reply.error, data + at + NLMSG_HDRLEN, sizeof reply.error);
                if (reply.error == 0) return StatsParse::done; // an acknowledgement
                // The kernel sends a negated errno; anything else is no answer of its.
                if (reply.error > 0 || reply.error < -max_errno) return StatsParse::malformed;
                // The value lies between -4095 and -1 here, so negating cannot overflow: -19
                // becomes 19, ENODEV.
                error = -reply.error;
                return StatsParse::error;
            }
            if (header.nlmsg_type == RTM_NEWSTATS) {
                if (!parse_stats_message(data + at, header.nlmsg_len, links))
                    return StatsParse::malformed;
                // The messages of a dump carry NLM_F_MULTI; one without it is the whole answer.
                if (!(header.nlmsg_flags & NLM_F_MULTI)) return StatsParse::done;
            }
        }
        // The last message may lack its padding: 30 bytes left round up to 32, and the limit stops
        // `at` at `size`, so `size - at` does not wrap.
        at += std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), size - at);
    }
    // Between 1 and 15 bytes are left over, too few for a header.
    if (at != size) return StatsParse::malformed;
    return StatsParse::more; // a dump ends with NLMSG_DONE, a single answer with its message
}
