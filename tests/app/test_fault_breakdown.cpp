// The console's split of a sample: which kernel counters rose and at what rate, and when the
// counter file and the kernel disagree too much for the split to be the file's.
#include "app/fault_breakdown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

InterfaceCounters file_entry(uint64_t rx_errs, uint64_t rx_drop, uint64_t tx_errs,
                             uint64_t tx_drop) {
    InterfaceCounters c{};
    std::strcpy(c.name, "eth0");
    c.rx_errs = rx_errs;
    c.rx_drop = rx_drop;
    c.tx_errs = tx_errs;
    c.tx_drop = tx_drop;
    return c;
}

TEST(KernelRises, OneLinePerRisenCounterInTheKernelsNames) {
    LinkStats before, now;
    before.has_otherhost = now.has_otherhost = true;
    now.stats.rx_crc_errors = 3;
    now.stats.rx_errors = 3;
    before.stats.tx_dropped = 10;
    now.stats.tx_dropped = 10; // unchanged: no line
    before.stats.rx_nohandler = 5;
    now.stats.rx_nohandler = 2; // went down (counters reset): no line
    std::string out;
    append_kernel_rises(out, "eth0", before, now, 1.0);
    EXPECT_EQ(out, "  eth0 rx_errors 3.0/s\n  eth0 rx_crc_errors 3.0/s\n");
    out.clear();
    append_kernel_rises(out, "eth0", before, now, 2.0); // a late sample over two seconds
    EXPECT_EQ(out, "  eth0 rx_errors 1.5/s\n  eth0 rx_crc_errors 1.5/s\n");
}

TEST(FileRises, TheFilesOwnColumnNames) {
    std::string out;
    append_file_rises(out, "wlan0", file_entry(0, 0, 0, 0), file_entry(5, 0, 0, 7), 1.0);
    EXPECT_EQ(out, "  wlan0 rx_errs 5.0/s\n  wlan0 tx_drop 7.0/s\n");
}

// The file is read first, the kernel right after: the kernel's folded counters are at least the
// file's and at most a sample's rise (and a little) above them.
TEST(SplitDisagreement, TheKernelMayBeAheadByASamplesRiseOnly) {
    struct Case {
        const char* what;
        uint64_t kernel_rx_dropped, kernel_rx_missed;
        bool agrees;
    };
    // The file's rx drop column went from 100 to 300 in the sample.
    const Case cases[] = {
        {"equal, drop and missed folded", 250, 50, true},
        {"ahead by the sample's rise", 450, 50, true},
        {"behind the file", 200, 50, false},
        {"far ahead: another file's counters", 5000, 0, false},
    };
    InterfaceCounters before = file_entry(0, 100, 0, 0);
    InterfaceCounters now = file_entry(0, 300, 0, 0);
    for (const Case& c : cases) {
        rtnl_link_stats64 kernel{};
        kernel.rx_dropped = c.kernel_rx_dropped;
        kernel.rx_missed_errors = c.kernel_rx_missed;
        EXPECT_EQ(split_disagreement(now, &before, kernel).empty(), c.agrees) << c.what;
    }
    rtnl_link_stats64 kernel{};
    kernel.rx_dropped = 5000;
    EXPECT_TRUE(split_disagreement(now, nullptr, kernel).empty()) << "no earlier reading";
}

// A host that keeps making interfaces under new names: what the breakdown remembers per name
// stays in proportion to the interfaces there are.
TEST(PrintBreakdown, ForgetsTheNamesOfInterfacesThatAreGone) {
    FaultBreakdown breakdown;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    CounterTable reading(2);
    std::strcpy(reading[0].name, "lo"); // the kernel's: its index is remembered
    for (int sample = 0; sample < 300; ++sample) {
        const std::string name = "gone" + std::to_string(sample); // no such interface
        std::strcpy(reading[1].name, name.c_str());
        std::vector<RateRow> listed(2);
        listed[0].name = "lo";
        listed[1].name = name;
        print_breakdown(breakdown, listed, reading, 2, int64_t{sample} * 1'000'000'000, out);
        ASSERT_LE(breakdown.said.size(), 2u * 2 + 16 + 1) << "sample " << sample;
        ASSERT_LE(breakdown.indexes.size(), 2u * 2 + 16 + 1);
    }
    std::fclose(out);
}

} // namespace
