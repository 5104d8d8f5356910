/*
 * Turns analytics and attribution calls into JSON lines, appended to a file and, when marked for
 * upload, queued and POSTed in batches. EventLog::write() stamps and appends a line, queues it,
 * then lets pump() choose between sending, arming a timer and waiting. Replies return through
 * onPosted(), which trims the queue or sets a retry time and calls pump() again. File and upload
 * fail independently: a line that missed the file can still be sent.
 */
#include "platform/analytics.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/log.h"
#include "engine/rich_text.h"
#include "platform/web_address.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Timer deadlines are recomputed from the same clock; allow for rounding.
constexpr double kTimeSlack = 1e-6;

// "2024-05-01T12:00:01.234Z"
std::string utcNow() {
    using namespace std::chrono;
    auto t = system_clock::now();
    // The part below one second: 1714564801234 % 1000 is 234. The %03d below pads it, so 7 prints
    // as "007".
    auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
    std::time_t secs = system_clock::to_time_t(t);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
    return out;
}

// Indent -1 keeps the record on one line, as the file format needs. The replace handler puts
// U+FFFD in place of invalid UTF-8, where the default handler would throw.
std::string dumpLine(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string errnoText() { return std::strerror(errno); }

}  // namespace

bool isEventText(std::string_view text, std::size_t maxBytes) {
    if (text.empty() || text.size() > maxBytes) return false;
    // Without the unsigned cast, a UTF-8 byte such as 0xC3 could be negative and be refused as a
    // control character.
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    // The text counts as valid UTF-8 when sanitizing changes nothing.
    return engine::rich::sanitizeUtf8(text) == text;
}

// ---------------------------------------------------------------- EventLog

EventLog::EventLog(std::string tag, std::string fileName, EventLogOptions options)
    : tag_(std::move(tag)), folder_(std::move(options.folder)), http_(options.http), scheduler_(options.scheduler) {
    // With no folder file_ stays empty, so openFile() fails each time, but uploads can still run.
    if (folder_.empty())
        engine::log::error(tag_, "no data folder: events are not written to a file");
    else
        file_ = folder_ / fileName;
    if (!options.endpoint.empty()) {
        // The address itself is not logged: it may carry a key.
        if (!isWebAddress(options.endpoint))
            engine::log::error(tag_, "the endpoint is not an http(s) address; events stay in the file");
        else if (!http_ || !scheduler_)
            engine::log::error(tag_, "an endpoint needs http and a scheduler; events stay in the file");
        else
            endpoint_ = std::move(options.endpoint);
    }
}

EventLog::~EventLog() {
    // The timer and POST callbacks hold a raw this, so they are cancelled before teardown. Lines
    // still queued are not sent.
    scope_.cancel();
    closeFile();
}

bool EventLog::write(nlohmann::ordered_json line, bool upload) {
    // Inserted first because ordered_json keeps insertion order.
    nlohmann::ordered_json out = {{"time", utcNow()}};
    for (auto& [key, value] : line.items()) out[key] = value;
    bool written = appendLine(dumpLine(out) + '\n');
    if (upload && !endpoint_.empty()) {
        // Queued even when the append failed; the return value speaks only for the file.
        queue_.push_back({nextSeq_++, now(), std::move(out)});
        if (queue_.size() > kMaxQueued) {
            queue_.pop_front();
            // Logs only the first drop; the count runs on until onPosted() reports the total after
            // a successful POST.
            if (dropped_++ == 0)
                engine::log::warn(tag_, "more than " + std::to_string(kMaxQueued) +
                                            " events wait for upload; dropping the oldest");
        }
        pump(false);
    }
    return written;
}

void EventLog::flush() { pump(true); }

bool EventLog::openFile() {
    if (file_.empty()) return false;
    std::error_code ec;
    // Permissions are set only on a folder created here; an existing one keeps its mode. Errors
    // are left for open() to report.
    if (fs::create_directories(folder_, ec)) fs::permissions(folder_, fs::perms::owner_all, ec);
    // The lines carry the user id: readable by the user only.
    int fd = ::open(file_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // writeFailing_ limits a run of failures to one log line; the next successful append
        // clears it.
        if (!writeFailing_) engine::log::error(tag_, "cannot open " + file_.string() + ": " + errnoText());
        writeFailing_ = true;
        return false;
    }
    // A line cut short by a kill must not swallow the next one (read access for this check).
    struct stat st{};
    needsNewline_ = false;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        char last = '\n';
        // Reads the last byte, at offset 119 for a 120-byte file. If the read fails, no newline is
        // added.
        if (::pread(fd, &last, 1, st.st_size - 1) == 1) needsNewline_ = last != '\n';
    }
    fd_ = fd;
    return true;
}

void EventLog::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool EventLog::appendLine(const std::string& text) {
    // The file is opened on first use, and again after a rotation or a failed open.
    if (fd_ < 0 && !openFile()) return false;
    std::string bytes = needsNewline_ ? '\n' + text : text;
    struct stat st{};
    // The size before writing, or -1 if unknown; both the rollback and the rotation check depend
    // on it.
    off_t before = ::fstat(fd_, &st) == 0 ? st.st_size : -1;
    std::size_t done = 0;
    // write() may take only part of the bytes, so the loop goes on from where it stopped.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero return sets no errno, so one is supplied for the message.
            if (n == 0) errno = EIO;
            // Copied now because ftruncate() may overwrite errno.
            std::string why = errnoText();
            // Take back a partial line so the file holds whole lines only.
            if (done > 0 && before >= 0 && ::ftruncate(fd_, before) != 0) needsNewline_ = true;
            if (!writeFailing_) engine::log::error(tag_, "cannot write " + file_.string() + ": " + why);
            writeFailing_ = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    needsNewline_ = false;
    if (writeFailing_) engine::log::info(tag_, "writing " + file_.string() + " works again");
    writeFailing_ = false;
    // The line that crosses the limit stays in the old file: 4,194,200 + 150 bytes exceeds
    // 4,194,304, so the file is moved after this line is written.
    if (before >= 0 && static_cast<std::uintmax_t>(before) + bytes.size() > kMaxFileBytes) rotateIfLarge();
    return true;
}

void EventLog::rotateIfLarge() {
    // Closed first so that the next appendLine() reopens by name and creates a new file. If the
    // rename fails, that open finds the old file again and later lines continue in it.
    closeFile();
    fs::path old = file_;
    old += ".1";
    std::error_code ec;
    fs::rename(file_, old, ec);
    if (ec) engine::log::warn(tag_, "cannot move " + file_.string() + " aside: " + ec.message());
}

double EventLog::now() const { return scheduler_ ? scheduler_->clock().realTime() : 0.0; }

// Returning while a POST is in flight loses nothing, since onPosted() pumps again. The retry wait
// is checked before force and batch size, so neither flush() nor a full batch can cut it short.
void EventLog::pump(bool force) {
    if (endpoint_.empty() || inFlight_ || queue_.empty()) return;
    double t = now();
    if (t + kTimeSlack < retryAt_) {
        arm(retryAt_);
        return;
    }
    // A line queued at 100.0 is due at 105.0: a pump at 103.0 with three lines arms the timer,
    // while a twentieth line sends at once.
    double due = queue_.front().queuedAt + kBatchDelay;
    if (force || queue_.size() >= kBatchSize || t + kTimeSlack >= due)
        send();
    else
        arm(due);
}

void EventLog::arm(double at) {
    if (timer_) {
        // One timer at most. If it fires before the wanted time, pump() arms it anew; a later one
        // is replaced.
        if (timerAt_ <= at + kTimeSlack) return;  // an earlier wake-up looks again
        scheduler_->cancel(*timer_);
    }
    timerAt_ = at;
    timer_ = scheduler_->invoke(
        scope_, std::max(0.0, at - now()),
        [this] {
            // Cleared before pump(), or arm() would take the fired timer for a pending one and
            // schedule nothing.
            timer_.reset();
            pump(false);
        },
        engine::TimeBase::Real);  // a paused game still sends
}

// Needs a non-empty queue and no POST in flight; pump() checks both.
void EventLog::send() {
    if (timer_) {
        scheduler_->cancel(*timer_);
        timer_.reset();
    }
    std::size_t n = std::min(queue_.size(), kBatchSize);
    auto body = nlohmann::ordered_json::array();
    // Lines are copied, not moved, so they stay queued until a successful reply removes them.
    for (std::size_t i = 0; i < n; ++i) body.push_back(queue_[i].line);
    std::uint64_t lastSeq = queue_[n - 1].seq;
    // Set before post(), so that onPosted() has the last word on the flag even if it ran inside
    // the call.
    inFlight_ = true;
    http_->post(
        scope_, endpoint_, dumpLine(body), "application/json",
        [this, lastSeq](const HttpResponse& r) { onPosted(lastSeq, r); }, kPostTimeout);
}

void EventLog::onPosted(std::uint64_t lastSeq, const HttpResponse& response) {
    inFlight_ = false;
    if (response.ok()) {
        // By sequence number: lines of this batch may have been dropped meanwhile.
        while (!queue_.empty() && queue_.front().seq <= lastSeq) queue_.pop_front();
        if (retryDelay_ > 0) engine::log::info(tag_, "upload works again");
        retryDelay_ = 0;
        retryAt_ = 0;
        if (dropped_ > 0) {
            engine::log::warn(tag_, std::to_string(dropped_) + " events were dropped before they could be sent");
            dropped_ = 0;
        }
    } else {
        // Successive failures wait 5, 10, 20, 40, 80, 160, then 300 seconds, as 320 is capped.
        retryDelay_ = retryDelay_ == 0 ? kBatchDelay : std::min(retryDelay_ * 2, kMaxRetryDelay);
        retryAt_ = now() + retryDelay_;
        std::string why = response.error.empty() ? "status " + std::to_string(response.status) : response.error;
        engine::log::warn(tag_, "upload failed (" + why + "); " + std::to_string(queue_.size()) +
                                    " events kept, next try in " + std::to_string(static_cast<int>(retryDelay_)) +
                                    " s");
    }
    // Sends or schedules what is left; after a failure this arms the retry timer.
    pump(false);
}

// ---------------------------------------------------------------- FileAnalytics

FileAnalytics::FileAnalytics(engine::MainThreadQueue& mainThread, EventLogOptions options, int checkStatus)
    : mainThread_(mainThread), checkStatus_(checkStatus), log_("analytics", kFileName, std::move(options)) {}

void FileAnalytics::checkDependencies(engine::Scope& owner, DependencyCallback done) {
    // The status is copied and this is not captured. If the owner or this object is gone by the
    // time the queue drains, the callback is dropped.
    mainThread_.post([owner = owner.token(), alive = alive_.token(), done = std::move(done), status = checkStatus_] {
        if (owner.expired() || alive.expired()) return;
        done(status);
    });
}

void FileAnalytics::setCollectionEnabled(bool on) {
    if (on == collecting_) return;
    // Both ways get a line: the switch-off line is the last one until it goes on again.
    log_.write({{"kind", "collection"}, {"enabled", on}}, false);
    collecting_ = on;
}

void FileAnalytics::setUserProperty(std::string_view name, std::string_view value) {
    if (!isEventText(name) || (!value.empty() && !isEventText(value))) {
        engine::log::warn("analytics", "user property refused: bad name or value");
        return;
    }
    // Stored even while collection is off, so events logged after the switch carry it.
    if (value.empty())
        properties_.erase(std::string(name));
    else
        properties_[std::string(name)] = std::string(value);
    if (!collecting_) return;
    // Null marks a removed property; a non-empty value replaces it without moving the key.
    nlohmann::ordered_json line = {{"kind", "userProperty"}, {"name", name}, {"value", nullptr}};
    if (!value.empty()) line["value"] = value;
    log_.write(std::move(line), false);
}

void FileAnalytics::setUserId(std::string_view id) {
    if (!id.empty() && !isEventText(id, 256)) {
        engine::log::warn("analytics", "user id refused: not 1 to 256 printable characters");
        return;
    }
    userId_ = id;
    if (!collecting_) return;
    nlohmann::ordered_json line = {{"kind", "userId"}, {"userId", nullptr}};
    if (!id.empty()) line["userId"] = id;
    log_.write(std::move(line), false);
}

void FileAnalytics::setSessionTimeout(int seconds) {
    // A refused value leaves the earlier time-out in place.
    if (seconds <= 0) {
        engine::log::warn("analytics", "session time-out refused: " + std::to_string(seconds) + " s");
        return;
    }
    sessionTimeout_ = seconds;
    if (collecting_) log_.write({{"kind", "sessionTimeout"}, {"seconds", seconds}}, false);
}

nlohmann::ordered_json FileAnalytics::userFields() const {
    // Starts as an object so that no properties give {} and not null.
    nlohmann::ordered_json props = nlohmann::ordered_json::object();
    for (const auto& [k, v] : properties_) props[k] = v;
    nlohmann::ordered_json out = {{"userId", nullptr}, {"properties", std::move(props)}};
    if (!userId_.empty()) out["userId"] = userId_;
    return out;
}

void FileAnalytics::logEvent(std::string_view name) {
    if (!collecting_) return;  // as the real service: nothing before the switch
    if (!isEventText(name)) {
        engine::log::warn("analytics", "event refused: bad name");
        return;
    }
    nlohmann::ordered_json line = {{"event", name}};
    // Kept in a variable because items() refers to the object and a temporary could be gone before
    // the loop runs.
    auto fields = userFields();
    for (auto& [k, v] : fields.items()) line[k] = v;
    // Only events are uploaded, so each carries the user fields itself: event "Init" with nothing
    // set gives "userId":null,"properties":{}.
    log_.write(std::move(line), true);
}

// ---------------------------------------------------------------- FileAttribution

FileAttribution::FileAttribution(EventLogOptions options) : log_("attribution", kFileName, std::move(options)) {}

// There is no collection switch here: events are written from the start.
void FileAttribution::logEvent(std::string_view name) {
    if (!isEventText(name)) {
        engine::log::warn("attribution", "event refused: bad name");
        return;
    }
    log_.write({{"event", name}}, true);
}

// ---------------------------------------------------------------- recording

void RecordingAnalytics::checkDependencies(engine::Scope& owner, DependencyCallback done) {
    calls_.emplace_back("checkDependencies");
    checks_.push_back({owner.token(), std::move(done)});
}

void RecordingAnalytics::setCollectionEnabled(bool on) {
    calls_.push_back(std::string("setCollectionEnabled ") + (on ? "true" : "false"));
}

void RecordingAnalytics::setUserProperty(std::string_view name, std::string_view value) {
    // Recorded unchecked; an empty value leaves a trailing space.
    calls_.push_back("setUserProperty " + std::string(name) + " " + std::string(value));
}

void RecordingAnalytics::setUserId(std::string_view id) { calls_.push_back("setUserId " + std::string(id)); }

void RecordingAnalytics::setSessionTimeout(int seconds) {
    calls_.push_back("setSessionTimeout " + std::to_string(seconds));
}

void RecordingAnalytics::logEvent(std::string_view name) {
    calls_.push_back("logEvent " + std::string(name));
    events_.emplace_back(name);
}

bool RecordingAnalytics::completeCheck(int status) {
    // Moved out so that a check started from a callback waits for the next completeCheck().
    auto waiting = std::move(checks_);
    checks_.clear();
    bool any = false;
    for (auto& check : waiting) {
        // Tested just before each call, so an owner destroyed by an earlier callback is skipped.
        if (check.owner.expired()) continue;
        any = true;
        check.done(status);
    }
    return any;
}

}  // namespace platform
