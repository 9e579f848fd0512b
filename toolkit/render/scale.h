#pragma once
// The display's scale, in quarters (4 is 1.0): from the resource database's Xft.dpi, as
// desktops set it for a HiDPI screen, or SLATEUI_SCALE. Every length the toolkit and the
// application draw with is a length at scale 1 passed through scaled(). No display needed.
#include <optional>
#include <string_view>

constexpr int scale_one = 4;              // 1.0
constexpr int scale_most = 4 * scale_one; // 4.0
constexpr double reference_dpi = 96.0;

// The length at the scale, rounded to the nearest pixel.
constexpr int scaled(int length, int quarters) {
    return (length * quarters + scale_one / 2) / scale_one;
}

// dpi / 96 to the nearest quarter, never below 1 nor above 4.
int scale_from_dpi(double dpi);
// The value of Xft.dpi in a resource database's text (XResourceManagerString's lines
// "name:\tvalue"); none when it is missing or not a positive number.
std::optional<double> resource_dpi(std::string_view resources);
// SLATEUI_SCALE's value, a number from 1 to 4, to the nearest quarter; none when unset or not
// such a number.
std::optional<int> scale_override(const char* text);
// The scale: the override when it is valid, else the resources' dpi, else 96 dpi (1.0).
int choose_scale(const char* override_text, std::string_view resources);
