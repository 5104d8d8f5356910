// The lobby's recent games over a folder of records: the rows as a player reads
// them, paging, and each row's replay, save (a file chooser, or the path field
// without one, and what a bad path does) and share.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/alert_ui.h"
#include "core/replay/game_record.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "platform/save_file.h"
#include "platform/share.h"
#include "screens/lobby/recent_games_ui.h"
#include "support/open_popup.h"

namespace {

namespace fs = std::filesystem;

// Writes the start line of a two-seat record and adds the given end text as it stands, so an empty
// one leaves a game with no end line, which the list shows as unfinished. The opponent's name goes
// into the JSON unescaped, so it must not hold a quote or a backslash.
std::string record(std::int64_t t, const std::string& opponent, const std::string& end) {
    return R"({"kind":"start","v":1,"t":)" + std::to_string(t) +
           R"(,"stake":250,"private":false,"me":0,"seats":[{"si":0,"name":"Asha"},{"si":2,"name":")" + opponent +
           "\"}]}\n" + end;
}

// The context holds pointers to the share and save recorders, so it is declared after them and is
// destroyed before them.
struct List {
    GSFixture f;
    TempFolder games{"marigold-games"};
    TempFolder elsewhere{"marigold-saved"};
    engine::Node screens{"screens"};
    platform::RecordingSaveFile saveFile;
    platform::RecordingShare share;
    std::vector<std::string> replayed;
    std::vector<std::string> alerts;
    std::unique_ptr<ScreenContext> ctx;

    List() {
        // Start times run from 1000000 to 1000006, which makes Bot6 the newest game. Only that one
        // gets an end line.
        for (int i = 0; i < 7; ++i)
            std::ofstream(games.path() / replay::recordFileName(1'000'000 + i)) << record(
                1'000'000 + i, "Bot" + std::to_string(i), i == 6 ? R"({"kind":"end","t":9,"result":1})" "\n" : "");
        GS& gs = f.make();
        gs.alertParent = &screens;
        ctx = std::make_unique<ScreenContext>(ScreenContext{f.runtime, gs, f.browser, f.http, f.toast, nullptr, screens});
        ctx->share = &share;
        ctx->saveFile = &saveFile;
        ctx->gamesFolder = games.path().string();
        ctx->opens.replayGame = [this](const std::string& file) { replayed.push_back(file); };
        AlertUI::onShown = [this](const std::string& text, const std::string&) { alerts.push_back(text); };
    }
    // The hook is static and captures this List, so leaving it set would let an alert in a later
    // test call into a destroyed object.
    ~List() { AlertUI::onShown = nullptr; }
    RecentGamesUI& open() { return *RecentGamesUI::open(*ctx, screens); }
    static std::string text(engine::Node& root, const std::string& path) {
        auto* label = root.find<engine::Label>(path);
        return label ? label->text() : "<none>";
    }
};

TEST(RecentGames, RowsShowTheNewestGamesFirstFiveAPage) {
    List l;
    RecentGamesUI& ui = l.open();
    ASSERT_EQ(ui.games.size(), 7u);
    EXPECT_EQ(List::text(ui, "Obj/rows/row0/seats"), "Asha vs Bot6");
    EXPECT_EQ(List::text(ui, "Obj/rows/row0/outcome"), "Rank 1  |  250 coins");
    EXPECT_EQ(List::text(ui, "Obj/rows/row0/verdict"), "Dice not verified");
    EXPECT_EQ(List::text(ui, "Obj/rows/row1/outcome"), "Unfinished  |  250 coins");
    EXPECT_EQ(List::text(ui, "Obj/pageTxt"), "1 / 2");
    ui.onButton("next");
    // With five rows a page, the first page holds Bot6 down to Bot2 and the second holds Bot1 and
    // Bot0.
    EXPECT_EQ(List::text(ui, "Obj/rows/row0/seats"), "Asha vs Bot1");
    EXPECT_TRUE(ui.find("Obj/rows/row1")->activeSelf());
    EXPECT_FALSE(ui.find("Obj/rows/row2")->activeSelf()) << "no third game on the last page";
    ui.onButton("next");
    // Pages count from zero, so 1 is already the last page and another "next" must leave it there.
    EXPECT_EQ(ui.page, 1);
}

TEST(RecentGames, AnEmptyFolderSaysSo) {
    List l;
    // This deletes the folder itself, not just its records, so the list also has to cope with a
    // path that does not exist.
    fs::remove_all(l.games.path());
    RecentGamesUI& ui = l.open();
    EXPECT_EQ(List::text(ui, "Obj/emptyTxt"), RecentGamesUI::kNoGamesText);
    EXPECT_FALSE(ui.find("Obj/rows/row0")->activeSelf());
}

TEST(RecentGames, ARowReplaysItsGameAndTheListGivesWay) {
    List l;
    RecentGamesUI& ui = l.open();
    // The path is copied before the click because the popup closes on replay, and its list of
    // games must not be read after that.
    const std::string file = ui.games[2].file.string();
    ui.onRowButton(2, "replay");
    EXPECT_EQ(l.replayed, std::vector<std::string>{file});
    EXPECT_EQ(openPopup<RecentGamesUI>(l.screens), nullptr);
}

TEST(RecentGames, SavesTheRecordWhereTheChooserSaysOrWhereThePlayerTypes) {
    List l;
    RecentGamesUI& ui = l.open();
    std::ifstream in(ui.games[0].file);
    std::stringstream bytes;
    bytes << in.rdbuf();

    const fs::path chosen = l.elsewhere.path() / "mine.jsonl";
    l.saveFile.answer = chosen.string();
    ui.onRowButton(0, "save");
    // The chooser is offered the record's bare file name, not its full path in the games folder.
    EXPECT_EQ(l.saveFile.asked, std::vector<std::string>{ui.games[0].file.filename().string()});
    std::ifstream out(chosen);
    std::stringstream saved;
    saved << out.rdbuf();
    EXPECT_EQ(saved.str(), bytes.str());
    ASSERT_FALSE(l.f.toast.shown().empty());
    EXPECT_EQ(l.f.toast.shown().back(), RecentGamesUI::kSavedText);

    l.saveFile.answer.reset();  // cancelled: nothing written, nothing said
    ui.onRowButton(1, "save");
    // The one entry is the first save from above; the cancelled one must not add a second.
    EXPECT_EQ(l.saveFile.saved.size(), 1u);
    EXPECT_TRUE(l.alerts.empty());

    // No chooser: the path field, then what its button does with a bad and a good path.
    l.saveFile.hasChooser = false;
    ui.onRowButton(1, "save");
    ASSERT_NE(ui.pathPanel, nullptr);
    EXPECT_EQ(ui.pathPanel->localScale().x, 1.0f);
    // A relative path, an empty one and an existing folder are each refused. Every refusal leaves
    // the panel at scale 1, open for another try, and raises one alert, which makes the three
    // counted below.
    for (const std::string& bad : std::vector<std::string>{"relative/game.jsonl", "", l.elsewhere.path().string()}) {
        ui.pathInput->setText(bad);
        ui.onButton("pathSave");
        EXPECT_EQ(ui.pathPanel->localScale().x, 1.0f) << bad;
    }
    EXPECT_EQ(l.alerts.size(), 3u);
    const fs::path typed = l.elsewhere.path() / "typed.jsonl";
    ui.pathInput->setText(typed.string());
    ui.onButton("pathSave");
    EXPECT_TRUE(fs::exists(typed));
    EXPECT_EQ(ui.pathPanel->localScale().x, 0.0f);
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(l.elsewhere.path())) left.push_back(e.path().filename());
    // The two files are mine.jsonl and typed.jsonl; a temporary file left behind by a save would
    // make it three.
    EXPECT_EQ(left.size(), 2u) << "nothing written aside stays";
}

TEST(RecentGames, SharesTheRecordAsAFile) {
    List l;
    RecentGamesUI& ui = l.open();
    ui.onRowButton(3, "share");
    ASSERT_EQ(l.share.files().size(), 1u);
    EXPECT_EQ(l.share.files()[0], ui.games[3].file);
}

}  // namespace
