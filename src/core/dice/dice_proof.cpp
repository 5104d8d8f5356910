/*
 * Follows one game's dice from the commitment to the revealed seed and settles on a verdict.
 * newGame or tableLaid opens the game and holds its commitment, rolled files each roll with the
 * seats' seeds as they stood, and reveal works the rolls out again and keeps one verdict until the
 * next reset. rollRequest and seedSent remember the seed this client offered, so that rolled can
 * tell whether it was used. Contradictions stay as faults on their roll and become a mismatch at
 * reveal; gaps only make the game unverifiable.
 */
#include "core/dice/dice_proof.h"

#include <limits>

#include "core/table/table_model.h"
#include "engine/log.h"

namespace dice {
namespace {

constexpr std::string_view kTag = "dice";

// A roll number: a whole number from 1 to 2^32 - 1.
std::optional<std::uint32_t> rollNumber(const JsonValue& v) {
    const auto n = v.integer();
    // Checked before the cast, which would otherwise wrap: 4294967296 would become 0.
    if (!n || *n < 1 || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

std::optional<Seed> seedOf(const JsonValue& v) {
    // A value that is not a string gives no seed, just as malformed hex does.
    const std::string* hex = v.stringPtr();
    return hex ? parseSeed(*hex) : std::nullopt;
}

}  // namespace

std::string Verdict::text() const {
    switch (kind) {
        case Kind::None: return {};
        case Kind::Verified: return "Dice verified";
        case Kind::Mismatch: return "Dice did not match at roll " + std::to_string(roll);
        case Kind::NotVerifiable: break;
    }
    switch (reason) {
        case Reason::TestDice: return "Dice not verifiable: test dice";
        case Reason::NoCommitment: return "Dice not verifiable: no commitment seen";
        case Reason::NoReveal: return "Dice not verifiable: no seed revealed";
        case Reason::Incomplete: return "Dice not verifiable: a roll came without its proof";
        case Reason::None: break;
    }
    return {};
}

// Every change of game goes through here, so nothing of the last one, its verdict included, leaks
// into the next.
void DiceProof::reset(Status status, std::string commitment) {
    status_ = status;
    commitment_ = std::move(commitment);
    seats_.fill(SeatSeed::NotYet);
    clientSeeds_ = {};
    rolls_.clear();
    lastRoll_ = 0;
    incomplete_.clear();
    verdict_.reset();
    ownSeed_.reset();  // a fresh seed for every game
    ownSeat_ = -1;
}

void DiceProof::clear() { reset(Status::None); }

// Keeps and logs only the first reason. A flagged game can no longer end as Verified, but a roll
// that contradicts the seeds still makes it a Mismatch.
void DiceProof::flag(std::string why) {
    if (incomplete_.empty()) {
        engine::log::warn(kTag, "this game's dice cannot be checked: " + why);
        incomplete_ = std::move(why);
    }
}

void DiceProof::newGame(const JsonValue& rts) {
    if (rts.get("diceProof") == JsonValue("off")) return reset(Status::Off);
    const JsonValue& commit = rts.get("diceCommit");
    if (commit.isNull()) return reset(Status::None);
    const auto parsed = seedOf(commit);
    if (!parsed) {
        engine::log::warn(kTag, "\"RTS\" with a commitment " + commit.dump() + " that is not 64 hex digits: ignored");
        return reset(Status::None);
    }
    // Stored as toHex writes it, the same form tableLaid compares against.
    reset(Status::Committed, toHex(*parsed));
}

// Takes each seat's seed state from the table message. With keepKnown, seats whose seed is already
// fixed are left alone, so a repeated message for the same game cannot overwrite what the rolls
// showed.
void DiceProof::takeSeatSeeds(const JsonValue& list, bool keepKnown) {
    for (std::size_t s = 0; s < seats_.size(); ++s) {
        const bool known = seats_[s] == SeatSeed::Client || seats_[s] == SeatSeed::Drawn;
        if (keepKnown && known) continue;  // a seed never changes within a game
        // A list shorter than four reads as null for the remaining seats, which makes them NotYet;
        // no list at all makes them Unknown.
        const JsonValue& entry = list.isArray() && s < list.size() ? list.at(s) : JsonValue::null();
        if (!list.isArray()) seats_[s] = SeatSeed::Unknown;
        else if (entry.isNull()) seats_[s] = SeatSeed::NotYet;
        else if (entry == JsonValue("drawn")) seats_[s] = SeatSeed::Drawn;
        else if (const auto seed = seedOf(entry)) {
            seats_[s] = SeatSeed::Client;
            clientSeeds_[s] = *seed;
        } else {
            engine::log::warn(kTag, "\"GT\": seat " + std::to_string(s) + "'s seed " + entry.dump() + " is not known");
            seats_[s] = SeatSeed::Unknown;
        }
    }
}

// Decides whether a laid table continues the game being followed or starts another. The same
// commitment without a verdict keeps the rolls and seeds gathered so far; anything else resets,
// except a countdown before the first roll.
void DiceProof::tableLaid(const JsonValue& gt) {
    const bool running = gt.get("tst") == JsonValue("RoundStarted");
    const bool countdown = gt.get("tst") == JsonValue("RoundTimerStarted");
    if (gt.get("diceProof") == JsonValue("off")) {
        if (status_ != Status::Off || verdict_) reset(Status::Off);
        return;
    }
    const JsonValue& commit = gt.get("diceCommit");
    if (!commit.isNull()) {
        const auto parsed = seedOf(commit);
        if (!parsed) {
            engine::log::warn(kTag, "\"GT\" with a commitment " + commit.dump() + " that is not 64 hex digits: ignored");
            return reset(Status::None);
        }
        const std::string hex = toHex(*parsed);
        // Once a verdict is given the game is over, so even an equal commitment starts afresh.
        const bool sameGame = status_ == Status::Committed && hex == commitment_ && !verdict_;
        if (!sameGame) reset(Status::Committed, hex);
        if (running) takeSeatSeeds(gt.get("seatSeeds"), sameGame);
        // Only ever raised. When joining with rollNo 12, the next roll must be 13 or more; another
        // 12 would be marked as a fault.
        if (const auto made = rollNumber(gt.get("rollNo")); made && *made > lastRoll_) lastRoll_ = *made;
        return;
    }
    // Laid again before the game's first roll (a countdown): the commitment "RTS" gave still holds.
    if (countdown && status_ != Status::None && rolls_.empty() && !verdict_) return;
    reset(Status::None);
}

// Records one roll and what it says about its seat's seed. Contradictions are not reported here
// but stored in the roll's fault, since the verdict waits for reveal. Rolls outside a committed,
// unsettled game are ignored.
void DiceProof::rolled(const JsonValue& rd, int seat) {
    if (status_ != Status::Committed || verdict_ || seat < 0 || seat >= 4) return;
    const auto no = rollNumber(rd.get("rollNo"));
    if (!no) return flag("a roll of seat " + std::to_string(seat) + " came without its number");
    const auto value = table::wholeNumber(rd.get("dv"));
    // A missing value is filed as 0 and compared with the computed one like any other.
    Roll roll{*no, value ? static_cast<int>(*value) : 0, seat, 0, 0, {}};
    if (*no <= lastRoll_)
        roll.fault = "roll " + std::to_string(*no) + " came after roll " + std::to_string(lastRoll_);
    lastRoll_ = std::max(lastRoll_, *no);

    auto& state = seats_[static_cast<std::size_t>(seat)];
    // Taken before the branches below change state through the reference, so it tells whether the
    // seed was fixed by an earlier message.
    const bool fixed = state == SeatSeed::Client || state == SeatSeed::Drawn;
    // An automatic roll does not count as an answer to this client's request, so a drawn seed is
    // no fault there.
    const bool answersOwn = seat == ownSeat_ && ownSeed_ && rd.get("auto") != JsonValue(true);
    if (rd.has("clientSeed")) {
        const auto seed = seedOf(rd.get("clientSeed"));
        if (!seed) {
            // The seat's state stays as it was: a seat without a seed makes this roll unknown
            // below, a fixed one keeps its earlier seed.
            flag("seat " + std::to_string(seat) + "'s seed " + rd.get("clientSeed").dump() + " is not 64 hex digits");
        } else if (fixed && (state != SeatSeed::Client || clientSeeds_[static_cast<std::size_t>(seat)] != *seed)) {
            roll.fault = "seat " + std::to_string(seat) + "'s seed changed within the game";
        } else if (seat == ownSeat_ && ownSeed_ && *seed != *ownSeed_) {
            roll.fault = "the seed this client sent was replaced by another";
        } else {
            state = SeatSeed::Client;
            clientSeeds_[static_cast<std::size_t>(seat)] = *seed;
        }
    } else if (rd.get("seedDrawn") == JsonValue(true)) {
        if (fixed && state != SeatSeed::Drawn) roll.fault = "seat " + std::to_string(seat) + "'s seed changed within the game";
        else if (answersOwn) roll.fault = "the seed this client sent was set aside for a drawn one";
        else state = SeatSeed::Drawn;
    } else if (!fixed) {
        flag("seat " + std::to_string(seat) + "'s first roll came without its seed");
    }
    // Snapshot of the seats as bits, taken after this roll's own seed is in: seats 0 and 2 fixed
    // give 1 + 4 = 5. A seat that gets its seed later must not count in this roll, so reveal
    // cannot use the final states instead.
    for (std::size_t s = 0; s < seats_.size(); ++s) {
        if (seats_[s] == SeatSeed::Client || seats_[s] == SeatSeed::Drawn) roll.fixed |= 1u << s;
        else if (seats_[s] == SeatSeed::Unknown) roll.unknown |= 1u << s;
    }
    // The rolling seat's seed is part of its roll: without it the roll cannot be worked out.
    if (!(roll.fixed >> seat & 1u)) roll.unknown |= 1u << seat;
    rolls_.push_back(std::move(roll));
}

// Judges the game once; later calls return the stored verdict. The commitment is checked before
// the rolls, because results worked out from another seed would prove nothing.
const Verdict& DiceProof::reveal(const JsonValue& data) {
    if (verdict_) return *verdict_;
    Verdict v;
    const JsonValue& revealed = data.get("diceSeed");
    const auto serverSeed = seedOf(revealed);
    // Test dice decided a roll of this game: its proof ended there.
    if (data.get("diceProof") == JsonValue("off")) status_ = Status::Off;
    if (status_ == Status::Off) {
        v.kind = Verdict::Kind::NotVerifiable;
        v.reason = Verdict::Reason::TestDice;
    } else if (status_ == Status::None) {
        // A server without the proof reveals nothing: nothing to say.
        if (!revealed.isNull()) {
            v.kind = Verdict::Kind::NotVerifiable;
            v.reason = Verdict::Reason::NoCommitment;
            v.detail = "a seed was revealed, but no commitment was seen";
        }
    } else if (!serverSeed) {
        v.kind = Verdict::Kind::NotVerifiable;
        v.reason = Verdict::Reason::NoReveal;
        v.detail = revealed.isNull() ? "the game ended without its seed" : "the revealed seed " + revealed.dump() + " is not 64 hex digits";
    } else if (commitmentOf(*serverSeed) != commitment_) {
        v.kind = Verdict::Kind::Mismatch;
        // With no roll recorded, the next number is named: after a rejoin at roll 12 that is 13.
        v.roll = rolls_.empty() ? lastRoll_ + 1 : rolls_.front().no;
        v.detail = "the revealed seed does not match the commitment " + commitment_;
    } else {
        // Drawn seeds can be derived only now that the server seed is known. Seats without a seed
        // keep a default entry, which the rolls' masks leave out.
        std::array<Seed, 4> seeds{};
        for (std::size_t s = 0; s < seeds.size(); ++s)
            seeds[s] = seats_[s] == SeatSeed::Drawn ? drawnSeed(*serverSeed, static_cast<int>(s)) : clientSeeds_[s];
        bool unchecked = !incomplete_.empty();
        // The first bad roll in order of arrival ends the check and is the one reported.
        for (const Roll& roll : rolls_) {
            if (!roll.fault.empty()) {
                v.kind = Verdict::Kind::Mismatch;
                v.roll = roll.no;
                v.detail = roll.fault;
                break;
            }
            if (roll.unknown) {
                // Goes on rather than stopping, since a later roll may still prove a mismatch,
                // which outranks an incomplete check.
                unchecked = true;
                continue;
            }
            // Only the seats fixed at that roll, in seat order: mask 5 passes the seeds of seats 0
            // and 2.
            std::vector<Seed> fixed;
            for (std::size_t s = 0; s < seeds.size(); ++s)
                if (roll.fixed >> s & 1u) fixed.push_back(seeds[s]);
            const int expected = rollValue(*serverSeed, fixed, roll.no);
            if (expected != roll.value) {
                v.kind = Verdict::Kind::Mismatch;
                v.roll = roll.no;
                v.detail = "seat " + std::to_string(roll.seat) + " was shown " + std::to_string(roll.value) +
                           " where the seeds give " + std::to_string(expected);
                break;
            }
            ++v.rollsChecked;
        }
        const auto last = rollNumber(data.get("rollNo"));
        // If the server says the last roll was 20 but 22 was seen, the mismatch is put at 21, the
        // first roll beyond its count.
        if (v.kind == Verdict::Kind::None && last && *last < lastRoll_) {
            v.kind = Verdict::Kind::Mismatch;
            v.roll = *last + 1;
            v.detail = "the game's last roll is said to be " + std::to_string(*last) + ", but roll " +
                       std::to_string(lastRoll_) + " was seen";
        }
        // Still None means that no roll contradicted the seeds; one unchecked roll is enough to
        // withhold Verified.
        if (v.kind == Verdict::Kind::None) {
            v.kind = unchecked ? Verdict::Kind::NotVerifiable : Verdict::Kind::Verified;
            if (unchecked) {
                v.reason = Verdict::Reason::Incomplete;
                v.detail = incomplete_.empty() ? "a seat's seed was not known" : incomplete_;
            }
        }
    }
    if (v.kind == Verdict::Kind::Mismatch) engine::log::error(kTag, v.text() + ": " + v.detail);
    else if (v.kind == Verdict::Kind::Verified) engine::log::info(kTag, v.text() + ": " + std::to_string(v.rollsChecked) + (v.rollsChecked == 1 ? " roll" : " rolls"));
    else if (v.kind == Verdict::Kind::NotVerifiable) engine::log::warn(kTag, v.text() + (v.detail.empty() ? "" : ": " + v.detail));
    verdict_ = std::move(v);
    return *verdict_;
}

// Gives the extra keys for a roll request: this client's seed while the seat has none fixed,
// otherwise an empty object.
JsonValue DiceProof::rollRequest(int seat) {
    JsonValue keys = JsonValue::object();
    if (seat < 0 || seat >= 4) return keys;
    const auto state = seats_[static_cast<std::size_t>(seat)];
    if (state == SeatSeed::Client || state == SeatSeed::Drawn) return keys;  // fixed already: the server ignores it
    // Drawn once per game and repeated in later requests, because rolled compares the server's
    // answer with this one seed.
    if (!ownSeed_) {
        ownSeed_ = randomSeed();
        if (!ownSeed_) {
            engine::log::warn(kTag, "no random client seed could be drawn: the server draws this seat's");
            return keys;
        }
    }
    ownSeat_ = seat;
    keys.set("clientSeed", toHex(*ownSeed_));
    return keys;
}

// Notes a seed sent by other means than rollRequest. The first seed of a game stands: a later call
// changes nothing.
void DiceProof::seedSent(int seat, const Seed& seed) {
    if (seat < 0 || seat >= 4 || ownSeed_) return;
    ownSeed_ = seed;
    ownSeat_ = seat;
}

}  // namespace dice
