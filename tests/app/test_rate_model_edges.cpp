// Edges of the rate model that a plain sample does not reach: a counter reset that leaves the
// total above zero, and the index of the previous names at every table size it is built for
// (a name it does not hold must be answered at once whatever the size, not searched for ever).
#include "app/rate_model.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

InterfaceCounters counters(const std::string& name, uint64_t rx_errs, uint64_t tx_errs) {
    InterfaceCounters c{};
    std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
    c.rx_errs = rx_errs;
    c.tx_errs = tx_errs;
    return c;
}

constexpr int lookup_seconds = 20; // a lookup that has not ended by then never will

// `count` interfaces with faults, then the same with the one at `renamed` under a new name.
// Runs in a child process so that a lookup that never ends fails the test instead of freezing
// the suite; the child's status: 0 when the rows came out right, 1 when they did not.
int pair_after_a_rename(int count, int renamed) {
    pid_t child = fork();
    if (child == 0) {
        alarm(lookup_seconds);
        RateModel model;
        CounterTable before, after;
        for (int i = 0; i < count; ++i) {
            const std::string name = "if" + std::to_string(i);
            before.push_back(counters(name, 100, 0));
            after.push_back(counters(i == renamed ? "renamed" : name, 100, 1));
        }
        accept_reading(model, before, count);
        Sample sample = measure_sample(model, after, count);
        bool right = sample.rows.size() == static_cast<std::size_t>(count);
        for (const RateRow& row : sample.rows)
            right = right && row.tx_err_rate == (row.name == "renamed" ? 0.0 : 1.0);
        _exit(right ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

} // namespace

// An interface reset while it counts: its total goes down but not to zero. The sample adds no
// increase (not the difference wrapped round to 18446744073709551556), the next one counts from
// the lower total.
TEST(NewErrors, ATotalThatWentDownAddsNothingAndTheNextRiseCountsFromIt) {
    struct Case {
        const char* what;
        uint64_t rx_errs, tx_errs; // the reading after the baseline of 100 rx errors
        uint64_t new_errors;       // then, after one more rx error
    };
    const Case cases[] = {
        {"reset to a lower total", 40, 0, 1},
        {"one counter down, the total down", 10, 50, 1},
        {"one counter down, the total up", 10, 95, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RateModel model;
        model.live_source = true;
        advance_model(model, CounterTable{counters("eth0", 100, 0)}, 1, 0);
        advance_model(model, CounterTable{counters("eth0", c.rx_errs, c.tx_errs)}, 1,
                      1'000'000'000);
        advance_model(model, CounterTable{counters("eth0", c.rx_errs + 1, c.tx_errs)}, 1,
                      2'000'000'000);
        EXPECT_EQ(model.new_errors, c.new_errors);
        EXPECT_NE(summary_text(model).find(" " + std::to_string(c.new_errors) + " new errors"),
                  std::string::npos)
            << summary_text(model);
    }
}

// The index is built past a handful of interfaces and sized by powers of two: every power of two
// and its neighbours, each with one interface renamed (a name the index does not hold).
TEST(PairingIndex, ARenamedInterfaceIsANewOneAtEveryTableSize) {
    for (int power = 8; power <= 4096; power *= 2)
        for (int count : {power - 1, power, power + 1}) {
            SCOPED_TRACE(std::to_string(count) + " interfaces");
            for (int renamed : {0, count / 2, count - 1}) {
                int status = pair_after_a_rename(count, renamed);
                ASSERT_NE(status, 128 + SIGALRM)
                    << "the lookup of a new name had not ended after " << lookup_seconds << " s";
                ASSERT_EQ(status, 0) << "interface " << renamed << " renamed";
            }
        }
}
