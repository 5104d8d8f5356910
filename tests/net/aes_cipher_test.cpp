/*
 * Tests the AES cipher by round trips, against Node's crypto and with bad input, then the Base64
 * and UTF-8 functions on their own. A cipher is built from a key and an IV given as text, and its
 * encrypt and decrypt report failure in the result's ok and error fields. Cipher text is Base64,
 * plain text is UTF-8. The small helpers at the top carry bytes to and from the Node process as
 * hex.
 */
#include "net/aes_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/fixtures/node_process.h"

namespace {

using net::AesCipher;

// One key for each AES key size, 16, 24 and 32 bytes, and an IV of one 16-byte block. The refusal
// tests cut or extend these to get wrong lengths such as 15, 17 and 33.
const std::string kKey16 = "0123456789abcdef";
const std::string kKey24 = "0123456789abcdefGHIJKLMN";
const std::string kKey32 = "0123456789abcdefGHIJKLMNopqrstuv";
const std::string kIv = "fedcba9876543210";

std::string toHex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned matters: where char is signed, a byte such as 0xC3 would be negative and the shift
    // would index before the table.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string fromHex(const std::string& h) {
    std::string out;
    // Reads two digits at a time; the bound leaves out a single digit at the end and also holds
    // for an empty string.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// Node's crypto with the same key and IV texts; nothing when Node fails.
std::optional<std::string> node(const std::string& op, const std::string& key, const std::string& iv,
                                const std::string& text) {
    fixtures::NodeProcess p;
    // The text goes over as hex, so that quotes, line breaks and non-ASCII bytes pass through the
    // argument list unchanged.
    if (!p.start({fixtures::fixture("aes_node.mjs"), op, key, iv, toHex(text)})) return std::nullopt;
    auto [status, out] = p.finish();
    if (status != 0) return std::nullopt;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // A decrypted text comes back as hex for the same reason; an encrypted one is already Base64
    // and is returned as printed.
    return op == "decrypt" ? fromHex(out) : out;
}

// The comparison with Node picks entries 1 to 3 by position, so new texts belong at the end.
const std::vector<std::string> kTexts = {
    "x",
    "exactly16bytes!!",  // a whole block: padding adds a full block
    R"({"en":"userLogin","data":{"playerId":"abc","ult":"login"}})",
    "G\xC3\xBCnther \xE2\x82\xB9 500 \xF0\x9F\x8E\xB2",  // two-, three- and four-byte UTF-8
    std::string(5000, 'q'),
};

TEST(AesCipher, RoundTripsEveryKeySizeAndText) {
    for (const auto& key : {kKey16, kKey24, kKey32}) {
        AesCipher cipher(key, kIv);
        // A value that tests false means there is no complaint about the key or IV.
        EXPECT_FALSE(cipher.checkKeyAndIv());
        for (const auto& text : kTexts) {
            auto enc = cipher.encrypt(text);
            ASSERT_TRUE(enc.ok) << enc.error;
            EXPECT_EQ(enc.text.size() % 4, 0u);
            auto dec = cipher.decrypt(enc.text);
            ASSERT_TRUE(dec.ok) << dec.error;
            EXPECT_EQ(dec.text, text) << "key size " << key.size();
        }
    }
}

TEST(AesCipher, MatchesNodeCryptoBothWays) {
    if (!fixtures::findNode()) GTEST_SKIP() << "node is not on PATH";
    for (const auto& key : {kKey16, kKey24, kKey32}) {
        AesCipher cipher(key, kIv);
        for (const auto& text : {kTexts[1], kTexts[2], kTexts[3]}) {
            auto ours = cipher.encrypt(text);
            ASSERT_TRUE(ours.ok) << ours.error;
            auto theirs = node("encrypt", key, kIv, text);
            ASSERT_TRUE(theirs) << "node failed to encrypt";
            // Same key and IV: the cipher texts must be identical, byte for byte.
            EXPECT_EQ(ours.text, *theirs) << "key size " << key.size();
            auto back = cipher.decrypt(*theirs);
            ASSERT_TRUE(back.ok) << back.error;
            EXPECT_EQ(back.text, text);
            // The helper returns an optional, so a failed Node run compares unequal and fails here
            // too.
            EXPECT_EQ(node("decrypt", key, kIv, ours.text), text);
        }
    }
}

TEST(AesCipher, DropsALeadingByteOrderMark) {
    AesCipher cipher(kKey16, kIv);
    auto enc = cipher.encrypt("\xEF\xBB\xBF{\"en\":\"hb\"}");
    ASSERT_TRUE(enc.ok);
    // Only the round trip is checked, which does not show whether encrypt or decrypt removes the
    // three bytes.
    auto dec = cipher.decrypt(enc.text);
    ASSERT_TRUE(dec.ok);
    EXPECT_EQ(dec.text, "{\"en\":\"hb\"}");
}

TEST(AesCipher, RefusesBadArgumentsWithTheirNames) {
    const std::string good = AesCipher(kKey16, kIv).encrypt("hello").text;
    struct Case {
        const char* what;
        std::string key, iv;
        std::optional<std::string> plain, cipher;  // what to encrypt / decrypt; nothing: not tried
        const char* fragment;
    };
    // The non-ASCII key is written as two literals because a hex escape would otherwise swallow
    // the digits after it. It has 2 + 14 = 16 bytes, so the length check alone would let it pass.
    const std::vector<Case> cases = {
        {"empty plain text", kKey16, kIv, "", std::nullopt, "plainText"},
        {"empty cipher text", kKey16, kIv, std::nullopt, "", "cipherText"},
        {"empty key", "", kIv, "hello", good, "Key"},
        {"empty IV", kKey16, "", "hello", good, "IV"},
        {"key of 15", kKey16.substr(1), kIv, "hello", good, "16, 24 or 32"},
        {"key of 33", kKey32 + "w", kIv, "hello", good, "16, 24 or 32"},
        // 16 bytes, but not 16 ASCII characters: one byte per character would break.
        {"non-ASCII key", "\xC3\xA9" "0123456789abcd", kIv, "hello", good, "ASCII"},
        {"IV of 17", kKey16, kIv + "x", "hello", good, "IV must be 16"},
        {"plain text not UTF-8", kKey16, kIv, "bad \xC3(", std::nullopt, "UTF-8"},
    };
    for (const auto& c : cases) {
        AesCipher cipher(c.key, c.iv);
        std::vector<net::CipherResult> results;
        // A row with both texts is tried in both directions, and each must name the same fault.
        if (c.plain) results.push_back(cipher.encrypt(*c.plain));
        if (c.cipher) results.push_back(cipher.decrypt(*c.cipher));
        for (const auto& r : results) {
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_TRUE(r.text.empty()) << c.what;
            EXPECT_NE(r.error.find(c.fragment), std::string::npos) << c.what << ": " << r.error;
        }
    }
}

TEST(AesCipher, DamagedOrForeignCipherTextIsAnErrorNeverGarbage) {
    AesCipher cipher(kKey16, kIv);
    const std::string good = cipher.encrypt(R"({"en":"GT","data":{"tbid":"t1"}})").text;
    struct Case {
        const char* what;
        std::string text;
        const char* fragment;
    };
    // Swaps one character for another valid one, so Base64 decoding still succeeds and the fault
    // is left for decryption to find.
    std::string flipped = good;
    flipped[flipped.size() - 6] = flipped[flipped.size() - 6] == 'A' ? 'B' : 'A';  // last block: padding breaks
    const std::vector<Case> cases = {
        {"not Base64", "not base64 at all!", "Base64"},
        {"length not a multiple of 4", good.substr(1), "Base64"},
        {"padding in the middle", "QQ==" + good, "Base64"},
        {"three bytes", "AAAA", "blocks"},
        {"quotes left on", "\"" + good + "\"", "Base64"},
        {"damaged last block", flipped, "decryption failed"},
    };
    for (const auto& c : cases) {
        auto r = cipher.decrypt(c.text);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.fragment), std::string::npos) << c.what << ": " << r.error;
    }
    // Wrong keys: the padding check or the UTF-8 check must catch every one.
    for (int i = 0; i < 300; ++i) {
        std::string key = kKey16;
        // Changes one position at a time, with characters from '5' to 'G'. The key stays 16 ASCII
        // characters, so it is accepted and the failure has to come from decrypting.
        key[static_cast<std::size_t>(i % 16)] = static_cast<char>('!' + i / 16 + 20);
        // Some replacements change nothing: at i = 5 the character is '5', which already stands at
        // position 5.
        if (key == kKey16) continue;
        auto r = AesCipher(key, kIv).decrypt(good);
        EXPECT_FALSE(r.ok) << "wrong key " << key << " gave " << r.text;
    }
}

TEST(Base64, StrictDecodingAndPaddingCount) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // In "Zg==" the g stands for 32, binary 100000: the two high bits complete the byte and the
    // four low ones are zero. An h is 33 and leaves a bit over, so "Zh==" is refused. Empty input
    // is valid and gives an empty string.
    const std::vector<Case> cases = {
        {"", std::string()},       {"Zg==", std::string("f")},  {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")}, {"AAAA", std::string(3, '\0')}, {"AA==", std::string(1, '\0')},
        {"Zg=", std::nullopt},     {"Z===", std::nullopt},      {"Zg==Zg==", std::nullopt},
        {"Zm9v!A==", std::nullopt}, {"Zg=a", std::nullopt},     {"Zm9 v", std::nullopt},
        // Non-zero bits after the last byte: another spelling of "f" / "fo", refused.
        {"Zh==", std::nullopt},    {"Zv==", std::nullopt},      {"Zm9=", std::nullopt},
        {"Zm+=", std::nullopt},    {"Zm8=", std::string("fo")}, {"Zw==", std::string("g")},
    };
    for (const auto& c : cases) EXPECT_EQ(net::base64Decode(c.in), c.out) << c.in;
    // Lengths 0 to 39 cover each remainder of three, hence no, one and two padding characters, and
    // the byte values wrap past 127.
    for (std::size_t n = 0; n < 40; ++n) {
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 37 + n);
        EXPECT_EQ(net::base64Decode(net::base64Encode(bytes)), bytes) << n;
    }
}

TEST(Utf8, RejectsMalformedSequences) {
    EXPECT_TRUE(net::isUtf8("plain ascii"));
    EXPECT_TRUE(net::isUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    // In order: overlong forms of two and three bytes, a surrogate, a value above U+10FFFF, a
    // sequence cut short, a lone continuation byte and a byte that UTF-8 does not use.
    for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\x80", "\xFF"})
        EXPECT_FALSE(net::isUtf8(bad)) << toHex(bad);
}

}  // namespace
