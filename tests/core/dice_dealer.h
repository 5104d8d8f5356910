#pragma once
// A server's side of the fair dice, for the client's tests: a known server
// seed, the seats' seeds fixed at their first rolls, and the messages a server
// sends ("RTS", "RD", "GT", "userWinner") with the proof's keys. `cheatAt`
// turns one roll's value so that it no longer follows from the seeds.
#include <array>
#include <optional>
#include <string>

#include "core/dice/fair_dice.h"
#include "net/json_value.h"

struct DiceDealer {
    dice::Seed server{};
    // The seed each seat brings to its first roll; nothing: drawn (a bot, a turn that ran out).
    std::array<std::optional<dice::Seed>, 4> brings{};
    std::array<std::optional<dice::Seed>, 4> fixed{};
    std::uint32_t rolls = 0;
    std::uint32_t cheatAt = 0;

    explicit DiceDealer(std::uint8_t fill = 7) {
        server.fill(fill);
        server[0] = 0x42;
    }
    static dice::Seed seed(std::uint8_t fill) {
        dice::Seed s{};
        s.fill(fill);
        return s;
    }
    std::string commit() const { return dice::commitmentOf(server); }

    JsonValue rts() const {
        JsonValue d = JsonValue::object();
        d.set("rts", 10);
        d.set("diceCommit", commit());
        return d;
    }
    // The next roll, by `seat`.
    JsonValue roll(int seat) {
        ++rolls;
        JsonValue d = JsonValue::object();
        const auto s = static_cast<std::size_t>(seat);
        if (!fixed[s]) {
            fixed[s] = brings[s] ? *brings[s] : dice::drawnSeed(server, seat);
            if (brings[s]) d.set("clientSeed", dice::toHex(*brings[s]));
            else d.set("seedDrawn", true);
        }
        std::vector<dice::Seed> seeds;
        for (const auto& f : fixed)
            if (f) seeds.push_back(*f);
        int value = dice::rollValue(server, seeds, rolls);
        if (rolls == cheatAt) value = value % 6 + 1;
        d.set("dv", value);
        d.set("auto", false);
        d.set("si", seat);
        d.set("rollNo", static_cast<std::int64_t>(rolls));
        return d;
    }
    // "GT" of the running game, as a rejoining client gets it.
    JsonValue table() const {
        JsonValue d = JsonValue::object();
        d.set("tst", "RoundStarted");
        d.set("diceCommit", commit());
        d.set("rollNo", static_cast<std::int64_t>(rolls));
        JsonValue seats = JsonValue::array();
        for (std::size_t s = 0; s < 4; ++s) {
            if (!fixed[s]) seats.push(nullptr);
            else if (brings[s]) seats.push(dice::toHex(*brings[s]));
            else seats.push("drawn");
        }
        d.set("seatSeeds", seats);
        return d;
    }
    JsonValue result() const {
        JsonValue d = JsonValue::object();
        d.set("pi", JsonValue::array());
        d.set("diceSeed", dice::toHex(server));
        d.set("rollNo", static_cast<std::int64_t>(rolls));
        return d;
    }
};
