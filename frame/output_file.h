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

// The reason given for a link that links_are_trusted refuses.
constexpr const char* untrusted_link_reason = "Symbolic link not followed in a sticky directory";

// Whether every symbolic link met on the way to `path` may be followed under the rule the
// kernel applies with fs.protected_symlinks, kept here whether or not the kernel keeps it: a link
// in a sticky world-writable directory (/tmp) only when it belongs to the caller or to the
// directory's owner. False with `reason` = untrusted_link_reason when one may not; a part that is
// missing or unreadable ends the walk (the open that follows reports it).
bool links_are_trusted(const std::string& path, std::string& reason);

// The file `path` names once its symbolic links are followed; a link whose target does not
// exist yet gives that target.
std::string final_target(const std::string& path);
// Replaces the file `path` names whole or not at all: `fill` writes a temporary file beside it,
// which is flushed to the disk and renamed over the old one. A link stays a link (its target is
// replaced), the old file's permission bits are kept, and a target that is no regular file or
// lies behind a link links_are_trusted refuses is refused before anything is made. The
// temporary file's name is random and made with O_EXCL, so another user can neither guess nor
// take it. On failure only the temporary file is removed and `reason`
// says why, as strerror does.
bool replace_file(const std::string& path, const std::function<bool(std::FILE*)>& fill,
                  std::string& reason);
