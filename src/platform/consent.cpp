/*
 * Builds the consent text from facts about the setup and asks until agreement is stored. show()
 * answers at once when the store holds a 1; otherwise the alert's callback stores an agreement and
 * passes the answer on.
 */
#include "platform/consent.h"

#include <cctype>

#include "engine/log.h"

namespace platform {

std::string SceneConsentDialog::message(const ConsentFacts& facts) {
    std::string text =
        "Before you play:\n\n"
        "- This computer keeps an identifier of this device in the game's data folder. The game server keeps "
        "your progress under it (coins, friends, levels), so that it is there next time.\n\n"
        "- Your network information helps the game server in matching you with other players.\n\n";
    // Default facts give the unencrypted and nothing-shared wording.
    text += facts.encryptedConnection
                ? "- The connection to the game server is encrypted (TLS).\n\n"
                : "- The connection to the game server is not encrypted: others on the same network can read "
                  "what the game sends.\n\n";
    text += facts.sendsEvents ? "Game events are also sent to the analytics service this game is set up with; "
                                "nothing else is shared. Do you agree?"
                              : "Nothing is shared with anyone else. Do you agree?";
    return text;
}

bool SceneConsentDialog::usesTls(std::string_view serverUrl) {
    auto startsWith = [serverUrl](std::string_view scheme) {
        if (serverUrl.size() < scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(serverUrl[i])) != scheme[i]) return false;
        return true;
    };
    return startsWith("https://") || startsWith("wss://");
}

void SceneConsentDialog::show(Done done) {
    if (store_.getInt(kKey, 0) == 1) {
        done(ConsentAnswer::Agreed);
        return;
    }
    // The callback captures the store and not this, so the store must outlive the alert but this
    // object need not.
    engine::Settings* store = &store_;
    dialog_.show(kTitle, message_, {"Agree", "Quit"}, [store, done](int button) {
        // Index 0 is "Agree", so the button order matters. Declining stores nothing.
        if (button != 0) {
            done(ConsentAnswer::Declined);
            return;
        }
        // A store that cannot be written only means we ask again next run.
        if (!store->setInt(kKey, 1) || store->dirty()) engine::log::warn("consent", "the consent answer could not be stored");
        done(ConsentAnswer::Agreed);
    });
}

bool RecordingConsentDialog::answer(ConsentAnswer answer) {
    if (answered_ >= pending_.size()) return false;
    // Copied, and the index advanced, before the call: the callback may show another dialog and
    // grow pending_.
    auto done = pending_[answered_++];
    if (done) done(answer);
    return true;
}

}  // namespace platform
