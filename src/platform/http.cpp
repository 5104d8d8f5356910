/*
 * Packs get and post calls into an HttpRequest for send(), and keeps the callbacks of unfinished
 * requests. An entry is removed as it is taken or cancelled, so a callback is handed out at most
 * once.
 */
#include "platform/http.h"

#include <vector>

namespace platform {

HttpRequestId Http::get(engine::Scope& owner, std::string url, HttpCallback done, double timeoutSeconds) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeoutSeconds = timeoutSeconds;
    return send(owner, std::move(request), std::move(done));
}

HttpRequestId Http::post(engine::Scope& owner, std::string url, std::string body, std::string contentType,
                         HttpCallback done, double timeoutSeconds) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.body = std::move(body);
    request.contentType = std::move(contentType);
    request.timeoutSeconds = timeoutSeconds;
    return send(owner, std::move(request), std::move(done));
}

HttpRequestId HttpPending::add(engine::Scope& owner, HttpCallback done) {
    HttpRequestId id = next_++;
    // shared_from_this() needs this object to be held by a shared_ptr already.
    owner.addSink(shared_from_this());
    entries_.emplace(id, Entry{std::move(done), owner.key(), owner.token()});
    return id;
}

std::optional<HttpCallback> HttpPending::take(HttpRequestId id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    // Moved out and erased before the caller runs it, so the callback may itself send or cancel
    // requests. If the owner has expired, the callback is discarded.
    Entry entry = std::move(it->second);
    entries_.erase(it);
    if (entry.owner.expired()) return std::nullopt;
    return std::move(entry.done);
}

bool HttpPending::cancel(HttpRequestId id) { return entries_.erase(id) != 0; }

void HttpPending::cancelOwner(const void* ownerKey) {
    // Erasing inside the first loop would invalidate its iterator, so the ids are collected first.
    std::vector<HttpRequestId> gone;
    for (auto& [id, entry] : entries_)
        if (entry.ownerKey == ownerKey) gone.push_back(id);
    for (auto id : gone) {
        entries_.erase(id);
        if (onCancelled) onCancelled(id);
    }
}

}  // namespace platform
