// One live sample over every network namespace of the host, in process and without the views,
// against one sample of the program's own counter file in the same loop; and the scan that
// finds the namespaces. The namespaces are real (as root): processes of the benchmark, each in a
// namespace of its own with three interfaces (lo and a veth pair).
#include "app/counters.h"
#include "app/namespaces.h"
#include "app/rate_model.h"
#include "support/netns.h"
#include "timing.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using Clock = BenchClock;

std::vector<std::unique_ptr<NamespaceHolder>>& holders() {
    static std::vector<std::unique_ptr<NamespaceHolder>> list;
    return list;
}

// At least `count` namespaces of the benchmark's own besides the host's.
bool hold_namespaces(std::size_t count) {
    while (holders().size() < count) {
        auto& holder = holders().emplace_back(std::make_unique<NamespaceHolder>(0));
        if (!holder->ok()) return false;
    }
    return true;
}

// The sample of the program's own file: the read and the model's step, as the default run takes
// it (the console table and the views aside, as in the figure).
double timed_own_sample(CounterTable& counters, RateModel& model, int64_t& clock) {
    auto start = Clock::now();
    int count = read_counters(counters, default_counter_path);
    advance_model(model, counters, count, clock += 1'000'000'000);
    return micros_since(start);
}

void BM_AllNamespacesSample(benchmark::State& state) {
    const std::size_t namespaces = static_cast<std::size_t>(state.range(0));
    const bool every_one_read = state.range(1) != 0; // as if none were quiet
    if (geteuid() != 0 || !hold_namespaces(namespaces)) {
        state.SkipWithError("network namespaces need root");
        return;
    }
    // The benchmarks run in the order of their sizes: `namespaces` of the benchmark's own are
    // there, besides whatever else the host holds (counted below).
    WatchOptions options;
    options.scope = NamespaceScope::every;
    NamespaceWatch watch;
    std::string error;
    open_watch(watch, options, error);
    refresh_watch(watch, 0, 0);
    watch.rescan_due_ns = INT64_MAX; // the scan is measured on its own below
    // The host's own namespace and the benchmark's: other programs' namespaces (a test's
    // thousands of interfaces) would measure them instead.
    std::erase_if(watch.spaces, [](const WatchedNamespace& space) {
        return !space.ref.netns_name.empty() ||
               (space.ref.pid > 0 &&
                std::none_of(holders().begin(), holders().end(),
                             [&](const auto& h) { return h->pid() == space.ref.pid; }));
    });
    RateModel model, own_model;
    CounterTable own_counters;
    int64_t clock = 0, own_clock = 0;
    std::vector<double> samples, floors;
    for (auto _ : state) {
        if (every_one_read)
            for (WatchedNamespace& space : watch.spaces) space.quiet_readings = 0;
        auto start = Clock::now();
        advance_watch(model, watch, clock += 1'000'000'000, 0);
        double t = micros_since(start);
        state.SetIterationTime(t / 1e6);
        samples.push_back(t);
        floors.push_back(timed_own_sample(own_counters, own_model, own_clock));
    }
    double s = median(samples), floor = median(floors);
    state.counters["namespaces_watched"] = double(watch.spaces.size());
    state.counters["own_sample_us"] = floor;
    state.counters["ratio"] = s / floor;
}
BENCHMARK(BM_AllNamespacesSample)
    ->Args({10, 1})
    ->Args({10, 0})
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({250, 1})
    ->Args({250, 0})
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

// The scan of every process and named namespace, which runs every namespace_rescan_ns.
void BM_NamespaceScan(benchmark::State& state) {
    if (geteuid() != 0 || !hold_namespaces(static_cast<std::size_t>(state.range(0)))) {
        state.SkipWithError("network namespaces need root");
        return;
    }
    // With the memory of earlier scans (the program's case: a sweep every full_sweep_scans,
    // otherwise only young processes looked up), or every process looked up.
    const bool remembering = state.range(1) != 0;
    std::vector<NamedKey> named;
    ProcessMemory memory;
    ProcessMemory* kept = remembering ? &memory : nullptr;
    std::vector<WatchedNamespace> known; // their labels are kept, as the program keeps them
    for (int i = 0; i < young_process_scans; ++i) {
        known.clear();
        for (NamespaceRef& ref : scan_namespaces("/proc", netns_dir, named, {}, kept))
            known.emplace_back().ref = std::move(ref);
    }
    if (!remembering) known.clear();
    scan_namespaces("/proc", netns_dir, named, {}, kept);
    std::size_t found = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        found = scan_namespaces("/proc", netns_dir, named, known, kept).size();
        state.SetIterationTime(micros_since(start) / 1e6);
    }
    state.counters["namespaces"] = double(found);
}
BENCHMARK(BM_NamespaceScan)
    ->Args({250, 0})
    ->Args({250, 1})
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
