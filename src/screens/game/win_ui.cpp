/*
 * Shows a finished game's result and waits for the player's choice. open() attaches the pop-up and
 * then fills it: one cell per usable row, the local player's balances and win or loss look, the
 * dice verdict, and a countdown when the server sends one. Buttons and the close key both go
 * through onChoice(), and closing_ lets only the first choice count.
 */
#include "screens/game/win_ui.h"

#include <cmath>

#include "core/gs.h"
#include "engine/log.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/scheduler.h"
#include "engine/widgets.h"
#include "net/field.h"
#include "screens/game/win_cell.h"

namespace {
constexpr const char* kTag = "result";
}

WinUI* WinUI::open(ScreenContext& ctx, engine::Node& parent, const JsonValue& data, Hooks hooks) {
    // The parent owns the pop-up; the returned pointer is only a view of it.
    auto* ui = static_cast<WinUI*>(parent.addChild(std::make_unique<WinUI>(ctx, std::move(hooks))));
    ui->fillResult(data);
    return ui;
}

WinUI::WinUI(ScreenContext& ctx, Hooks hooks) : LayoutNode("WinUI"), ctx_(ctx), hooks_(std::move(hooks)) {
    setBlocksInput(true);
    _UI = require("_UI");
    titleTxt = require<engine::Label>("_UI/panel/title");
    winnerListRect = require("_UI/panel/rows");
    panelBGImg = require<engine::Image>("_UI/panel/banner");
    crownBGImg = require<engine::Image>("_UI/panel/crown");
    particleSystem = require("_UI/sparkles");
    nextGameTxt = require<engine::Label>("_UI/panel/nextGame");
    diceTxt = find<engine::Label>("_UI/panel/dice/text");
    diceTick = find<engine::Image>("_UI/panel/dice/tick");
    setClickHandler([this](const std::string& action) { onChoice(action); });
}

void WinUI::fillResult(const JsonValue& data) {
    setLocalScale(1.0f);
    if (_UI) {
        // Made transparent first, so the fade has a start to rise from.
        _UI->setAlpha(0.0f);
        engine::tweenAlpha(ctx_.runtime.tweens, *_UI, 1.0f, kFadeSeconds, engine::Ease::OutExpo);
    }
    if (hooks_.showVideoAd) hooks_.showVideoAd();

    const JsonValue pi = data.get("pi");
    // A missing list costs only the rows: the verdict and the countdown below are still shown.
    if (!pi.isArray()) engine::log::warn(kTag, "\"userWinner\" without a list of rows; none shown");
    // Emptied so that a second fill replaces the rows. The row limit counts the entries looked at,
    // so a skipped entry is not made up for by a later one.
    winnersList.clear();
    // Up to four rows; a short list shows the rows it has.
    for (std::size_t i = 0; pi.isArray() && i < kMaxRows && i < pi.size(); ++i)
        if (pi.at(i).isObject() && pi.at(i).has("playerId")) winnersList.push_back(pi.at(i));

    const std::string& me = ctx_.gs.localPlayerId();
    if (winnerListRect) winnerListRect->destroyChildren();
    float y = 0;
    for (const JsonValue& entry : winnersList) {
        if (winnerListRect) {
            auto* cell = static_cast<WinCell*>(winnerListRect->addChild(std::make_unique<WinCell>(me)));
            cell->setLocalPosition({0, y});
            // Each row sits its own height plus a gap of 12 below the last: with cells 50 high, y
            // runs 0, -62, -124.
            y -= cell->size().y + 12;
            cell->showRow(entry);
        }
        const WinnerRow row = WinnerRow::read(entry);
        // The row is already drawn here; the rest is for the local player alone. With no signed-in
        // id no row counts as local, not even one whose id is empty.
        if (me.empty() || row.playerId != me) continue;
        // A replayed result shows the recorded rows; the account's balances are today's.
        if (!ctx_.gs.table.watching()) {
            // A balance that was not sent leaves the profile's value as it is, while a sent 0 does
            // overwrite it.
            if (row.chips) ctx_.gs.session.myProfile.chips = *row.chips;
            if (row.diamonds) ctx_.gs.session.myProfile.diamonds = *row.diamonds;
            ctx_.gs.session.myProfile.takeProgress(entry);  // level and experience after the game, when sent
            // Emitted after all the profile changes, so listeners see them together.
            ctx_.gs.userDataChanged.emit();
        }
        // Outside the watching test, so a replay also gets its title, colours and sound.
        showLocalResult(row.won());
    }

    showDiceVerdict();

    // How long the server keeps the seat for an answer; without it, no countdown.
    const double nextIn = field::number(data, "nextIn", 0);
    if (nextGameTxt) nextGameTxt->setText("");
    // The old countdown must stop before a new one starts, or two would write to the same label.
    countdown_.cancel();
    // Zero, negative and day-long values start nothing. The task is bound to this node's scope,
    // because it writes to the node's label.
    if (nextIn > 0 && nextIn < 24 * 3600) countdown_ = ctx_.runtime.scheduler.start(scope(), countDown(nextIn));
}

engine::Task WinUI::countDown(double seconds) {
    // Rounded up, so a part of a second counts as a whole one: 4.2 shows 5, 4, 3, 2, 1 and then
    // the closing text.
    for (auto left = static_cast<long long>(std::ceil(seconds)); left > 0; --left) {
        if (nextGameTxt) nextGameTxt->setText(kStayText + std::to_string(left));
        co_await engine::realSeconds(1.0);
    }
    if (nextGameTxt) nextGameTxt->setText("The next game is starting without you.");
}

void WinUI::showDiceVerdict() {
    // The table's handler checked the dice before the pop-up opened (core/dice/dice_proof.h).
    const auto& verdict = ctx_.gs.diceProof.verdict();
    // With no verdict stored, a default one supplies the text and the colour.
    const dice::Verdict v = verdict ? *verdict : dice::Verdict{};
    const bool verified = v.kind == dice::Verdict::Kind::Verified;
    if (diceTick) diceTick->setLocalScale(verified ? 1.0f : 0.0f);
    if (!diceTxt) return;
    diceTxt->setText(v.text());
    // The check mark sits left of the words, the pair centred.
    diceTxt->setLocalPosition({verified ? 18.0f : 0.0f, 0.0f});
    // Any kind other than verified or mismatch takes the unverified colour.
    diceTxt->setColor(verified ? verifiedColor : v.kind == dice::Verdict::Kind::Mismatch ? mismatchColor : unverifiedColor);
}

void WinUI::showLocalResult(bool won) {
    if (titleTxt) titleTxt->setText(won ? kWinTitle : kLossTitle);
    if (panelBGImg) panelBGImg->setSprite(won ? winPanelSprite : losePanelSprite);
    if (crownBGImg) crownBGImg->setSprite(won ? winCrownSprite : loseCrownSprite);
    // Only children that are images are tinted; others are passed over.
    if (particleSystem)
        for (const auto& child : particleSystem->children())
            if (auto* image = dynamic_cast<engine::Image*>(child.get())) image->setColor(won ? winColor : loseColor);
    // A negative clip id means no sound for that outcome.
    const int clip = won ? hooks_.winClip : hooks_.lossClip;
    if (clip >= 0) ctx_.gs.playSound(clip);  // plays only while sound is on
}

void WinUI::onChoice(const std::string& action) {
    if (closing_ || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (action == "menu") {
        // Closed first: leaving hides the table, which closes what is still open on it.
        const auto leave = hooks_.leaveTable;
        close();
        if (leave) leave();
        else ctx_.gs.openScreen("DashboardUI");
    } else if (action == "playAgain") {
        // Copied before close(), so the call below does not need this node's hooks. Without a hook
        // the choice just closes the pop-up.
        const auto stay = hooks_.playAgain;
        close();
        if (stay) stay();
    }
}

bool WinUI::closeByKey() {
    if (closing_ || isDestroyed()) return false;
    // The key counts as "playAgain", so it stays at the table and never leaves it.
    onChoice("playAgain");
    return true;
}

void WinUI::dismiss() {
    // Closes without a click sound and without calling either hook, unlike a choice.
    if (closing_ || isDestroyed()) return;
    close();
}

void WinUI::close() {
    // Set before destroy(), so any choice, key or dismissal arriving from here on is turned away.
    closing_ = true;
    destroy();
}
