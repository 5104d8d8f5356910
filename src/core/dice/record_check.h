#pragma once
// Checks a game record's dice: the record's received table messages
// ("in" lines) are fed, in order, to a DiceProof, which gives each game
// revealed in it a verdict. Used by `marigold-verify` and by whatever lists
// recorded games. The record is JSON lines: a "start" line (version 1), one
// line per table message, maybe "verdict" and "end" lines; a last line cut
// short (the recorder stopped mid-write) is skipped and said so.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/dice/dice_proof.h"

namespace dice {

struct RecordCheck {
    enum class Outcome { Verified, Mismatch, NoProof, Unreadable };
    Outcome outcome = Outcome::NoProof;
    // One per game that ended in the record (a reveal, a result, or the record's end mid-game).
    std::vector<Verdict> games;
    std::string error;          // Unreadable: why
    bool skippedLastLine = false;  // the last line was cut short

    // What the verifier prints, a line per game.
    std::string report() const;
    // 0 verified, 1 a roll did not match, 2 unreadable or no proof.
    int exitCode() const;
};

RecordCheck checkRecord(std::string_view text);
RecordCheck checkRecordFile(const std::filesystem::path& path);

}  // namespace dice
