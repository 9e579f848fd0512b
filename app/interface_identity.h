#pragma once
// Which interface each line of the kernel's counter file is: the kernel's index (ifindex) of
// every name, from rtnetlink. Two interfaces that swap names, or one deleted and made again under
// its name, keep the names but not the indexes. No display needed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct InterfaceCounters; // app/counters.h, whose reading takes an identity

// The names and indexes of the network namespace the watch was opened in. The kernel's link
// notifications tell when they may have changed; only then are they listed again (one
// RTM_GETLINK dump), so a host whose links stay as they are pays one empty receive per reading.
struct InterfaceIdentity {
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    int watch_fd = -1;   // rtnetlink, subscribed to link changes; -1 none (not opened, or failed)
    bool listed = false; // `indexes` is the namespace's list as it stands
    std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>> indexes; // name -> index
    std::vector<int32_t> changed_indexes; // links notified while the file was read
    std::vector<std::string> changed_names;
    std::vector<char> buffer;    // the socket's messages
    int64_t checked_device = -1; // the file system last asked whether it is proc (st_dev)
    bool on_proc = false;
};

// Before the counter file is read: the notifications so far are taken in and the list made
// again if a link changed. The watch (at the first call) and each list are made in the calling
// thread's network namespace: another namespace's file is read from a thread inside it (setns),
// or its names pair by themselves (see identity_after_reading). False when no list can be had (no
// rtnetlink socket, say); the entries then get 0.
bool identity_before_reading(InterfaceIdentity& identity);

// After the file was read: every entry's link_index. The file must be the one of the watch's
// namespace; a name the list does not know gives every entry 0 for this reading (pairing by name).
// Where a notification came while the file was read (its index or name changed, as far as the list
// knows), an entry gets -1: it pairs with nothing in this reading and the next (its counters may be
// another interface's).
void identity_after_reading(InterfaceIdentity& identity, std::vector<InterfaceCounters>& table,
                            int count);

// Closes the watch (its descriptor is wanted elsewhere); the next reading opens it again.
void close_identity(InterfaceIdentity& identity);

// Whether a previous entry of the same name is the same interface: the same index where both
// know it (0: not known, as for a file that is not the kernel's, pairs by name; -1 pairs with
// nothing).
bool same_interface(const InterfaceCounters& previous, const InterfaceCounters& current);
