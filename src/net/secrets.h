#pragma once
// Secrets in messages: passwords, session and access tokens, device secrets
// and the bank and wallet details. Logs and the control channel show them
// masked.
#include <string>
#include <string_view>

#include "net/json_value.h"

namespace net {

// Case and separators do not matter ("Token", "auth_token", "PWD"); any key
// ending in token, password, pwd or secret is one, and so are the bank keys.
bool isSecretKey(std::string_view key);
// A copy with the value of every secret key, at any depth, replaced by "***".
JsonValue maskSecrets(const JsonValue& value);
// Compact JSON text of the masked copy: what any log line or toast that
// shows a message's content prints.
std::string maskedDump(const JsonValue& value);

}  // namespace net
