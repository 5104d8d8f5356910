#pragma once
// The live proof of a game's dice (docs/fair-dice.md): the server's
// commitment, the seats' seeds as they are fixed, and every roll seen with its
// number and value. When the server reveals its seed, every roll seen is
// worked out again, in order, and the game gets its verdict. Fed the table's
// messages as they arrive (core/messages/table.cpp) or from a game record
// (core/dice/record_check.h); no scene, no clock.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dice/fair_dice.h"
#include "net/json_value.h"

namespace dice {

struct Verdict {
    enum class Kind { None, Verified, Mismatch, NotVerifiable };
    enum class Reason { None, TestDice, NoCommitment, NoReveal, Incomplete };
    Kind kind = Kind::None;  // None: the server gives no proof at all
    Reason reason = Reason::None;
    std::uint32_t roll = 0;       // Mismatch: the first roll that does not match
    std::size_t rollsChecked = 0;  // Verified: the rolls worked out again
    std::string detail;           // what went wrong, for the log

    // The result pop-up's line; empty when there is nothing to say.
    std::string text() const;
};

class DiceProof {
public:
    enum class Status { None, Off, Committed };

    // "RTS": the next game's commitment, or its test dice.
    void newGame(const JsonValue& rts);
    // "GT": a running game's proof so far (a rejoin of the same game keeps what was seen).
    void tableLaid(const JsonValue& gt);
    // "RD" of `seat`: its number, value and, on the seat's first roll, its seed.
    void rolled(const JsonValue& rd, int seat);
    // "userWinner" or "diceReveal": checks the revealed seed and every roll seen. A second
    // reveal of the same game keeps the first verdict.
    const Verdict& reveal(const JsonValue& data);
    // The table was left.
    void clear();

    // The keys of an "RC" the local seat `seat` sends: this game's client seed until the seat's seed is fixed.
    JsonValue rollRequest(int seat);
    // An "RC" this client sent with that seed (a record's "out" line).
    void seedSent(int seat, const Seed& seed);

    Status status() const { return status_; }
    // Lowercase hex; empty unless committed.
    const std::string& commitment() const { return commitment_; }
    // The first eight digits, for players to compare.
    std::string shortCommitment() const { return commitment_.substr(0, 8); }
    const std::optional<Verdict>& verdict() const { return verdict_; }
    std::size_t rollsSeen() const { return rolls_.size(); }

private:
    // What is known of a seat's seed.
    enum class SeatSeed { Unknown, NotYet, Client, Drawn };
    struct Roll {
        std::uint32_t no = 0;
        int value = 0;
        int seat = 0;
        unsigned fixed = 0;    // seats whose seed was fixed by this roll (bit per seat)
        unsigned unknown = 0;  // seats of which nothing is known then
        std::string fault;     // the server broke the rules here
    };

    void reset(Status status, std::string commitment = {});
    void takeSeatSeeds(const JsonValue& list, bool keepKnown);
    void flag(std::string why);

    Status status_ = Status::None;
    std::string commitment_;
    std::array<SeatSeed, 4> seats_{};
    std::array<Seed, 4> clientSeeds_{};
    std::vector<Roll> rolls_;
    std::uint32_t lastRoll_ = 0;
    std::string incomplete_;  // why some roll cannot be worked out
    std::optional<Verdict> verdict_;
    // This client's seed for the game, and the seat that sent it.
    std::optional<Seed> ownSeed_;
    int ownSeat_ = -1;
};

}  // namespace dice
