/*
 * Refuses an absent or overlong address, then matches the whole text against a pattern compiled
 * once, on first use.
 */
#include "screens/login/email_pattern.h"

#include <regex>
#include <string>

bool TestEmail::isEmail(std::optional<std::string_view> email) {
    if (!email || email->size() > kMaxLength) return false;
    static const std::regex pattern(std::string(MatchEmailPattern), std::regex::ECMAScript);
    return std::regex_match(email->begin(), email->end(), pattern);
}
