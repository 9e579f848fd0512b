#pragma once
// Making the files the program writes: the directories leading to them, and replacing a file
// whole or not at all. No display needed.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Creates the directories leading to a file path ("a/b/c.csv": a, a/b), ignoring failures.
void make_parent_dirs(const std::string& path);
// The directories make_parent_dirs creates, in order.
std::vector<std::string> parent_dirs(const std::string& path);

// The file `path` names once its symbolic links are followed; a link whose target does not
// exist yet gives that target.
std::string final_target(const std::string& path);
// Replaces the file `path` names whole or not at all: `fill` writes a temporary file beside it,
// which is flushed to the disk and renamed over the old one. A link stays a link (its target is
// replaced), the old file's permission bits are kept, and a target that is no regular file is
// refused before anything is made. On failure only the temporary file is removed and `reason`
// says why, as strerror does.
bool replace_file(const std::string& path, const std::function<bool(std::FILE*)>& fill,
                  std::string& reason);
