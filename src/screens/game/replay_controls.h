#pragma once
// ReplayControls: the bar over the table while a game record plays (core/replay/replay_source.h):
// step back, pause/play, step forward, 1x/2x/4x and leave, with the position and,
// for a record cut short, a notice. It covers the table, whose own controls take no
// presses meanwhile. It goes, and the replay with it, when another screen opens.
// Actions: "replayBack", "replayPause", "replayForward", "replaySpeed1|2|4", "replayExit".
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/layout_node.h"
#include "core/replay/replay_source.h"
#include "core/screen_context.h"
#include "engine/node.h"

namespace engine {
class Button;
class Label;
}  // namespace engine
class LPlayUI;

class ReplayControls : public core::LayoutNode {
public:
    static constexpr const char* kTruncatedNotice = "Record cut short: plays to its last whole line";

    // Opens the controls over `table` and starts playing `record` from its first message.
    static ReplayControls* open(ScreenContext& ctx, LPlayUI& table, replay::GameRecord record);

    ReplayControls(ScreenContext& ctx, LPlayUI& table, replay::GameRecord record);
    ~ReplayControls() override;

    void onButton(const std::string& action);
    bool onBack() override;
    // Ends the replay: the controls go, then `onExit` (the lobby by default).
    void exit();

    replay::ReplaySource& source() { return *source_; }
    std::function<void()> onExit;

    engine::Label* status = nullptr;
    engine::Label* notice = nullptr;

private:
    void refresh();

    ScreenContext& ctx_;
    LPlayUI& table_;
    std::unique_ptr<replay::ReplaySource> source_;
    engine::Label* pauseLabel_ = nullptr;
    engine::Button* speedButtons_[3] = {};
    std::vector<engine::NodeRef<engine::Node>> hidden_;  // the table's controls hidden meanwhile
    bool exiting_ = false;
};
