// The kernel's split against the counter file, on real interfaces of a private network
// namespace (root): one detail refresh (RTM_GETSTATS of one interface and the driver's counters
// of its veth end) and --breakdown's sample (the dump of every interface, and the whole
// breakdown of 20 listed rows), each timed in the same loop as one read_counters of that
// namespace's /proc/net/dev.
#include "app/counters.h"
#include "app/fault_breakdown.h"
#include "app/link_query.h"
#include "app/sample_schedule.h"
#include "timing.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = BenchClock;

// A namespace of `interfaces` interfaces: lo, vnear and veth ends up to the count, whose peers
// (vfar, ...) are in a second namespace (dummies need a module not every kernel has). The
// calling thread enters it. Made once per size, removed at exit.
bool enter_namespace(int interfaces) {
    static std::vector<std::string> made;
    static bool cleanup = (std::atexit([] {
                               for (const std::string& n : made)
                                   std::system(("ip netns del " + n + " 2>/dev/null").c_str());
                           }),
                           true);
    (void)cleanup;
    std::string name =
        "ifpulse-bench-" + std::to_string(getpid()) + "-" + std::to_string(interfaces);
    if (std::find(made.begin(), made.end(), name) == made.end()) {
        std::string batch = "/tmp/" + name + ".batch";
        FILE* out = std::fopen(batch.c_str(), "w");
        if (!out) return false;
        const std::string peers = name + "-peers";
        std::fprintf(out, "link add vnear type veth peer name vfar netns %s\n", peers.c_str());
        for (int i = 2; i < interfaces; ++i)
            std::fprintf(out, "link add a%d type veth peer name b%d netns %s\n", i, i,
                         peers.c_str());
        std::fprintf(out, "link set vnear up\n");
        std::fclose(out);
        bool ok = std::system(("ip netns add " + name).c_str()) == 0 &&
                  std::system(("ip netns add " + peers).c_str()) == 0;
        made.push_back(name);
        made.push_back(peers);
        ok = ok && std::system(("ip -n " + name + " -batch " + batch).c_str()) == 0;
        unlink(batch.c_str());
        if (!ok) return false;
    }
    int fd = open(("/run/netns/" + name).c_str(), O_RDONLY);
    bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
    return entered;
}

double timed_file_read(CounterTable& table) {
    auto start = Clock::now();
    int count = read_counters(table, default_counter_path);
    benchmark::DoNotOptimize(count);
    return micros_since(start);
}

void print_ratio(const std::string& what, double figure, double floor) {
    std::printf("%s, %.1f us, read_counters of /proc/net/dev %.1f us, ratio %.2f\n", what.c_str(),
                figure, floor, figure / floor);
}

// A namespace of its own with `interfaces` veths, and the link query in it; false (the benchmark
// skipped) where it cannot be made.
bool open_namespace_query(benchmark::State& state, int interfaces, LinkQuery& query) {
    if (!enter_namespace(interfaces)) {
        state.SkipWithError("needs root and veth for a network namespace");
        return false;
    }
    std::string error;
    open_link_query(query, error);
    return true;
}

void BM_DetailRefresh(benchmark::State& state) {
    const int interfaces = int(state.range(0));
    LinkQuery query;
    if (!open_namespace_query(state, interfaces, query)) return;
    int index = interface_index(query, "vnear");
    uint32_t count = uint32_t(query_driver_counter_names(query, "vnear").size());
    std::vector<LinkStats> links;
    std::vector<uint64_t> values;
    CounterTable table;
    std::vector<double> refreshes, floors;
    for (auto _ : state) {
        auto start = Clock::now();
        int failed = 0;
        query_link_stats(query, index, links, failed);
        query_driver_counters(query, "vnear", count, values);
        double t = micros_since(start);
        state.SetIterationTime(t / 1e6);
        refreshes.push_back(t);
        floors.push_back(timed_file_read(table));
    }
    double refresh = median(refreshes), floor = median(floors);
    state.counters["interfaces"] = read_counters(table, default_counter_path);
    state.counters["floor_us"] = floor;
    state.counters["ratio"] = refresh / floor;
    print_ratio("detail refresh (netlink + ethtool), " + std::to_string(interfaces) + " interfaces",
                refresh, floor);
}
BENCHMARK(BM_DetailRefresh)
    ->Arg(4)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

void BM_BreakdownSample(benchmark::State& state) {
    const int interfaces = int(state.range(0));
    LinkQuery query;
    if (!open_namespace_query(state, interfaces, query)) return;
    CounterTable table;
    int count = read_counters(table, default_counter_path);
    std::vector<RateRow> listed;
    for (int i = 0; i < count && listed.size() < 20; ++i) listed.push_back(RateRow{table[i].name});
    FaultBreakdown breakdown;
    start_breakdown(breakdown, table, count, boottime_now_ns());
    FILE* null = std::fopen("/dev/null", "w");
    std::vector<LinkStats> links;
    std::vector<double> dumps, breakdowns, floors;
    for (auto _ : state) {
        auto start = Clock::now();
        int failed = 0;
        query_link_stats(query, 0, links, failed);
        double t = micros_since(start);
        state.SetIterationTime(t / 1e6);
        dumps.push_back(t);
        floors.push_back(timed_file_read(table));
        start = Clock::now();
        print_breakdown(breakdown, listed, table, count, boottime_now_ns(), null);
        breakdowns.push_back(micros_since(start));
    }
    std::fclose(null);
    double dump = median(dumps), floor = median(floors), whole = median(breakdowns);
    state.counters["floor_us"] = floor;
    state.counters["ratio"] = dump / floor;
    state.counters["breakdown_ratio"] = whole / floor;
    std::string size = std::to_string(interfaces) + " interfaces";
    print_ratio("--breakdown dump, " + size + " (" + std::to_string(links.size()) + " answered)",
                dump, floor);
    print_ratio("--breakdown sample (dump + 20 listed rows), " + size, whole, floor);
}
BENCHMARK(BM_BreakdownSample)
    ->Arg(4)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
