/*
 * Finds the host's network namespaces, keeps a separate rate model for each one it watches, and
 * merges their rows into one sample. open_watch fills watch.spaces first; after that refresh_watch
 * sets the baselines and advance_watch takes the samples, both marking ended processes before they
 * read. A reading goes through watch.reading and watch.watched, which the namespaces share, so it
 * must be used before the next namespace is read. The byte and fault totals keep away from the
 * watch: they work on a copy that publish_watched stores under a mutex, and open their own
 * descriptors, so another thread can ask for them.
 */
#include "app/namespaces.h"

#include "app/counter_scan.h"
#include "app/interface_filter.h"
#include "app/sample_schedule.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr std::size_t container_id_digits = 12; // as docker ps and podman ps show them

// Closes a descriptor at the end of its scope. A negative value is accepted and means nothing to
// close, so the result of a failed open can be wrapped directly.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// 0 stands for failure here and in file_inode, and the callers treat it as "no such namespace".
uint64_t inode_of(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

// Lower case only: an upper-case digit ends the run.
bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::size_t hex_run(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_hex(text[n])) ++n;
    return n;
}

// The id at the start of `text` when it is a container id (hex, long enough), shortened.
std::string container_id(std::string_view text) {
    std::size_t n = hex_run(text);
    // A run under 12 digits is refused rather than used as it is: "docker-0123456789abcdef.scope"
    // gives "0123456789ab", "docker-0123.scope" gives "".
    if (n < container_id_digits) return {};
    return std::string(text.substr(0, container_id_digits));
}

// A Kubernetes pod's id from one cgroup path: "/kubepods/burstable/pod<uid>/..." (cgroupfs
// driver) or ".../kubepods-burstable-pod<uid with _ for ->.slice/..." (systemd driver).
std::string pod_id(std::string_view path) {
    // Without this test a "pod" component elsewhere in a cgroup path could be taken for a pod's.
    if (path.find("kubepods") == std::string_view::npos) return {};
    std::size_t at = 0;
    while ((at = path.find("pod", at)) != std::string_view::npos) {
        std::size_t start = at + 3;
        // The "pod" inside "kubepods" is also found by the search, but an "e" stands before it, so
        // it is passed over.
        bool starts_component = at > 0 && (path[at - 1] == '/' || path[at - 1] == '-');
        std::size_t end = start;
        while (end < path.size() && (is_hex(path[end]) || path[end] == '-' || path[end] == '_'))
            ++end;
        // The search goes on right after this "pod", so the loop moves forward even when the
        // candidate is refused.
        at = start;
        // A uid has 32 hex digits, 36 characters with its separators; shorter runs are other words
        // that happen to begin with "pod". The "." of ".slice" ends the run.
        if (!starts_component || end - start < 32) continue;
        std::string id(path.substr(start, end - start));
        // Both drivers' spellings then give the same id, so a pod has one label whichever of them
        // made the path.
        std::replace(id.begin(), id.end(), '_', '-');
        return id;
    }
    return {};
}

// Docker ("docker-<id>.scope", "/docker/<id>") or Podman ("libpod-<id>.scope", not its
// monitor's "libpod-conmon-<id>.scope") in one cgroup path.
std::string engine_container(std::string_view path) {
    for (std::string_view prefix : {"docker-", "libpod-"}) {
        for (std::size_t at = path.find(prefix); at != std::string_view::npos;
             at = path.find(prefix, at + 1)) {
            // The prefix must begin a path component, or the path itself. For "libpod-conmon-<id>"
            // it does, but the text after it starts with "con", a hex run of 1, so container_id
            // refuses it.
            if (at > 0 && path[at - 1] != '/') continue;
            std::string id = container_id(path.substr(at + prefix.size()));
            if (!id.empty()) return id;
        }
    }
    // Tried only after both scope forms have failed: here the id is a directory of its own below
    // the parent.
    for (std::string_view parent : {"/docker/", "/libpod_parent/"}) {
        std::size_t at = path.find(parent);
        if (at == std::string_view::npos) continue;
        std::string_view rest = path.substr(at + parent.size());
        // Below a parent the id may still carry this prefix; the 7 is its length.
        if (rest.starts_with("libpod-")) rest.remove_prefix(7);
        std::string id = container_id(rest);
        if (!id.empty()) return id;
    }
    return {};
}

// Reads until read gives 0 or an error, since files under /proc report no useful size beforehand.
// A file that cannot be opened gives "", the same as an empty one.
std::string read_small_file(const std::string& path) {
    Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(file.fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Whether `name` is all digits (a process's directory under /proc).
bool is_pid_name(const char* name) {
    // Without this test an empty name would pass the loop and count as a number.
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (!is_digit(*c)) return false;
    return true;
}

uint64_t file_inode(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

// The named namespaces that can be joined, by name, each joined once while its file stays.
void scan_named(const std::string& named_dir, std::vector<NamedKey>& named_keys) {
    // The new list is built apart and replaces the old one at the end, so a name whose file is
    // gone is forgotten. A directory that cannot be opened leaves the list empty.
    std::vector<NamedKey> found;
    if (DIR* dir = opendir(named_dir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            uint64_t inode = file_inode(named_dir + "/" + name);
            // The file went away between readdir and stat.
            if (inode == 0) continue;
            auto known = std::find_if(named_keys.begin(), named_keys.end(),
                                      [&](const NamedKey& k) { return k.name == name; });
            // Joining takes two setns calls, so a name whose file has the same inode keeps its
            // earlier result. That includes a key of 0: a failed join is tried again only when the
            // file changes.
            if (known != named_keys.end() && known->file_inode == inode) {
                found.push_back(*known);
                continue;
            }
            Fd file(open_named_namespace_counters(name));
            found.push_back({name, inode, file.fd >= 0 ? inode_of(file.fd) : 0});
        }
        closedir(dir);
    }
    // readdir gives no fixed order; sorting keeps the named namespaces in the same places from
    // scan to scan.
    std::sort(found.begin(), found.end(),
              [](const NamedKey& a, const NamedKey& b) { return a.name < b.name; });
    named_keys = std::move(found);
}

// In these two scopes a failed reading makes refresh_watch and advance_watch return false; in the
// others the namespace is dropped and the rest go on.
bool is_single(const NamespaceWatch& watch) {
    return watch.options.scope == NamespaceScope::process ||
           watch.options.scope == NamespaceScope::named;
}

// The namespace's counter file ready to be read from its start: the one kept open, or opened
// now (and kept, for a process namespace whose process can be watched, and a named one); -1
// when it cannot be read any more.
int counter_fd(WatchedNamespace& space, uint64_t& key, const std::string& own_path) {
    NamespaceRef& ref = space.ref;
    if (space.ended) {
        // Kept open, the file would keep the namespace alive after its process.
        space.counters = OwnedFd();
        space.process = OwnedFd();
        return -1;
    }
    // Tried at each reading until it succeeds. Without a pidfd nothing would tell when to let the
    // counter file go, so the file is then opened and closed for each reading.
    if (ref.pid > 0 && space.process.fd < 0) {
        // The pidfd first: the file opened after it belongs to that very process.
        space.process = OwnedFd(static_cast<int>(syscall(SYS_pidfd_open, ref.pid, 0)));
    }
    const std::string named_path =
        ref.netns_name.empty() ? std::string() : std::string(netns_dir) + "/" + ref.netns_name;
    // The name was deleted (inode 0) or now leads to another file, so the kept descriptor shows a
    // namespace that is no longer the one named.
    if (!named_path.empty() && space.counters.fd >= 0 &&
        file_inode(named_path) != space.named_inode)
        space.counters = OwnedFd();
    if (space.counters.fd >= 0) {
        key = ref.key;
        // Going back to the start makes the kernel produce the counters afresh for the next read.
        return lseek(space.counters.fd, 0, SEEK_SET) == 0 ? space.counters.fd : -1;
    }
    // Taken before the open: if the name is replaced between the two steps, the old inode is
    // remembered and the next reading sees the difference and opens again. In the other order the
    // change would go unnoticed.
    if (!named_path.empty()) space.named_inode = file_inode(named_path);
    int fd = open_namespace_counters(ref, key, own_path);
    // When kept, the descriptor belongs to space.counters; otherwise the caller must close it. The
    // caller tells the two apart by comparing the result with space.counters.fd.
    if (fd >= 0 && (ref.pid <= 0 ? !named_path.empty() : space.process.fd >= 0))
        space.counters = OwnedFd(fd);
    return fd;
}

// The reading of one namespace into watch.reading; the count, or -1 when it cannot be read. A
// named namespace now holding another namespace starts anew.
int read_reading(NamespaceWatch& watch, WatchedNamespace& space) {
    // The program's own file, with the interfaces' indexes where it is the kernel's: they are
    // this namespace's, which is the one the identity lists.
    if (space.ref.pid <= 0 && space.ref.netns_name.empty())
        return read_counters(watch.reading, watch.own_counter_path.c_str(), &watch.identity);
    uint64_t key = 0;
    int fd = counter_fd(space, key, watch.own_counter_path);
    if (fd < 0) return -1;
    // Takes over only a descriptor that was not kept; closing the kept one here would leave
    // space.counters with a dead number.
    Fd opened_now(fd == space.counters.fd ? -1 : fd);
    // The name leads to another namespace whose counters have nothing to do with the old ones, so
    // a difference against the old baseline would be meaningless.
    if (!space.ref.netns_name.empty() && key != space.ref.key) {
        space.ref.key = key;
        reset_model(space.rates);
        space.rates.previous_boottime_ns = 0;
    }
    return read_counters_fd(watch.reading, fd); // another namespace's names pair by themselves
}

// The same, its watched interfaces copied into watch.watched; their count.
int read_watched(NamespaceWatch& watch, WatchedNamespace& space) {
    int count = read_reading(watch, space);
    if (count < 0) return -1;
    CounterTable& watched = watch.watched;
    // The table grows but does not shrink, so entries past the returned count may come from an
    // earlier reading. Callers must go by the count, not by size().
    if (watched.size() < static_cast<std::size_t>(count)) watched.resize(count);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const InterfaceCounters& c = watch.reading[i];
        if (is_watched(watch.options.filter, space.ref.label, c.name)) watched[kept++] = c;
    }
    // 0 is a good reading with no watched interface in it; only -1 means failure.
    return kept;
}

// The namespaces found now, each keeping its baseline when it is the one watched
// before: the same key reached through the same process (or name).
void merge_scan(NamespaceWatch& watch, std::vector<NamespaceRef> found) {
    std::vector<WatchedNamespace> spaces;
    spaces.reserve(found.size());
    for (NamespaceRef& ref : found) {
        auto same =
            std::find_if(watch.spaces.begin(), watch.spaces.end(), [&](const WatchedNamespace& s) {
                // The pid and name are compared too, not the key alone: a namespace now reached
                // through another process starts with an empty model and no open descriptors.
                return s.ref.key == ref.key && s.ref.pid == ref.pid &&
                       s.ref.netns_name == ref.netns_name;
            });
        if (same != watch.spaces.end()) {
            spaces.push_back(std::move(*same));
        } else {
            WatchedNamespace& space = spaces.emplace_back();
            space.ref = std::move(ref);
        }
    }
    // What was not moved over is destroyed with the old list, which closes its counter file and
    // pidfd.
    watch.spaces = std::move(spaces);
}

// No rows counts as zero, so a namespace without watched interfaces can turn quiet too.
bool rates_are_zero(const std::vector<RateRow>& rows) {
    for (const RateRow& row : rows)
        if (row.rx_err_rate != 0 || row.rx_drop_rate != 0 || row.tx_err_rate != 0 ||
            row.tx_drop_rate != 0)
            return false;
    return true;
}

// Whether this sample reads the namespace. Of every namespace of a host, those quiet for a few
// readings are read every quiet_read_every samples:
// reading a namespace's file makes the kernel gather every interface's statistics, most of the
// cost of a host with hundreds of them. Their rows stand as read, all rates 0; a fault that
// starts meanwhile shows at the next reading, as its increase divided by the seconds it covers.
bool reads_now(const NamespaceWatch& watch, const WatchedNamespace& space) {
    // With quiet_read_every at 4, a quiet namespace is passed over while skipped is 0, 1 and 2 and
    // read when it is 3: one reading in four samples.
    return watch.options.scope != NamespaceScope::every ||
           space.quiet_readings < quiet_readings_to_slow || space.skipped + 1 >= quiet_read_every;
}

// Marks the namespaces whose process ended: one poll of every pidfd.
void note_ended(NamespaceWatch& watch) {
    std::vector<pollfd>& polled = watch.polled;
    polled.clear();
    for (const WatchedNamespace& space : watch.spaces)
        if (space.process.fd >= 0) polled.push_back({space.process.fd, POLLIN, 0});
    // The timeout of 0 makes poll return at once. A pidfd becomes readable when its process ends,
    // so a result of 0 means that none has.
    if (polled.empty() || poll(polled.data(), polled.size(), 0) <= 0) return;
    std::size_t at = 0;
    // The index moves on only for a namespace with a pidfd, matching the order in which they were
    // added above; the test of the descriptor must therefore come first.
    for (WatchedNamespace& space : watch.spaces)
        if (space.process.fd >= 0 && polled[at++].revents) space.ended = true;
}

// The current list serves as the known one during the scan, so labels carry over, and merge_scan
// replaces it afterwards. Publishing comes last so that the totals cover the new set.
void rescan(NamespaceWatch& watch, int64_t monotonic_ns) {
    merge_scan(watch, scan_namespaces("/proc", netns_dir, watch.named_keys, watch.spaces,
                                      &watch.processes));
    watch.rescan_due_ns = monotonic_ns + namespace_rescan_ns;
    publish_watched(watch);
}

std::string plural_namespaces(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " network namespace" : " network namespaces");
}

// The byte line's interface name as " %63[^:]:" reads it, blanks at its end left out.
bool byte_line_name(const char* line, std::string& name) {
    const char* s = line;
    while (is_space(*s)) ++s;
    const char* colon = std::strchr(s, ':');
    // The header lines of the counter file have no colon and are turned away here. A line "  eth0:
    // 123 ..." gives "eth0".
    if (!colon) return false;
    const char* end = colon;
    while (end > s && is_space(end[-1])) --end;
    name.assign(s, static_cast<std::size_t>(end - s));
    return true;
}

// What the totals need of the watch, shared between threads; the mutex guards the other fields. It
// holds no descriptors, so the reader does not depend on how long the watch keeps its own.
struct Published {
    std::mutex mutex;
    std::vector<NamespaceRef> refs;
    InterfaceFilter filter;
    std::string own_counter_path;
};

Published& published() {
    static Published* p = new Published; // the worker may read it while exit runs
    return *p;
}

} // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    // Moved onto itself, the record would otherwise close the descriptor it is to keep.
    if (this != &other) {
        // Assigning an empty OwnedFd closes the descriptor early this way; counter_fd relies on
        // it.
        if (fd >= 0) close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (fd >= 0) close(fd);
}

int open_named_namespace_counters(const std::string& name) {
    Fd target(open((std::string(netns_dir) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    if (target.fd < 0) return -1;
    // The way back must be open before the thread leaves. A namespace is joined per thread, hence
    // thread-self: other threads stay where they are.
    Fd home(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    if (home.fd < 0) return -1;
    if (setns(target.fd, CLONE_NEWNET) != 0) return -1;
    // An open counter file stays tied to the namespace it was opened in, so it can be read after
    // the thread has returned.
    int fd = open("/proc/thread-self/net/dev", O_RDONLY | O_CLOEXEC);
    // The way back may change errno, while open_watch chooses its message by the errno of a failed
    // open.
    int saved = errno;
    if (setns(home.fd, CLONE_NEWNET) != 0) {
        // Who could join the other namespace can come back; a thread left in it would read
        // everything else from the wrong namespace.
        std::perror("ifpulse: cannot return to the program's network namespace");
        std::abort();
    }
    errno = saved;
    return fd;
}

int open_namespace_counters(const NamespaceRef& ref, uint64_t& key, const std::string& own_path) {
    int fd = -1;
    if (ref.pid > 0) {
        std::string path = "/proc/" + std::to_string(ref.pid) + "/net/dev";
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } else if (!ref.netns_name.empty()) {
        fd = open_named_namespace_counters(ref.netns_name);
    } else {
        // O_NONBLOCK keeps the open from waiting if the path is a FIFO; the S_ISREG test below
        // then refuses it.
        fd = open(own_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) return -1;
    struct stat info;
    // The inode is compared for a process only. For a name or the program's own file the found key
    // is handed out instead, and read_reading compares it with the one it knows.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        (ref.pid > 0 && static_cast<uint64_t>(info.st_ino) != ref.key)) {
        close(fd);
        return -1;
    }
    key = static_cast<uint64_t>(info.st_ino);
    return fd;
}

// A pod found in any line wins at once. An engine's container is only remembered, from the first
// line that has one, and returned when no line names a pod.
std::string container_label(std::string_view cgroup_file) {
    std::string engine;
    while (!cgroup_file.empty()) {
        std::size_t end = cgroup_file.find('\n');
        std::string_view line = cgroup_file.substr(0, end);
        // A last line without a newline takes the rest of the text, which ends the loop.
        cgroup_file.remove_prefix(end == std::string_view::npos ? cgroup_file.size() : end + 1);
        // hierarchy-ID:controllers:path
        std::size_t first = line.find(':');
        // Only the first two colons separate fields, so a path may hold more. In "0::/docker/<id>"
        // they stand at 1 and 2 and the path starts at 3.
        std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view path = line.substr(second + 1);
        if (std::string pod = pod_id(path); !pod.empty()) return pod;
        if (engine.empty()) engine = engine_container(path);
    }
    return engine;
}

std::string process_label(const std::string& proc_dir, int pid) {
    const std::string dir = proc_dir + "/" + std::to_string(pid);
    std::string container = container_label(read_small_file(dir + "/cgroup"));
    if (!container.empty()) return container;
    std::string comm = read_small_file(dir + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    // A comm of "nginx" and pid 4242 give "nginx:4242"; when comm cannot be read the label is
    // ":4242".
    return comm + ":" + std::to_string(pid);
}

std::vector<NamespaceRef> scan_namespaces(const std::string& proc_dir, const std::string& named_dir,
                                          std::vector<NamedKey>& named_keys,
                                          const std::vector<WatchedNamespace>& known,
                                          ProcessMemory* memory) {
    std::vector<NamespaceRef> found;
    NamespaceRef own;
    own.key = file_inode(proc_dir + "/self/net/dev");
    // The result's order is the own namespace, then the named ones by name, then those reached
    // through a process by pid.
    found.push_back(own);
    scan_named(named_dir, named_keys);
    std::map<uint64_t, int> first_pid; // of every namespace a process is in
    if (DIR* dir = opendir(proc_dir.c_str())) {
        const int dir_fd = dirfd(dir);
        // Room for the longest entry name with "/net/dev" and the final zero.
        char path[sizeof(dirent::d_name) + 16];
        const uint32_t scan = memory ? ++memory->scan : 0;
        // With full_sweep_scans at 15, scans 1, 16, 31 and so on look every process up. Without a
        // memory each call does.
        const bool sweep = !memory || scan % full_sweep_scans == 1;
        auto look_up = [&](const char* pid_name) -> uint64_t {
            std::snprintf(path, sizeof path, "%s/net/dev", pid_name);
            struct stat info;
            // 0 for a process that has ended or may not be looked at; the loop below leaves it
            // out.
            return fstatat(dir_fd, path, &info, 0) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
        };
        while (dirent* entry = readdir(dir)) {
            if (!is_pid_name(entry->d_name)) continue;
            int pid = std::atoi(entry->d_name);
            uint64_t key = 0;
            if (memory) {
                ProcessMemory::Seen& seen = memory->processes[pid];
                // A new entry has inode 0, so it differs as well: a first-seen process and a
                // reused pid both start again as young.
                if (seen.dir_inode != entry->d_ino) seen = {entry->d_ino, 0, 0, 0};
                // Otherwise the key remembered from an earlier scan is used, which saves a stat
                // for each settled process.
                if (sweep || seen.scans < young_process_scans) {
                    seen.key = look_up(entry->d_name);
                    ++seen.scans;
                }
                // Marks the process as still there; the clean-up after the loop drops those
                // without this scan's number, so the memory does not grow with every process that
                // ever ran.
                seen.last_scan = scan;
                key = seen.key;
            } else {
                key = look_up(entry->d_name);
            }
            if (key == 0) continue;
            auto [at, added] = first_pid.emplace(key, pid);
            // The lowest pid stands for the namespace, whatever order readdir gives. merge_scan
            // compares pids, so a choice that varied between scans would lose the baseline.
            if (!added && pid < at->second) at->second = pid;
        }
        closedir(dir);
        if (memory)
            std::erase_if(memory->processes,
                          [scan](const auto& p) { return p.second.last_scan != scan; });
    }
    for (const NamedKey& named : named_keys) {
        // A name that could not be joined is left out here, but its namespace stays in first_pid
        // and is still found through a process inside it.
        if (named.key == 0 || named.key == own.key) continue;
        NamespaceRef ref;
        ref.key = named.key;
        ref.netns_name = ref.label = named.name;
        found.push_back(ref);
        // A namespace with both a name and processes is listed under its name, not a second time
        // by pid.
        first_pid.erase(named.key);
    }
    std::vector<std::pair<int, uint64_t>> by_pid;
    for (auto [key, pid] : first_pid)
        if (key != own.key) by_pid.emplace_back(pid, key);
    std::sort(by_pid.begin(), by_pid.end());
    for (auto [pid, key] : by_pid) {
        NamespaceRef ref;
        ref.key = key;
        ref.pid = pid;
        auto same = std::find_if(known.begin(), known.end(), [&ref](const WatchedNamespace& s) {
            return s.ref.key == ref.key && s.ref.pid == ref.pid;
        });
        // Keeping the label saves reading two files per namespace at each scan, and the rows keep
        // their names if the process changes its comm.
        ref.label = same != known.end() ? same->ref.label : process_label(proc_dir, pid);
        found.push_back(std::move(ref));
    }
    return found;
}

bool open_watch(NamespaceWatch& watch, const WatchOptions& options, std::string& error) {
    // Set before anything else: publishing, here and in rescan, takes the filter from these
    // options.
    watch.options = options;
    watch.spaces.clear();
    NamespaceRef ref;
    if (options.scope == NamespaceScope::process) {
        std::string path = "/proc/" + std::to_string(options.pid) + "/net/dev";
        ref.key = file_inode(path);
        ref.pid = options.pid;
        if (ref.key == 0) {
            error = "no process " + std::to_string(options.pid) +
                    " whose network namespace can be read";
            return false;
        }
    } else if (options.scope == NamespaceScope::named) {
        const std::string path = std::string(netns_dir) + "/" + options.netns_name;
        // Looked at before joining, so that a name that does not exist gets its own message
        // instead of a failure to join.
        if (file_inode(path) == 0) {
            error = "no network namespace " + path;
            return false;
        }
        Fd file(open_named_namespace_counters(options.netns_name));
        if (file.fd < 0) {
            error = errno == EPERM || errno == EACCES
                        ? "cannot join network namespace " + options.netns_name +
                              ": needs root: use --pid=PID of a process inside it"
                        : "cannot join network namespace " + options.netns_name + ": " +
                              std::strerror(errno);
            return false;
        }
        ref.key = inode_of(file.fd);
        ref.netns_name = options.netns_name;
    } else if (options.scope == NamespaceScope::every) {
        rescan(watch, 0); // published before the log's first row
        return true;
    }
    // For the program's own scope the reference is still the default one, without pid or name,
    // which is what selects its own counter file.
    watch.spaces.emplace_back().ref = ref;
    publish_watched(watch);
    return true;
}

bool refresh_watch(NamespaceWatch& watch, int64_t boottime_ns, int64_t monotonic_ns) {
    // Done whether or not it is due, so the baselines cover the namespaces present now.
    if (watch.options.scope == NamespaceScope::every) rescan(watch, monotonic_ns);
    note_ended(watch);
    std::vector<WatchedNamespace> kept;
    for (WatchedNamespace& space : watch.spaces) {
        int count = read_watched(watch, space);
        if (count < 0) {
            if (is_single(watch)) return false;
            continue;
        }
        // The old model is cleared before the reading just taken becomes the baseline, so no
        // earlier rate or row survives a refresh.
        reset_model(space.rates);
        set_baseline(space.rates, watch.watched, count);
        space.rates.previous_boottime_ns = boottime_ns;
        kept.push_back(std::move(space));
    }
    watch.spaces = std::move(kept);
    return true;
}

bool advance_watch(RateModel& model, NamespaceWatch& watch, int64_t boottime_ns,
                   int64_t monotonic_ns) {
    if (watch.options.scope == NamespaceScope::every && monotonic_ns >= watch.rescan_due_ns)
        rescan(watch, monotonic_ns);
    // After the rescan, so that the new list is polled, and before the readings, so that
    // counter_fd lets go of the files of ended processes.
    note_ended(watch);
    std::vector<RateRow>& rows = watch.rows;
    rows.clear();
    double rx_sum = 0, tx_sum = 0;
    uint64_t increase = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < watch.spaces.size(); ++i) {
        WatchedNamespace& space = watch.spaces[i];
        // A single watched process is not skipped: its reading then fails in counter_fd, and the
        // sample returns false.
        if (space.ended && !is_single(watch)) continue; // its rows drop out
        if (!reads_now(watch, space)) {
            ++space.skipped;
        } else {
            int count = read_watched(watch, space);
            if (count < 0) {
                if (is_single(watch)) return false;
                continue; // gone: its rows drop out
            }
            // Taken after read_watched, which may reset the model when a name has come to hold
            // another namespace.
            uint64_t before = space.rates.new_errors;
            advance_model(space.rates, watch.watched, count, boottime_ns);
            const uint64_t rise = space.rates.new_errors - before;
            increase += rise;
            // A rise or a rate above 0 puts the namespace back to a reading every sample. On the
            // third quiet reading its place sets the start of skipped: place 0 passes three
            // samples over, place 3 is read at the very next one. Later quiet readings set skipped
            // to 0, so the places stay spread.
            space.quiet_readings =
                rise == 0 && rates_are_zero(space.rates.rows) ? space.quiet_readings + 1 : 0;
            // Spread over the samples by their place from the first slow reading on.
            space.skipped = space.quiet_readings == quiet_readings_to_slow
                                ? static_cast<int>(i % quiet_read_every)
                                : 0;
        }
        // A namespace passed over in this sample still adds the rows of its last reading.
        for (const RateRow& row : space.rates.rows) {
            rx_sum += row.rx_err_rate + row.rx_drop_rate;
            tx_sum += row.tx_err_rate + row.tx_drop_rate;
            // The label goes on the copy: label "web" and row "eth0" show as "web/eth0", while the
            // namespace's own model keeps the plain name.
            RateRow& labelled = rows.emplace_back(row);
            if (!space.ref.label.empty()) labelled.name = space.ref.label + "/" + row.name;
        }
        // Closes the gaps left by dropped namespaces in place and in order; the test avoids moving
        // an element onto itself.
        if (kept != i) watch.spaces[kept] = std::move(space);
        ++kept;
    }
    if (kept != watch.spaces.size()) {
        watch.spaces.resize(kept);
        publish_watched(watch);
    }
    sort_rows(rows);
    // The old rows become the next sample's working space. A false return happens before this
    // line, which is why the model is unchanged then.
    model.rows.swap(rows);
    // What the sample covers as a whole (a quiet namespace's reading may cover more).
    model.sample_seconds = rate_divisor(boottime_ns - model.previous_boottime_ns);
    // Must follow the line above, which measures the sample from the previous time.
    model.previous_boottime_ns = boottime_ns;
    record_sums(model, rx_sum, tx_sum, increase);
    model.samples += 1;
    return true;
}

const RateModel* own_namespace_rates(const NamespaceWatch& watch) {
    // The list can be empty in this scope too, after a failed reading dropped the one namespace.
    // The returned pointer goes into watch.spaces and holds only until that list changes.
    if (watch.options.scope != NamespaceScope::own || watch.spaces.empty()) return nullptr;
    return &watch.spaces.front().rates;
}

std::string namespace_caption(const NamespaceWatch& watch) {
    switch (watch.options.scope) {
    case NamespaceScope::process:
        return "netns of pid " + std::to_string(watch.options.pid);
    case NamespaceScope::named:
        return "netns " + watch.options.netns_name;
    case NamespaceScope::every:
        return plural_namespaces(watch.spaces.size());
    case NamespaceScope::own:
        break;
    }
    return {};
}

std::string watch_title(const NamespaceWatch& watch, const char* title) {
    if (watch.options.scope == NamespaceScope::own) return title;
    // Fixed words here, because the count in namespace_caption changes as namespaces come and go.
    if (watch.options.scope == NamespaceScope::every)
        return std::string(title) + " (all network namespaces)";
    return std::string(title) + " (" + namespace_caption(watch) + ")";
}

std::string watch_status_text(const NamespaceWatch& watch, const std::vector<RateRow>& rows) {
    std::string text = live_status_text(rows);
    std::string caption = namespace_caption(watch);
    return caption.empty() ? text : text + " (" + caption + ")";
}

std::string watch_started_text(const NamespaceWatch& watch) {
    std::string caption = namespace_caption(watch);
    return caption.empty() ? "watching live..." : "watching live... (" + caption + ")";
}

std::string watch_gone_text(const NamespaceWatch& watch) {
    if (watch.options.scope == NamespaceScope::process)
        return "ifpulse: the network namespace of pid " + std::to_string(watch.options.pid) +
               " went away";
    if (watch.options.scope == NamespaceScope::named)
        return "ifpulse: network namespace " + watch.options.netns_name + " went away";
    return "ifpulse: /proc/net/dev went away";
}

void add_watched_totals(int fd, const InterfaceFilter& filter, const std::string& label,
                        bool with_faults, unsigned long long (&sums)[6]) {
    // fclose closes its descriptor, so it gets a duplicate and the caller keeps fd. The two share
    // one offset: reading here moves the caller's as well.
    FILE* file = fdopen(dup(fd), "r");
    if (!file) return;
    std::string name;
    add_line_totals(file, with_faults, sums, [&](const char* line) {
        return byte_line_name(line, name) && is_watched(filter, label, name);
    });
    std::fclose(file);
}

void publish_watched(const NamespaceWatch& watch) {
    Published& p = published();
    // Namespaces, filter and path are replaced under one lock, so a reader does not get a new list
    // with an old filter.
    std::lock_guard<std::mutex> lock(p.mutex);
    p.refs.clear();
    for (const WatchedNamespace& space : watch.spaces) p.refs.push_back(space.ref);
    p.filter = watch.options.filter;
    p.own_counter_path = watch.own_counter_path;
}

namespace {

std::vector<std::string> watched_totals(bool with_faults) {
    std::vector<NamespaceRef> refs;
    InterfaceFilter filter;
    std::string own_path;
    {
        // Copied and released at once: opening and joining the namespaces below takes long enough
        // that holding the lock would hold up the live sample.
        Published& p = published();
        std::lock_guard<std::mutex> lock(p.mutex);
        refs = p.refs;
        filter = p.filter;
        own_path = p.own_counter_path;
    }
    unsigned long long sums[6] = {}; // rx and tx bytes, then the four fault columns
    bool read = false;
    for (const NamespaceRef& ref : refs) {
        uint64_t key = 0;
        Fd file(open_namespace_counters(ref, key, own_path));
        // A namespace that went away since it was published is left out of the sums; the others
        // still count.
        if (file.fd < 0) continue;
        add_watched_totals(file.fd, filter, ref.label, with_faults, sums);
        // Set for an opened file even when the filter accepts none of its interfaces; the totals
        // are then real zeros.
        read = true;
    }
    // Nothing read is no total of 0: the values stay empty, as read_log_totals leaves them.
    if (!read) return std::vector<std::string>(with_faults ? 6 : 2);
    std::vector<std::string> totals;
    for (int i = 0; i < (with_faults ? 6 : 2); ++i) totals.push_back(std::to_string(sums[i]));
    return totals;
}

} // namespace

// Reads the files anew at each call. Before anything is published there is nothing to read, and
// both values are empty strings.
std::vector<std::string> watched_byte_totals() {
    return watched_totals(false);
}

// Six values, the two byte totals first, so the columns shared with watched_byte_totals keep their
// places.
std::vector<std::string> watched_fault_totals() {
    return watched_totals(true);
}
