#pragma once
// Number and time texts shown to the player.
#include <string>

// The short amount format for coins and gems: 1500 → "1.5K", 1234567 →
// "1.23M", with suffixes K, M, B, T, Q. Values below 1 and negative values
// are written unchanged.
std::string CoinsFormat_Short(double money);
// The same as CoinsFormat_Short; the name the screens use.
std::string FormatNumber(double money);

// General format: the shortest decimal with at most 15 significant digits,
// exponent form ("1E-07", "1E+15") below 0.0001 and from 1e15 up.
std::string formatGeneral(double value);

// "HHh:MMm:SSs" with whole hours in total (90061 → "25h:01m:01s"); fractions
// are floored and negative times show as zero.
std::string formatCountdown(double seconds);
