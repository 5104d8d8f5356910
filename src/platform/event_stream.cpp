/*
 * Keeps a Server-Sent Events stream open on a worker thread and delivers its events through the
 * main-thread queue. open() starts a Worker whose loop connects, feeds the body to a StreamParser
 * and, when the connection ends, waits the retry time and connects again; an answer other than 200
 * ends the loop and is reported. close() sets stop, wakes the wait and joins the thread. Queued
 * closures hold a weak pointer and test stop, so events of a closed stream are discarded.
 */
#include "platform/event_stream.h"

#include <charconv>
#include <chrono>


#include "engine/log.h"
#include "platform/curl_api.h"
#include "engine/main_thread_queue.h"

namespace platform {
namespace {
constexpr std::string_view kTag = "push";
constexpr int kMaxRetryMs = 60'000;
}  // namespace

// curl may cut the bytes anywhere, so an unfinished line waits in partial_ for the next call: "da"
// and then "ta: x" with a line feed give one line. Both LF and CRLF endings work.
void StreamParser::feed(std::string_view bytes) {
    for (char ch : bytes) {
        if (ch == '\n') {
            std::string_view text = partial_;
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            line(text);
            partial_.clear();
        } else if (partial_.size() < CurlEventStream::kMaxEventBytes) {
            partial_ += ch;
        }
    }
}

// A blank line ends an event; if no data came, it only resets the fields. The lines "data: a" and
// "data: b" build a and b joined by a line feed, and size_ counts each value plus one, here 4.
void StreamParser::line(std::string_view text) {
    if (text.empty()) {
        if (hasData_ && size_ <= CurlEventStream::kMaxEventBytes) onEvent_(event_);
        else if (hasData_) engine::log::warn(kTag, "an event too large was dropped");
        event_ = StreamEvent{};
        hasData_ = false;
        size_ = 0;
        return;
    }
    if (text.front() == ':') return;  // a comment (keep-alive)
    const auto colon = text.find(':');
    std::string_view name = text.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (name == "data") {
        if (hasData_) event_.data += '\n';
        event_.data.append(value);
        size_ += value.size() + 1;
        hasData_ = true;
    } else if (name == "event") {
        event_.type = std::string(value);
    } else if (name == "id") {
        event_.id = std::string(value);
    } else if (name == "retry") {
        int ms = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
        // The whole value must be a number: 5000 is taken, 90000 becomes 60000, and "5s", a
        // negative or an overflowing value leaves the old time.
        if (ec == std::errc() && end == value.data() + value.size() && ms >= 0) retryMs_ = std::min(ms, kMaxRetryMs);
    }
}

struct CurlEventStream::Worker {
    std::string url, bearer;
    OnEvent onEvent;
    OnRefused onRefused;
    engine::MainThreadQueue& queue;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};  // refused: the loop is over
    std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;
    long status = 0;
    std::string refusedBody;

    explicit Worker(engine::MainThreadQueue& q) : queue(q) {}

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* self) {
        auto& w = *static_cast<std::pair<Worker*, StreamParser*>*>(self);
        const std::size_t n = size * count;
        if (w.first->stop) return 0;
        // The status is known by now, as headers come before the body. The size is tested before
        // the append, so 4000 bytes and a chunk of 1000 keep 5000, and later chunks are ignored.
        // Returning n lets curl read the refusal to its end.
        if (w.first->status != 200) {
            if (w.first->refusedBody.size() < 4096) w.first->refusedBody.append(data, n);
            return n;
        }
        w.second->feed(std::string_view(data, n));
        return n;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto& w = *static_cast<Worker*>(self);
        const std::string_view line(data, size * count);
        // "HTTP/1.1 200 OK": the status of this response (a redirect's comes first and is replaced).
        if (line.starts_with("HTTP/")) {
            const auto space = line.find(' ');
            long code = 0;
            if (space != std::string_view::npos)
                std::from_chars(line.data() + space + 1, line.data() + line.size(), code);
            w.status = code;
        }
        return size * count;
    }

    // curl calls this about once a second even when no bytes move, which lets close() end a silent
    // stream; a non-zero result aborts the transfer.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Worker*>(self)->stop ? 1 : 0;
    }

    void run(std::weak_ptr<Worker> self) {
        StreamParser parser([this, self](StreamEvent event) {
            queue.post([self, event = std::move(event)] {
                // The locked pointer keeps the Worker alive through the call, even if the callback
                // closes the stream.
                if (auto w = self.lock(); w && !w->stop) w->onEvent(event);
            });
        });
        while (!stop) {
            status = 0;
            refusedBody.clear();
            CURL* easy = curlApi().ok ? curlApi().easy_init() : nullptr;
            if (!easy) break;
            std::pair<Worker*, StreamParser*> sink{this, &parser};
            curl_slist* headers = curlApi().slist_append(nullptr, ("Authorization: Bearer " + bearer).c_str());
            headers = curlApi().slist_append(headers, "Accept: text/event-stream");
            curlApi().easy_setopt(easy, CURLOPT_URL, url.c_str());
            curlApi().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
            curlApi().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curlApi().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
            curlApi().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
            curlApi().easy_setopt(easy, CURLOPT_USERAGENT, "Marigold/" MARIGOLD_VERSION);
            curlApi().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::onData);
            curlApi().easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
            curlApi().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
            curlApi().easy_setopt(easy, CURLOPT_HEADERDATA, this);
            curlApi().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curlApi().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
            curlApi().easy_setopt(easy, CURLOPT_XFERINFODATA, this);
            // A stream that stays silent past its keep-alives is dead: under 1 byte/s for 90 s.
            curlApi().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curlApi().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 90L);
            const CURLcode result = curlApi().easy_perform(easy);
            curlApi().slist_free_all(headers);
            curlApi().easy_cleanup(easy);
            if (stop) break;
            // Status 0 means no answer came, as when the connection failed, and is tried again. A
            // redirect counts as a refusal, since curl follows none unless asked. ended is set
            // before the post so that a callback opening the same address again gets a new Worker.
            if (status != 0 && status != 200) {
                ended = true;
                queue.post([self, code = static_cast<int>(status), body = refusedBody] {
                    if (auto w = self.lock(); w && !w->stop) w->onRefused(code, body);
                });
                break;
            }
            engine::log::info(kTag, std::string("the notification stream ended (") + curlApi().easy_strerror(result) +
                                        "); opening it again");
            std::unique_lock lock(mutex);
            // close() cuts this wait short; the predicate also covers spurious wakeups and a stop
            // set before the wait began.
            cv.wait_for(lock, std::chrono::milliseconds(parser.retryMs()), [this] { return stop.load(); });
        }
    }
};

CurlEventStream::~CurlEventStream() { close(); }

void CurlEventStream::open(const std::string& url, const std::string& bearer, OnEvent onEvent, OnRefused onRefused) {
    // The same stream still open (a sign-in again after a reconnect): it goes on as it is.
    if (worker_ && !worker_->ended && worker_->url == url && worker_->bearer == bearer) {
        std::lock_guard lock(worker_->mutex);
        // Events already queued go to the new callback too, as their closures read onEvent when
        // they run.
        worker_->onEvent = std::move(onEvent);
        worker_->onRefused = std::move(onRefused);
        return;
    }
    close();
    auto worker = std::make_shared<Worker>(queue_);
    worker->url = url;
    worker->bearer = bearer;
    worker->onEvent = std::move(onEvent);
    worker->onRefused = std::move(onRefused);
    // The raw pointer stays valid because close() joins the thread before letting the Worker go.
    // The url, bearer and callbacks are set before the thread starts.
    worker->thread = std::thread([w = worker.get(), weak = std::weak_ptr<Worker>(worker)] { w->run(weak); });
    worker_ = std::move(worker);
}

void CurlEventStream::close() {
    if (!worker_) return;
    {
        // Setting stop under the mutex keeps the notification from falling between the loop's test
        // of stop and its sleep.
        std::lock_guard lock(worker_->mutex);
        worker_->stop = true;
    }
    worker_->cv.notify_all();
    if (worker_->thread.joinable()) worker_->thread.join();
    worker_.reset();
}

}  // namespace platform
