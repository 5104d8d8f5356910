/*
 * Stores each request beside a pending callback with the same id, so a test can answer it later by
 * hand.
 */
#include "platform/recording_http.h"

namespace platform {

HttpRequestId RecordingHttp::send(engine::Scope& owner, HttpRequest request, HttpCallback done) {
    HttpRequestId id = pending_->add(owner, std::move(done));
    calls_.push_back({id, std::move(request)});
    return id;
}

bool RecordingHttp::respond(HttpRequestId id, HttpResponse response) {
    // Taken out before it runs, so a second answer to the same id returns false.
    auto done = pending_->take(id);
    if (!done) return false;
    (*done)(response);
    return true;
}

bool RecordingHttp::respondNext(HttpResponse response) {
    for (auto& call : calls_)
        if (pending_->contains(call.id)) return respond(call.id, std::move(response));
    return false;
}

}  // namespace platform
