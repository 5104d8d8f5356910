#pragma once
// The analytics and attribution services.
//
// The desktop versions are ours: one JSON line per call appended to a file in
// the data folder (analytics.jsonl, attribution.jsonl) and, when an endpoint
// is configured, the events POSTed in batches (a JSON array) through Http.
// Everything here runs on the main thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/main_thread_queue.h"
#include "engine/scheduler.h"
#include "engine/scope.h"
#include "platform/http.h"

namespace platform {

using DependencyCallback = std::function<void(int status)>;

class Analytics {
public:
    // The dependency status that means "available".
    static constexpr int kAvailable = 0;

    virtual ~Analytics() = default;

    // Starts the dependency check. `done` gets the status later on the main
    // thread, never inside this call, and not at all once `owner` is gone.
    virtual void checkDependencies(engine::Scope& owner, DependencyCallback done) = 0;
    // Nothing is collected until this is switched on.
    virtual void setCollectionEnabled(bool on) = 0;
    // An empty value removes the property.
    virtual void setUserProperty(std::string_view name, std::string_view value) = 0;
    virtual void setUserId(std::string_view id) = 0;
    // Inactivity after which a new visit is counted.
    virtual void setSessionTimeout(int seconds) = 0;
    virtual void logEvent(std::string_view name) = 0;
};

class Attribution {
public:
    virtual ~Attribution() = default;
    virtual void logEvent(std::string_view name) = 0;
};

// Names and values are refused (with a warning) unless they are 1 to
// kMaxNameBytes of valid UTF-8 without control characters: event names come
// from server messages.
inline constexpr std::size_t kMaxNameBytes = 100;
bool isEventText(std::string_view text, std::size_t maxBytes = kMaxNameBytes);

// Where the desktop services keep and send their lines.
struct EventLogOptions {
    std::filesystem::path folder;         // the data folder
    std::string endpoint;                 // http(s) address for the batches; empty: file only
    Http* http = nullptr;                 // needed with an endpoint
    engine::Scheduler* scheduler = nullptr;  // needed with an endpoint (the 5 s wait)
};

// Appends JSON lines to one file; lines marked for upload are also queued
// and POSTed in batches.
//
// A batch goes when kBatchSize lines are queued, or kBatchDelay real seconds
// after the oldest queued one, or on flush(). One POST at a time. A failed
// POST keeps its lines at the front of the queue and the next try waits
// (kBatchDelay, doubling up to kMaxRetryDelay), so an endpoint that is down
// costs one request per wait, not one per event. At most kMaxQueued lines
// wait; beyond that the oldest are dropped, with a log line.
class EventLog {
public:
    static constexpr std::size_t kBatchSize = 20;
    static constexpr double kBatchDelay = 5.0;
    static constexpr double kMaxRetryDelay = 300.0;
    static constexpr std::size_t kMaxQueued = 1000;
    // A file that grows past this is moved to "<name>.1" (replacing the last one).
    static constexpr std::uintmax_t kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr double kPostTimeout = 15.0;

    EventLog(std::string tag, std::string fileName, EventLogOptions options);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Adds the time field first, then writes the line whole; true when it reached the file.
    bool write(nlohmann::ordered_json line, bool upload);
    // Sends what is queued now, unless a POST is in flight or a retry is waiting.
    void flush();

    const std::filesystem::path& file() const { return file_; }
    bool uploading() const { return !endpoint_.empty(); }
    std::size_t queued() const { return queue_.size(); }

private:
    struct Queued {
        std::uint64_t seq;
        double queuedAt;
        nlohmann::ordered_json line;
    };

    bool appendLine(const std::string& text);
    bool openFile();
    void closeFile();
    void rotateIfLarge();
    double now() const;
    void pump(bool force);
    void send();
    void arm(double at);
    void onPosted(std::uint64_t lastSeq, const HttpResponse& response);

    std::string tag_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
    int fd_ = -1;
    bool needsNewline_ = false;
    bool writeFailing_ = false;

    std::string endpoint_;
    Http* http_ = nullptr;
    engine::Scheduler* scheduler_ = nullptr;
    std::deque<Queued> queue_;
    std::uint64_t nextSeq_ = 1;
    bool inFlight_ = false;
    std::optional<engine::InvokeHandle> timer_;
    double timerAt_ = 0;
    double retryAt_ = 0;
    double retryDelay_ = 0;
    std::size_t dropped_ = 0;
    // Last: cancels the timer and the POST in flight before the rest goes.
    engine::Scope scope_;
};

// Desktop analytics: lines in analytics.jsonl, events also POSTed when an
// endpoint is set. The dependency check reports `checkStatus` on the next
// drain of the main-thread queue (0 unless told otherwise, so the app can be
// started with analytics unavailable).
class FileAnalytics : public Analytics {
public:
    static constexpr const char* kFileName = "analytics.jsonl";

    FileAnalytics(engine::MainThreadQueue& mainThread, EventLogOptions options, int checkStatus = kAvailable);

    void checkDependencies(engine::Scope& owner, DependencyCallback done) override;
    void setCollectionEnabled(bool on) override;
    void setUserProperty(std::string_view name, std::string_view value) override;
    void setUserId(std::string_view id) override;
    void setSessionTimeout(int seconds) override;
    void logEvent(std::string_view name) override;

    bool collecting() const { return collecting_; }
    EventLog& log() { return log_; }

private:
    nlohmann::ordered_json userFields() const;

    engine::MainThreadQueue& mainThread_;
    int checkStatus_;
    bool collecting_ = false;
    std::string userId_;
    std::map<std::string, std::string, std::less<>> properties_;
    int sessionTimeout_ = 0;
    EventLog log_;
    engine::Scope alive_;
};

// Desktop attribution: lines in attribution.jsonl, also POSTed when an endpoint is set.
class FileAttribution : public Attribution {
public:
    static constexpr const char* kFileName = "attribution.jsonl";

    explicit FileAttribution(EventLogOptions options);
    void logEvent(std::string_view name) override;
    EventLog& log() { return log_; }

private:
    EventLog log_;
};

// For tests: keeps every call in order as text ("logEvent Init",
// "setUserProperty sign_up_method Google", "setCollectionEnabled true",
// "setUserId X", "setSessionTimeout 1800", "checkDependencies"). The check
// reports only when the test calls completeCheck().
class RecordingAnalytics : public Analytics {
public:
    void checkDependencies(engine::Scope& owner, DependencyCallback done) override;
    void setCollectionEnabled(bool on) override;
    void setUserProperty(std::string_view name, std::string_view value) override;
    void setUserId(std::string_view id) override;
    void setSessionTimeout(int seconds) override;
    void logEvent(std::string_view name) override;

    const std::vector<std::string>& calls() const { return calls_; }
    // The names given to logEvent, in order.
    const std::vector<std::string>& events() const { return events_; }
    // Reports `status` to every check waiting, at once; false when none was
    // waiting (or their owners are gone).
    bool completeCheck(int status);
    std::size_t checksWaiting() const { return checks_.size(); }

private:
    struct Check {
        std::weak_ptr<const void> owner;
        DependencyCallback done;
    };
    std::vector<std::string> calls_;
    std::vector<std::string> events_;
    std::vector<Check> checks_;
};

class RecordingAttribution : public Attribution {
public:
    void logEvent(std::string_view name) override { events_.emplace_back(name); }
    const std::vector<std::string>& events() const { return events_; }

private:
    std::vector<std::string> events_;
};

}  // namespace platform
