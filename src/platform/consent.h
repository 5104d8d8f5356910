#pragma once
// The consent dialog asked before the game starts. The answer is kept by the
// dialog itself (as a consent service would), not in the game's settings.
#include <functional>
#include <string>
#include <string_view>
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

// What the consent text may say of this build, as it is set up.
struct ConsentFacts {
    bool encryptedConnection = false;  // the game server is reached over TLS (https, wss)
    bool sendsEvents = false;          // analytics or attribution events are posted somewhere
};

// Desktop: an alert with "Agree" and "Quit", the one question asked before
// the game starts. Agreeing is remembered in its own store, so later runs
// pass at once (inside show()); quitting is not.
class SceneConsentDialog : public ConsentDialog {
public:
    static constexpr const char* kKey = "consentGiven";
    static constexpr const char* kTitle = "Welcome to Ludo Marigold";

    // What is kept and sent, and whether the connection is encrypted: only what is true of this build.
    static std::string message(const ConsentFacts& facts);
    // Whether an address of the game server is reached over TLS.
    static bool usesTls(std::string_view serverUrl);

    // Give it a store of its own (e.g. "consent.json"): the server may clear the game's settings.
    SceneConsentDialog(AlertDialog& dialog, engine::Settings& store, std::string text = message({}))
        : dialog_(dialog), store_(store), message_(std::move(text)) {}
    void show(Done done) override;

private:
    AlertDialog& dialog_;
    engine::Settings& store_;
    std::string message_;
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
