/*
 * Keeps a set of controls disabled while one request is outstanding. begin stores the reply code
 * and starts a timer; a matching message, the timer or a direct call then finish through end. The
 * stored code doubles as the pending flag, so end does nothing when it is already empty.
 */
#include "core/request_guard.h"

#include "core/gs.h"
#include "engine/node.h"
#include "engine/runtime.h"

namespace core {

RequestGuard::RequestGuard(GS& gs, engine::Runtime& runtime, engine::Scope& owner)
    : gs_(gs), runtime_(runtime), owner_(owner) {
    gs_.messageArrived.subscribe(this, [this](const std::string& en) {
        if (pending() && en == replyCode_) end();
    });
}

RequestGuard::~RequestGuard() {
    gs_.messageArrived.unsubscribeAll(this);
    if (timeout_.id) runtime_.scheduler.cancel(timeout_);
}

bool RequestGuard::begin(std::string replyCode, std::vector<engine::Node*> controls) {
    if (pending()) return false;
    replyCode_ = std::move(replyCode);
    controls_ = std::move(controls);
    for (engine::Node* control : controls_)
        if (control) control->setInteractable(false);
    timeout_ = runtime_.scheduler.invoke(owner_, kSeconds, [this] {
        // The timer has fired, so its handle is dropped first and end finds nothing to cancel.
        timeout_ = {};
        end();
    });
    return true;
}

void RequestGuard::end() {
    if (!pending()) return;
    replyCode_.clear();
    if (timeout_.id) runtime_.scheduler.cancel(timeout_);
    timeout_ = {};
    for (engine::Node* control : controls_)
        if (control) control->setInteractable(true);
    controls_.clear();
}

}  // namespace core
