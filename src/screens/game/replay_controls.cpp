/*
 * Lays a bar over the table and drives a replay source from it. Presses call the source; its
 * callbacks bring the new position back to the labels and a re-laid model back to the table. The
 * replay ends either through exit() or when another screen opens, and both paths set exiting_
 * first, so whichever comes first shuts out the other.
 */
#include "screens/game/replay_controls.h"

#include "core/gs.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "screens/game/lplay_ui.h"

namespace {
constexpr const char* kSpeedNames[3] = {"speed1", "speed2", "speed4"};
constexpr int kSpeeds[3] = {1, 2, 4};
}  // namespace

ReplayControls* ReplayControls::open(ScreenContext& ctx, LPlayUI& table, replay::GameRecord record) {
    auto* controls =
        static_cast<ReplayControls*>(table.addChild(std::make_unique<ReplayControls>(ctx, table, std::move(record))));
    // Started only after the constructor has set the callbacks and the node is in the tree, so the
    // first change can already reach the bar.
    controls->source().start();
    return controls;
}

ReplayControls::ReplayControls(ScreenContext& ctx, LPlayUI& table, replay::GameRecord record)
    : LayoutNode("ReplayControls"), ctx_(ctx), table_(table),
      source_(std::make_unique<replay::ReplaySource>(ctx.runtime, ctx.gs, std::move(record))) {
    status = require<engine::Label>("bar/status");
    notice = require<engine::Label>("bar/noticeBar/notice");
    pauseLabel_ = require<engine::Label>("bar/pause/label");
    for (int i = 0; i < 3; ++i) speedButtons_[i] = require<engine::Button>(std::string("bar/") + kSpeedNames[i]);
    if (notice && source_->record().truncated) {
        notice->setText(kTruncatedNotice);
        if (engine::Node* bar = notice->parent()) bar->setActive(true);
    }
    // The table's own leave, options and chat do nothing under the controls: they give way to the controls' own.
    for (const char* path : {"topBar/back", "topBar/menu", "chatBtn"})
        if (engine::Node* control = table_.find(path); control && control->activeSelf()) {
            control->setActive(false);
            // Only controls that were active are remembered, so the destructor does not bring back
            // one the table had hidden itself.
            hidden_.emplace_back(control);
        }
    setClickHandler([this](const std::string& action) { onButton(action); });
    source_->changed = [this] { refresh(); };
    // A step back laid the model again: the table shows it, every token where it stands.
    source_->relaid = [this] { table_.startTable(); };
    ctx_.gs.screenOpened.subscribe(this, [this](const std::string& name) {
        if (name != LPlayUI::kScreenName && !exiting_) {
            // The table gave way (a recorded leave, the result's menu): the replay ends with it.
            exiting_ = true;
            source_.reset();
            destroy();
        }
    });
    refresh();
}

ReplayControls::~ReplayControls() {
    ctx_.gs.screenOpened.unsubscribeAll(this);
    // A reference can be empty by now if the table has dropped that node.
    for (auto& control : hidden_)
        if (engine::Node* node = control.get()) node->setActive(true);
}

void ReplayControls::onButton(const std::string& action) {
    if (exiting_ || !source_) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (action == "replayBack") {
        // Both steps pause first, so playback does not run on from the position stepped to.
        source_->setPaused(true);
        source_->stepBack();
    } else if (action == "replayForward") {
        source_->setPaused(true);
        source_->stepForward();
    } else if (action == "replayPause") {
        source_->setPaused(!source_->paused());
    } else if (action == "replayExit") {
        exit();
    } else {
        // The number in the action picks the speed: "replaySpeed4" matches i = 2 and sets 4. An
        // unknown action matches nothing.
        for (int i = 0; i < 3; ++i)
            if (action == std::string("replaySpeed") + std::to_string(kSpeeds[i])) source_->setSpeed(kSpeeds[i]);
    }
}

bool ReplayControls::onBack() {
    exit();
    return true;
}

void ReplayControls::exit() {
    if (exiting_) return;
    // Set before openScreen below, whose screenOpened signal would otherwise end the replay a
    // second time through the subscription.
    exiting_ = true;
    source_.reset();
    // Moved to a local, so calling it does not depend on this node's member once destroy() has
    // been asked for.
    auto done = std::move(onExit);
    destroy();
    if (done) done();
    else ctx_.gs.openScreen("DashboardUI");
}

void ReplayControls::refresh() {
    if (!source_) return;
    const replay::ReplaySource& s = *source_;
    if (status) {
        // Reads for example "12 / 40  paused"; at the end "end" wins over "paused".
        std::string text = std::to_string(s.position()) + " / " + std::to_string(s.total());
        if (s.finished()) text += "  end";
        else if (s.paused()) text += "  paused";
        status->setText(text);
    }
    if (pauseLabel_) pauseLabel_->setText(s.paused() || s.finished() ? ">" : "II");
    for (int i = 0; i < 3; ++i)
        if (speedButtons_[i]) speedButtons_[i]->setSprite(s.speed() == kSpeeds[i] ? "tables/choice_on" : "tables/choice");
}
