// Over a network connection (the program on a TCP link to its server) the modern look blends
// its soft boxes over the client's copy of the window instead of reading the window back: a live
// sample with its repaint waits for next to no reply, where reading back costs a reply for every
// soft box of every frame.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/xvfb.h"
#include "x_link.h"

TEST(RemoteCopy, OverANetworkLinkALiveSampleWaitsForNextToNoReply) {
    XLink link(test_display_name(), LinkParams{});
    ASSERT_FALSE(link.display_name().empty());
    RunSetup setup;
    setup.fake_counters = false; // this machine's counters: a sample every second
    setup.display = link.display_name();
    setup.args = {"--theme", "github-dark"};
    ProgramRun run(setup);
    ASSERT_NE(run.wait_for_window(), 0u) << run.err();
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, 2)) << run.err();

    const int samples = 3;
    const int tables = count_occurrences(run.out(), console_table_header);
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, tables + 1));
    const uint64_t before = link.counts().replies;
    ASSERT_TRUE(run.wait_for_out(console_table_header, 20, tables + 1 + samples));
    const uint64_t replies = link.counts().replies - before;
    // Reading back waits for about twenty replies a frame.
    EXPECT_LE(replies, uint64_t{2 * samples}) << "replies in " << samples << " samples";
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
}
