#pragma once
// HTTP requests whose completions run on the main thread.
//
// A request belongs to an owner scope: when the scope is cancelled or
// destroyed the transfer is abandoned and its callback never runs. The
// callback also never runs inside send(); at the earliest on the next drain
// of the main-thread queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/scope.h"

namespace platform {

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;             // http:// or https:// only
    std::string body;            // POST only
    std::string contentType;     // POST only
    double timeoutSeconds = 15.0;
    std::string bearer;          // sent as "Authorization: Bearer <bearer>" when set; never logged
};

struct HttpResponse {
    int status = 0;      // HTTP status; 0 when no response arrived
    std::string body;
    std::string error;   // empty when a response arrived, whatever its status
    // A response arrived and its status is 2xx.
    bool ok() const { return error.empty() && status >= 200 && status < 300; }
};

using HttpCallback = std::function<void(const HttpResponse&)>;
using HttpRequestId = std::uint64_t;

class Http {
public:
    virtual ~Http() = default;

    // Main thread. Returns an id for cancel(); never 0.
    virtual HttpRequestId send(engine::Scope& owner, HttpRequest request, HttpCallback done) = 0;
    // Main thread. The callback of that request will not run. Unknown ids are ignored.
    virtual void cancel(HttpRequestId id) = 0;

    HttpRequestId get(engine::Scope& owner, std::string url, HttpCallback done, double timeoutSeconds = 15.0);
    HttpRequestId post(engine::Scope& owner, std::string url, std::string body, std::string contentType,
                       HttpCallback done, double timeoutSeconds = 15.0);
};

// The callbacks of requests in flight, keyed by id, each with its owner.
// Main thread only. Tells onCancelled about every request whose owner went.
// Must be owned by a shared_ptr (scopes hold it weakly).
class HttpPending : public engine::CancelSink, public std::enable_shared_from_this<HttpPending> {
public:
    HttpRequestId add(engine::Scope& owner, HttpCallback done);
    // Removes the request; its callback if the owner is still there.
    std::optional<HttpCallback> take(HttpRequestId id);
    // Removes the request; true if it was pending.
    bool cancel(HttpRequestId id);
    bool contains(HttpRequestId id) const { return entries_.count(id) != 0; }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    void cancelOwner(const void* ownerKey) override;

    std::function<void(HttpRequestId)> onCancelled;

private:
    struct Entry {
        HttpCallback done;
        const void* ownerKey;
        std::weak_ptr<const void> owner;
    };
    std::unordered_map<HttpRequestId, Entry> entries_;
    HttpRequestId next_ = 1;
};

}  // namespace platform
