#include "app/rate_model.h"

#include "app/console_table.h"
#include "app/sample_schedule.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

namespace {

// The one rule of the row order; ties are left to the reading's order.
bool ranks_before(uint64_t total, uint64_t other_total) {
    return total > other_total;
}

} // namespace

void reset_model(RateModel& model) {
    model.rx_history.clear();
    model.tx_history.clear();
    model.history_pushed = 0;
    model.rows.clear();
    model.samples = 0;
    model.peak = 0;
    model.new_errors = 0;
    model.previous_count = 0;
}

namespace {

// The first entry of every name in the previous reading. A linear search per interface costs
// a quadratic number of name comparisons on a host with many interfaces; small tables keep it.
class PreviousIndex {
  public:
    PreviousIndex(const RateModel& model, PairingMemory& memory)
        : previous_(model.previous.data()), count_(model.previous_count), memory_(memory) {
        if (count_ <= linear_limit) return;
        // The index of the last build holds as long as the previous reading has the same names
        // in the same places (most samples: the same interfaces with new counters).
        if (memory_.indexed_count != count_ || memory_.indexed_names != model.names_version)
            build(model.names_version);
    }

    // `position` is the interface's place in the current reading: on a host whose interfaces
    // stay the same the partner sits at the same place, found without a probe.
    const InterfaceCounters* find(int position, const char (&name)[64]) const {
        if (count_ <= linear_limit) {
            for (int i = 0; i < count_; ++i)
                if (std::strcmp(previous_[i].name, name) == 0) return &previous_[i];
            return nullptr;
        }
        if (position < count_ && memory_.first_of_name[position] &&
            std::strcmp(previous_[position].name, name) == 0)
            return &previous_[position];
        std::size_t at = probe(name, name_hash(name));
        return memory_.slots[at] < 0 ? nullptr : &previous_[memory_.slots[at]];
    }

  private:
    static constexpr int linear_limit = 8;
    static constexpr std::size_t min_slots = 32; // a power of two, as every size

    void build(uint64_t names_version) {
        std::size_t size = min_slots;
        while (size < 2 * static_cast<std::size_t>(count_)) size *= 2; // half full at most
        memory_.slots.assign(size, -1);                                // keeps the capacity
        memory_.hashes.resize(size);
        memory_.slot_shift = 64 - std::countr_zero(size);
        memory_.first_of_name.assign(static_cast<std::size_t>(count_), 0);
        for (int i = 0; i < count_; ++i) {
            const auto& name = previous_[i].name;
            uint32_t h = name_hash(name);
            std::size_t at = probe(name, h);
            if (memory_.slots[at] < 0) { // the first of equal names stays
                memory_.slots[at] = i;
                memory_.hashes[at] = h;
                memory_.first_of_name[i] = 1;
            }
        }
        memory_.indexed_count = count_;
        memory_.indexed_names = names_version;
    }

    // Eight bytes at a time up to the terminating NUL (the name field is 64 bytes, so every
    // word read lies inside it); what follows the NUL is left out.
    static uint32_t name_hash(const char (&name)[64]) {
        uint64_t h = 0;
        for (std::size_t at = 0; at < sizeof name; at += 8) {
            uint64_t w;
            std::memcpy(&w, name + at, 8);
            if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
            // The lowest zero byte is found exactly (borrows only run upward from it).
            uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
            if (zero) w &= (zero ^ (zero - 1)) >> 8; // the bytes before the NUL
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
            if (zero) break;
        }
        return static_cast<uint32_t>(h >> 32);
    }

    // The slot holding the name, or the empty slot where it would go.
    std::size_t probe(const char* name, uint32_t h) const {
        const std::vector<int32_t>& slots = memory_.slots;
        std::size_t mask = slots.size() - 1;
        // The hash's best-mixed top bits.
        std::size_t at =
            static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> memory_.slot_shift);
        while (slots[at] >= 0 &&
               (memory_.hashes[at] != h || std::strcmp(previous_[slots[at]].name, name) != 0))
            at = (at + 1) & mask;
        return at;
    }

    const InterfaceCounters* previous_;
    int count_;
    PairingMemory& memory_;
};

// A counter that went down (an interface reset) counts as no increase.
double rise(uint64_t now, uint64_t before, double divisor) {
    return now >= before ? static_cast<double>(now - before) / divisor : 0.0;
}

void append_bounded(std::vector<double>& history, double value) {
    history.push_back(value);
    if (history.size() > history_length) history.erase(history.begin());
}

} // namespace

Sample measure_sample(RateModel& model, const CounterTable& current, int count,
                      std::vector<RateRow> rows, double divisor) {
    // The rows are sorted as plain records and made afterwards: moving rows with their names
    // through a merge sort costs more than all the rest of the pairing.
    PairingMemory& memory = model.pairing;
    memory.measured.clear();
    memory.quiet.clear();
    Sample sample;
    sample.rows = std::move(rows);
    std::optional<PreviousIndex> previous; // built at the first interface that needs it
    for (int i = 0; i < count; ++i) {
        const InterfaceCounters& c = current[i];
        uint64_t total = counter_total(c);
        // All eight counters 0: no counter can have risen, whatever the partner.
        if (total == 0) {
            memory.quiet.push_back(i);
            continue;
        }
        MeasuredRates& m = memory.measured.emplace_back(MeasuredRates{0, 0, 0, 0, total, i});
        if (!previous) previous.emplace(model, memory);
        const InterfaceCounters* p = previous->find(i, c.name);
        if (p && same_interface(*p, c)) {
            uint64_t before = counter_total(*p);
            if (m.total >= before) sample.increase += m.total - before;
            m.rx_err_rate = rise(c.rx_errs, p->rx_errs, divisor);
            m.rx_drop_rate = rise(c.rx_drop, p->rx_drop, divisor);
            m.tx_err_rate = rise(c.tx_errs, p->tx_errs, divisor);
            m.tx_drop_rate = rise(c.tx_drop, p->tx_drop, divisor);
        }
        sample.rx_sum += m.rx_err_rate + m.rx_drop_rate;
        sample.tx_sum += m.tx_err_rate + m.tx_drop_rate;
    }
    // The order of sort_rows. With the index as the tie's key no two differ, so an unstable
    // sort (which needs no buffer) gives it. The quiet interfaces (total 0) come last, already in
    // table order.
    std::sort(memory.measured.begin(), memory.measured.end(),
              [](const MeasuredRates& a, const MeasuredRates& b) {
                  return a.total != b.total ? ranks_before(a.total, b.total) : a.index < b.index;
              });
    sample.rows.resize(static_cast<std::size_t>(count));
    std::size_t k = 0;
    for (const MeasuredRates& m : memory.measured) {
        RateRow& row = sample.rows[k++];
        row.name = current[m.index].name;
        row.rx_err_rate = m.rx_err_rate;
        row.rx_drop_rate = m.rx_drop_rate;
        row.tx_err_rate = m.tx_err_rate;
        row.tx_drop_rate = m.tx_drop_rate;
        row.total = m.total;
    }
    for (int32_t index : memory.quiet) {
        RateRow& row = sample.rows[k++];
        row.name = current[index].name;
        row.rx_err_rate = row.rx_drop_rate = row.tx_err_rate = row.tx_drop_rate = 0;
        row.total = 0;
    }
    return sample;
}

void record_sums(RateModel& model, double rx_sum, double tx_sum, uint64_t increase) {
    if (rx_sum + tx_sum > model.peak) model.peak = rx_sum + tx_sum;
    model.new_errors += increase;
    append_bounded(model.rx_history, rx_sum);
    append_bounded(model.tx_history, tx_sum);
    ++model.history_pushed;
}

void set_baseline(RateModel& model, const CounterTable& current, int count) {
    // Entries from count on are never read (previous_count bounds every search). Only the
    // entries that differ are written: a busy host's readings are mostly the same.
    std::size_t n = static_cast<std::size_t>(count);
    if (model.previous.size() < n) model.previous.resize(n);
    bool same_names = count == model.previous_count;
    for (std::size_t i = 0; i < n; ++i) {
        InterfaceCounters& p = model.previous[i];
        const InterfaceCounters& c = current[i];
        if (std::memcmp(&p, &c, sizeof p) == 0) continue;
        if (same_names && std::strcmp(p.name, c.name) != 0) same_names = false;
        p = c;
    }
    if (!same_names) ++model.names_version;
    model.previous_count = count;
}

void accept_reading(RateModel& model, const CounterTable& current, int count) {
    set_baseline(model, current, count);
    model.samples += 1;
}

void advance_model(RateModel& model, const CounterTable& current, int count, int64_t boottime_ns) {
    double divisor = rate_divisor(boottime_ns - model.previous_boottime_ns);
    model.previous_boottime_ns = boottime_ns;
    model.sample_seconds = divisor;
    // The new rows reuse the memory of the old ones, which they replace.
    Sample sample = measure_sample(model, current, count, std::move(model.rows), divisor);
    model.rows = std::move(sample.rows);
    record_sums(model, sample.rx_sum, sample.tx_sum, sample.increase);
    accept_reading(model, current, count);
}

bool compare_rows(const RateRow& a, const RateRow& b) {
    return ranks_before(a.total, b.total);
}

// Stable, so interfaces with equal totals keep the file's order from sample to sample.
void sort_rows(std::vector<RateRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), compare_rows);
}

std::vector<RateRow> visible_rows(const std::vector<RateRow>& rows, bool show_all, int limit) {
    std::vector<RateRow> shown;
    for (const RateRow& row : rows) {
        if (static_cast<int>(shown.size()) >= limit) break;
        if (show_all || row.total != 0) shown.push_back(row);
    }
    return shown;
}

std::optional<int> parse_top_limit(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t last = text.find_last_not_of(' ');
    const std::string_view digits = text.substr(first, last - first + 1);
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > top_limit_max) return std::nullopt; // also keeps long texts from overflowing
    }
    if (value < top_limit_min) return std::nullopt;
    return value;
}

std::string live_status_text(const std::vector<RateRow>& rows) {
    long with_errors = 0;
    unsigned long long total = 0;
    for (const RateRow& row : rows) {
        if (row.total != 0) ++with_errors;
        total += row.total;
    }
    char text[256];
    std::snprintf(text, sizeof text, "live: %ld interfaces with errors; %llu total errors",
                  with_errors, total);
    return text;
}

std::string summary_text(const RateModel& model) {
    if (model.samples == 0) return "(no samples yet)";
    char text[512];
    std::snprintf(text, sizeof text, "%s: %ld samples; peak %.2f errors/s, %llu new errors",
                  model.live_source ? "live" : "mock", static_cast<long>(model.samples), model.peak,
                  static_cast<unsigned long long>(model.new_errors));
    return text;
}

namespace {

struct ExampleStep {
    double eth0_rx_err, eth0_rx_drop, wlan0_rx_drop, wlan0_tx_err;
};

constexpr ExampleStep example_steps[] = {
    {0.5, 0.2, 0.1, 0.0},    {2.0, 1.0, 0.5, 0.2},  {8.5, 4.0, 2.0, 0.8}, {25.0, 12.0, 6.0, 2.5},
    {60.0, 30.0, 15.0, 6.0}, {15.0, 8.0, 4.0, 1.5}, {3.0, 1.5, 0.8, 0.3}, {0.8, 0.4, 0.2, 0.0},
};
static_assert(std::size(example_steps) == 8);

constexpr uint64_t eth0_start_total = 5000;
constexpr uint64_t wlan0_start_total = 1200;

uint64_t rounded(double rate) {
    return static_cast<uint64_t>(std::lround(rate));
}

RateRow make_row(const char* name, double rx_err, double rx_drop, double tx_err, double tx_drop,
                 uint64_t total) {
    RateRow row;
    row.name = name;
    row.rx_err_rate = rx_err;
    row.rx_drop_rate = rx_drop;
    row.tx_err_rate = tx_err;
    row.tx_drop_rate = tx_drop;
    row.total = total;
    return row;
}

} // namespace

void fill_example(RateModel& model, bool show_all, int limit, FILE* out) {
    model.watching = false;
    model.live_source = false;
    reset_model(model);
    uint64_t eth0_total = eth0_start_total, wlan0_total = wlan0_start_total;
    for (const ExampleStep& step : example_steps) {
        uint64_t eth0_rise = rounded(step.eth0_rx_err) + rounded(step.eth0_rx_drop);
        uint64_t wlan0_rise = rounded(step.wlan0_rx_drop) + rounded(step.wlan0_tx_err);
        eth0_total += eth0_rise;
        wlan0_total += wlan0_rise;
        model.rows = {make_row("eth0", step.eth0_rx_err, step.eth0_rx_drop, 0, 0, eth0_total),
                      make_row("wlan0", 0, step.wlan0_rx_drop, step.wlan0_tx_err, 0, wlan0_total),
                      make_row("lo", 0, 0, 0, 0, 0)};
        sort_rows(model.rows);
        print_rate_table(visible_rows(model.rows, show_all, limit), out);
        double sum = step.eth0_rx_err + step.eth0_rx_drop + step.wlan0_rx_drop + step.wlan0_tx_err;
        if (sum > model.peak) model.peak = sum;
        model.new_errors += eth0_rise + wlan0_rise;
        model.rx_history.push_back(step.eth0_rx_drop + step.eth0_rx_err + step.wlan0_rx_drop);
        model.tx_history.push_back(step.wlan0_tx_err);
        model.samples += 1;
    }
    std::fprintf(out, "peak %.2f errors/s, %llu new errors during run\n", model.peak,
                 static_cast<unsigned long long>(model.new_errors));
    std::fprintf(out, "example: ok (8 samples, synthetic error sequence)\n");
    std::fflush(out);
}
