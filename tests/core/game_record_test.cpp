// The game record: what the recorder writes for a game's messages, where a
// game starts and ends, the cap on kept games, and how a damaged record reads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/replay/game_record.h"
#include "core/replay/game_recorder.h"
#include "support/temp_folder.h"

namespace {

using replay::GameRecord;
using replay::GameRecorder;
namespace fs = std::filesystem;

// Dereferences the parse result unchecked, so the text passed in must be well-formed JSON.
JsonValue json(std::string_view text) { return *JsonValue::parse(text); }

// Wraps a payload in the envelope the recorder reads: the event code under en, the body under
// data.
JsonValue message(std::string_view en, std::string_view data) {
    JsonValue m = JsonValue::object();
    m.set("en", en);
    m.set("data", json(data));
    return m;
}

// The player has two ids: playerId "me" matches seats and ranks, while _id "u-me" matches the uid
// of a leaveTable. Tests add a tst field by inserting at index 1, just after the opening brace, so
// the text must keep starting with one.
constexpr const char* kTable =
    R"({"_id":"t1","tblBootedAmount":100,"ms":2,"privateTableCode":"","pi":[{"_id":"u-me","playerId":"me","si":0,"name":"Asha"}]})";
constexpr const char* kBot = R"({"_id":"u-bot","playerId":"bot","si":2,"name":"Kabir","isBot":true})";
constexpr const char* kResult = R"({"pi":[{"playerId":"bot","rank":1},{"playerId":"me","rank":2}]})";

// Member order matters: the recorder is built from folder, and its hooks capture this, so folder
// and now come before it. For the same reason a Recording must stay where it was constructed; a
// copy's clock hook would still advance the first object's now.
struct Recording {
    TempFolder folder{"marigold-records"};
    std::int64_t now = 1'700'000'000'000;
    GameRecorder recorder{folder.path() / "games", hooks()};

    GameRecorder::Hooks hooks() {
        GameRecorder::Hooks h;
        h.isTableCode = [](std::string_view en) { return en != "userLogin" && en != "viewFriends"; };
        // Each reading is one millisecond later than the last, which gives recorded lines strictly
        // increasing times without a real clock.
        h.nowMs = [this] { return now++; };
        h.playerId = [] { return std::string("me"); };
        h.userId = [] { return std::string("u-me"); };
        return h;
    }
    void in(std::string_view en, std::string_view data) { recorder.received(message(en, data)); }
    // Directory order is unspecified, so the paths are sorted; the tests then take the first name
    // as the oldest game and the last as the newest. The iterator throws if the folder does not
    // exist.
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder.path() / "games")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Loads the single record a test expects. With no file, at(0) throws and ends the test; with
    // an unreadable one, the failure is noted and an empty record comes back.
    GameRecord only() const {
        const auto all = files();
        EXPECT_EQ(all.size(), 1u);
        std::string error;
        auto record = GameRecord::load(all.at(0), error);
        EXPECT_TRUE(record) << error;
        return record ? *record : GameRecord{};
    }
};

std::vector<std::string> events(const GameRecord& record) {
    std::vector<std::string> out;
    for (const auto& line : record.lines) out.push_back((line.received ? "in " : "out ") + line.ev);
    return out;
}

TEST(GameRecorder, AGameStartsAtItsCountdownWithItsTableFirstAndEndsAtTheResult) {
    Recording r;
    r.in("GT", kTable);
    r.in("JT", kBot);
    EXPECT_FALSE(r.recorder.recording()) << "no game before its countdown";
    // RTS is the countdown. The GT and JT that came before it were held back, and now become the
    // first two lines of the record.
    r.in("RTS", R"({"rts":10})");
    ASSERT_TRUE(r.recorder.recording());
    r.in("userLogin", R"({"token":"abc"})");  // not a table message
    r.in("RD", R"({"dv":6,"si":0})");
    r.recorder.sent(message("MUK", R"({"kukari":0})"));
    // Unlike the received userLogin, which the table filter drops, a sent one is kept as a line,
    // but its token must not reach the file.
    r.recorder.sent(message("userLogin", R"({"token":"secret-token"})"));
    r.in("userWinner", kResult);
    EXPECT_FALSE(r.recorder.recording());
    r.in("UTS", R"({"nt":0})");  // after the end: no game

    const GameRecord record = r.only();
    EXPECT_EQ(record.start["tableId"].text(), "t1");
    EXPECT_EQ(record.start["stake"].number(), 100);
    EXPECT_EQ(record.start["private"].boolean(), false);
    EXPECT_EQ(record.mySeat(), 0);
    // Seats are merged from the GT's player list and the later JT. The first player has no isBot
    // in its message, so it is written as false.
    EXPECT_EQ(record.start["seats"].dump(),
              R"([{"si":0,"playerId":"me","name":"Asha","isBot":false},{"si":2,"playerId":"bot","name":"Kabir","isBot":true}])");
    EXPECT_EQ(events(record), (std::vector<std::string>{"in GT", "in JT", "in RTS", "in RD", "out MUK", "out userLogin",
                                                        "in userWinner"}));
    // Lines count from 0 and the filtered userLogin takes no place: GT, JT, RTS, RD, then MUK at 4
    // and the sent userLogin at 5.
    EXPECT_EQ(record.lines[4].data.dump(), R"({"kukari":0})");
    EXPECT_EQ(record.lines[5].data.dump().find("secret-token"), std::string::npos) << "a secret in a shared file";
    for (std::size_t i = 1; i < record.lines.size(); ++i) EXPECT_GT(record.lines[i].t, record.lines[i - 1].t);
    EXPECT_EQ(record.resultText(), "rank 2");
    EXPECT_EQ(record.verdictText(), "none") << "a game without a proof is checked and has none";
    EXPECT_FALSE(record.truncated);
}

TEST(GameRecorder, ARejoinStartsAtItsTableALeaveEndsAndAWaitLeftBeforeAnyGameLeavesNoRecord) {
    {
        Recording r;
        r.in("GT", kTable);
        r.in("leaveTable", R"({"uid":"u-me"})");
        // Leaving dropped the waiting table, so this countdown has no game to start. The games
        // folder is created only when there is something to write, hence the check for its
        // absence.
        r.in("RTS", R"({"rts":10})");
        EXPECT_FALSE(fs::exists(r.folder.path() / "games")) << "nothing was played";
    }
    {
        Recording r;
        r.in("GT", std::string(kTable).insert(1, R"("tst":"RoundTimerStarted",)"));
        EXPECT_TRUE(r.recorder.recording()) << "a seat taken during the countdown";
    }
    Recording r;
    // RoundStarted means play is already under way, so recording begins at the table message
    // itself, without waiting for an RTS.
    r.in("GT", std::string(kTable).insert(1, R"("tst":"RoundStarted",)"));
    ASSERT_TRUE(r.recorder.recording());
    r.in("MUK", R"({"si":0,"kukari":1})");
    r.in("leaveTable", R"({"uid":"u-bot"})");  // another player: the game goes on
    EXPECT_TRUE(r.recorder.recording());
    r.in("leaveTable", R"({"uid":"u-me"})");
    EXPECT_FALSE(r.recorder.recording());
    const GameRecord record = r.only();
    // Both leaveTable messages are kept, including the one that ends the game: it is written
    // before the record closes.
    EXPECT_EQ(events(record), (std::vector<std::string>{"in GT", "in MUK", "in leaveTable", "in leaveTable"}));
    EXPECT_EQ(record.resultText(), "left");
}

TEST(GameRecorder, KeepsTheNewestTwoHundredGames) {
    Recording r;
    // Made by hand because the recorder has not created it yet. The 200 old files carry times
    // below the recorder's clock, so the new game is number 201 and sorts last; the file ending in
    // 001 goes and 002 becomes the front.
    fs::create_directories(r.folder.path() / "games");
    for (int i = 1; i <= 200; ++i)
        std::ofstream(r.folder.path() / "games" / replay::recordFileName(1'600'000'000'000 + i)) << "{}\n";
    r.in("GT", kTable);
    r.in("RTS", R"({"rts":10})");
    r.in("userWinner", kResult);
    const auto files = r.files();
    ASSERT_EQ(files.size(), GameRecorder::kKeptGames);
    EXPECT_EQ(files.front().filename(), replay::recordFileName(1'600'000'000'002)) << "the oldest goes";
    EXPECT_EQ(files.back(), r.recorder.currentFile());
}

TEST(GameRecord, ADamagedRecordReadsUpToItsLastWholeLineOrNotAtAll) {
    const std::string start = R"({"kind":"start","v":1,"t":5,"me":0,"seats":[]})";
    const std::string line = R"({"kind":"in","t":6,"ev":"RD","data":{"dv":6}})";
    // The newline is what makes a line whole: "cut after a brace" ends in complete JSON, yet only
    // its first line counts. Reading stops at the first bad line, so a good line after garbage is
    // lost too. Verdict and end lines are read but not counted in lines. Without a valid start
    // line of version 1 there is no record at all, and the error text says why.
    struct Case {
        std::string name, text;
        bool reads;
        std::size_t lines;
        bool truncated;
    } cases[] = {
        {"whole", start + "\n" + line + "\n" + line + "\n", true, 2, false},
        {"cut mid-line", start + "\n" + line + "\n" + line.substr(0, 20), true, 1, true},
        {"cut after a brace", start + "\n" + line + "\n" + line, true, 1, true},
        {"garbage in the middle", start + "\n" + line + "\n#!\n" + line + "\n", true, 1, true},
        {"a verdict and an end", start + "\n" + line + "\n" + R"({"kind":"verdict","verdict":"verified"})" + "\n" +
                                     R"({"kind":"end","t":9,"result":"left"})" + "\n", true, 1, false},
        {"empty", "", false, 0, false},
        {"start cut short", start.substr(0, 10), false, 0, false},
        {"no start line", line + "\n", false, 0, false},
        {"another version", R"({"kind":"start","v":2})" "\n", false, 0, false},
        {"not JSON at all", "\x89PNG\r\n", false, 0, false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto record = GameRecord::parse(c.text, error);
        ASSERT_EQ(record.has_value(), c.reads) << c.name << ": " << error;
        if (!record) {
            EXPECT_FALSE(error.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(record->lines.size(), c.lines) << c.name;
        EXPECT_EQ(record->truncated, c.truncated) << c.name;
        if (c.truncated) {
            EXPECT_FALSE(record->truncation.empty()) << c.name;
        }
    }
    std::string error;
    // Index 4 is the "a verdict and an end" row; adding a case above it would shift this.
    const auto judged = GameRecord::parse(cases[4].text, error);
    EXPECT_EQ(judged->verdictText(), "verified");
    EXPECT_EQ(judged->resultText(), "left");
}

TEST(GameRecord, TheListShowsEachReadableGameNewestFirst) {
    TempFolder folder{"marigold-records"};
    auto write = [&](const std::string& name, const std::string& text) { std::ofstream(folder.path() / name) << text; };
    write(replay::recordFileName(1000),
          R"({"kind":"start","v":1,"t":1000,"stake":100,"private":true,"me":0,"seats":[{"si":0,"name":"Asha"},{"si":2,"name":"Kabir"}]})"
          "\n"
          R"({"kind":"end","t":2000,"result":1})"
          "\n");
    // The second line is cut off and there is no end line, so the game is listed as truncated and
    // unfinished instead of being left out.
    write(replay::recordFileName(3000), R"({"kind":"start","v":1,"t":3000,"stake":50,"seats":[]})" "\n" R"({"kind":"in")");
    write("broken.jsonl", "not a record\n");
    write("notes.txt", "other files are not games\n");
    const auto rows = replay::listRecords(folder.path());
    // Four files give two rows: the .jsonl without a start line and the .txt are skipped without
    // failing the list.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].t, 3000);
    EXPECT_EQ(rows[0].result, "unfinished");
    EXPECT_TRUE(rows[0].truncated);
    EXPECT_EQ(rows[1].seats, (std::vector<std::string>{"Asha", "Kabir"}));
    // A numeric result is shown as a rank, while a text result such as "left" is shown as it is.
    EXPECT_EQ(rows[1].result, "rank 1");
    EXPECT_EQ(rows[1].stake, 100);
    EXPECT_TRUE(rows[1].isPrivate);
    // With no verdict line the game was never judged, which differs from "none", the verdict of a
    // game checked and found to have no proof.
    EXPECT_EQ(rows[1].verdict, "unknown");
}

}  // namespace
