/*
 * Runs HTTP requests on one worker thread and hands each result back through the main-thread
 * queue. send() registers the callback in HttpPending under a new id, lists a Job and wakes the
 * loop; the loop turns it into a Transfer and drives curl, and finish() posts the response. The
 * pending entry decides whether a callback runs: a cancelled id has none when its completion
 * arrives, however far the transfer got.
 */
#include "platform/curl_http.h"

#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>


#include "engine/log.h"
#include "platform/curl_api.h"
#include "platform/web_address.h"

namespace platform {
namespace {

constexpr const char* kTag = "http";
constexpr long kMaxTimeoutMs = 10L * 60L * 1000L;

// Zero, negative, infinite and NaN times fall back to the request's default. Rounding up keeps a
// tiny time from becoming 0, which curl takes as no limit: 0.0004 s gives 0.4, then 1 ms. The cap
// is compared as a double, because casting a value too big for long is undefined; 700 s gives
// 700000 and returns 600000.
long timeoutMs(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) seconds = HttpRequest{}.timeoutSeconds;
    double ms = std::ceil(seconds * 1000.0);
    return ms >= static_cast<double>(kMaxTimeoutMs) ? kMaxTimeoutMs : static_cast<long>(ms);
}

}  // namespace

struct CurlHttp::Worker {
    struct Job {
        HttpRequestId id;
        HttpRequest request;
    };
    // curl keeps plain pointers to this object, its error buffer and its header list, so it stays
    // on the heap at a fixed address until the easy handle is cleaned up.
    struct Transfer {
        HttpRequestId id = 0;
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        std::string body;
        bool tooLarge = false;
        char errorBuffer[CURL_ERROR_SIZE] = {};
    };

    engine::MainThreadQueue& queue;
    std::weak_ptr<HttpPending> pending;
    CURLM* multi = nullptr;

    std::mutex mutex;  // guards jobs, cancels and stop
    std::vector<Job> jobs;
    std::vector<HttpRequestId> cancels;
    bool stop = false;

    // Worker thread only.
    std::unordered_map<HttpRequestId, std::unique_ptr<Transfer>> transfers;
    // curl reports completions by handle while cancels come by id; start() and drop() change both
    // maps together.
    std::unordered_map<CURL*, HttpRequestId> byHandle;
    std::thread thread;

    Worker(engine::MainThreadQueue& q, std::weak_ptr<HttpPending> p) : queue(q), pending(std::move(p)) {
        multi = curlApi().ok ? curlApi().multi_init() : nullptr;
        if (!multi) {
            engine::log::error(kTag, "curl_multi_init failed; every request will fail");
            return;
        }
        thread = std::thread([this] { run(); });
    }

    // A null multi means no thread was started. Otherwise the order matters: stop is set before
    // the wakeup so that the loop sees it, and the join lets run() detach its transfers before
    // multi_cleanup.
    ~Worker() {
        if (!multi) return;
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        curlApi().multi_wakeup(multi);
        thread.join();
        curlApi().multi_cleanup(multi);
    }

    void wake() { curlApi().multi_wakeup(multi); }

    // Both lists are taken in one short lock, so callers do not wait for network work. Starts come
    // before cancels: a request sent and cancelled in the same round is started and then dropped,
    // while the reverse order would miss the cancel. A wakeup that comes before multi_poll makes
    // that poll return at once, so a job added in between is not delayed.
    void run() {
        for (;;) {
            std::vector<Job> newJobs;
            std::vector<HttpRequestId> newCancels;
            {
                std::lock_guard lock(mutex);
                if (stop) break;
                newJobs.swap(jobs);
                newCancels.swap(cancels);
            }
            for (auto& job : newJobs) start(job);
            for (auto id : newCancels) drop(id);
            int running = 0;
            curlApi().multi_perform(multi, &running);
            int left = 0;
            // The handle and result are copied as arguments before finish() removes the handle,
            // which makes curl's message invalid.
            while (CURLMsg* msg = curlApi().multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
            // Sleeps until a socket is ready, a curl timer is due or wake() is called.
            curlApi().multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // drop() erases from transfers, so the ids are copied first. No response is posted for
        // these.
        std::vector<HttpRequestId> all;
        for (auto& [id, transfer] : transfers) all.push_back(id);
        for (auto id : all) drop(id);
    }

    static size_t onData(char* data, size_t size, size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        size_t bytes = size * count;
        // Tested before appending, so body never passes 33554432 bytes; the flag lets finish()
        // tell this from other write errors.
        if (transfer->body.size() + bytes > kMaxBodyBytes) {
            transfer->tooLarge = true;
            return 0;  // makes curl end the transfer with a write error
        }
        transfer->body.append(data, bytes);
        return bytes;
    }

    void start(Job& job) {
        auto transfer = std::make_unique<Transfer>();
        transfer->id = job.id;
        CURL* easy = curlApi().easy_init();
        if (!easy) {
            post(job.id, HttpResponse{0, {}, "cannot create a transfer"});
            return;
        }
        transfer->easy = easy;
        const HttpRequest& r = job.request;
        long timeout = timeoutMs(r.timeoutSeconds);
        curlApi().easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        // Only web addresses, also after a redirect.
        curlApi().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curlApi().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curlApi().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curlApi().easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        curlApi().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curlApi().easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout);
        curlApi().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout);
        curlApi().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curlApi().easy_setopt(easy, CURLOPT_USERAGENT, "Marigold/" MARIGOLD_VERSION);
        curlApi().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::onData);
        curlApi().easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        curlApi().easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
        if (r.method == "POST") {
            // The size goes first: COPYPOSTFIELDS then copies that many bytes, so a body with zero
            // bytes inside is sent whole.
            curlApi().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curlApi().easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
            if (!r.contentType.empty())
                transfer->headers = curlApi().slist_append(transfer->headers, ("Content-Type: " + r.contentType).c_str());
        }
        // A bearer never goes along a redirect to another host (libcurl's default for custom headers is to send it).
        if (!r.bearer.empty()) {
            transfer->headers = curlApi().slist_append(transfer->headers, ("Authorization: Bearer " + r.bearer).c_str());
            // Overrides the 1 set above, so a 302 answer to a request with a bearer comes back to
            // the caller as the response.
            curlApi().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        }
        if (transfer->headers) curlApi().easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
        if (curlApi().multi_add_handle(multi, easy) != CURLM_OK) {
            release(*transfer);
            post(job.id, HttpResponse{0, {}, "cannot start the transfer"});
            return;
        }
        byHandle[easy] = job.id;
        transfers[job.id] = std::move(transfer);
    }

    // A status such as 404 still arrives as CURLE_OK and gives a response without error text; only
    // a failed transfer sets error. The response takes what it needs first, because drop()
    // destroys the transfer.
    void finish(CURL* easy, CURLcode result) {
        auto it = byHandle.find(easy);
        if (it == byHandle.end()) return;
        HttpRequestId id = it->second;
        auto& transfer = *transfers.at(id);
        HttpResponse response;
        if (result == CURLE_OK) {
            long status = 0;
            curlApi().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            response.status = static_cast<int>(status);
            response.body = std::move(transfer.body);
        } else if (transfer.tooLarge) {
            response.error = "response larger than " + std::to_string(kMaxBodyBytes) + " bytes";
        } else {
            response.error = transfer.errorBuffer[0] ? transfer.errorBuffer : curlApi().easy_strerror(result);
        }
        drop(id);
        post(id, std::move(response));
    }

    void release(Transfer& transfer) {
        if (transfer.easy) curlApi().easy_cleanup(transfer.easy);
        if (transfer.headers) curlApi().slist_free_all(transfer.headers);
        transfer.easy = nullptr;
        transfer.headers = nullptr;
    }

    // Shared by completion, cancel and shutdown. An unknown id is normal, as a cancel can arrive
    // after the transfer finished. The easy handle must leave the multi handle before it is
    // cleaned up.
    void drop(HttpRequestId id) {
        auto it = transfers.find(id);
        if (it == transfers.end()) return;
        curlApi().multi_remove_handle(multi, it->second->easy);
        byHandle.erase(it->second->easy);
        release(*it->second);
        transfers.erase(it);
    }

    // Called from both threads. HttpPending is touched only when the queue runs the closure, so
    // the worker never reaches into its map; take() gives nothing for a cancelled id or an owner
    // that is gone.
    void post(HttpRequestId id, HttpResponse response) {
        queue.post([pendingWeak = pending, id, response = std::move(response)] {
            auto pendingNow = pendingWeak.lock();
            if (!pendingNow) return;  // the Http object is gone
            if (auto done = pendingNow->take(id)) (*done)(response);
        });
    }
};

CurlHttp::CurlHttp(engine::MainThreadQueue& queue)
    : queue_(queue), pending_(std::make_shared<HttpPending>()) {
    pending_->onCancelled = [this](HttpRequestId id) {
        if (!worker_ || !worker_->multi) return;
        {
            std::lock_guard lock(worker_->mutex);
            worker_->cancels.push_back(id);
        }
        worker_->wake();
    };
}

// The hook captures this and HttpPending is shared, so the hook is cleared first; a later cancel
// through it would reach a destroyed object. Resetting the worker waits for its thread to end.
CurlHttp::~CurlHttp() {
    pending_->onCancelled = nullptr;
    pending_->clear();
    worker_.reset();
}

CurlHttp::Worker& CurlHttp::worker() {
    // Made with the first request: curl's start (TLS libraries, a thread) costs the first frame nothing.
    if (!worker_) worker_ = std::make_unique<Worker>(queue_, pending_);
    return *worker_;
}

// The callback is registered before the checks so that a refusal takes the same path as a result,
// through the queue rather than from inside send().
HttpRequestId CurlHttp::send(engine::Scope& owner, HttpRequest request, HttpCallback done) {
    HttpRequestId id = pending_->add(owner, std::move(done));
    if (!isWebAddress(request.url)) {
        engine::log::warn(kTag, "refused a request to an address that is not http or https");
        complete(id, HttpResponse{0, {}, "not an http or https address"});
        return id;
    }
    if (request.method != "GET" && request.method != "POST") {
        engine::log::warn(kTag, "refused a request with method " + request.method);
        complete(id, HttpResponse{0, {}, "unsupported method"});
        return id;
    }
    if (!worker().multi) {
        complete(id, HttpResponse{0, {}, "http is not available"});
        return id;
    }
    // The query may carry a token: the log shows the address without it.
    engine::log::debug(kTag, request.method + " " + request.url.substr(0, request.url.find('?')));
    {
        std::lock_guard lock(worker_->mutex);
        worker_->jobs.push_back({id, std::move(request)});
    }
    worker_->wake();
    return id;
}

// The hook runs only if the id was still pending, so a second cancel does nothing.
void CurlHttp::cancel(HttpRequestId id) {
    if (pending_->cancel(id) && pending_->onCancelled) pending_->onCancelled(id);
}

void CurlHttp::complete(HttpRequestId id, HttpResponse response) { worker().post(id, std::move(response)); }

}  // namespace platform
