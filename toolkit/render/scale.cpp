/*
 * Picks the display scale in quarter steps from an override text or the resource database. Both
 * pass through one strict number parser, then one rounding step that keeps results between
 * scale_one and scale_most.
 */
#include "toolkit/render/scale.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Rounds first, then clamps: 120 dpi is factor 1.25 and gives 5, while 72 dpi gives 3 and is
// raised to 4.
int nearest_quarter(double factor) {
    const long quarters = std::lround(factor * scale_one);
    if (quarters < scale_one) return scale_one;
    return quarters > scale_most ? scale_most : static_cast<int>(quarters);
}

// The whole text as a finite number; none for anything else ("2x", "", "nan").
std::optional<double> whole_number(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // strtod needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // Stopping before the copy's end means trailing characters; overflow comes back infinite and
    // is refused too.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

int scale_from_dpi(double dpi) {
    return nearest_quarter(dpi / reference_dpi);
}

std::optional<double> resource_dpi(std::string_view resources) {
    constexpr std::string_view name = "Xft.dpi:";
    std::optional<double> dpi;
    while (!resources.empty()) {
        const std::size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        if (!line.starts_with(name)) continue;
        std::optional<double> value = whole_number(line.substr(name.size()));
        // A later malformed or non-positive entry leaves an earlier good one standing.
        if (value && *value > 0) dpi = value; // the last one counts, as in Xrm
    }
    return dpi;
}

std::optional<int> scale_override(const char* text) {
    if (!text) return std::nullopt;
    std::optional<double> value = whole_number(text);
    // Checked before rounding, so 4.1 is refused, not rounded down to 4.0.
    if (!value || *value < 1.0 || *value > 4.0) return std::nullopt;
    return nearest_quarter(*value);
}

int choose_scale(const char* override_text, std::string_view resources) {
    if (std::optional<int> chosen = scale_override(override_text)) return *chosen;
    if (std::optional<double> dpi = resource_dpi(resources)) return scale_from_dpi(*dpi);
    return scale_one;
}
