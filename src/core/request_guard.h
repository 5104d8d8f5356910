#pragma once
// One request at a time from a control: from the press the control is off
// until a message with the reply's code arrives (handled or refused), or the
// loading overlay's time is up, so a double press sends one request.
#include <string>
#include <vector>

#include "engine/scheduler.h"

namespace engine {
class Node;
class Runtime;
class Scope;
}  // namespace engine
class GS;

namespace core {

class RequestGuard {
public:
    static constexpr double kSeconds = 10;  // as long as the loading overlay waits

    // `owner` is the screen whose controls these are; the guard must not outlive it.
    RequestGuard(GS& gs, engine::Runtime& runtime, engine::Scope& owner);
    ~RequestGuard();
    RequestGuard(const RequestGuard&) = delete;
    RequestGuard& operator=(const RequestGuard&) = delete;

    // False while a request is out. Otherwise turns `controls` off until the reply `replyCode`
    // arrives or kSeconds pass, and returns true: the caller sends the request.
    bool begin(std::string replyCode, std::vector<engine::Node*> controls);
    bool pending() const { return !replyCode_.empty(); }
    // The wait is over: the controls are usable again.
    void end();

private:
    GS& gs_;
    engine::Runtime& runtime_;
    engine::Scope& owner_;
    std::string replyCode_;
    std::vector<engine::Node*> controls_;
    engine::InvokeHandle timeout_{};
};

}  // namespace core
