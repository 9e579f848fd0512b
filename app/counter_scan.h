#pragma once
// The scanner of counter lines, shared by both readers of the counter file. Its contract: it
// accepts exactly what the scanf formats it stands for accept (" %llu" per number; " %63[^:]:"
// for an interface name), and gives the same values. No display needed.
#include <bit>
#include <cstdint>
#include <cstring>

// isspace in the C locale, which the program never leaves.
inline bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads eight bytes at a time where the text has them: counter lines are mostly long runs of
// blanks and digits. `end` lies at most one byte past the terminating NUL.
struct CounterScanner {
    const char* s;
    const char* end;

    static constexpr bool wide = std::endian::native == std::endian::little;

    bool word(uint64_t& w) const {
        if (!wide || end - s < 8) return false;
        std::memcpy(&w, s, 8);
        return true;
    }

    void skip_space() {
        // Blanks eight at a time; the first byte that is no blank is then looked at alone.
        for (uint64_t w; word(w);) {
            uint64_t other = w ^ 0x2020202020202020ull;
            if (other) {
                s += std::countr_zero(other) >> 3;
                break;
            }
            s += 8;
        }
        while (is_space(*s)) ++s;
    }

    void skip_digits() {
        for (uint64_t w; word(w);) {
            // High bit of every byte that is no digit: b ^ '0' is 0..9 for digits only. Carries
            // only run upward from such a byte, so the lowest one found is exact.
            uint64_t t = w ^ 0x3030303030303030ull;
            uint64_t other = ((t + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
            if (other) {
                s += std::countr_zero(other) >> 3;
                return;
            }
            s += 8;
        }
        while (is_digit(*s)) ++s;
    }

    // One %llu conversion: white space, an optional sign, at least one digit. Like strtoull, a
    // magnitude beyond 64 bits gives the largest value whatever the sign, and a minus wraps.
    bool number(uint64_t& out) {
        skip_space();
        const bool negative = *s == '-';
        if (*s == '+' || *s == '-') ++s;
        if (!is_digit(*s)) return false;
        uint64_t value = 0;
        // Nineteen digits always fit in 64 bits; only longer numbers need the overflow test.
        for (int digits = 0; digits < 19 && is_digit(*s); ++digits, ++s)
            value = value * 10 + static_cast<unsigned>(*s - '0');
        bool overflow = false;
        for (; is_digit(*s); ++s)
            overflow |= __builtin_mul_overflow(value, 10u, &value) ||
                        __builtin_add_overflow(value, static_cast<unsigned>(*s - '0'), &value);
        out = overflow ? UINT64_MAX : negative ? 0 - value : value;
        return true;
    }

    // The same conversion where the value is not wanted.
    bool skip_number() {
        skip_space();
        if (*s == '+' || *s == '-') ++s;
        if (!is_digit(*s)) return false;
        skip_digits();
        return true;
    }
};

// Reads up to count numbers as sscanf with "%llu %llu ..." does: each after optional white space,
// with an optional sign (a minus wraps, as in strtoull) and decimal digits up to the first other
// character. Returns how many were read before the first that is not there.
int scan_counter_numbers(const char* text, uint64_t* values, int count);

// One line as sscanf with " %63[^:]: %llu %llu %llu %llu %llu %llu %llu %llu %llu" reads it: true
// when all ten conversions succeed, with the first number (rx bytes) and the ninth (tx bytes).
bool scan_byte_line(const char* line, uint64_t& rx_bytes, uint64_t& tx_bytes);
// The same line's receive errs and drop and transmit errs and drop (its 3rd, 4th, 11th and 12th
// numbers): true when the twelve numbers through the transmit drop are there.
bool scan_fault_line(const char* line, uint64_t faults[4]);
