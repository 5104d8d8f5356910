/*
 * Converts seeds between hex and bytes and derives commitments, drawn seeds and roll values from
 * them. The derivations all pass through sha256 and hmacSha256, which get the crypto library from
 * net::cryptoApi() on each call. No state is kept between calls, so with the library present the
 * same arguments give the same result; only randomSeed differs.
 */
#include "core/dice/fair_dice.h"

#include <vector>

#include "net/openssl_api.h"
#include "net/random_bytes.h"

namespace dice {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Values 252-255 would make 1-4 likelier than 5 and 6: they are skipped.
constexpr int kRejectFrom = 252;

}  // namespace

std::optional<Seed> parseSeed(std::string_view hex) {
    Seed out{};
    // Checked first, so that the index 2 * i + 1 below stays inside the text.
    if (hex.size() != out.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

std::string toHex(const Seed& seed) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(seed.size() * 2);
    for (std::uint8_t b : seed) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

Seed sha256(std::span<const std::uint8_t> bytes) {
    Seed out{};
    const auto& api = net::cryptoApi();
    // Without the library every check fails (all-zero digests), logged once when it was not found.
    if (api.ok) api.sha256Of(bytes.data(), bytes.size(), out.data());
    return out;
}

Seed hmacSha256(const Seed& key, std::span<const std::uint8_t> message) {
    Seed out{};
    unsigned int length = 0;
    const auto& api = net::cryptoApi();
    if (api.ok)
        api.hmac(api.sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(),
                 &length);
    return out;
}

std::string commitmentOf(const Seed& serverSeed) { return toHex(sha256(serverSeed)); }

Seed drawnSeed(const Seed& serverSeed, int seat) {
    const std::string label = "seat:" + std::to_string(seat);
    return hmacSha256(serverSeed, {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()});
}

// The HMAC message is the seeds in the order given, then rollNo as four bytes, highest first: roll
// 258 ends in 0, 0, 1, 2. The first byte below 252 gives the value: 200 % 6 is 2, so the roll is
// 3. 252 is 42 * 6, which leaves each face 42 bytes.
int rollValue(const Seed& serverSeed, std::span<const Seed> seeds, std::uint32_t rollNo) {
    std::vector<std::uint8_t> message;
    message.reserve(seeds.size() * 32 + 4);
    for (const Seed& s : seeds) message.insert(message.end(), s.begin(), s.end());
    for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<std::uint8_t>(rollNo >> shift));
    Seed block = hmacSha256(serverSeed, message);
    for (;;) {
        for (std::uint8_t b : block)
            if (b < kRejectFrom) return b % 6 + 1;
        // Reached only when all 32 bytes were rejected; the next block is the HMAC of this one, so
        // the result stays reproducible.
        block = hmacSha256(serverSeed, block);
    }
}

std::optional<Seed> randomSeed() {
    Seed out{};
    if (!net::randomBytes(out.data(), out.size())) return std::nullopt;
    return out;
}

}  // namespace dice
