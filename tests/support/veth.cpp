/*
 * Builds a pair of linked network namespaces with the ip command and runs a child process that
 * sends oversized frames through it at a steady rate. The pair has to be up, as ok() tells, before
 * its near namespace is handed to a sender. The child never leaves the FrameSender constructor: it
 * enters the namespace, then loops until it is killed.
 */
#include "support/veth.h"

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
#include <cstdlib>
#include <ctime>

namespace {

bool sh(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

} // namespace

// The process id keeps test programs running side by side apart, but one process can hold just one
// pair at a time. The first command that fails ends the chain and leaves ok_ false; the destructor
// tries both deletions regardless.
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
    sh("ip netns del " + near_);
    sh("ip netns del " + far_);
}

FrameSender::FrameSender(const std::string& netns, int per_second) {
    pid_ = fork();
    if (pid_ != 0) return;
    // Covers a test process that dies without running the destructor.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int ns = open(("/run/netns/" + netns).c_str(), O_RDONLY);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) _exit(2);
    int s = socket(AF_PACKET, SOCK_RAW, 0);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    // Looked up after setns, since the interface exists only inside that namespace.
    to.sll_ifindex = static_cast<int>(if_nametoindex(VethPair::near_name));
    to.sll_halen = ETH_ALEN;
    if (s < 0 || to.sll_ifindex == 0) _exit(3);
    // 1400 bytes fit the near end's MTU of 1500 but not the far end's 1000.
    unsigned char frame[1400] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02,
                                 0,    0,    0,    0,    1,    0x88, 0xb5}; // broadcast, local type
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    // per_second must be at least 1; 100 gives a step of 10,000,000 ns. The step is thus at most
    // one second, so a single carry below is enough.
    long step = 1'000'000'000L / per_second;
    for (;;) {
        // The far end refuses it: the kernel counts a tx drop and sendto says ENOBUFS.
        sendto(s, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // The deadline advances from the previous deadline and not from the current time, so time
        // spent sending does not add up to drift.
        next.tv_nsec += step;
        if (next.tv_nsec >= 1'000'000'000L) next.tv_sec += 1, next.tv_nsec -= 1'000'000'000L;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

FrameSender::~FrameSender() {
    // A failed fork leaves -1, which kill would take to mean every process it may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}
