#pragma once
// The optional message wrapper: AES-CBC with PKCS#7 padding, cipher text as
// standard Base64 with "=" padding. Key and IV are texts from the config,
// taken byte for byte: each must be plain ASCII, so one character is one
// byte. The key's length (16, 24 or 32) picks AES-128, -192 or -256; the IV
// has 16. The server uses the same texts.
#include <optional>
#include <string>
#include <string_view>

namespace net {

// A cipher call's outcome: the text, or a one-line reason for the log.
struct CipherResult {
    bool ok = false;
    std::string text;
    std::string error;

    static CipherResult success(std::string text) { return {true, std::move(text), {}}; }
    static CipherResult failure(std::string why) { return {false, {}, std::move(why)}; }
};

class AesCipher {
public:
    AesCipher() = default;
    AesCipher(std::string keyText, std::string ivText);

    // Why the key or IV cannot be used, or nothing when both are fine.
    std::optional<std::string> checkKeyAndIv() const;

    // Plain UTF-8 text -> Base64 cipher text.
    CipherResult encrypt(std::string_view plainText) const;
    // Base64 cipher text -> plain UTF-8 text (a leading byte-order mark is dropped).
    // A wrong key, damaged text or bad padding is an error, never garbage.
    CipherResult decrypt(std::string_view cipherText) const;

private:
    std::string key_;
    std::string iv_;
};

// Standard Base64 with "=" padding.
std::string base64Encode(std::string_view bytes);
// Strict: only the standard alphabet, length a multiple of 4, at most two
// "=" and only at the end, and zero bits after the last byte (one spelling
// per byte string). Nothing for anything else.
std::optional<std::string> base64Decode(std::string_view text);

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isUtf8(std::string_view text);

}  // namespace net
