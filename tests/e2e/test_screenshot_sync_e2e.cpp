// The screenshot is on the disk before it takes the old file's place: its data is flushed
// (fsync or fdatasync) before the rename, so a crash right after the run cannot leave an empty
// file under the name. Watched by a preloaded library that notes each rename and whether the
// renamed file was flushed first.
#include <gtest/gtest.h>

#include "support/e2e.h"

#include <cstdlib>
#include <string>
#include <vector>

TEST(ScreenshotSync, TheImageIsFlushedToTheDiskBeforeItIsRenamedIntoPlace) {
    RunSetup setup;
    setup.fake_counters = false;
    setup.args = {"--screenshot", "shots/window.png"};
    const char* asan = std::getenv("ASAN_OPTIONS");
    setup.env = {{"LD_PRELOAD", IFPULSE_SYNC_ORDER_LIBRARY},
                 {"IFPULSE_SYNC_LOG", "sync.log"},
                 // The preloaded library comes before the sanitizers' runtime.
                 {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
    ProgramRun run(setup);
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    // One rename, into the screenshot's name (as the program spells it), of a flushed file.
    const std::vector<std::string> renames = lines_of(read_file(run.dir() + "/sync.log"));
    ASSERT_EQ(renames.size(), 1u);
    const std::string want = "window.png synced";
    EXPECT_TRUE(renames[0].size() >= want.size() &&
                renames[0].compare(renames[0].size() - want.size(), want.size(), want) == 0)
        << renames[0];
}
