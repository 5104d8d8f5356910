#pragma once
// Http on libcurl: one worker thread drives a multi handle; completions are
// posted to the main-thread queue. No thread per request.
#include <memory>

#include "engine/main_thread_queue.h"
#include "platform/http.h"

namespace platform {

class CurlHttp : public Http {
public:
    // Bodies larger than this end the transfer with an error.
    static constexpr std::size_t kMaxBodyBytes = 32u * 1024u * 1024u;

    // The queue must outlive this object.
    explicit CurlHttp(engine::MainThreadQueue& queue);
    ~CurlHttp() override;  // abandons transfers in flight; their callbacks never run
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    HttpRequestId send(engine::Scope& owner, HttpRequest request, HttpCallback done) override;
    void cancel(HttpRequestId id) override;

    // Requests whose callback has neither run nor been cancelled.
    std::size_t pendingCount() const { return pending_->size(); }

private:
    struct Worker;
    void complete(HttpRequestId id, HttpResponse response);

    engine::MainThreadQueue& queue_;
    std::shared_ptr<HttpPending> pending_;
    Worker& worker();
    std::unique_ptr<Worker> worker_;
};

}  // namespace platform
