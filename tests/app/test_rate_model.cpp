/*
 * Checks how successive readings of interface error counters become per-second rates, sums,
 * histories, a peak and a count of new errors, and how these are parsed, filtered and printed. The
 * model tests take one reading as the baseline and measure the next against it; rates, recorded
 * sums and the new baseline follow in that order. Large and random tables are held against
 * reference_rows, a plain nested search, so that any faster pairing must give the same rows.
 * Printed output passes through capture and is compared with literal text or with what printf
 * writes.
 */
#include "app/console_table.h"
#include "app/rate_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace {

// rx_fifo stands for an error kind that enters an interface's total but none of its four rates,
// which is how a test can tell the count of new errors from the sum of the rates.
InterfaceCounters counters(const char* name, uint64_t rx_errs, uint64_t rx_drop, uint64_t tx_errs,
                           uint64_t tx_drop, uint64_t rx_fifo = 0) {
    // Value-initialisation leaves the fields not set below at zero, link_index among them, so
    // these entries pair by name alone unless indexed() gives them an index. snprintf cuts a name
    // that does not fit the field and still ends it with a NUL.
    InterfaceCounters c{};
    std::snprintf(c.name, sizeof c.name, "%s", name);
    c.rx_errs = rx_errs;
    c.rx_drop = rx_drop;
    c.tx_errs = tx_errs;
    c.tx_drop = tx_drop;
    c.rx_fifo = rx_fifo;
    return c;
}

CounterTable table_of(std::initializer_list<InterfaceCounters> entries) {
    return CounterTable(entries);
}

// One full live sample as the monitor takes it, without the views.
void take(RateModel& model, const CounterTable& table, int count) {
    // Measuring must come before accept_reading, which makes this table the baseline; the other
    // way round the table would be compared with itself and every rate would be zero.
    Sample sample = measure_sample(model, table, count);
    model.rows = sample.rows;
    record_sums(model, sample.rx_sum, sample.tx_sum, sample.increase);
    accept_reading(model, table, count);
}

// Takes a plain function pointer, so only lambdas without captures fit; tests that need local data
// inside the writer hand it over through a static variable.
std::string capture(void (*write)(FILE*)) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    write(out);
    // A memstream's buffer and size are only sure to be up to date after a flush or close, so the
    // stream is closed before the text is copied. The buffer then belongs to the caller and has to
    // be freed here.
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

} // namespace

// Follows one whole sample through the model. eth0 goes from 10, 5, 1, 0 to 13, 7, 2, 4, which
// gives rates of 3, 2, 1 and 4; its total is 26 plus the one rx_fifo error, 27.
TEST(RateModel, RatesAreIncreasesSinceTheBaselineAndNewInterfacesStartAtZero) {
    RateModel model;
    accept_reading(model, table_of({counters("eth0", 10, 5, 1, 0)}), 1);
    model.samples = 0; // a refresh takes the baseline without counting a sample
    take(model, table_of({counters("eth0", 13, 7, 2, 4, 1), counters("wlan0", 50, 0, 0, 0)}), 2);

    ASSERT_EQ(model.rows.size(), 2u);
    EXPECT_EQ(model.rows[0].name, "wlan0"); // sorted by total, largest first
    EXPECT_EQ(model.rows[0].rx_err_rate, 0.0);
    EXPECT_EQ(model.rows[0].total, 50u);
    const RateRow& eth0 = model.rows[1];
    EXPECT_EQ(eth0.rx_err_rate, 3.0);
    EXPECT_EQ(eth0.rx_drop_rate, 2.0);
    EXPECT_EQ(eth0.tx_err_rate, 1.0);
    EXPECT_EQ(eth0.tx_drop_rate, 4.0);
    EXPECT_EQ(eth0.total, 27u);
    EXPECT_EQ(model.new_errors, 11u); // 27 - 16; the new wlan0 adds nothing
    EXPECT_EQ(model.rx_history, std::vector<double>{5.0});
    EXPECT_EQ(model.tx_history, std::vector<double>{5.0});
    // The peak is the receive and transmit sums of one sample together, 5 + 5. It is one less than
    // the 11 new errors because the rx_fifo error has no rate.
    EXPECT_EQ(model.peak, 10.0);
    EXPECT_EQ(model.samples, 1);
    EXPECT_EQ(live_status_text(model.rows), "live: 2 interfaces with errors; 77 total errors");
}

// Rates are clamped counter by counter, new errors by the interface's total. Here rx falls by 5
// and tx rises by 10, so the rates are 0 and 10 while the total, 20 to 25, adds only 5.
TEST(RateModel, ACounterThatWentDownCountsAsNoRise) {
    RateModel model;
    accept_reading(model, table_of({counters("eth0", 20, 0, 0, 0)}), 1);
    take(model, table_of({counters("eth0", 15, 0, 10, 0)}), 1);
    EXPECT_EQ(model.rows[0].rx_err_rate, 0.0);
    EXPECT_EQ(model.rows[0].tx_err_rate, 10.0);
    EXPECT_EQ(model.new_errors, 5u); // total 20 -> 25

    take(model, table_of({counters("eth0", 0, 0, 0, 0)}), 1); // total went down: adds nothing
    EXPECT_EQ(model.new_errors, 5u);
}

// The current value 4 lies between the two earlier ones, so the result shows which was used: the
// first gives 4 - 1 = 3, the second, 100, would count as a fall and give 0.
TEST(RateModel, TheFirstOfTwoEqualNamesIsThePartner) {
    RateModel model;
    accept_reading(model, table_of({counters("dup", 1, 0, 0, 0), counters("dup", 100, 0, 0, 0)}),
                   2);
    take(model, table_of({counters("dup", 4, 0, 0, 0)}), 1);
    EXPECT_EQ(model.rows[0].rx_err_rate, 3.0);
}

TEST(RateModel, HistoriesKeepTheLast120SamplesAndThePeakOnlyGrows) {
    RateModel model;
    // The counters are squares, so the receive rate at step i is i * i - (i - 1) * (i - 1) = 2i -
    // 1, different at each step; that makes it visible which samples the histories dropped. The
    // transmit rate is 1 from step 1 on. 122 samples are taken, two more than are kept.
    for (uint64_t i = 0; i <= 121; ++i)
        take(model, table_of({counters("eth0", i * i, 0, i, 0)}), 1);
    ASSERT_EQ(model.rx_history.size(), 120u);
    ASSERT_EQ(model.tx_history.size(), 120u);
    EXPECT_EQ(model.rx_history.front(), 2.0 * 2 - 1); // samples 0 (baseline-less) and 1 gone
    EXPECT_EQ(model.rx_history.back(), 121.0 * 121 - 120 * 120);
    EXPECT_EQ(model.peak, 241.0 + 1);

    // The same counters again give a sample of zero rates: it still enters the history, and the
    // peak stays at 241 + 1.
    take(model, table_of({counters("eth0", 121 * 121, 0, 121, 0)}), 1);
    EXPECT_EQ(model.peak, 242.0);
    EXPECT_EQ(model.rx_history.back(), 0.0);

    // A reset also drops the baseline, as previous_count shows, so the next reading has nothing to
    // be compared with.
    reset_model(model);
    EXPECT_EQ(model.peak, 0.0);
    EXPECT_TRUE(model.rx_history.empty());
    EXPECT_EQ(model.previous_count, 0);
    EXPECT_EQ(summary_text(model), "(no samples yet)");
}

// A reading without interfaces still counts as a sample and puts a zero in the history, so the
// histories keep step with the sample count.
TEST(RateModel, ZeroInterfacesIsAnEmptySample) {
    RateModel model;
    take(model, CounterTable{}, 0);
    EXPECT_TRUE(model.rows.empty());
    EXPECT_EQ(model.rx_history, std::vector<double>{0.0});
    EXPECT_EQ(model.samples, 1);
    EXPECT_EQ(live_status_text(model.rows), "live: 0 interfaces with errors; 0 total errors");
}

TEST(TopLimit, TakesOneTo999AndRefusesEverythingElse) {
    // An empty limit means that the text is refused. Blanks around the number and leading zeros
    // are accepted; signs, inner blanks, trailing letters and values outside 1 to 999 are not. The
    // longest text exceeds what 64 bits can hold, so digits may not simply be accumulated until
    // they wrap into the range.
    struct Case {
        const char* text;
        std::optional<int> limit;
    };
    for (Case c : {Case{"20", 20},
                   {"1", 1},
                   {"999", 999},
                   {"250", 250},
                   {" 7 ", 7},
                   {"007", 7},
                   {"abc", std::nullopt},
                   {"0", std::nullopt},
                   {"000", std::nullopt},
                   {"1000", std::nullopt},
                   {"", std::nullopt},
                   {"   ", std::nullopt},
                   {"-5", std::nullopt},
                   {"+5", std::nullopt},
                   {"7x", std::nullopt},
                   {"2 0", std::nullopt},
                   {"99999999999999999999999", std::nullopt}})
        EXPECT_EQ(parse_top_limit(c.text), c.limit) << '"' << c.text << '"';
}

// The rows are deliberately not in order of total: a zero row stands before "b", so hiding has to
// skip that row and go on, not stop at the first zero. The order given is kept.
TEST(VisibleRows, HidesZeroTotalsUnlessShowAllAndStopsAtTheLimit) {
    std::vector<RateRow> rows(4);
    rows[0].name = "a", rows[0].total = 9;
    rows[1].name = "zero", rows[1].total = 0;
    rows[2].name = "b", rows[2].total = 3;
    rows[3].name = "zero2", rows[3].total = 0;
    auto names = [](const std::vector<RateRow>& shown) {
        std::string s;
        for (const RateRow& r : shown) s += r.name + " ";
        return s;
    };
    EXPECT_EQ(names(visible_rows(rows, false, 100)), "a b ");
    EXPECT_EQ(names(visible_rows(rows, true, 100)), "a zero b zero2 ");
    EXPECT_EQ(names(visible_rows(rows, true, 2)), "a zero ");
    EXPECT_EQ(names(visible_rows(rows, false, 1)), "a ");
}

TEST(PrintRateTable, HeaderRowsAndTheEmptyNotice) {
    std::string empty = capture([](FILE* out) { print_rate_table({}, out); });
    EXPECT_EQ(empty, "INTERFACE          RX-ERR/s  RX-DROP/s   TX-ERR/s  TX-DROP/s TOTAL ERRORS\n"
                     "(no interface has recorded any errors or drops)\n");
    std::string one = capture([](FILE* out) {
        // 2.25 is exact in binary and so a true tie, which printf rounds to the even digit, 2.2.
        // The total is the largest 64-bit value; its 20 digits overrun the 12-wide column and must
        // be printed whole, not cut.
        RateRow row;
        row.name = "eth0";
        row.rx_err_rate = 2.25;
        row.tx_drop_rate = 1000;
        row.total = 18446744073709551615ull;
        print_rate_table({row}, out);
    });
    EXPECT_EQ(
        one.substr(one.find('\n') + 1),
        "eth0                    2.2        0.0        0.0     1000.0 18446744073709551615\n");
}

// Both flags start as true so that the test sees fill_example clear them. The peak comes from the
// fifth sample, 105 received and 6 transmitted errors a second.
TEST(ExampleSequence, EightTablesTotalsPeakAndHistories) {
    RateModel model;
    model.watching = true;
    model.live_source = true;
    // Static because the lambda below must convert to a function pointer and so cannot capture the
    // local model.
    static RateModel* filled = &model;
    std::string out = capture([](FILE* f) { fill_example(*filled, false, 20, f); });

    EXPECT_FALSE(model.watching);
    EXPECT_FALSE(model.live_source);
    EXPECT_EQ(model.samples, 8);
    EXPECT_DOUBLE_EQ(model.peak, 111.0);
    EXPECT_EQ(model.new_errors, 214u);
    ASSERT_EQ(model.rows.size(), 3u);
    EXPECT_EQ(model.rows[0].name, "eth0");
    EXPECT_EQ(model.rows[0].total, 5173u);
    EXPECT_EQ(model.rows[1].total, 1241u);
    EXPECT_EQ(model.rows[2].name, "lo");
    const double rx[] = {0.8, 3.5, 14.5, 43.0, 105.0, 27.0, 5.3, 1.4};
    const double tx[] = {0.0, 0.2, 0.8, 2.5, 6.0, 1.5, 0.3, 0.0};
    ASSERT_EQ(model.rx_history.size(), 8u);
    // The sums are built from decimal fractions, such as 0.5 + 0.2 + 0.1 for the first 0.8, which
    // binary doubles hold only approximately; hence a tolerance and not equality.
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(model.rx_history[i], rx[i], 1e-9);
        EXPECT_NEAR(model.tx_history[i], tx[i], 1e-9);
    }
    EXPECT_EQ(summary_text(model), "mock: 8 samples; peak 111.00 errors/s, 214 new errors");

    EXPECT_EQ(out.find("INTERFACE"), 0u);
    // The search starts at 1 to pass the header at position 0 and find the second table's header,
    // so the cut leaves exactly the first table.
    std::string first = out.substr(0, out.find("INTERFACE", 1));
    EXPECT_EQ(first, "INTERFACE          RX-ERR/s  RX-DROP/s   TX-ERR/s  TX-DROP/s TOTAL ERRORS\n"
                     "eth0                    0.5        0.2        0.0        0.0         5001\n"
                     "wlan0                   0.0        0.1        0.0        0.0         1200\n");
    size_t tables = 0;
    for (size_t at = out.find("INTERFACE"); at != std::string::npos;
         at = out.find("INTERFACE", at + 1))
        ++tables;
    EXPECT_EQ(tables, 8u);
    EXPECT_EQ(out.find("lo "), std::string::npos); // lo has no faults and Show all is off
    EXPECT_NE(out.find("peak 111.00 errors/s, 214 new errors during run\n"
                       "example: ok (8 samples, synthetic error sequence)\n"),
              std::string::npos);
}

// In the printed tables eth0 has the larger total, so a limit of one leaves wlan0 out of all
// eight. The leading newline in the search for "lo" ties the match to the start of a row.
TEST(ExampleSequence, LimitOneAndShowAll) {
    RateModel model;
    static RateModel* filled = &model;
    std::string limited = capture([](FILE* f) { fill_example(*filled, false, 1, f); });
    EXPECT_EQ(limited.find("wlan0"), std::string::npos);
    std::string all = capture([](FILE* f) { fill_example(*filled, true, 20, f); });
    EXPECT_NE(all.find("\nlo "), std::string::npos);
}

namespace {

// Pairing and sorting as the rules state them: the first previous entry of the same name,
// a stable sort by total.
std::vector<RateRow> reference_rows(const RateModel& model, const CounterTable& current,
                                    int count) {
    // Finds partners by a nested search that is slow but plain. It borrows counter_total and
    // compare_rows from the code under test, so agreement proves pairing, rates and the order of
    // ties, not the total or the comparison itself. It ignores link_index and elapsed time, so it
    // fits only readings without indexes, measured with the default interval.
    std::vector<RateRow> rows;
    for (int i = 0; i < count; ++i) {
        const InterfaceCounters& c = current[i];
        RateRow row;
        row.name = c.name;
        row.total = counter_total(c);
        for (int j = 0; j < model.previous_count; ++j) {
            const InterfaceCounters& p = model.previous[j];
            if (std::strcmp(p.name, c.name) != 0) continue;
            // The comparison comes before the subtraction because unsigned values wrap: 15 - 20
            // would become a huge number, not a negative one.
            auto rise = [](uint64_t a, uint64_t b) { return a >= b ? double(a - b) : 0.0; };
            row.rx_err_rate = rise(c.rx_errs, p.rx_errs);
            row.rx_drop_rate = rise(c.rx_drop, p.rx_drop);
            row.tx_err_rate = rise(c.tx_errs, p.tx_errs);
            row.tx_drop_rate = rise(c.tx_drop, p.tx_drop);
            // Stopping at the first match is what makes the first of several equal names the
            // partner. A row that finds none keeps its initial rates of zero.
            break;
        }
        rows.push_back(row);
    }
    // Stability keeps rows with equal totals in the order of the reading; with a plain sort the
    // ties could come out either way and the comparison would not be repeatable.
    std::stable_sort(rows.begin(), rows.end(), compare_rows);
    return rows;
}

} // namespace

TEST(RateModel, LargeTablesPairAndSortAsTheRulesSay) {
    // Many interfaces (past the size where a linear search is kept), names drawn from a small
    // pool so that some repeat, and few distinct totals so that ties are common.
    std::mt19937 random(11);
    // With 60 names, a table of more than 60 entries must contain repeats. Four counters of 0 to 3
    // give totals of only 0 to 12, so ties are common as well.
    std::uniform_int_distribution<int> pick(0, 59), small(0, 3);
    auto random_table = [&](int count) {
        CounterTable table;
        for (int i = 0; i < count; ++i)
            table.push_back(counters(("if" + std::to_string(pick(random))).c_str(), small(random),
                                     small(random), small(random), small(random)));
        return table;
    };
    for (int round = 0; round < 200; ++round) {
        RateModel model;
        // Both sizes stay within 1 to 128 but move at different speeds, so tables grow and shrink
        // between readings: round 10 pairs 11 entries with 71. As 7 and 128 share no factor, the
        // second size also passes through every value.
        int before = 1 + round % 128, now = 1 + (round * 7) % 128;
        accept_reading(model, random_table(before), before);
        CounterTable current = random_table(now);
        std::vector<RateRow> want = reference_rows(model, current, now);
        Sample sample = measure_sample(model, current, now, std::move(model.rows));
        ASSERT_EQ(sample.rows.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const RateRow &a = sample.rows[i], &b = want[i];
            ASSERT_EQ(a.name, b.name) << "round " << round << " row " << i;
            ASSERT_EQ(a.total, b.total);
            ASSERT_EQ(a.rx_err_rate, b.rx_err_rate);
            ASSERT_EQ(a.rx_drop_rate, b.rx_drop_rate);
            ASSERT_EQ(a.tx_err_rate, b.tx_err_rate);
            ASSERT_EQ(a.tx_drop_rate, b.tx_drop_rate);
        }
    }
}

// format_rate must match printf character for character, including exact ties such as 0.25,
// negative zero, infinity, NaN and numbers around 1e15.
TEST(FormatRate, WritesWhatPercentPointOneFWrites) {
    std::mt19937_64 random(3);
    std::vector<double> values = {
        0.0,         -0.0, 1.0,   0.05, 0.25,  2.5e-7, 1e15 - 1,
        1e15,        1e16, 1e300, -3.0, 99.95, 12.345, std::numeric_limits<double>::infinity(),
        std::nan("")};
    for (int i = 0; i < 2000; ++i) {
        // Shifting a random 64-bit value by 0 to 63 places spreads the numbers over all
        // magnitudes; the remainder keeps the shift below 64, which would be undefined.
        values.push_back(double(random() >> (random() % 64)));
        values.push_back(double(random() % 100000) / 10.0);
    }
    for (double v : values) {
        // 1e300 needs far more than 32 characters, so snprintf leaves 31 of them and a NUL.
        // format_rate must cut at the same place and return the length actually stored, since that
        // length is used to build the string and to find the terminator.
        char want[32], got[32];
        std::snprintf(want, sizeof want, "%.1f", v);
        std::size_t n = format_rate(v, got, sizeof got);
        EXPECT_EQ(std::string(got, n), want) << v;
        EXPECT_EQ(got[n], '\0');
    }
}

// The column widths are minimums, so the values sit on both sides of them: a name over 16
// characters, rates over 10, totals of 12, 13 and 20 digits. An oversized field must push the rest
// of its line to the right as printf does.
TEST(PrintRateTable, RowsKeepThePrintfLayoutForEveryKindOfValue) {
    std::vector<RateRow> rows;
    auto add = [&](std::string name, double a, double b, double c, double d, uint64_t total) {
        RateRow row;
        row.name = std::move(name);
        row.rx_err_rate = a, row.rx_drop_rate = b, row.tx_err_rate = c, row.tx_drop_rate = d;
        row.total = total;
        rows.push_back(row);
    };
    add("eth0", 0, 1, 22, 333, 17);
    add("a-name-longer-than-sixteen", 123456789012.0, 0, 0, 0, 0);
    add("", 9999999999.0, 99999999999.0, 0, 0, 999999999999ull);
    add("frac", 0.5, 1.25, 0, 0, 1234567890123ull);
    add("neg", -0.0, -2, 0, 0, 18446744073709551615ull);
    add("huge", 1e20, 0, 0, 0, 1);
    // Static so that both capture-free lambdas below can read the same rows.
    static std::vector<RateRow> table;
    table = rows;
    std::string got = capture([](FILE* out) { print_rate_table(table, out); });
    std::string want = capture([](FILE* out) {
        std::fprintf(out, "%-16s %10s %10s %10s %10s %12s\n", "INTERFACE", "RX-ERR/s", "RX-DROP/s",
                     "TX-ERR/s", "TX-DROP/s", "TOTAL ERRORS");
        // The cast makes the argument match %llu on platforms where uint64_t is a different type,
        // such as unsigned long.
        for (const RateRow& r : table)
            std::fprintf(out, "%-16s %10.1f %10.1f %10.1f %10.1f %12llu\n", r.name.c_str(),
                         r.rx_err_rate, r.rx_drop_rate, r.tx_err_rate, r.tx_drop_rate,
                         static_cast<unsigned long long>(r.total));
    });
    EXPECT_EQ(got, want);
}

namespace {

// A reading of `count` quiet interfaces "veth0".. with the given entries put at their lines.
CounterTable host_reading(int count, std::initializer_list<std::pair<int, InterfaceCounters>> at) {
    CounterTable table;
    for (int i = 0; i < count; ++i)
        table.push_back(counters(("veth" + std::to_string(i)).c_str(), 0, 0, 0, 0));
    // The number is a zero-based position, so 206 replaces the 207th entry. It must be below
    // count, since the indexing is not checked.
    for (const auto& [line, c] : at) table[line] = c;
    return table;
}

// The rates expected of one row; its place in the list is part of the expectation, because rows
// are compared position by position.
struct ExpectedRow {
    const char* name;
    double rx_err_rate, rx_drop_rate, tx_err_rate, tx_drop_rate;
};

} // namespace

TEST(Pairing, EachInterfaceMeetsTheFirstPreviousEntryOfItsName) {
    // Each case is one baseline and one reading. A new interface can rank first and yet add
    // nothing: eth1 arrives with a total of 36, above eth0's 3, but only eth0's rise of 2 counts.
    // A vanished interface takes nothing away either: losing "gone" with its 50 does not cancel
    // eth0's rise of 1.
    struct Case {
        const char* what;
        CounterTable previous, current;
        // Counted separately because the list of expected rows may be shorter than the table; for
        // the long readings only the leading rows are spelled out.
        std::size_t rows;
        std::vector<ExpectedRow> expected; // the first rows, in order
        uint64_t increase;
    };
    const Case cases[] = {
        {"an interface that appears starts at zero",
         table_of({counters("eth0", 1, 0, 0, 0)}),
         table_of({counters("eth0", 3, 0, 0, 0), counters("eth1", 9, 9, 9, 9)}),
         2,
         {{"eth1", 0, 0, 0, 0}, {"eth0", 2, 0, 0, 0}},
         2},
        {"an interface that disappears leaves no row",
         table_of({counters("eth0", 1, 0, 0, 0), counters("gone", 50, 0, 0, 0)}),
         table_of({counters("eth0", 1, 1, 0, 0)}),
         1,
         {{"eth0", 0, 1, 0, 0}},
         1},
        {"a renamed interface is a new one",
         table_of({counters("eth0", 5, 5, 0, 0)}),
         table_of({counters("ens3", 7, 5, 0, 0)}),
         1,
         {{"ens3", 0, 0, 0, 0}},
         0},
        {"the first of two equal names is the partner",
         table_of({counters("dup", 1, 0, 0, 0), counters("dup", 100, 0, 0, 0)}),
         table_of({counters("dup", 4, 0, 0, 0)}),
         1,
         {{"dup", 3, 0, 0, 0}},
         3},
        {"a fault on line 207 of 209 counts with one near the top",
         host_reading(209,
                      {{3, counters("veth3", 0, 0, 0, 10)}, {206, counters("c9", 0, 0, 0, 0)}}),
         host_reading(209,
                      {{3, counters("veth3", 0, 0, 0, 12)}, {206, counters("c9", 0, 0, 0, 30)}}),
         209,
         {{"c9", 0, 0, 0, 30}, {"veth3", 0, 0, 0, 2}},
         32},
        {"equal names past line 128: the first stays the partner",
         host_reading(300,
                      {{150, counters("twin", 10, 0, 0, 0)}, {290, counters("twin", 1, 0, 0, 0)}}),
         host_reading(300, {{5, counters("twin", 15, 0, 0, 0)}}),
         300,
         {{"twin", 5, 0, 0, 0}},
         5},
        {"10,000 interfaces, the last one faulting",
         host_reading(10000, {}),
         host_reading(10000, {{9999, counters("veth9999", 1, 2, 3, 4)}}),
         10000,
         {{"veth9999", 1, 2, 3, 4}, {"veth0", 0, 0, 0, 0}},
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RateModel model;
        accept_reading(model, c.previous, int(c.previous.size()));
        Sample sample = measure_sample(model, c.current, int(c.current.size()));
        ASSERT_EQ(sample.rows.size(), c.rows);
        ASSERT_LE(c.expected.size(), sample.rows.size());
        // The rates in these cases are whole numbers, so the sums are exact in a double and can be
        // compared for equality whatever the order of adding.
        double rx = 0, tx = 0;
        for (const RateRow& row : sample.rows) {
            rx += row.rx_err_rate + row.rx_drop_rate;
            tx += row.tx_err_rate + row.tx_drop_rate;
        }
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const RateRow& got = sample.rows[i];
            const ExpectedRow& want = c.expected[i];
            EXPECT_EQ(got.name, want.name) << "row " << i;
            EXPECT_EQ(got.rx_err_rate, want.rx_err_rate) << want.name;
            EXPECT_EQ(got.rx_drop_rate, want.rx_drop_rate) << want.name;
            EXPECT_EQ(got.tx_err_rate, want.tx_err_rate) << want.name;
            EXPECT_EQ(got.tx_drop_rate, want.tx_drop_rate) << want.name;
        }
        EXPECT_EQ(sample.rx_sum, rx); // the graph's sums cover every row
        EXPECT_EQ(sample.tx_sum, tx);
        EXPECT_EQ(sample.increase, c.increase);
    }
}

// Both intervals bring 596 new drops. The first is measured with the default interval and gives a
// rate of 596, the second is divided by 11.92 seconds and gives 50; the count of new errors takes
// the full 596 both times.
TEST(Pairing, ALateSampleDividesItsRatesAndSumsButNotTheNewErrorCount) {
    RateModel model;
    accept_reading(model, table_of({counters("eth0", 0, 0, 0, 100)}), 1);
    // 596 tx drops in 11.92 s: 50 a second.
    take(model, table_of({counters("eth0", 0, 0, 0, 696)}), 1);
    // The empty braces fill the parameter for reusable rows, only to reach the elapsed seconds
    // after it.
    Sample late = measure_sample(model, table_of({counters("eth0", 0, 0, 0, 1292)}), 1, {}, 11.92);
    EXPECT_DOUBLE_EQ(late.rows[0].tx_drop_rate, 50.0);
    EXPECT_DOUBLE_EQ(late.tx_sum, 50.0);
    EXPECT_EQ(late.increase, 596u);
    record_sums(model, late.rx_sum, late.tx_sum, late.increase);
    EXPECT_DOUBLE_EQ(model.tx_history.back(), 50.0);
    EXPECT_DOUBLE_EQ(model.peak, 596.0); // the on-schedule sample before it
    EXPECT_EQ(model.new_errors, 1192u);
}

// One model through a sequence of large readings: the index of the previous names is kept while
// they stay and must never outlive a change (a rename, a new duplicate, a line added or gone).
TEST(AdvanceModel, EachStepRecordsRowsSumsAndTheNextBaseline) {
    constexpr int64_t second = 1'000'000'000;
    // One reading of eth0 and the state expected after it. The second step comes 4 seconds after
    // the first, so a rise of 23 - 15 = 8 becomes a rate of 2 while the count goes from 7 to 15.
    // The third follows after one second: 17 + 10 sets a new peak of 27 and brings the count to
    // 42.
    struct Step {
        uint64_t rx_errs, tx_drop; // eth0's counters in the reading
        int64_t at_ns;             // when it was read
        double rx_rate, tx_rate;
        std::size_t samples;
        double peak;
        uint64_t new_errors;
    };
    const Step steps[] = {
        {15, 2, 1 * second, 5, 2, 1, 7, 7},  // on schedule: the increases
        {23, 2, 5 * second, 2, 0, 2, 7, 15}, // four seconds late: divided, the count is not
        {40, 12, 6 * second, 17, 10, 3, 27, 42},
    };
    RateModel model;
    set_baseline(model, table_of({counters("eth0", 10, 0, 0, 0)}), 1);
    // The elapsed time runs from this stamp, so the first step at one second is measured over
    // exactly one second. The baseline itself is no sample: that step expects a count of 1 and a
    // single history entry.
    model.previous_boottime_ns = 0;
    std::vector<double> rx_history, tx_history;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at_ns);
        advance_model(model, table_of({counters("eth0", step.rx_errs, 0, 0, step.tx_drop)}), 1,
                      step.at_ns);
        ASSERT_EQ(model.rows.size(), 1u);
        EXPECT_EQ(model.rows[0].rx_err_rate, step.rx_rate);
        EXPECT_EQ(model.rows[0].tx_drop_rate, step.tx_rate);
        EXPECT_EQ(model.rows[0].total, step.rx_errs + step.tx_drop);
        EXPECT_EQ(std::size_t(model.samples), step.samples);
        EXPECT_EQ(model.peak, step.peak);
        EXPECT_EQ(model.new_errors, step.new_errors);
        // The expected histories grow with the steps and are compared whole, so a lost, doubled or
        // rewritten earlier entry would show too.
        rx_history.push_back(step.rx_rate);
        tx_history.push_back(step.tx_rate);
        EXPECT_EQ(model.rx_history, rx_history);
        EXPECT_EQ(model.tx_history, tx_history);
        EXPECT_EQ(model.previous_boottime_ns, step.at_ns);
        EXPECT_EQ(model.previous[0].rx_errs, step.rx_errs);
    }
}

TEST(Pairing, ASequenceOfReadingsWhoseNamesChangeNowAndThen) {
    // The fixed seed repeats the same sequence of changes on a given standard library, so a
    // failing round can be run again.
    std::mt19937 random(1818);
    std::uniform_int_distribution<int> percent(0, 99);
    CounterTable reading;
    for (int i = 0; i < 300; ++i)
        reading.push_back(counters(("veth" + std::to_string(i)).c_str(), 0, 0, 0, 0));
    RateModel model;
    accept_reading(model, reading, int(reading.size()));
    for (int round = 0; round < 150; ++round) {
        // About a fifth of the interfaces gain 0 to 3 drops in a round. Counters here never fall,
        // so a wrong partner is the likeliest reason for a rate that differs.
        for (InterfaceCounters& c : reading)
            if (percent(random) < 20) c.tx_drop += uint64_t(percent(random) % 4);
        int change = percent(random);
        // The percentage is at most 99, so the position is always below the size and valid for the
        // rename, the insert and the erase.
        std::size_t at = std::size_t(percent(random)) * reading.size() / 100;
        if (change < 10) {
            std::snprintf(reading[at].name, sizeof reading[at].name, "renamed%d", round);
        } else if (change < 20) {
            // Copies another entry to this position, which makes a duplicate name and shifts what
            // follows. The copy can land on either side of its source: with 300 entries, position
            // 90 copies entry 254 and becomes the first of the pair, position 270 copies entry 164
            // and becomes the second.
            reading.insert(reading.begin() + long(at), reading[reading.size() - 1 - at / 2]);
        } else if (change < 30 && reading.size() > 20) {
            reading.erase(reading.begin() + long(at));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        int count = int(reading.size());
        // The reference has to be computed while the model still holds the earlier reading, that
        // is, before accept_reading at the end of the round.
        std::vector<RateRow> want = reference_rows(model, reading, count);
        // From the second round on, the rows moved in still hold the previous round's values; the
        // result must not show any of them, even when the table has shrunk or its order has
        // changed.
        Sample sample = measure_sample(model, reading, count, std::move(model.rows));
        ASSERT_EQ(sample.rows.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(sample.rows[i].name, want[i].name) << "row " << i;
            ASSERT_EQ(sample.rows[i].tx_drop_rate, want[i].tx_drop_rate) << want[i].name;
            ASSERT_EQ(sample.rows[i].total, want[i].total) << want[i].name;
        }
        model.rows = std::move(sample.rows);
        accept_reading(model, reading, count);
    }
}

namespace {

// Takes the entry by value and returns the changed copy, so it can wrap counters() inside a
// table's braces.
InterfaceCounters indexed(InterfaceCounters c, int64_t link_index) {
    c.link_index = link_index;
    return c;
}

} // namespace

// An interface is its name and, where the file is the kernel's, its index: a name whose index
// changed is a new interface for one sample (no rate, nothing new counted).
TEST(Pairing, ANameIsPairedOnlyWhileItsInterfaceIndexAgrees) {
    // An index of 0 means none is known and does not prevent pairing by name. An index of -1 marks
    // a change during the read and agrees with nothing, not even another -1, since two such marks
    // do not show that the interface is the same. A paired case gives 15 - 10 = 5, an unpaired one
    // 0.
    struct Case {
        const char* what;
        int64_t before, now;
        bool paired;
    };
    const Case cases[] = {
        {"no indexes (a file that is not the kernel's)", 0, 0, true},
        {"the same interface", 7, 7, true},
        {"another interface under the name", 7, 9, false},
        {"the index not known before", 0, 9, true},
        {"the index not known now", 7, 0, true},
        {"changed while the file was read, now", 7, -1, false},
        {"changed while the file was read, before", -1, 7, false},
        {"changed both times", -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RateModel model;
        accept_reading(model, table_of({indexed(counters("eth0", 10, 0, 0, 0), c.before)}), 1);
        Sample sample =
            measure_sample(model, table_of({indexed(counters("eth0", 15, 0, 0, 0), c.now)}), 1);
        ASSERT_EQ(sample.rows.size(), 1u);
        EXPECT_EQ(sample.rows[0].rx_err_rate, c.paired ? 5.0 : 0.0);
        EXPECT_EQ(sample.increase, c.paired ? 5u : 0u);
        EXPECT_EQ(sample.rows[0].total, 15u); // the total stands either way
    }
}

TEST(Pairing, TwoInterfacesThatSwapNamesShowNoRateForOneSampleThenTheirOwn) {
    RateModel model;
    // eth0 (index 2) is busy, eth1 (index 3) quiet; then they swap names.
    accept_reading(model,
                   table_of({indexed(counters("eth0", 0, 0, 0, 400), 2),
                             indexed(counters("eth1", 0, 0, 0, 1), 3)}),
                   2);
    // By name alone eth1 would seem to jump from 1 to 450 and show 449 drops that it never had.
    // The indexes, 3 before and 2 now, reveal another interface, so this sample only sets new
    // baselines.
    CounterTable swapped = table_of(
        {indexed(counters("eth0", 0, 0, 0, 1), 3), indexed(counters("eth1", 0, 0, 0, 450), 2)});
    take(model, swapped, 2);
    for (const RateRow& row : model.rows) EXPECT_EQ(row.tx_drop_rate, 0.0) << row.name;
    EXPECT_EQ(model.new_errors, 0u);
    // Names and indexes now agree with the reading before, so eth1 shows its own rise, 500 - 450 =
    // 50, and the peak and the count start from that.
    take(model,
         table_of({indexed(counters("eth0", 0, 0, 0, 1), 3),
                   indexed(counters("eth1", 0, 0, 0, 500), 2)}),
         2);
    ASSERT_EQ(model.rows[0].name, "eth1");
    EXPECT_EQ(model.rows[0].tx_drop_rate, 50.0);
    EXPECT_EQ(model.peak, 50.0);
    EXPECT_EQ(model.new_errors, 50u);
}
