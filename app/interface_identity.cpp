#include "app/interface_identity.h"

#include "app/counters.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t message_buffer_size = 64 * 1024; // larger than any part of a dump
constexpr int watch_buffer_bytes = 256 * 1024;         // notifications between two readings
constexpr int dump_tries = 3;                          // a dump cut short by a change is redone

// A link notified (or listed): its index and, where the message has one, its name.
struct LinkMessage {
    int32_t index = 0;
    std::string_view name;
};

// The link of an RTM_NEWLINK or RTM_DELLINK message.
bool read_link(const nlmsghdr* header, LinkMessage& link) {
    if (header->nlmsg_type != RTM_NEWLINK && header->nlmsg_type != RTM_DELLINK) return false;
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    link.index = info->ifi_index;
    link.name = {};
    int length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
    for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type != IFLA_IFNAME) continue;
        const char* name = static_cast<const char*>(RTA_DATA(attribute));
        std::size_t size = RTA_PAYLOAD(attribute);
        link.name = std::string_view(name, strnlen(name, size));
    }
    return true;
}

struct Socket {
    int fd;
    explicit Socket(int type) : fd(socket(AF_NETLINK, type | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Socket() {
        if (fd >= 0) close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

// One RTM_GETLINK dump into `indexes`; false when it failed or a change cut it short.
bool dump_links(InterfaceIdentity& identity) {
    Socket dump(SOCK_RAW);
    if (dump.fd < 0) return false;
    timeval patience{1, 0}; // the kernel answers at once; this only guards against a stuck one
    setsockopt(dump.fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    struct {
        nlmsghdr header;
        ifinfomsg info;
        rtattr mask_attribute;
        uint32_t mask;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    // The counters are not wanted: without them the dump is about half as long.
    request.mask_attribute.rta_type = IFLA_EXT_MASK;
    request.mask_attribute.rta_len = RTA_LENGTH(sizeof request.mask);
    request.mask = RTEXT_FILTER_SKIP_STATS;
    if (send(dump.fd, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request))
        return false;
    identity.indexes.clear();
    for (;;) {
        iovec part{identity.buffer.data(), identity.buffer.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        ssize_t n = recvmsg(dump.fd, &message, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || (message.msg_flags & MSG_TRUNC)) return false;
        auto length = static_cast<unsigned>(n);
        for (auto* header = reinterpret_cast<nlmsghdr*>(identity.buffer.data());
             NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_flags & NLM_F_DUMP_INTR) return false;
            if (header->nlmsg_type == NLMSG_DONE) return true;
            if (header->nlmsg_type == NLMSG_ERROR) return false;
            LinkMessage link;
            if (read_link(header, link) && !link.name.empty())
                identity.indexes.insert_or_assign(std::string(link.name), link.index);
        }
    }
}

bool open_watch(InterfaceIdentity& identity) {
    if (identity.watch_fd >= 0) return true;
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return false;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &watch_buffer_bytes, sizeof watch_buffer_bytes);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    identity.watch_fd = fd;
    identity.listed = false; // changes before the watch were not seen
    return true;
}

int32_t listed_index(const InterfaceIdentity& identity, std::string_view name) {
    auto found = identity.indexes.find(name);
    return found == identity.indexes.end() ? 0 : found->second;
}

// A notification that may change which index a name has: a link gone, new or renamed. The
// others (carrier, flags, addresses) leave every name where it was.
bool moves_a_name(const InterfaceIdentity& identity, const nlmsghdr* header,
                  const LinkMessage& link) {
    return header->nlmsg_type == RTM_DELLINK || link.name.empty() ||
           listed_index(identity, link.name) != link.index;
}

enum class Notified { nothing, links, lost }; // lost: more came than the socket could hold

// Takes every waiting notification; true in the result when one may have moved a name. The
// links of those go into the identity's changed lists when `note` is set.
Notified drain_watch(InterfaceIdentity& identity, bool note) {
    Notified result = Notified::nothing;
    for (;;) {
        ssize_t n = recv(identity.watch_fd, identity.buffer.data(), identity.buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOBUFS) {
            result = Notified::lost;
            continue;
        }
        if (n <= 0) return result;
        auto length = static_cast<unsigned>(n);
        for (auto* header = reinterpret_cast<nlmsghdr*>(identity.buffer.data());
             NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
            LinkMessage link;
            if (!read_link(header, link) || !moves_a_name(identity, header, link)) continue;
            if (result == Notified::nothing) result = Notified::links;
            if (!note) continue;
            identity.changed_indexes.push_back(link.index);
            if (!link.name.empty()) identity.changed_names.emplace_back(link.name);
        }
    }
}

// Whether a notification that came while the file was read names the entry's link.
bool changed_while_read(const InterfaceIdentity& identity, const char* name, int32_t index) {
    const auto& indexes = identity.changed_indexes;
    const auto& names = identity.changed_names;
    return (index > 0 && std::find(indexes.begin(), indexes.end(), index) != indexes.end()) ||
           std::find(names.begin(), names.end(), std::string_view(name)) != names.end();
}

} // namespace

bool identity_before_reading(InterfaceIdentity& identity) {
    if (identity.buffer.empty()) identity.buffer.resize(message_buffer_size);
    if (!open_watch(identity)) return false;
    if (drain_watch(identity, false) != Notified::nothing) identity.listed = false;
    for (int attempt = 0; !identity.listed && attempt < dump_tries; ++attempt)
        identity.listed = dump_links(identity);
    return identity.listed;
}

void identity_after_reading(InterfaceIdentity& identity, std::vector<InterfaceCounters>& table,
                            int count) {
    identity.changed_indexes.clear();
    identity.changed_names.clear();
    Notified notified = identity.watch_fd >= 0 ? drain_watch(identity, true) : Notified::nothing;
    const bool usable = identity.listed && identity.watch_fd >= 0;
    if (notified != Notified::nothing) identity.listed = false; // listed again next time
    bool stranger = false; // a name the list lacks, with no notification to say why
    for (int i = 0; i < count; ++i) {
        InterfaceCounters& entry = table[static_cast<std::size_t>(i)];
        int64_t index = usable ? listed_index(identity, std::string_view(entry.name)) : 0;
        if (usable && index == 0 && notified == Notified::nothing) stranger = true;
        if (notified == Notified::lost ||
            (notified == Notified::links &&
             changed_while_read(identity, entry.name, static_cast<int32_t>(index))))
            index = -1;
        entry.link_index = index;
    }
    if (stranger) {
        // The list is not the file's (the file of another network namespace, say): the names
        // pair by themselves this time, and the links are listed again.
        for (int i = 0; i < count; ++i) table[static_cast<std::size_t>(i)].link_index = 0;
        identity.listed = false;
    }
}

void close_identity(InterfaceIdentity& identity) {
    if (identity.watch_fd >= 0) close(identity.watch_fd);
    identity.watch_fd = -1;
    identity.listed = false;
}

bool same_interface(const InterfaceCounters& previous, const InterfaceCounters& current) {
    if (previous.link_index < 0 || current.link_index < 0) return false;
    return previous.link_index == 0 || current.link_index == 0 ||
           previous.link_index == current.link_index;
}
