#include <gtest/gtest.h>

#include "frame/wait_scale.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Only a plain decimal number from the floor to 1 shortens the waits; anything else leaves them
// as written, so a stray or hostile value can never make the program wait longer or spin.
TEST(WaitScale, OnlyAPlainNumberFromTheFloorToOneIsTaken) {
    struct Case {
        const char* text; // null: the variable is not set
        double scale;
    };
    const Case cases[] = {
        {nullptr, 1}, {"", 1},          {"1", 1},     {"0.1", 0.1},   {"0.100000", 0.1},
        {".5", 0.5},  {"0.01", 0.01},   {"0.009", 1}, {"0", 1},       {"-0.5", 1},
        {"+0.5", 1},  {"1.5", 1},       {"2", 1},     {"1e-1", 1},    {"0x0.1p0", 1},
        {"nan", 1},   {"inf", 1},       {" 0.5", 1},  {"0.5 ", 1},    {"0.5x", 1},
        {"0,5", 1},   {"1.0000001", 1}, {"1.0", 1},   {"0.25", 0.25},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(parse_wait_scale(c.text), c.scale) << (c.text ? c.text : "(unset)");
}

// The test binary runs without the variable: every wait is exactly as written, however large.
TEST(WaitScale, UnsetEveryWaitIsAsWritten) {
    if (std::getenv(wait_scale_variable)) GTEST_SKIP() << "run with " << wait_scale_variable;
    ASSERT_EQ(wait_scale(), 1);
    for (int64_t ns : {int64_t{0}, int64_t{1}, int64_t{1'000'000'000}, INT64_MAX})
        EXPECT_EQ(scaled_wait_ns(ns), ns);
    EXPECT_EQ(scaled_wait_seconds(2.0), 2.0);
    EXPECT_EQ(scaled_wait_ms(300), 300);
}

} // namespace
