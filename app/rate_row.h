#pragma once
// One interface's row of a sample, as the table, the console and the status line show it.
#include <cstdint>
#include <string>

struct RateRow {
    std::string name;
    double rx_err_rate = 0; // increase of rx_errs since the previous sample
    double rx_drop_rate = 0;
    double tx_err_rate = 0;
    double tx_drop_rate = 0;
    uint64_t total = 0; // sum of the eight counters in this sample (not an increase)
};
