#include "support/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace {

bool sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Sends oversize frames through the interface of the calling process's namespace until killed;
// with 0 a second, just waits.
[[noreturn]] void send_frames(const char* interface, int per_second) {
    if (per_second <= 0)
        for (;;) pause();
    int s = socket(AF_PACKET, SOCK_RAW, 0);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(if_nametoindex(interface));
    to.sll_halen = ETH_ALEN;
    if (s < 0 || to.sll_ifindex == 0) _exit(3);
    unsigned char frame[1400] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02,
                                 0,    0,    0,    0,    1,    0x88, 0xb5}; // a local ethertype
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    long step = 1'000'000'000L / per_second;
    for (;;) {
        // The far end refuses it: the kernel counts a tx drop and sendto says ENOBUFS.
        sendto(s, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        next.tv_nsec += step;
        if (next.tv_nsec >= 1'000'000'000L) next.tv_sec += 1, next.tv_nsec -= 1'000'000'000L;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

void kill_and_reap(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace

VethPair::VethPair()
    : near_("ifpulse-" + std::to_string(getpid()) + "-near"),
      far_("ifpulse-" + std::to_string(getpid()) + "-far") {
    ok_ = sh("ip netns add " + near_) && sh("ip netns add " + far_) &&
          sh("ip -n " + near_ + " link add " + near_name + " type veth peer name vfar netns " +
             far_) &&
          sh("ip -n " + near_ + " link set " + near_name + " mtu 1500 up") &&
          sh("ip -n " + far_ + " link set vfar mtu 1000 up");
}

VethPair::~VethPair() {
    sh("ip netns del " + near_); // takes the veth pair with it
    sh("ip netns del " + far_);
}

FrameSender::FrameSender(const std::string& netns_path, const char* interface, int per_second) {
    pid_ = fork();
    if (pid_ != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int ns = open(netns_path.c_str(), O_RDONLY);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) _exit(2);
    send_frames(interface, per_second);
}

FrameSender::~FrameSender() {
    kill_and_reap(pid_);
}

NamespaceHolder::NamespaceHolder(int per_second, const char* comm) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, comm);
        if (unshare(CLONE_NEWNET) != 0) _exit(2);
        if (!sh("ip link set lo up && ip link add vA type veth peer name vB && "
                "ip link set vA mtu 1500 up && ip link set vB mtu 1000 up"))
            _exit(3);
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(4);
        close(ready[1]);
        send_frames(faulting, per_second);
    }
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

long long ip_tx_dropped(pid_t pid, const std::string& interface) {
    std::string command = "nsenter -t " + std::to_string(pid) + " -n ip -s -o link show dev " +
                          interface + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
    // "... TX:  bytes packets errors dropped carrier collsns \    B P E D ..."
    std::size_t tx = out.find("TX:");
    std::size_t values = tx == std::string::npos ? tx : out.find('\\', tx);
    if (values == std::string::npos) return -1;
    std::istringstream in(out.substr(values + 1));
    long long bytes = 0, packets = 0, errors = 0, dropped = -1;
    in >> bytes >> packets >> errors >> dropped;
    return in ? dropped : -1;
}
