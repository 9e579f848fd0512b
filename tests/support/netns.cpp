/*
 * Makes network faults happen in the running kernel and reads back what it counted. The `ip` tool
 * builds the namespaces and links, and forked children send into them at a fixed pace. What to
 * send comes as a function in two stages: the outer one runs in the child once it is in its
 * namespace, so the socket it opens belongs there, and it returns the function that sends one
 * packet. The counters are picked out of the JSON that `ip` prints.
 */
#include "support/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

bool run_quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The pid in the names keeps test processes that run side by side apart; within one process the
// names repeat, so it can hold one pair at a time.
VethPair::VethPair(int near_mtu, int far_mtu)
    : near_("ifpulse-" + std::to_string(getpid()) + "-near"),
      far_("ifpulse-" + std::to_string(getpid()) + "-far") {
    // The order matters: both namespaces must exist before the link, whose peer is created
    // straight in the far one. The chain stops at the first failure and leaves ok_ false.
    ok_ = run_quietly("ip netns add " + near_) && run_quietly("ip netns add " + far_) &&
          run_quietly("ip -n " + near_ + " link add " + near_name + " type veth peer name " +
                      far_name + " netns " + far_) &&
          run_quietly("ip -n " + near_ + " link set " + near_name + " mtu " +
                      std::to_string(near_mtu) + " up") &&
          run_quietly("ip -n " + far_ + " link set " + far_name + " mtu " +
                      std::to_string(far_mtu) + " up");
}

VethPair::~VethPair() {
    run_quietly("ip netns del " + near_);
    run_quietly("ip netns del " + far_);
}

namespace {

// In a child: calls what `prepare` gives `per_second` times a second until killed; with 0 a
// second, or nothing to call, just waits (0) or ends (nothing).
[[noreturn]] void send_paced(int per_second,
                             const std::function<std::function<void()>()>& prepare) {
    // pause() returns after a handled signal, hence the loop. `prepare` is not called in this
    // case.
    if (per_second <= 0)
        for (;;) pause();
    std::function<void()> send_one = prepare();
    if (!send_one) _exit(3);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    // 50 a second gives a step of 20'000'000 ns. The step is at most one second, so a single carry
    // below keeps tv_nsec in range.
    long step = 1'000'000'000L / per_second;
    for (;;) {
        send_one();
        next.tv_nsec += step;
        if (next.tv_nsec >= 1'000'000'000L) next.tv_sec += 1, next.tv_nsec -= 1'000'000'000L;
        // Sleeping until an absolute time keeps the time spent sending from adding up as drift;
        // after a delay the calls catch up.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

void kill_and_reap(pid_t& pid) {
    // kill() with 0 or -1 would signal a whole group of processes. Setting pid to -1 at the end
    // makes a second call harmless, as when end() is followed by the destructor.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace

PacedSender::PacedSender(const std::string& netns, int per_second,
                         const std::function<std::function<void()>()>& prepare) {
    pid_ = fork();
    // The parent, or a failed fork with -1, leaves here; the child never returns from the
    // constructor.
    if (pid_ != 0) return;
    // Ends the child even when the test dies without running destructors.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int ns = open(("/run/netns/" + netns).c_str(), O_RDONLY);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) _exit(2);
    send_paced(per_second, prepare);
}

PacedSender::~PacedSender() {
    kill_and_reap(pid_);
}

NamespaceHolder::NamespaceHolder(int per_second, const char* comm) {
    int ready[2];
    if (pipe(ready) != 0) return;
    // The child writes one byte once its links are up, so the constructor returns only when the
    // namespace is usable or the setup has failed.
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, comm);
        if (unshare(CLONE_NEWNET) != 0) _exit(2);
        if (!run_quietly("ip link set lo up && ip link add vA type veth peer name vB && "
                         "ip link set vA mtu 1500 up && ip link set vB mtu 1000 up"))
            _exit(3);
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(4);
        close(ready[1]);
        // A 1400-byte frame carries 1386 bytes after its 14-byte header: within vA's MTU of 1500,
        // beyond vB's 1000.
        send_paced(per_second, ethernet_frames(faulting, 1400));
    }
    // With the parent's write end still open, the read below would wait forever if the child
    // exited early; closed, it returns 0.
    close(ready[1]);
    char byte = 0;
    bool up = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!up) kill_and_reap(pid_);
}

NamespaceHolder::~NamespaceHolder() {
    kill_and_reap(pid_);
}

void NamespaceHolder::end() {
    kill_and_reap(pid_);
}

std::function<std::function<void()>()> ethernet_frames(const std::string& interface,
                                                       std::size_t size) {
    // Captures copies, since the function runs after the caller's arguments may be gone.
    return [interface, size]() -> std::function<void()> {
        int s = socket(AF_PACKET, SOCK_RAW, 0);
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        // The index is looked up in the child's namespace; 0 means no such interface there, and
        // the empty answer ends the child.
        to.sll_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
        to.sll_halen = ETH_ALEN;
        if (s < 0 || to.sll_ifindex == 0) return {};
        // `size` must be at least 14, the length of the header copied in; the rest stays zero.
        std::vector<unsigned char> frame(size, 0);
        const unsigned char head[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02,
                                      0,    0,    0,    0,    1,    0x88, 0xb5};
        std::memcpy(frame.data(), head, sizeof head); // broadcast, a local ethertype
        return [s, to, frame] {
            sendto(s, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
        };
    };
}

std::function<std::function<void()>()> vxlan_ecn_errors() {
    return []() -> std::function<void()> {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        // Set on the socket, so it marks the outer header alone; the inner one keeps its TOS of 0.
        int ce = 3; // the outer header's ECN field: congestion experienced
        if (s < 0 || setsockopt(s, IPPROTO_IP, IP_TOS, &ce, sizeof ce) != 0) return {};
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(4789);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::vector<unsigned char> datagram = {
            0x08, 0,    0,    0,    0,    0,    42,   0,                        // VXLAN, VNI 42
            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0, 0,  0,  0, 7, 0x08, 0, // Ethernet, IPv4
            0x45, 0x00, 0,    28,   0,    0,    0,    0, 64, 17, 0, 0, 10,   0,
            0,    1,    10,   0,    0,    2, // TOS 0
            0,    0,    0,    0,    0,    0,    0,    0};
        return [s, to, datagram] {
            sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
        };
    };
}

namespace {

// The numbers of the JSON object that starts at `at` ("{"key":number,...}"), each under
// prefix + key.
void read_counter_object(const std::string& json, std::size_t at, const std::string& prefix,
                         std::map<std::string, uint64_t>& out) {
    // The first closing brace ends the object, so it must hold no nested one.
    std::size_t end = json.find('}', at);
    while (at < end) {
        std::size_t key_start = json.find('"', at);
        if (key_start >= end) break;
        std::size_t key_end = json.find('"', key_start + 1);
        std::string key = json.substr(key_start + 1, key_end - key_start - 1);
        std::size_t colon = json.find(':', key_end);
        // With prefix "rx_", {"bytes":10,"errors":2} gives rx_bytes 10 and rx_errors 2;
        // "collisions" keeps its bare name.
        out[key == "collisions" ? key : prefix + key] =
            std::strtoull(json.c_str() + colon + 1, nullptr, 10);
        at = json.find_first_of(",}", colon);
        if (at == std::string::npos || json[at] == '}') break;
        ++at;
    }
}

// The counters of an interface as the `ip -s -s -j link show` of `command` gives them.
std::optional<std::map<std::string, uint64_t>> link_counters_from(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string json;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) json.append(chunk, got);
    // The exit status is known only after the output has been read to its end; a failed command
    // gives no counters, even if it printed something.
    if (pclose(pipe) != 0) return std::nullopt;
    std::size_t rx = json.find("\"rx\":{");
    std::size_t tx = json.find("\"tx\":{");
    if (rx == std::string::npos || tx == std::string::npos) return std::nullopt;
    std::map<std::string, uint64_t> counters;
    // The searched text is 6 characters long, so reading starts just after the opening brace.
    read_counter_object(json, rx + 6, "rx_", counters);
    read_counter_object(json, tx + 6, "tx_", counters);
    return counters;
}

} // namespace

std::optional<std::map<std::string, uint64_t>> ip_link_counters(const std::string& netns,
                                                                const std::string& interface) {
    return link_counters_from("ip -n " + netns + " -s -s -j link show " + interface +
                              " 2>/dev/null");
}

std::optional<std::map<std::string, uint64_t>> ip_link_counters_of(pid_t pid,
                                                                   const std::string& interface) {
    // Enters through the process, which also works for a namespace without a name, such as
    // NamespaceHolder's.
    return link_counters_from("nsenter -t " + std::to_string(pid) + " -n ip -s -s -j link show " +
                              interface + " 2>/dev/null");
}
