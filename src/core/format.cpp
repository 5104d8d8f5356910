#include "core/format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Enumerated p, K, M, B, T, Q; p (plain) is written as nothing.
constexpr std::array<const char*, 6> kSuffixes = {"", "K", "M", "B", "T", "Q"};

// Ties go to the even neighbour, whatever the floating-point rounding mode.
double roundHalfEven(double v) {
    const double lower = std::floor(v);
    const double diff = v - lower;
    if (diff < 0.5) return lower;
    if (diff > 0.5) return lower + 1.0;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

}  // namespace

std::string formatGeneral(double value) {
    if (!std::isfinite(value)) return "0";
    if (value == 0.0) return "0";  // also drops the sign of -0
    // to_chars is locale-independent and follows printf's %.15g rules.
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 15);
    if (ec != std::errc()) return "0";
    std::string out(buf.data(), end);
    for (char& c : out) {
        if (c == 'e') c = 'E';
    }
    return out;
}

std::string CoinsFormat_Short(double money) {
    if (!std::isfinite(money)) return "0";
    std::string result = formatGeneral(money);
    double threshold = 1.0;
    for (std::size_t k = 0; k < kSuffixes.size(); ++k, threshold *= 1000.0) {
        if (money < threshold) return result;
        double x = money / threshold;
        if (std::fabs(x) < 1e16) x = roundHalfEven(x * 100.0) / 100.0;
        result = formatGeneral(x) + kSuffixes[k];
    }
    return result;
}

std::string FormatNumber(double money) { return CoinsFormat_Short(money); }

std::string formatCountdown(double seconds) {
    // Beyond this a countdown is meaningless; the cap keeps the integer conversion defined.
    constexpr double kMaxSeconds = 1e12;
    std::int64_t total = 0;
    if (seconds > 0) total = static_cast<std::int64_t>(std::floor(std::fmin(seconds, kMaxSeconds)));
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total / 60 % 60;
    const std::int64_t secs = total % 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lldh:%02lldm:%02llds", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(secs));
    return buf;
}
