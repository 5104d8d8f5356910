#include "platform/consent.h"

#include "engine/log.h"

namespace platform {

void SceneConsentDialog::show(Done done) {
    if (store_.getInt(kKey, 0) == 1) {
        done(ConsentAnswer::Agreed);
        return;
    }
    engine::Settings* store = &store_;
    dialog_.show(kTitle, kMessage, {"Agree", "Quit"}, [store, done](int button) {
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
    auto done = pending_[answered_++];
    if (done) done(answer);
    return true;
}

}  // namespace platform
