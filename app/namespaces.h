#pragma once
// Network namespaces other than the program's own: reaching a namespace's counter file (through
// a process inside it, or by joining a named one), finding every namespace of the host with its
// label, and one live sample over all of them, each namespace measured against its own previous
// reading. No display needed.
#include "app/counters.h"
#include "app/interface_identity.h"
#include "app/rate_model.h"
#include "app/watch_options.h"

#include <poll.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr const char* netns_dir = "/run/netns"; // where ip netns keeps its names
// How often --all-namespaces looks for namespaces that came or went: a scan costs about 0.8 ms
// on a host of 250 namespaces and 600 processes (bench/README.md), so they show within 2 s.
constexpr int64_t namespace_rescan_ns = 2'000'000'000;
// With --all-namespaces a namespace quiet for this many readings in a row is read only every
// quiet_read_every samples until a counter of it rises (bench/README.md).
constexpr int quiet_readings_to_slow = 3;
constexpr int quiet_read_every = 4;

// One network namespace as the program reaches it.
struct NamespaceRef {
    uint64_t key = 0;       // inode of its counter file: the kernel gives each namespace its own
    int pid = 0;            // > 0: read as /proc/PID/net/dev
    std::string netns_name; // else, not empty: read by joining /run/netns/NAME
    // (neither: the program's own counter file, NamespaceWatch::own_counter_path)
    std::string label; // "" for the program's own namespace
};

// Opens the namespace's counter file and gives its key; -1 when it cannot be reached. A process
// namespace whose file has another key is gone (its pid now names another process).
// `own_path`: the program's own counter file.
int open_namespace_counters(const NamespaceRef& ref, uint64_t& key, const std::string& own_path);

// The counter file of /run/netns/NAME, opened inside it (the calling thread joins it and comes
// back); -1 with errno set when it cannot be joined.
int open_named_namespace_counters(const std::string& name);

// A descriptor owned by one record; closed with it.
struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    explicit OwnedFd(int f) : fd(f) {}
    OwnedFd(OwnedFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    ~OwnedFd();
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
};

// A namespace being watched, with its own baseline.
struct WatchedNamespace {
    NamespaceRef ref;
    RateModel rates; // its previous reading, pairing memory and the time of that reading
    // Its counter file kept open between samples (reading it again costs a third of opening
    // it); this keeps the namespace alive, so a process namespace keeps it only while its
    // process lives (`process`, a pidfd) and the scan still finds that process in it.
    OwnedFd counters;
    OwnedFd process;
    bool ended = false;       // its process ended (seen by the sample's poll of the pidfds)
    int quiet_readings = 0;   // readings in a row in which none of its counters rose
    int skipped = 0;          // samples since its last reading
    uint64_t named_inode = 0; // of /run/netns/NAME when `counters` was opened: deleted or
                              // made anew under the name, it is another namespace
};

// What the last scans found of each process: its namespace is looked up again only while the
// process is young (a process changes its namespace right after it starts, as unshare and ip
// netns exec do) and at every full sweep.
struct ProcessMemory {
    struct Seen {
        uint64_t dir_inode = 0; // of /proc/PID: a pid used again is another process
        uint64_t key = 0;
        int scans = 0; // in which it was looked up
        uint32_t last_scan = 0;
    };
    std::unordered_map<int, Seen> processes;
    uint32_t scan = 0; // scans made
};
constexpr int young_process_scans = 2;    // scans that look a new process's namespace up
constexpr uint32_t full_sweep_scans = 15; // every so many scans every process is looked up

struct NamedKey {
    std::string name;
    uint64_t file_inode = 0; // of /run/netns/NAME: a new namespace under the name changes it
    uint64_t key = 0;        // 0: could not be joined
};

// What a live sample reads when the program's own options ask for more than its own file.
struct NamespaceWatch {
    WatchOptions options;
    std::vector<WatchedNamespace> spaces;
    int64_t rescan_due_ns = 0;        // CLOCK_MONOTONIC
    std::vector<NamedKey> named_keys; // joined once per name, not at every scan
    ProcessMemory processes;
    std::vector<pollfd> polled; // the pidfds of one sample's poll
    CounterTable reading;       // one namespace's reading (its memory shared by all)
    InterfaceIdentity identity; // the interfaces' indexes of the program's own namespace
    std::string own_counter_path = default_counter_path; // the program's own namespace's file
    CounterTable watched;      // one namespace's reading, its watched interfaces only
    std::vector<RateRow> rows; // the sample's rows being gathered
};

// Start-up: reaches what the options name. False with a message for "ifpulse: " when it cannot
// (the program then ends with status 1).
bool open_watch(NamespaceWatch& watch, const WatchOptions& options, std::string& error);

// Refresh: each namespace's reading becomes its baseline. False when the one namespace that
// --pid or --netns watches cannot be read.
bool refresh_watch(NamespaceWatch& watch, int64_t boottime_ns, int64_t monotonic_ns);

// One live sample over the watched namespaces: the model's rows (LABEL/NAME for a labelled
// namespace), histories, peak, new errors and sample count. A namespace seen for the first time
// gives its interfaces as new ones; one that went away drops out. False, with the model
// unchanged, when the one namespace that --pid or --netns watches cannot be read.
bool advance_watch(RateModel& model, NamespaceWatch& watch, int64_t boottime_ns,
                   int64_t monotonic_ns);

// Every network namespace that a process under `proc_dir` is in, and each named one under
// `named_dir` that can be joined, the program's own first (unlabelled); each with its label.
// The labels of namespaces in `known` (the same key through the same process) are kept.
std::vector<NamespaceRef> scan_namespaces(const std::string& proc_dir, const std::string& named_dir,
                                          std::vector<NamedKey>& named_keys,
                                          const std::vector<WatchedNamespace>& known = {},
                                          ProcessMemory* memory = nullptr);

// The container a process belongs to, from its /proc/PID/cgroup text: a Kubernetes pod's id, or
// the first 12 hex digits of a Docker or Podman container's id; "" for none.
std::string container_label(std::string_view cgroup_file);

// The label of a namespace reached through a process: its container, else "COMM:PID".
std::string process_label(const std::string& proc_dir, int pid);

// The own namespace's model when the watch is of the program's own namespace (filters only): its
// reading, the watched interfaces of the counter file, is the one the kernel's split applies to.
const RateModel* own_namespace_rates(const NamespaceWatch& watch);

// "netns of pid 4242", "netns web", "N network namespaces"; "" for the program's own.
std::string namespace_caption(const NamespaceWatch& watch);
// The window title with the namespace shown.
std::string watch_title(const NamespaceWatch& watch, const char* title);
std::string watch_status_text(const NamespaceWatch& watch, const std::vector<RateRow>& rows);
std::string watch_started_text(const NamespaceWatch& watch);
// The status when the one namespace watched cannot be read.
std::string watch_gone_text(const NamespaceWatch& watch);

// The name of a row of a labelled namespace shortened in its label's middle with "…" until
// `fits` accepts it, the interface name kept whole; a row without a label is left as it is.
template <typename Fits> std::string shorten_label_middle(const std::string& row_name, Fits fits);

// The log's byte totals over the watched set, for the automation worker: the namespaces last
// published by the live sample, read by the calling thread, filtered interfaces left out.
std::vector<std::string> watched_byte_totals();
// The same followed by the sums of the receive errs and drop and transmit errs and drop columns
// (--log-faults).
std::vector<std::string> watched_fault_totals();
// Publishes the watch's namespaces and filter for those two.
void publish_watched(const NamespaceWatch& watch);
// Adds the byte sums (and with `with_faults` the four fault sums after them) of the watched
// interfaces of one counter file, read from its offset, to `sums`.
void add_watched_totals(int fd, const InterfaceFilter& filter, const std::string& label,
                        bool with_faults, unsigned long long (&sums)[6]);

template <typename Fits> std::string shorten_label_middle(const std::string& row_name, Fits fits) {
    std::size_t slash = row_name.rfind('/');
    if (slash == std::string::npos || fits(row_name)) return row_name;
    const std::string label = row_name.substr(0, slash);
    const std::string name = row_name.substr(slash); // with its "/"
    // Cut between characters, never inside a UTF-8 sequence (its continuation bytes 10xxxxxx).
    auto continues = [&](std::size_t at) {
        return at < label.size() && (label[at] & 0xC0) == 0x80;
    };
    for (std::size_t keep = label.size(); keep-- > 0;) {
        std::size_t head = (keep + 1) / 2, tail = label.size() - (keep - head);
        while (head > 0 && continues(head)) --head;
        while (continues(tail)) ++tail;
        std::string candidate = label.substr(0, head) + "\u2026" + label.substr(tail) + name;
        if (fits(candidate)) return candidate;
    }
    return "\u2026" + name;
}
