#include "core/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Format, ShortAmounts) {
    struct Case { double money; const char* expected; };
    const Case cases[] = {
        {0, "0"},
        {0.5, "0.5"},
        {999, "999"},
        {999.999, "1000"},
        {1000, "1K"},
        {1500, "1.5K"},
        {1005, "1K"},  // 1.005 is stored just below the midpoint
        {12345, "12.34K"},
        {999999, "1000K"},  // the suffix is chosen before rounding
        {1234567, "1.23M"},
        {2500000000, "2.5B"},
        {1e15, "1Q"},
        {2.5e18, "2500Q"},
        {-1500, "-1500"},
        {0.0000001, "1E-07"},
        {1, "1"},
        {1.005, "1"},
        {1.125, "1.12"},  // exact ties after scaling go to the even neighbour
        {1.375, "1.38"},
        {1125, "1.12K"},
        {2.675, "2.68"},  // 2.675 * 100 rounds to exactly 267.5, a tie
        {0.125, "0.125"},  // below 1: unchanged, no rounding
        {1e12, "1T"},
        {12345678, "12.35M"},
        {1e21, "1000000Q"},
        {1e40, "1E+25Q"},  // too large to round
        {-0.0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CoinsFormat_Short(c.money), c.expected) << c.money;
        EXPECT_EQ(FormatNumber(c.money), c.expected) << c.money;
    }
}

TEST(Format, NonFiniteAmountsShowZero) {
    EXPECT_EQ(FormatNumber(std::numeric_limits<double>::quiet_NaN()), "0");
    EXPECT_EQ(FormatNumber(std::numeric_limits<double>::infinity()), "0");
    EXPECT_EQ(FormatNumber(-std::numeric_limits<double>::infinity()), "0");
}

TEST(Format, GeneralFormat) {
    struct Case { double value; const char* expected; };
    const Case cases[] = {
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E+15"},
        {999999999999999.9, "1E+15"},  // rounding to 15 digits carries into the exponent
        {0.1 + 0.2, "0.3"},            // at most 15 significant digits
        {-2.5, "-2.5"},
        {1.5e-10, "1.5E-10"},
        {100, "100"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.value), c.expected) << c.value;
}

TEST(Format, Countdown) {
    struct Case { double seconds; const char* expected; };
    const Case cases[] = {
        {0, "00h:00m:00s"},
        {59.999, "00h:00m:59s"},
        {60, "00h:01m:00s"},
        {3725, "01h:02m:05s"},
        {86399, "23h:59m:59s"},
        {86400, "24h:00m:00s"},
        {90061, "25h:01m:01s"},  // whole hours in total, days not dropped
        {360000, "100h:00m:00s"},
        {-5, "00h:00m:00s"},
        {-0.5, "00h:00m:00s"},
        {std::nan(""), "00h:00m:00s"},
        {std::numeric_limits<double>::infinity(), "277777777h:46m:40s"},  // capped
    };
    for (const auto& c : cases) EXPECT_EQ(formatCountdown(c.seconds), c.expected) << c.seconds;
}

}  // namespace
