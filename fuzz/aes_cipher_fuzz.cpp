// The message wrapper: Base64 and AES-CBC with PKCS#7 under the local
// server's key texts. Checks: no crash; a decoded Base64 text encodes back to
// exactly itself (the decoder is strict: one text per byte string); every
// UTF-8 text survives encrypt then decrypt (less a leading byte-order mark);
// a decrypted text is always UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/aes_cipher.h"

namespace {

// The same texts as assets/config/default.json and the local server.
const net::AesCipher& cipher() {
    static const net::AesCipher c("MarigoldLocalKey2024-0123456789a", "MarigoldLocalIV0");
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    const std::string_view text = fuzz::text(data, size);

    if (auto decoded = net::base64Decode(text)) {
        fuzz::check(net::base64Encode(*decoded) == text, "Base64 that does not encode back to itself");
    }
    const std::string encoded = net::base64Encode(text);
    auto back = net::base64Decode(encoded);
    fuzz::check(back && *back == text, "bytes that do not survive Base64");

    // Anything from the network, decrypted.
    auto plain = cipher().decrypt(text);
    if (plain.ok) fuzz::check(net::isUtf8(plain.text), "decryption gave text that is not UTF-8");
    else fuzz::check(!plain.error.empty(), "a failed decryption without a reason");
    auto ofBase64 = cipher().decrypt(encoded);
    if (ofBase64.ok) fuzz::check(net::isUtf8(ofBase64.text), "decryption gave text that is not UTF-8");

    // Anything we send, wrapped and unwrapped.
    auto sealed = cipher().encrypt(text);
    if (sealed.ok) {
        fuzz::check(net::isUtf8(text), "text that is not UTF-8 was encrypted");
        auto opened = cipher().decrypt(sealed.text);
        std::string_view expected = text;
        if (expected.substr(0, 3) == "\xEF\xBB\xBF") expected.remove_prefix(3);
        fuzz::check(opened.ok && opened.text == expected, "text that does not survive encrypt and decrypt");
    } else {
        fuzz::check(text.empty() || !net::isUtf8(text), "UTF-8 text that could not be encrypted");
    }
    return 0;
}
