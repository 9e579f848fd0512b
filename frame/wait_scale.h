#pragma once
// A shorter clock for the program's fixed waits, for tests only: the live sample's period, the
// automation worker's settle before a screenshot and the capture's pauses before each read.
// SLATEUI_TEST_WAIT_SCALE, read once at start-up, multiplies them; a value that is not a plain
// decimal number from min_wait_scale to 1 is ignored, so the waits can only get shorter and
// without it every wait is as written. --interval, which the user chooses, is not scaled.
// No display needed.
#include <cstdint>

constexpr double min_wait_scale = 0.01; // below it a wait of 1 s would be shorter than a frame
constexpr const char* wait_scale_variable = "SLATEUI_TEST_WAIT_SCALE";

// The scale `text` gives: a number in [min_wait_scale, 1], or 1 when there is none or it is not
// one.
double parse_wait_scale(const char* text);

// The process's scale; the first call reads the environment (parse_common_options makes it).
double wait_scale();

// A wait of the program's own, scaled.
int64_t scaled_wait_ns(int64_t ns);
double scaled_wait_seconds(double seconds);
long scaled_wait_ms(long ms);
