// The rule for symbolic links in sticky world-writable directories, as the kernel's
// fs.protected_symlinks applies it, walked by the program itself over every link of a path.
#include "frame/output_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// Builds a small tree of directories and symbolic links as root, then asks links_are_trusted about
// one path per table entry, first as an absolute path and then relative to the tree. SetUp creates
// the directories before the links, since a link needs its parent to exist. real/file is never
// created, so the expected verdicts rest on who owns the links and directories and on the
// directory modes.
constexpr uid_t root = 0, other = 65534; // nobody

struct LinkCase {
    const char* name;
    const char* path; // in the fixture's directory
    bool trusted;
};

// sticky/ (1777, root's), others/ (1777, nobody's), shared/ (0777, no sticky bit), kept/ (1755):
// links in each owned by nobody unless named "own".
class StickyLinks : public testing::TestWithParam<LinkCase> {
  protected:
    void SetUp() override {
        // The skip also keeps the test body from running. Past it the caller is root, so links
        // owned by root count as the caller's own.
        if (geteuid() != 0) GTEST_SKIP() << "links of another owner need root";
        make_dir("real", 0755, root);
        make_dir("sticky", 01777, root);
        make_dir("others", 01777, other);
        make_dir("shared", 0777, root);
        make_dir("kept", 01755, root);
        link("sticky/planted", "../real/file", other);
        link("sticky/own", "../real/file", root);
        link("sticky/dir", "../real", other);
        link("sticky/absolute", (dir + "/real/file").c_str(), other);
        link("sticky/loop", "loop", root);
        // hop leads to own2 and that to planted: the first two are root's, the third is nobody's,
        // so a check of the first link alone would accept this path.
        link("sticky/hop", "own2", root);
        link("sticky/own2", "planted", root);
        link("others/theirs", "../real/file", other);
        link("shared/any", "../real/file", other);
        link("kept/any", "../real/file", other);
        link("real/to-planted", "../sticky/planted", other);
        link("real/to-own", (dir + "/sticky/own").c_str(), other);
    }

    void make_dir(const std::string& name, mode_t mode, uid_t owner) {
        std::string path = dir + "/" + name;
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        // mkdir's mode is cut by the umask, so the exact bits are set here: with umask 022, 01777
        // would lose write permission for others and the sticky cases would test nothing.
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    }
    void link(const std::string& name, const char* target, uid_t owner) {
        std::string path = dir + "/" + name;
        ASSERT_EQ(symlink(target, path.c_str()), 0) << name;
        // lchown changes the owner of the link itself; chown would follow it to the target.
        ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << name;
    }

    TempDir temp{"output_file"};
    // Initialised from temp, so it must stay declared after it.
    std::string dir = temp.path();
};

TEST_P(StickyLinks, AreFollowedOnlyWhenTheCallerOrTheDirectoryOwnerOwnsThem) {
    const LinkCase& c = GetParam();
    for (bool absolute : {true, false}) {
        SCOPED_TRACE(absolute ? "absolute path" : "relative path");
        std::string reason;
        std::string path = absolute ? dir + "/" + c.path : c.path;
        std::filesystem::path before = std::filesystem::current_path();
        // The working directory belongs to the whole process, so it is put back right after the
        // call, before the expectations.
        if (!absolute) std::filesystem::current_path(dir);
        bool trusted = links_are_trusted(path, reason);
        std::filesystem::current_path(before);
        EXPECT_EQ(trusted, c.trusted);
        EXPECT_EQ(reason, c.trusted ? "" : untrusted_link_reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StickyLinks,
    testing::Values(LinkCase{"another user's link", "sticky/planted", false},
                    LinkCase{"the caller's link", "sticky/own", true},
                    LinkCase{"another user's link to a directory", "sticky/dir/file", false},
                    LinkCase{"another user's absolute link", "sticky/absolute", false},
                    LinkCase{"reached through ..", "real/../sticky/./planted", false},
                    LinkCase{"the caller's links leading to another's", "sticky/hop", false},
                    LinkCase{"a trusted link leading to an untrusted one", "real/to-planted",
                             false},
                    LinkCase{"a trusted link to the caller's link", "real/to-own", true},
                    LinkCase{"the directory owner's link", "others/theirs", true},
                    LinkCase{"world-writable without the sticky bit", "shared/any", true},
                    LinkCase{"sticky but not world-writable", "kept/any", true},
                    LinkCase{"a missing part, left to the open", "sticky/missing/x", true},
                    LinkCase{"a loop, left to the open", "sticky/loop", true},
                    LinkCase{"no link at all", "real", true}));

} // namespace
