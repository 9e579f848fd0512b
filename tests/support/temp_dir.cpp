/*
 * Creates a uniquely named directory and deletes its whole tree on destruction, with an empty
 * path_ marking a failed creation that leaves nothing to delete.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, terminated
    // buffer.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (mkdtemp(text.data()))
        path_ = text.data();
    else
        ADD_FAILURE() << "cannot make a directory like " << pattern;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // Taking an error code keeps remove_all from throwing file system errors out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::device_copy(const std::string& name) const {
    struct stat device;
    std::string copy = file(name);
    if (stat(("/dev/" + name).c_str(), &device) != 0 || !S_ISCHR(device.st_mode) ||
        mknod(copy.c_str(), device.st_mode, device.st_rdev) != 0)
        return "";
    return copy;
}
