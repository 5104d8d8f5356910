#pragma once
// Http for tests: keeps every request and lets the test answer it.
#include <memory>
#include <vector>

#include "platform/http.h"

namespace platform {

class RecordingHttp : public Http {
public:
    struct Call {
        HttpRequestId id;
        HttpRequest request;
    };

    RecordingHttp() : pending_(std::make_shared<HttpPending>()) {}

    HttpRequestId send(engine::Scope& owner, HttpRequest request, HttpCallback done) override;
    void cancel(HttpRequestId id) override { pending_->cancel(id); }

    // Every request sent, answered or not, in order.
    const std::vector<Call>& calls() const { return calls_; }
    // Runs the request's callback at once; false when it was already
    // answered or cancelled, or its owner is gone.
    bool respond(HttpRequestId id, HttpResponse response);
    // Answers the oldest request still waiting; false when none is.
    bool respondNext(HttpResponse response);
    bool isPending(HttpRequestId id) const { return pending_->contains(id); }
    std::size_t pendingCount() const { return pending_->size(); }

private:
    std::shared_ptr<HttpPending> pending_;
    std::vector<Call> calls_;
};

}  // namespace platform
