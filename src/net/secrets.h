#pragma once
// Secrets in messages: passwords, the session token and the bank and wallet
// details. Logs and the control channel show them masked.
#include <string_view>

#include "net/json_value.h"

namespace net {

bool isSecretKey(std::string_view key);
// A copy with the value of every secret key, at any depth, replaced by "***".
JsonValue maskSecrets(const JsonValue& value);

}  // namespace net
