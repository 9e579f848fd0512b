// What the interface indexes cost on a host with 2,000 interfaces (as root: a network namespace
// of the benchmark's own with 1,000 veth pairs). Every way of finding them is measured in the
// same loop as the floor, the kernel's counter file read alone (read_counters without indexes):
// the reading with its indexes while no link changes (every name looked up in the list), the
// same after a fresh RTM_GETLINK dump, and the ifindex files of /sys/class/net.
#include "app/counters.h"
#include "app/interface_identity.h"
#include "timing.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr int veth_pairs = 1000;

std::vector<std::string>& names() {
    static std::vector<std::string> list;
    return list;
}

bool make_interfaces() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    std::string batch = "/tmp/ifpulse-bench-identity." + std::to_string(getpid());
    FILE* out = std::fopen(batch.c_str(), "w");
    if (!out) return false;
    for (int i = 0; i < veth_pairs; ++i) {
        std::fprintf(out, "link add bva%d type veth peer name bvb%d\n", i, i);
        names().push_back("bva" + std::to_string(i));
        names().push_back("bvb" + std::to_string(i));
    }
    std::fclose(out);
    bool made = std::system(("ip -batch " + batch + " >/dev/null 2>&1").c_str()) == 0;
    unlink(batch.c_str());
    return made;
}

// The sysfs way: one small file per name.
int64_t sysfs_indexes() {
    int64_t sum = 0;
    char text[32];
    for (const std::string& name : names()) {
        int fd = open(("/sys/class/net/" + name + "/ifindex").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n > 0) text[n] = '\0', sum += std::atol(text);
    }
    return sum;
}

template <typename Step> double timed(Step step) {
    auto start = BenchClock::now();
    step();
    return micros_since(start);
}

void BM_Indexes(benchmark::State& state) {
    CounterTable plain, table;
    InterfaceIdentity identity;
    auto read_with_indexes = [&] { return read_counters(table, default_counter_path, &identity); };
    read_with_indexes(); // the first reading lists the links
    std::vector<double> floor, steady, dump, sysfs;
    for (auto _ : state) {
        floor.push_back(timed([&] { benchmark::DoNotOptimize(read_counters(plain)); }));
        steady.push_back(timed([&] { benchmark::DoNotOptimize(read_with_indexes()); }));
        identity.listed = false; // as after a name moved: listed again
        dump.push_back(timed([&] { benchmark::DoNotOptimize(read_with_indexes()); }));
        sysfs.push_back(timed([&] { benchmark::DoNotOptimize(sysfs_indexes()); }));
        state.SetIterationTime(steady.back() / 1e6);
    }
    double f = median(floor);
    auto report = [&](const char* what, const std::vector<double>& times) {
        double t = median(times);
        std::printf("%-52s %9.1f us %6.2f x the file\n", what, t, t / f);
    };
    std::printf("\n%-52s %9.1f us\n", "the counter file alone (read_counters)", f);
    report("with indexes, no link changed (every name looked up)", steady);
    report("with indexes, a dump first (a name moved)", dump);
    report("the ifindex files of /sys/class/net (lookups only)", sysfs);
}
BENCHMARK(BM_Indexes)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (!make_interfaces()) {
        std::printf("bench_identity: needs root for a network namespace with veth pairs\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
