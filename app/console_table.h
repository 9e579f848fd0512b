#pragma once
// The table every live sample and every example step prints on standard output. No display
// needed.
#include "app/rate_row.h"

#include <cstdio>
#include <vector>

// A rate as "%.1f" writes it, into out (size bytes, NUL-terminated, cut like snprintf); returns
// the length written.
std::size_t format_rate(double rate, char* out, std::size_t size);

// The console table of a list of rows; flushed.
void print_rate_table(const std::vector<RateRow>& rows, FILE* out = stdout);
