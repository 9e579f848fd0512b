#include "frame/wait_scale.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

double parse_wait_scale(const char* text) {
    if (!text) return 1;
    const char* end = text + std::strlen(text);
    double scale = 0;
    // from_chars: no locale, no leading blank or plus, no exponent or hex; a minus, "inf" and
    // "nan" fall outside the range.
    auto [stop, error] = std::from_chars(text, end, scale, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !(scale >= min_wait_scale && scale <= 1)) return 1;
    return scale;
}

double wait_scale() {
    static const double scale = parse_wait_scale(std::getenv(wait_scale_variable));
    return scale;
}

// Unscaled, every wait is exactly as written (a double holds no int64_t near its end).
int64_t scaled_wait_ns(int64_t ns) {
    if (wait_scale() == 1) return ns;
    return static_cast<int64_t>(std::llround(static_cast<double>(ns) * wait_scale()));
}

double scaled_wait_seconds(double seconds) {
    return seconds * wait_scale();
}

long scaled_wait_ms(long ms) {
    if (wait_scale() == 1) return ms;
    return std::lround(static_cast<double>(ms) * wait_scale());
}
