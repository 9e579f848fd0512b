#pragma once
// Real network namespaces for end-to-end tests (as root): named ones joined by a veth pair, ones
// held by a process of the test's own, and frames too large for a veth's far end, which the
// kernel counts as transmit drops of the near end.
#include <sys/types.h>

#include <string>

// Two named network namespaces joined by a veth pair whose far end takes smaller frames than the
// near end sends; removed with the object.
class VethPair {
  public:
    static constexpr const char* near_name = "vnear";
    VethPair();
    ~VethPair();
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;
    bool ok() const { return ok_; }
    const std::string& near_namespace() const { return near_; }

  private:
    std::string near_, far_;
    bool ok_ = false;
};

// A process that sends `per_second` frames of 1400 bytes through `interface` of the namespace
// `netns_path` (/run/netns/NAME, /proc/PID/ns/net) from a raw packet socket, until it is killed
// with the object.
class FrameSender {
  public:
    FrameSender(const std::string& netns_path, const char* interface, int per_second);
    ~FrameSender();
    FrameSender(const FrameSender&) = delete;
    FrameSender& operator=(const FrameSender&) = delete;
    pid_t pid() const { return pid_; } // a process inside the namespace

  private:
    pid_t pid_ = -1;
};

// A process of the test in a network namespace of its own (as unshare --net makes one), named
// `comm`, holding a veth pair inside it whose end "vA" sends `per_second` oversize frames to
// "vB" (0: none); killed with the object, which ends the namespace.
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

// The transmit drops of an interface as ip -s link reports them inside the namespace of `pid`;
// -1 when it cannot be read.
long long ip_tx_dropped(pid_t pid, const std::string& interface);
