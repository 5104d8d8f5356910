/*
 * Turns UTF-8 text into Base64 AES-CBC cipher text and back, with libcrypto doing the AES work.
 * Both directions test the input, then the key and IV, then the length, before a cipher context is
 * made. Encryption checks UTF-8 first and applies Base64 last; decryption runs the other way, so
 * its UTF-8 check is the last word on whether the key was right. Each call makes its own context,
 * and a failure comes back as a CipherResult with a reason.
 */
#include "net/aes_cipher.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/openssl_api.h"

namespace net {
namespace {

constexpr std::size_t kBlock = 16;
// EVP takes int lengths; anything near that is not a game message anyway.
constexpr std::size_t kMaxInput = static_cast<std::size_t>(INT_MAX) / 2;

// Ties the context to a scope, so the early returns in encrypt() and decrypt() free it too.
struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { cryptoApi().cipherCtxFree(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// ASCII.
bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) > 0x7F) return false;
    return true;
}

bool isKeyLength(std::size_t n) { return n == 16 || n == 24 || n == 32; }

// Only for a key that passed checkKeyAndIv().
const EVP_CIPHER* cipherFor(const CryptoApi& api, std::size_t keyLength) {
    // The default case stands for 32. Another length would make libcrypto read past the key's end,
    // as it takes the key size from the cipher and not from the string.
    switch (keyLength) {
        case 16: return api.aes128Cbc();
        case 24: return api.aes192Cbc();
        default: return api.aes256Cbc();
    }
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64: 'a' is 26, '0' is 52. '=' gives -1 like any foreign character, so
// base64Decode() has to treat padding separately.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Stores the texts unchecked; a bad key or IV shows up in checkKeyAndIv(), which each encrypt or
// decrypt call runs.
AesCipher::AesCipher(std::string keyText, std::string ivText) : key_(std::move(keyText)), iv_(std::move(ivText)) {}

// Reports the first problem only. ASCII is tested before length so that the count in the message
// is one of characters as well as bytes.
std::optional<std::string> AesCipher::checkKeyAndIv() const {
    if (key_.empty()) return "argument error: Key is empty";
    if (!isAscii(key_)) return "Key must be ASCII text";
    if (!isKeyLength(key_.size()))
        return "Key must be 16, 24 or 32 characters, not " + std::to_string(key_.size());
    if (iv_.empty()) return "argument error: IV is empty";
    if (!isAscii(iv_)) return "IV must be ASCII text";
    if (iv_.size() != kBlock) return "IV must be 16 characters, not " + std::to_string(iv_.size());
    return std::nullopt;
}

CipherResult AesCipher::encrypt(std::string_view plainText) const {
    if (plainText.empty()) return CipherResult::failure("argument error: plainText is empty");
    if (auto bad = checkKeyAndIv()) return CipherResult::failure(*bad);
    if (plainText.size() > kMaxInput) return CipherResult::failure("plainText is too long");
    if (!isUtf8(plainText)) return CipherResult::failure("plainText is not UTF-8");

    const CryptoApi& api = cryptoApi();
    if (!api.ok) return CipherResult::failure("cipher setup failed: libcrypto is missing");
    CtxPtr ctx(api.cipherCtxNew());
    if (!ctx || api.encryptInit(ctx.get(), cipherFor(api, key_.size()), nullptr, bytes(key_), bytes(iv_)) != 1)
        return CipherResult::failure("cipher setup failed");

    // PKCS#7 always adds 1..16 bytes.
    std::string out(plainText.size() + kBlock, '\0');
    // Update writes whole blocks and holds back the remainder; final pads it and writes one more
    // block. With 20 bytes of text the buffer has 36, update writes 16 and final 16, and the
    // resize keeps 32.
    int written = 0;
    int last = 0;
    // The order counts: final writes where update stopped, so `written` must be set first. The
    // cast to int loses nothing because of the kMaxInput check.
    if (api.encryptUpdate(ctx.get(), bytes(out), &written, bytes(plainText), static_cast<int>(plainText.size())) != 1 ||
        api.encryptFinal(ctx.get(), bytes(out) + written, &last) != 1)
        return CipherResult::failure("encryption failed");
    out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
    return CipherResult::success(base64Encode(out));
}

CipherResult AesCipher::decrypt(std::string_view cipherText) const {
    if (cipherText.empty()) return CipherResult::failure("argument error: cipherText is empty");
    if (auto bad = checkKeyAndIv()) return CipherResult::failure(*bad);
    if (cipherText.size() > kMaxInput) return CipherResult::failure("cipherText is too long");

    auto data = base64Decode(cipherText);
    if (!data) return CipherResult::failure("cipherText is not Base64");
    // Padded CBC output is always whole blocks, so other sizes are refused before libcrypto is
    // involved. 24 characters ending in "==" decode to 16 bytes, one block.
    if (data->empty() || data->size() % kBlock != 0)
        return CipherResult::failure("cipherText is not a whole number of AES blocks");

    const CryptoApi& api = cryptoApi();
    if (!api.ok) return CipherResult::failure("cipher setup failed: libcrypto is missing");
    CtxPtr ctx(api.cipherCtxNew());
    if (!ctx || api.decryptInit(ctx.get(), cipherFor(api, key_.size()), nullptr, bytes(key_), bytes(iv_)) != 1)
        return CipherResult::failure("cipher setup failed");

    // The spare block is room that EVP asks for when decrypting; the text itself ends up shorter
    // than the input.
    std::string out(data->size() + kBlock, '\0');
    int written = 0;
    int last = 0;
    if (api.decryptUpdate(ctx.get(), bytes(out), &written, bytes(*data), static_cast<int>(data->size())) != 1)
        return CipherResult::failure("decryption failed");
    // The final step checks the padding; a wrong key or IV nearly always fails here.
    if (api.decryptFinal(ctx.get(), bytes(out) + written, &last) != 1)
        return CipherResult::failure("decryption failed: bad padding (wrong key or IV, or damaged text)");
    // Drops the padding and the spare room: 32 bytes that hold 20 of text give 16 from update and
    // 4 from final.
    out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));

    // The padding check lets about one wrong key in 256 through; such bytes are
    // almost never UTF-8, so this is the second guard against garbage.
    if (!isUtf8(out)) return CipherResult::failure("decryption failed: plain text is not UTF-8 (wrong key or IV?)");
    // Text that was nothing but the mark becomes empty, and that still counts as success.
    if (out.size() >= 3 && out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.erase(0, 3);
    return CipherResult::success(std::move(out));
}

std::string base64Encode(std::string_view data) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need two groups, so 8 characters.
    out.reserve(4 * ((data.size() + 2) / 3));
    const unsigned char* in = bytes(data);
    std::size_t i = 0;
    // Written as i + 3 because size() - 3 would wrap round for input shorter than three bytes.
    for (; i + 3 <= data.size(); i += 3) {
        // Packs three bytes into 24 bits and cuts them into four 6-bit indexes: "Man" is 0x4D616E,
        // which gives 19, 22, 5, 46 and so "TWFu".
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One or two bytes are left, and the absent ones count as zero bits. "A" becomes 0x410000,
    // indexes 16 and 16, so "QQ=="; "AB" becomes "QUI=".
    if (const std::size_t rest = data.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t{in[i]} << 16;
        if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0 || text.size() > kMaxInput) return std::nullopt;
    std::size_t padding = 0;
    // Counts two at most. A third "=" falls in the range checked below and is refused there.
    if (!text.empty() && text.back() == '=') padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (base64Value(text[i]) < 0) return std::nullopt;
    // Must come before the lookup of the last character, whose index would wrap round for empty
    // text.
    if (text.empty()) return std::string();
    // The bits after the last whole byte must be zero, so each byte string
    // has one encoding only ("QQ==" is "A"; "QR==" is refused).
    const int last = base64Value(text[text.size() - 1 - padding]);
    // Three characters carry 18 bits for two bytes, leaving 2 spare (0x03); two carry 12 bits for
    // one byte, leaving 4 (0x0F).
    if ((padding == 1 && (last & 0x03) != 0) || (padding == 2 && (last & 0x0F) != 0)) return std::nullopt;

    // Every character was checked above: each group of four is three bytes.
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v = (v << 6) | static_cast<std::uint32_t>(text[i + k] == '=' ? 0 : base64Value(text[i + k]));
        // The last group holds 3 - padding bytes.
        const std::size_t keep = i + 4 == text.size() ? 3 - padding : 3;
        out += static_cast<char>(v >> 16);
        if (keep > 1) out += static_cast<char>((v >> 8) & 0xFF);
        if (keep > 2) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    // The bounds test makes a sequence cut off by the end of the text fail without reading beyond
    // it.
    auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80; };
    while (i < n) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        std::size_t len = 0;
        // Lead bytes C0 and C1 could only spell values below 0x80, which one byte already covers,
        // and F5 upwards would pass U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) { cp = c & 0x1Fu; len = 2; }
        else if (c >= 0xE0 && c <= 0xEF) { cp = c & 0x0Fu; len = 3; }
        else if (c >= 0xF0 && c <= 0xF4) { cp = c & 0x07u; len = 4; }
        else return false;
        for (std::size_t k = 1; k < len; ++k) {
            if (!cont(i + k)) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        // The lead byte alone cannot rule these out: E0 80 80 is an overlong zero and ED A0 80 is
        // the surrogate U+D800. Two-byte forms need no test, since C2 already starts at 0x80.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}  // namespace net
