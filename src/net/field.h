#pragma once
// Typed readers for received messages. Each takes an object, a key and a
// default; the default applies only when the key is absent (for text also
// when it is null). A present value that does not convert gives 0 (false,
// empty array), never the default.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/json_value.h"

namespace field {

// A string's characters exactly; other values their JSON text ("true",
// "12345678", "{\"a\":1}"); null gives the default.
std::string string(const JsonValue& obj, std::string_view key, std::string_view def);
// An integral number inside the 32-bit range, or a string holding a
// decimal integer (white space and a sign allowed); otherwise 0.
std::int32_t integer(const JsonValue& obj, std::string_view key, std::int32_t def);
// The same as the integer reader, 64-bit wide.
std::int64_t integer64(const JsonValue& obj, std::string_view key, std::int64_t def);
// Any finite number, or a string holding a decimal number (white space,
// sign, ".", exponent and "," group separators allowed); otherwise 0.
double number(const JsonValue& obj, std::string_view key, double def);
// The 64-bit reader narrowed to float; values beyond float range give 0.
float floatNumber(const JsonValue& obj, std::string_view key, float def);
// A bool, or a string "true"/"false" in any case with white space
// around; anything else (numbers included) is false.
bool boolean(const JsonValue& obj, std::string_view key, bool def);
// The field's array; an empty array when absent or not an array.
JsonValue array(const JsonValue& obj, std::string_view key);

// The same conversions on a value itself, for array elements (text of null: "").
std::string textOf(const JsonValue& v);
std::int32_t integerOf(const JsonValue& v);
std::int64_t integer64Of(const JsonValue& v);
double numberOf(const JsonValue& v);
float floatNumberOf(const JsonValue& v);
bool booleanOf(const JsonValue& v);

}  // namespace field
