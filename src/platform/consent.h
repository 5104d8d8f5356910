#pragma once
// The consent dialog asked before the game starts. The answer is kept by the
// dialog itself (as a consent service would), not in the game's settings.
#include <functional>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "platform/alert_dialog.h"

namespace platform {

enum class ConsentAnswer { Agreed, Declined };

class ConsentDialog {
public:
    using Done = std::function<void(ConsentAnswer)>;
    virtual ~ConsentDialog() = default;
    // Asks unless consent was given before; `done` is told the answer once.
    virtual void show(Done done) = 0;
};

// Desktop: an alert with "Agree" and "Quit". Agreeing is remembered in its
// own store, so later runs pass at once (inside show()); quitting is not.
class SceneConsentDialog : public ConsentDialog {
public:
    static constexpr const char* kKey = "consentGiven";
    static constexpr const char* kTitle = "Before you play";
    static constexpr const char* kMessage =
        "Ludo Marigold keeps an identifier of this device and your game progress on its game server, "
        "so that your coins, friends and levels are there next time.\n\n"
        "Nothing is shared with anyone else. Do you agree?";

    // Give it a store of its own (e.g. "consent.json"): the server may clear the game's settings.
    SceneConsentDialog(AlertDialog& dialog, engine::Settings& store) : dialog_(dialog), store_(store) {}
    void show(Done done) override;

private:
    AlertDialog& dialog_;
    engine::Settings& store_;
};

class RecordingConsentDialog : public ConsentDialog {
public:
    void show(Done done) override { pending_.push_back(std::move(done)); }
    int shown() const { return static_cast<int>(pending_.size()); }
    // Answers the oldest dialog not answered yet; false when none waits.
    bool answer(ConsentAnswer answer);

private:
    std::vector<Done> pending_;
    std::size_t answered_ = 0;
};

}  // namespace platform
