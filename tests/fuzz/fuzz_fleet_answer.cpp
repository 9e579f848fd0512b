// A Prometheus server's answers on arbitrary bytes, as the fleet reads them: each is taken or
// refused with a reason, and what a taken one gives holds together (a key per row, a history of
// the graph's length, no rate that is not a number).
#include "app/fleet_query.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string error, yaml;
    FleetReading reading;
    if (parse_sample_answer(body, reading, error)) {
        FUZZ_CHECK(reading.keys.size() == reading.rows.size());
        FUZZ_CHECK(parse_rates_answer(body, reading, error));
        for (const RateRow& row : reading.rows)
            for (double rate :
                 {row.rx_err_rate, row.rx_drop_rate, row.tx_err_rate, row.tx_drop_rate})
                FUZZ_CHECK(std::isfinite(rate));
        for (std::size_t i = 1; i < reading.rows.size(); ++i)
            FUZZ_CHECK(reading.rows[i - 1].total >= reading.rows[i].total);
        fleet_status_text(reading);
        fleet_rates_query(4, reading.keys);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    FleetHistory history;
    error.clear();
    if (parse_history_answer(body, 1000, 1, history, error))
        FUZZ_CHECK(history.rx.size() == fleet_history_points &&
                   history.tx.size() == fleet_history_points);
    else
        FUZZ_CHECK(!error.empty());
    if (parse_config_answer(body, yaml, error)) FUZZ_CHECK(scrape_interval_from_config(yaml) > 0);
    FUZZ_CHECK(scrape_interval_from_config(body) > 0);
    return 0;
}
