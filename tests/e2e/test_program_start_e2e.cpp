// The harness starts the program from a test process that runs other threads (link stand-ins,
// bus helpers). A child that touched the allocator between fork and exec could inherit a lock
// held by one of them and hang before exec: every start must reach the program, whatever the
// test's other threads are doing.
#include <gtest/gtest.h>

#include "support/e2e.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Under AddressSanitizer nearly every free of this binary goes on to the allocator's shared
// quarantine, under its lock: the churning threads below hold that lock much of the time, so a
// child that frees memory before exec would meet it held.
extern "C" const char* __asan_default_options() {
    return "thread_local_quarantine_size_kb=1";
}

namespace {

// Threads that keep the allocator busy (and its locks often held) until the holder ends.
class AllocatorChurn {
  public:
    explicit AllocatorChurn(int threads) {
        for (int i = 0; i < threads; ++i)
            workers_.emplace_back([this, i] {
                while (!stop_.load(std::memory_order_relaxed)) {
                    // Sizes across the small classes and past them to the large blocks, so
                    // every lock of the allocator is taken now and then.
                    std::vector<std::unique_ptr<std::string>> held;
                    for (int n = 0; n < 64; ++n)
                        held.push_back(std::make_unique<std::string>(
                            (size_t{24} << ((n + i) % 15)) + static_cast<size_t>(n), 'x'));
                }
            });
    }
    ~AllocatorChurn() {
        stop_ = true;
        for (std::thread& worker : workers_) worker.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

struct StartCase {
    const char* name;
    bool fake_counters;
    bool private_dev;
    int small_fs_kib;
};

// Each case walks one path of the child's set-up: the plain start, the fake /proc, the private
// /dev and a small tmpfs (the last three are root-only mount work).
const StartCase start_cases[] = {
    {"plain", false, false, 0},
    {"fake_proc", true, false, 0},
    {"private_dev_and_small_fs", true, true, 64},
};

class ProgramStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ProgramStart, EveryStartReachesTheProgramWhileOtherThreadsAllocate) {
    const StartCase& c = GetParam();
    if ((c.fake_counters || c.private_dev || c.small_fs_kib) && !can_fake_counters())
        GTEST_SKIP() << "needs root and mount namespaces";
    AllocatorChurn churn(6);
    constexpr int starts = 60;
    for (int i = 0; i < starts; ++i) {
        RunSetup setup;
        setup.args = {"--help"};
        setup.fake_counters = c.fake_counters;
        setup.private_dev = c.private_dev;
        setup.small_fs_kib = c.small_fs_kib;
        setup.env = {{"IFPULSE_START_ROUND", std::to_string(i)}};
        ProgramRun run(setup);
        // A child stuck before exec never ends; the program itself prints its usage at once.
        int status = run.wait_exit(60);
        ASSERT_NE(status, -1) << "start " << i << " never ended";
        ASSERT_EQ(status, 0) << "start " << i << ": " << run.err();
        EXPECT_NE(run.out().find("usage: ifpulse"), std::string::npos) << run.out();
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramStart, ::testing::ValuesIn(start_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
