// What reading the server's answer costs: a Show-all sample of 10,000 interfaces (five series
// each, as the sample query tags them), against one local reading of a counter file of as many
// interfaces.
#include "app/counters.h"
#include "app/fleet_query.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int interfaces = 10000;

// Builds the answer as one JSON vector with five items per interface, so a count of 10,000 gives
// 50,000 items.
std::string sample_body(int count) {
    std::string body = "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[";
    const char* tags[] = {"total", "rx_err", "rx_drop", "tx_err", "tx_drop"};
    bool first = true;
    for (int i = 0; i < count; ++i) {
        for (const char* tag : tags) {
            char item[256];
            // Eight devices share a host: i = 13 gives device eth5 on host0001 with the value 13.
            // The comma goes before each item but the first, so the array has no trailing one.
            std::snprintf(item, sizeof item,
                          "%s{\"metric\":{\"ifpulse\":\"%s\",\"device\":\"eth%d\",\"instance\":"
                          "\"host%04d:9100\",\"job\":\"node\"},\"value\":[1798252506.349,\"%d\"]}",
                          first ? "" : ",", tag, i % 8, i / 8, i);
            body += item;
            first = false;
        }
    }
    return body + "]}}";
}

// The body is built before the timed loop, and the reading is reused, so iterations after the
// first parse into an already filled one.
void BM_ParseFleetSample(benchmark::State& state) {
    std::string body = sample_body(static_cast<int>(state.range(0)));
    FleetReading reading;
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(parse_sample_answer(body, reading, error));
    state.counters["body_MiB"] = static_cast<double>(body.size()) / (1 << 20);
}
// 100: the most a sample asks for (Top-N's largest limit).
BENCHMARK(BM_ParseFleetSample)->Arg(10)->Arg(100)->Arg(interfaces)->Unit(benchmark::kMillisecond);

void BM_ReadLocalCounters(benchmark::State& state) {
    std::string path = "/tmp/ifpulse-bench-net-dev";
    {
        // The inner scope closes the file, and so flushes it, before the first reading.
        std::ofstream file(path);
        file << "Inter-|   Receive |  Transmit\n face |bytes packets errs drop fifo frame "
                "compressed multicast|bytes packets errs drop fifo colls carrier compressed\n";
        // The row number goes into the receive errs column: row 7 is if7 with 7 errors, 2 drops.
        for (int i = 0; i < state.range(0); ++i)
            file << "if" << i << ": 1000 10 " << i << " 2 3 4 0 0 2000 20 5 6 7 0 8 0\n";
    }
    CounterTable table;
    // The table outlives the iterations, so its setup isn't timed.
    for (auto _ : state) benchmark::DoNotOptimize(read_counters(table, path.c_str()));
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadLocalCounters)->Arg(10)->Arg(interfaces)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
