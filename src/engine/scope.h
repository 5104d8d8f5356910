#pragma once
// A lifetime that tasks, delayed calls and tweens are bound to.
//
// Everything bound to a Scope is cancelled when the scope is destroyed or
// cancel() is called: coroutine frames are destroyed (their locals run their
// destructors) and pending callbacks never run. Every node owns one, so work
// started "on a node" dies with the node.
#include <memory>
#include <vector>

namespace engine {

// Something that holds work keyed by owner and must drop it when the owner goes.
class CancelSink {
public:
    virtual ~CancelSink() = default;
    virtual void cancelOwner(const void* ownerKey) = 0;
};

class Scope {
public:
    Scope() : state_(std::make_shared<State>()) {}
    ~Scope() { cancel(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Cancels everything bound so far. The scope stays usable for new work.
    void cancel();

    // Identity of the current binding generation; changes on cancel().
    const void* key() const { return state_.get(); }
    // Expires as soon as the scope is cancelled or destroyed.
    std::weak_ptr<const void> token() const { return state_; }

    // A sink that holds work for this scope; told at once when the scope cancels.
    void addSink(const std::shared_ptr<CancelSink>& sink);

private:
    struct State {
        std::vector<std::weak_ptr<CancelSink>> sinks;
    };
    std::shared_ptr<State> state_;
};

}  // namespace engine
