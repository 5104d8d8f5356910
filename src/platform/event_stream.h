#pragma once
// A Server-Sent Events stream (text/event-stream) kept open while the app
// runs: each event arrives on the main thread; a dropped stream is opened
// again after the server's retry time. A refusal (a status other than 200)
// is reported and the stream stays closed.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine {
class MainThreadQueue;
}

namespace platform {

struct StreamEvent {
    std::string type = "message";  // the "event:" field
    std::string id, data;           // "data:" lines joined with line feeds
    bool operator==(const StreamEvent&) const = default;
};

// The last "id:" is not sent back on reconnection: the push service delivers each notification once anyway.
class EventStream {
public:
    using OnEvent = std::function<void(const StreamEvent&)>;
    using OnRefused = std::function<void(int status, const std::string& body)>;
    virtual ~EventStream() = default;
    // Opens the stream at `url` with "Authorization: Bearer <bearer>" (never logged); replaces an open one
    // (the same address and bearer again keep the open stream).
    virtual void open(const std::string& url, const std::string& bearer, OnEvent onEvent, OnRefused onRefused) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

// libcurl on one worker thread per open stream; only http and https.
class CurlEventStream : public EventStream {
public:
    static constexpr std::size_t kMaxEventBytes = 64 * 1024;
    static constexpr int kDefaultRetryMs = 3000;

    explicit CurlEventStream(engine::MainThreadQueue& queue) : queue_(queue) {}
    ~CurlEventStream() override;
    void open(const std::string& url, const std::string& bearer, OnEvent onEvent, OnRefused onRefused) override;
    void close() override;
    bool isOpen() const override { return worker_ != nullptr; }

private:
    struct Worker;
    engine::MainThreadQueue& queue_;
    std::shared_ptr<Worker> worker_;
};

class RecordingEventStream : public EventStream {
public:
    void open(const std::string& url, const std::string& bearer, OnEvent onEvent, OnRefused onRefused) override {
        opened_.push_back(url);
        bearer_ = bearer;
        onEvent_ = std::move(onEvent);
        onRefused_ = std::move(onRefused);
        open_ = true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    const std::vector<std::string>& opened() const { return opened_; }
    const std::string& bearer() const { return bearer_; }
    void emit(const StreamEvent& event) {
        if (open_ && onEvent_) onEvent_(event);
    }
    void refuse(int status, const std::string& body) {
        open_ = false;
        if (onRefused_) onRefused_(status, body);
    }

private:
    std::vector<std::string> opened_;
    std::string bearer_;
    OnEvent onEvent_;
    OnRefused onRefused_;
    bool open_ = false;
};

// Feeds the stream's bytes in and calls back once per complete event (exposed for tests).
class StreamParser {
public:
    explicit StreamParser(std::function<void(StreamEvent)> onEvent) : onEvent_(std::move(onEvent)) {}
    void feed(std::string_view bytes);
    int retryMs() const { return retryMs_; }

private:
    void line(std::string_view text);
    std::function<void(StreamEvent)> onEvent_;
    std::string partial_;
    StreamEvent event_;
    bool hasData_ = false;
    std::size_t size_ = 0;
    int retryMs_ = CurlEventStream::kDefaultRetryMs;
};

}  // namespace platform
