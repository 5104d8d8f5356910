#include "screens/game/win_ui.h"

#include "core/gs.h"
#include "engine/log.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "net/kq_utility.h"
#include "screens/game/win_cell.h"

WinUI* WinUI::Inst = nullptr;

namespace {
constexpr const char* kTag = "result";
}

WinUI* WinUI::Show(ScreenContext& ctx, engine::Node& parent, const JsonValue& data, Hooks hooks) {
    auto* ui = static_cast<WinUI*>(parent.addChild(std::make_unique<WinUI>(ctx, std::move(hooks))));
    ui->InitWinUI(data);
    return ui;
}

WinUI::WinUI(ScreenContext& ctx, Hooks hooks) : LayoutNode("WinUI"), ctx_(ctx), hooks_(std::move(hooks)) {
    Inst = this;
    setBlocksInput(true);
    _UI = require("_UI");
    titleTxt = require<engine::Label>("_UI/panel/title");
    winnerListRect = require("_UI/panel/rows");
    panelBGImg = require<engine::Image>("_UI/panel/banner");
    crownBGImg = require<engine::Image>("_UI/panel/crown");
    particleSystem = require("_UI/sparkles");
    setClickHandler([this](const std::string& action) { OnChooseBtnClick(action); });
}

WinUI::~WinUI() {
    if (Inst == this) Inst = nullptr;
}

void WinUI::InitWinUI(const JsonValue& data) {
    setLocalScale(1.0f);
    if (_UI) {
        _UI->setAlpha(0.0f);
        engine::tweenAlpha(ctx_.runtime.tweens, *_UI, 1.0f, kFadeSeconds, engine::Ease::OutExpo);
    }
    if (hooks_.showVideoAd) hooks_.showVideoAd();

    const JsonValue pi = data.get("pi");
    if (!pi.isArray()) engine::log::warn(kTag, "\"userWinner\" without a list of rows; none shown");
    winnersList.clear();
    // Up to four rows; a short list shows the rows it has.
    for (std::size_t i = 0; pi.isArray() && i < kMaxRows && i < pi.size(); ++i)
        if (pi.at(i).isObject() && pi.at(i).has("playerId")) winnersList.push_back(pi.at(i));

    const std::string& me = ctx_.gs.GetLocalPlayerID();
    if (winnerListRect) winnerListRect->destroyChildren();
    float y = 0;
    for (const JsonValue& entry : winnersList) {
        if (winnerListRect) {
            auto* cell = static_cast<WinCell*>(winnerListRect->addChild(std::make_unique<WinCell>(me)));
            cell->setLocalPosition({0, y});
            y -= cell->size().y + 12;
            cell->Init(entry);
        }
        const WinnerRow row = WinnerRow::read(entry);
        if (me.empty() || row.playerId != me) continue;
        if (row.chips) ctx_.gs.myProfile.chips = *row.chips;
        if (row.diamonds) ctx_.gs.myProfile.diamonds = *row.diamonds;
        GS::OnUpdateUserData();
        showLocalResult(row.won());
    }
}

void WinUI::showLocalResult(bool won) {
    if (titleTxt) titleTxt->setText(won ? kWinTitle : kLossTitle);
    if (panelBGImg) panelBGImg->setSprite(won ? winPanelSprite : losePanelSprite);
    if (crownBGImg) crownBGImg->setSprite(won ? winCrownSprite : loseCrownSprite);
    if (particleSystem)
        for (const auto& child : particleSystem->children())
            if (auto* image = dynamic_cast<engine::Image*>(child.get())) image->setColor(won ? winColor : loseColor);
    const int clip = won ? hooks_.winClip : hooks_.lossClip;
    if (clip >= 0) ctx_.gs.PlaySFX(clip);  // plays only while sound is on
}

void WinUI::OnChooseBtnClick(const std::string& action) {
    if (closing_ || isDestroyed()) return;
    ctx_.gs.PlaySFX(GS::kClipClick);
    if (action != "menu") return;
    GS::OpenScreenUI("DashboardUI");
    // A player who finished early holds no seat any more: there is nothing to clear, the lobby opens all the same.
    if (hooks_.removeLocalSeat) hooks_.removeLocalSeat();
    close();
}

bool WinUI::CloseByKey() {
    if (closing_ || isDestroyed()) return false;
    close();
    return true;
}

void WinUI::close() {
    closing_ = true;
    if (Inst == this) Inst = nullptr;
    destroy();
}
