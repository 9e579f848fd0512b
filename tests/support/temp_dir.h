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

  private:
    std::string path_;
};
