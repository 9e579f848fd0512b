#pragma once
// A fresh directory under /tmp for one test or fixture, removed with all it holds at the end.
#include <string>

class TempDir {
  public:
    // /tmp/PREFIX-XXXXXX; a failure to make it fails the test and leaves path() empty.
    explicit TempDir(const std::string& prefix = "ifpulse");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // A copy of the device node /dev/NAME in the directory, so that a test writing to a device
    // harms the copy, never the machine's node; empty where it cannot be made (mknod needs root).
    std::string device_copy(const std::string& name) const;

  private:
    std::string path_;
};
