/*
 * Cancelling puts fresh state in place before the old sinks are told, so work bound while they run
 * belongs to the new generation and outlives this cancel.
 */
#include "engine/scope.h"

namespace engine {

void Scope::cancel() {
    auto old = std::move(state_);
    state_ = std::make_shared<State>();
    if (!old) return;
    const void* oldKey = old.get();
    auto sinks = std::move(old->sinks);
    old.reset();  // tokens expire before any sink runs
    for (auto& weak : sinks)
        if (auto sink = weak.lock()) sink->cancelOwner(oldKey);
}

void Scope::addSink(const std::shared_ptr<CancelSink>& sink) {
    for (auto& weak : state_->sinks)
        if (weak.lock() == sink) return;
    state_->sinks.push_back(sink);
}

}  // namespace engine
