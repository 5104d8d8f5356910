#pragma once
// RecentGamesUI: the games the player played, newest first, five a page (the
// records of core/replay/game_record.h): date, seats, result, stake and whether
// the dice were verified. Each row replays its game on the table, saves the
// record where the player chooses, or shares it.
// Actions: "close", "prev", "next", per row "replay", "save", "share"; the path
// field's "pathSave" and "pathCancel" (when there is no file chooser).
#include <array>
#include <string>
#include <vector>

#include "core/popup_node.h"
#include "core/replay/game_record.h"
#include "core/screen_context.h"

namespace engine {
class Label;
class TextInput;
}  // namespace engine

class RecentGamesUI : public core::PopupNode {
public:
    static constexpr int kRowsPerPage = 5;
    static constexpr const char* kNoGamesText = "No games yet.\nEvery game you play is kept here.";
    static constexpr const char* kSavedText = "Game record saved";

    static RecentGamesUI* open(ScreenContext& ctx, engine::Node& parent);
    explicit RecentGamesUI(ScreenContext& ctx);

    void onButton(const std::string& id);
    void onRowButton(int row, const std::string& id);
    void showPage(int page);
    void close() { destroyNow(); }

    // One row's texts, as the list shows them.
    static std::string dateText(std::int64_t ms);
    static std::string outcomeText(const replay::RecordSummary& game);
    static std::string verdictText(const replay::RecordSummary& game);

    std::vector<replay::RecordSummary> games;
    int page = 0;
    std::array<engine::Node*, kRowsPerPage> rows{};
    engine::Label* pageTxt = nullptr;
    engine::Label* emptyTxt = nullptr;
    engine::Node* pathPanel = nullptr;
    engine::TextInput* pathInput = nullptr;

private:
    const replay::RecordSummary* gameAt(int row) const;
    void save(const replay::RecordSummary& game);
    void saveTo(const std::string& path);
    void showPathField(bool shown);

    ScreenContext& ctx_;
    std::filesystem::path saving_;  // the record the path field saves
};
