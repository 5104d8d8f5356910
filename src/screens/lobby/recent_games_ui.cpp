/*
 * Shows recorded games in pages over a fixed set of row nodes, and replays, shares or exports the
 * record behind a pressed row. The constructor builds the rows and reads the records folder once;
 * after that showPage only refills the same nodes. gameAt turns a row number and the current page
 * into an entry of `games`, both when a page is filled and when a press arrives. Saving takes two
 * steps: save notes the source in `saving_`, then saveTo copies it to the path from the chooser or
 * the typed field, so save has to run first.
 */
#include "screens/lobby/recent_games_ui.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "core/format.h"
#include "core/gs.h"
#include "engine/layout.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "platform/save_file.h"
#include "platform/share.h"

namespace {
constexpr std::string_view kTag = "records";
}

RecentGamesUI* RecentGamesUI::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<RecentGamesUI*>(parent.addChild(std::make_unique<RecentGamesUI>(ctx)));
}

RecentGamesUI::RecentGamesUI(ScreenContext& ctx) : PopupNode("RecentGamesUI", ctx.runtime), ctx_(ctx) {
    pageTxt = require<engine::Label>("Obj/pageTxt");
    emptyTxt = require<engine::Label>("Obj/emptyTxt");
    pathPanel = require("Obj/pathPanel");
    pathInput = require<engine::TextInput>("Obj/pathPanel/pathInput");
    setClickHandler([this](const std::string& action) { onButton(action); });
    if (auto* list = require("Obj/rows")) {
        constexpr float kRowStep = 162;
        for (int i = 0; i < kRowsPerPage; ++i) {
            engine::Node* row = engine::Layouts::instantiate("RecentGameRow", *list);
            // The entries of `rows` not reached stay null, and showPage skips them.
            if (!row) break;
            row->setName("row" + std::to_string(i));
            // Centres the rows on the list's origin, first row on top: with five rows the offsets
            // are 324, 162, 0, -162 and -324.
            row->setLocalPosition({0, kRowStep * (static_cast<float>(kRowsPerPage - 1) / 2 - static_cast<float>(i))});
            // The handler keeps the row's position, not a game, so it stays right when the page
            // turns; gameAt finds the game at the time of the press.
            row->setClickHandler([this, i](const std::string& action) { onRowButton(i, action); });
            rows[static_cast<std::size_t>(i)] = row;
        }
    }
    // With no folder `games` stays empty and the first page shows the empty text. showPage comes
    // last because it needs the rows, the labels and the games.
    if (!ctx_.gamesFolder.empty()) games = replay::listRecords(ctx_.gamesFolder);
    showPage(0);
}

std::string RecentGamesUI::dateText(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return "?";
    char text[64];
    std::strftime(text, sizeof text, "%d %b %Y, %H:%M", &local);
    return text;
}

// A result of "rank 2" with stake 0 in a private game gives "Rank 2  |  no stake  |  private". A
// result that is neither "left" nor starts with "rank ", an empty one included, reads
// "Unfinished".
std::string RecentGamesUI::outcomeText(const replay::RecordSummary& game) {
    std::string result = game.result;
    if (result.rfind("rank ", 0) == 0) result = "Rank " + result.substr(5);
    else if (result == "left") result = "Left";
    else result = "Unfinished";
    std::string text = result + "  |  " + (game.stake > 0 ? FormatNumber(game.stake) + " coins" : "no stake");
    if (game.isPrivate) text += "  |  private";
    return text;
}

// A note on the record wins over the verdict's own wording, and a verdict not listed here is shown
// as it stands.
std::string RecentGamesUI::verdictText(const replay::RecordSummary& game) {
    if (!game.verdictNote.empty()) return game.verdictNote;
    if (game.verdict == "verified") return "Dice verified";
    if (game.verdict == "none") return "No dice proof";
    if (game.verdict == "unknown") return "Dice not verified";
    return "Dice: " + game.verdict;
}

void RecentGamesUI::showPage(int wanted) {
    // Rounds up: 11 games give (11 + 4) / 5 = 3 pages. No games would give 0, so the count is
    // raised to 1 to keep the upper bound of the clamp from falling below 0. The clamp also lets
    // callers pass page - 1 or page + 1 unchecked.
    const int pages = std::max(1, static_cast<int>((games.size() + kRowsPerPage - 1) / kRowsPerPage));
    page = std::clamp(wanted, 0, pages - 1);
    for (int i = 0; i < kRowsPerPage; ++i) {
        engine::Node* row = rows[static_cast<std::size_t>(i)];
        if (!row) continue;
        const replay::RecordSummary* game = gameAt(i);
        // Rows past the last game are hidden: with 11 games, page index 2 shows only row 0.
        row->setActive(game != nullptr);
        if (!game) continue;
        std::string seats;
        for (const auto& name : game->seats) seats += (seats.empty() ? "" : " vs ") + name;
        if (auto* l = row->find<engine::Label>("date")) l->setText(dateText(game->t) + (game->truncated ? "  (cut short)" : ""));
        if (auto* l = row->find<engine::Label>("seats")) l->setText(seats.empty() ? "-" : seats);
        if (auto* l = row->find<engine::Label>("outcome")) l->setText(outcomeText(*game));
        if (auto* l = row->find<engine::Label>("verdict")) l->setText(verdictText(*game));
        if (auto* share = row->find("share")) share->setActive(ctx_.share != nullptr);
    }
    if (emptyTxt) emptyTxt->setText(games.empty() ? kNoGamesText : "");
    if (pageTxt) pageTxt->setText(games.empty() ? "" : std::to_string(page + 1) + " / " + std::to_string(pages));
    if (auto* prev = find("Obj/prev")) prev->setActive(page > 0);
    if (auto* next = find("Obj/next")) next->setActive(page + 1 < pages);
}

const replay::RecordSummary* RecentGamesUI::gameAt(int row) const {
    // Page 2, row 3 is index 13. A negative row could wrap to a huge index here, but the range
    // test on the row refuses it before `games` is read. The pointer returned leads into `games`,
    // so it holds only while that vector is unchanged.
    const std::size_t index = static_cast<std::size_t>(page * kRowsPerPage + row);
    return row >= 0 && row < kRowsPerPage && index < games.size() ? &games[index] : nullptr;
}

void RecentGamesUI::onButton(const std::string& id) {
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (id == "close") closeAnimated();
    else if (id == "prev") showPage(page - 1);
    else if (id == "next") showPage(page + 1);
    else if (id == "pathCancel") showPathField(false);
    else if (id == "pathSave" && pathInput) saveTo(pathInput->text());
}

void RecentGamesUI::onRowButton(int row, const std::string& id) {
    if (closing() || isDestroyed()) return;
    const replay::RecordSummary* game = gameAt(row);
    if (!game) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (id == "replay") {
        // `game` points into this pop-up's own vector, so the path is copied out before
        // destroyNow.
        const std::string file = game->file.string();
        // Tested before the pop-up is destroyed, so without a table to replay on the list stays
        // open.
        if (!ctx_.opens.replayGame) {
            engine::log::info(kTag, "no table to replay on");
            return;
        }
        destroyNow();  // the table comes over the lobby; the list goes
        ctx_.opens.replayGame(file);
    } else if (id == "save") {
        save(*game);
    } else if (id == "share") {
        if (ctx_.share) ctx_.share->shareFile(game->file);
    }
}

void RecentGamesUI::save(const replay::RecordSummary& game) {
    // Kept apart from the row because saveTo runs later, from the chooser's answer or the
    // "pathSave" button, and the page may have turned by then.
    saving_ = game.file;
    const std::string name = game.file.filename().string();
    if (ctx_.saveFile) {
        // The answer may come after the pop-up has gone, so the callback holds a NodeRef and tests
        // it. An answer without a path saves nothing.
        engine::NodeRef<RecentGamesUI> self(this);
        const bool asked = ctx_.saveFile->choose(name, [self](std::optional<std::string> path) {
            if (self && path) self->saveTo(*path);
        });
        // When the chooser reports that it did not ask, control falls through to the typed path.
        if (asked) return;
    }
    // No file chooser: the player types the path.
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to /tmp. The record's own file name is added, so the
    // suggestion is a full path the player can accept or edit.
    if (pathInput) pathInput->setText((home && *home ? std::string(home) : std::string("/tmp")) + "/" + name);
    showPathField(true);
}

void RecentGamesUI::saveTo(const std::string& path) {
    std::ifstream in(saving_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Doubles as the failure flag: a record that could not be opened sets it, which skips the
    // write and goes straight to the alert.
    std::string error;
    if (!in) error = "the record cannot be read";
    if (error.empty()) {
        const bool saved = ctx_.saveFile ? ctx_.saveFile->save(path, bytes.str(), error)
                                         : platform::saveAside(path, bytes.str(), error);
        if (saved) {
            // The field closes only on success; after a failure it stays as it was, so the player
            // can correct a typed path and press save again.
            showPathField(false);
            ctx_.gs.showToast(kSavedText);
            return;
        }
    }
    engine::log::warn(kTag, "not saved: " + error);
    ctx_.gs.showAlertIn(*this, "The game record was not saved: " + error);
}

void RecentGamesUI::showPathField(bool shown) {
    // Hides the panel by scaling it to zero, not by making it inactive. The rows take no presses
    // while it is shown, so another row's save cannot replace `saving_` under the typed path.
    if (pathPanel) pathPanel->setLocalScale(shown ? 1.0f : 0.0f);
    if (auto* list = find("Obj/rows")) list->setInteractable(!shown);
}
