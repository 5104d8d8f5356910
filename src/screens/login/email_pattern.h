#pragma once
// The e-mail check of the registration form.
#include <optional>
#include <string_view>

// Matched against the whole text, case-sensitive.
inline constexpr std::string_view MatchEmailPattern =
    R"(^(([\w-]+\.)+[\w-]+|([a-zA-Z]{1}|[\w-]{2,}))@((([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])\.([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])\.([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])\.([0-1]?[0-9]{1,2}|25[0-5]|2[0-4][0-9])){1}|([a-zA-Z]+[\w-]+\.)+[a-zA-Z]{2,4})$)";

struct TestEmail {
    // No address is longer (RFC 5321); longer texts are refused before the
    // pattern runs, whose backtracking grows with the length.
    static constexpr std::size_t kMaxLength = 254;

    // An absent text is not an e-mail.
    static bool isEmail(std::optional<std::string_view> email);
};
