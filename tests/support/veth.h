#pragma once
// A real fault of the kernel's own counting: two network namespaces joined by a veth pair whose
// far end takes smaller frames than the near end sends, and a sender of such frames, each of
// which the kernel counts as a tx drop of the near end.
#include <sys/types.h>

#include <string>

// The two namespaces and the pair; removed with the object.
class VethPair {
  public:
    static constexpr const char* near_name = "vnear";
    VethPair();
    ~VethPair(); // the namespaces, and the veth pair with them
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;
    bool ok() const { return ok_; }
    const std::string& near_namespace() const { return near_; }

  private:
    std::string near_, far_;
    bool ok_ = false;
};

// A process in the near namespace that sends `per_second` frames of 1400 bytes through the near
// end from a raw packet socket, until it is killed with the object.
class FrameSender {
  public:
    FrameSender(const std::string& netns, int per_second);
    ~FrameSender();
    FrameSender(const FrameSender&) = delete;
    FrameSender& operator=(const FrameSender&) = delete;

  private:
    pid_t pid_ = -1;
};
