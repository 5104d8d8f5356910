// Checking a recorded game's dice: the record read line by line, its received
// messages fed to the proof, and `marigold-verify`'s exit status on a good, a
// cheated and an unreadable record.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "core/dice/record_check.h"
#include "dice_dealer.h"
#include "support/temp_folder.h"

namespace {

using dice::RecordCheck;

// Keys are set in the order kind, t, ev, data. The refused-line case below finds the result line
// by searching for that exact text, time included, so changing the order or the fixed time breaks
// that search.
std::string line(const char* kind, const std::string& ev, const JsonValue& data) {
    JsonValue l = JsonValue::object();
    l.set("kind", kind);
    l.set("t", 1766668800000);
    l.set("ev", ev);
    l.set("data", data);
    return l.dump() + "\n";
}

// A two-seat game as the recorder writes it: the start, the table, the rolls with their turns, the result.
std::string record(DiceDealer& dealer, int rolls, bool withResult = true) {
    std::string out = R"({"kind":"start","v":1,"t":1766668800000,"table":"t1"})" "\n";
    out += line("in", "GT", *JsonValue::parse(R"({"_id":"t1","ms":2,"pi":[]})"));
    out += line("in", "RTS", dealer.rts());
    for (int i = 0; i < rolls; ++i) {
        // Seats 0 and 2 take turns, starting with seat 0. Each "UTS" goes in before its "RD",
        // because a roll without "si" gets its seat from the last turn.
        const int seat = i % 2 ? 2 : 0;
        JsonValue uts = JsonValue::object();
        uts.set("nt", seat);
        out += line("in", "UTS", uts);
        // The client seed goes out once, before seat 0's first roll. The dealer must already have
        // brings[0] set, since it is dereferenced here.
        if (seat == 0 && i == 0) {
            JsonValue rc = JsonValue::object();
            rc.set("clientSeed", dice::toHex(*dealer.brings[0]));
            out += line("out", "RC", rc);
        }
        JsonValue rd = dealer.roll(seat);
        // This hits i = 0, 3, 6 and so on, which are seats 0, 2, 0, so the fallback to the turn is
        // tried for both seats.
        if (i % 3 == 0) rd.remove("si");  // the seat then comes from the turn
        out += line("in", "RD", rd);
        // A line that is no roll. The expected count stays at the number of "RD" lines, so the
        // reader has to pass over it.
        out += line("out", "MUK", *JsonValue::parse(R"({"kukari":0})"));
    }
    // Without this line the record never reveals the server seed, and the check can end in neither
    // Verified nor Mismatch.
    if (withResult) out += line("in", "userWinner", dealer.result());
    return out;
}

// Roll numbers start at 1, so cheatAt 0 means that no roll is falsified.
DiceDealer dealer(std::uint32_t cheatAt = 0) {
    DiceDealer d;
    d.brings[0] = DiceDealer::seed(0x11);
    d.cheatAt = cheatAt;
    return d;
}

TEST(DiceRecord, TheVerdictOfARecordedGame) {
    struct Case {
        const char* name;
        std::string text;
        RecordCheck::Outcome outcome;
        int exit;
        std::string says;
    };
    // Each recorded game needs its own dealer, because record() moves the dealer's roll count on.
    auto good = dealer(), cheated = dealer(5), open = dealer();
    const std::string goodText = record(good, 30);
    DiceDealer undone(9);
    const std::vector<Case> cases = {
        {"a fair game", goodText, RecordCheck::Outcome::Verified, 0, "Dice verified (30 rolls)"},
        {"a cheat at roll 5", record(cheated, 30), RecordCheck::Outcome::Mismatch, 1, "Dice did not match at roll 5"},
        {"a countdown undone first", R"({"kind":"start","v":1,"t":1})" "\n" + line("in", "RTS", undone.rts()) +
                                         line("in", "diceReveal", undone.result()) + goodText.substr(goodText.find('\n') + 1),
         RecordCheck::Outcome::Verified, 0, "Dice verified (30 rolls)\n"},
        {"a refused line is skipped", goodText.substr(0, goodText.rfind(R"({"kind":"in","t":1766668800000,"ev":"userWinner")")) +
                                          R"({"kind":"in","t":1,"ev":"RD","status":"error","data":{"dv":1,"si":0,"rollNo":1}})" "\n" +
                                          goodText.substr(goodText.rfind(R"({"kind":"in","t":1766668800000,"ev":"userWinner")")),
         RecordCheck::Outcome::Verified, 0, "Dice verified (30 rolls)"},
        {"a last line cut short", goodText + R"({"kind":"end","t":17666)", RecordCheck::Outcome::Verified, 0,
         "the last line is cut short: skipped"},
        {"verdict and end lines", goodText + R"({"kind":"verdict","text":"Dice verified"})" "\n" R"({"kind":"end","t":1})" "\n",
         RecordCheck::Outcome::Verified, 0, "Dice verified"},
        {"stopped mid-game", record(open, 12, false), RecordCheck::Outcome::NoProof, 2, "no seed revealed"},
        {"test dice", R"({"kind":"start","v":1,"t":1})" "\n" + line("in", "RTS", *JsonValue::parse(R"({"diceProof":"off"})")) +
                          line("in", "userWinner", *JsonValue::parse(R"({"pi":[],"diceProof":"off"})")),
         RecordCheck::Outcome::NoProof, 2, "test dice"},
        {"no proof", R"({"kind":"start","v":1,"t":1})" "\n" + line("in", "RTS", *JsonValue::parse(R"({"rts":10})")),
         RecordCheck::Outcome::NoProof, 2, "no dice proof"},
        {"not a record", "hello\n", RecordCheck::Outcome::Unreadable, 2, "line 1"},
        {"a newer version", R"({"kind":"start","v":2,"t":1})" "\n", RecordCheck::Outcome::Unreadable, 2, "version 2"},
        {"a broken line inside", R"({"kind":"start","v":1,"t":1})" "\n{\"kind\":\n" + line("in", "RTS", good.rts()),
         RecordCheck::Outcome::Unreadable, 2, "line 2"},
        {"empty", "", RecordCheck::Outcome::Unreadable, 2, "empty"},
    };
    TempFolder folder{"marigold-records"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordCheck check = dice::checkRecord(c.text);
        EXPECT_EQ(check.outcome, c.outcome) << check.report();
        EXPECT_EQ(check.exitCode(), c.exit);
        // The expected text is a part of the report, so a case can name just the words that matter
        // to it.
        EXPECT_NE(check.report().find(c.says), std::string::npos) << check.report();
        // The tool says the same from the file.
        const auto path = folder.path() / "game.jsonl";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before checkRecordFile() opens it. Each case overwrites the one before.
        std::ofstream(path, std::ios::binary) << c.text;
        EXPECT_EQ(dice::checkRecordFile(path).report(), check.report());
    }
}

// Runs the built tool through the shell with its output thrown away, so the exit status alone is
// judged.
int verify(const std::string& args) {
    const std::string command = std::string(MARIGOLD_BINARY_DIR) + "/marigold-verify " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // system() returns a wait status, not the exit code. A tool ended by a signal gives -1, which
    // matches none of the expected codes; a tool the shell cannot find gives 127, which fails as
    // well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tries the three codes from outside the process. A missing file, a folder and a call with no
// argument must end in 2, like garbage, and not in 1, which would accuse the dealer of cheating.
TEST(DiceRecord, MarigoldVerifyExitsZeroOneOrTwo) {
    TempFolder folder{"marigold-verify"};
    auto good = dealer(), cheated = dealer(5);
    std::ofstream(folder.path() / "good.jsonl") << record(good, 24);
    std::ofstream(folder.path() / "cheated.jsonl") << record(cheated, 24);
    std::ofstream(folder.path() / "garbage.jsonl") << "\x01\x02 not json\n";
    EXPECT_EQ(verify((folder.path() / "good.jsonl").string()), 0);
    EXPECT_EQ(verify((folder.path() / "cheated.jsonl").string()), 1);
    EXPECT_EQ(verify((folder.path() / "garbage.jsonl").string()), 2);
    EXPECT_EQ(verify((folder.path() / "missing.jsonl").string()), 2);
    EXPECT_EQ(verify((folder.path()).string()), 2);  // a folder
    EXPECT_EQ(verify(""), 2);                           // no file named
}

}  // namespace
