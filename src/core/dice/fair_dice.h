#pragma once
// The fair dice derivation (docs/fair-dice.md): the commitment to a server
// seed, the seed drawn for a seat that brought none, and a roll's value from
// the server seed and the seats' seeds. Pure functions over OpenSSL's SHA-256
// and HMAC, shared by the table's live proof and the record verifier.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dice {

using Seed = std::array<std::uint8_t, 32>;

// 64 hex digits (either case) as 32 bytes; nothing for anything else.
std::optional<Seed> parseSeed(std::string_view hex);
// Lowercase hex, 64 digits.
std::string toHex(const Seed& seed);

Seed sha256(std::span<const std::uint8_t> bytes);
Seed hmacSha256(const Seed& key, std::span<const std::uint8_t> message);

// hex(SHA-256(server seed)).
std::string commitmentOf(const Seed& serverSeed);
// HMAC-SHA-256(server seed, "seat:N"), for a seat that rolled first without a seed of its own.
Seed drawnSeed(const Seed& serverSeed, int seat);
// Roll `rollNo` (from 1): `seeds` are the seeds fixed by then, in seat order.
int rollValue(const Seed& serverSeed, std::span<const Seed> seeds, std::uint32_t rollNo);

// 32 bytes from the system's random generator; nothing when it fails.
std::optional<Seed> randomSeed();

}  // namespace dice
