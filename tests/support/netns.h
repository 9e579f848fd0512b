#pragma once
// Real kernel faults for end-to-end tests: network namespaces joined by a veth pair, processes in
// a namespace that send at a steady pace, and the kernel's counters as `ip -s -s -j link` shows
// them. Everything made is removed with its object.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

// Runs a shell command with its errors silenced; true when it succeeded.
bool run_quietly(const std::string& command);

// Two network namespaces joined by a veth pair whose ends are up with the given MTUs.
class VethPair {
  public:
    static constexpr const char* near_name = "vnear";
    static constexpr const char* far_name = "vfar";
    explicit VethPair(int near_mtu = 1500, int far_mtu = 1000);
    ~VethPair(); // deletes both namespaces, which takes the veth pair with it
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;
    bool ok() const { return ok_; }
    const std::string& near_namespace() const { return near_; }
    const std::string& far_namespace() const { return far_; }

  private:
    std::string near_, far_;
    bool ok_ = false;
};

// A child process in the namespace `netns` that calls the function `prepare` gave it
// `per_second` times a second until it is killed with the object. `prepare` runs in the child
// once it is in the namespace; an empty answer ends the child.
class PacedSender {
  public:
    PacedSender(const std::string& netns, int per_second,
                const std::function<std::function<void()>()>& prepare);
    ~PacedSender();
    PacedSender(const PacedSender&) = delete;
    PacedSender& operator=(const PacedSender&) = delete;
    pid_t pid() const { return pid_; } // a process inside the namespace

  private:
    pid_t pid_ = -1;
};

// A process of the test in a network namespace of its own (as unshare --net makes one), named
// `comm`, holding a veth pair inside it whose end "vA" sends `per_second` frames too large for
// its peer "vB" (0: none); killed with the object, which ends the namespace.
class NamespaceHolder {
  public:
    static constexpr const char* faulting = "vA";
    explicit NamespaceHolder(int per_second, const char* comm = "holder");
    ~NamespaceHolder();
    NamespaceHolder(const NamespaceHolder&) = delete;
    NamespaceHolder& operator=(const NamespaceHolder&) = delete;
    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void end(); // kills it now

  private:
    pid_t pid_ = -1;
};

// Broadcast frames of `size` bytes with a local ethertype, sent from a raw packet socket
// through the interface.
std::function<std::function<void()>()> ethernet_frames(const std::string& interface,
                                                       std::size_t size);
// UDP to 127.0.0.1:4789 with outer ECN CE around a VXLAN frame (VNI 42) whose inner IPv4 packet
// is not ECN-capable: a vxlan device there counts each as rx_frame_errors and rx_errors.
std::function<std::function<void()>()> vxlan_ecn_errors();

// The interface's counters in namespace `netns` from `ip -s -s -j link`, in the kernel's names
// (rx_errors, rx_dropped, rx_nohandler, tx_dropped, collisions, ...); none when ip fails.
std::optional<std::map<std::string, uint64_t>> ip_link_counters(const std::string& netns,
                                                                const std::string& interface);
// The same in the namespace of process `pid`.
std::optional<std::map<std::string, uint64_t>> ip_link_counters_of(pid_t pid,
                                                                   const std::string& interface);
