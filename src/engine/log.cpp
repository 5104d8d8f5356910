/*
 * Passes log lines to one process-wide sink, or formats them for stderr while none is set. One
 * mutex covers both replacing the sink and calling it, so lines from several threads do not mix;
 * the debug switch is an atomic read without that lock. Capture puts its own sink in place and
 * restores the previous one when it ends.
 */
#include "engine/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace engine::log {
namespace {

std::atomic<bool> gDebug{false};
std::mutex gMutex;  // log lines may come from the net and http threads too
Sink gSink;

char levelLetter(Level level) {
    switch (level) {
        case Level::Debug: return 'D';
        case Level::Info: return 'I';
        case Level::Warn: return 'W';
        case Level::Error: return 'E';
    }
    return '?';
}

void writeStderr(Level level, std::string_view tag, std::string_view text) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    // The views need not end in a null character, so their lengths are passed with %.*s.
    std::fprintf(stderr, "%02d:%02d:%02d.%03d %c %.*s: %.*s\n", tm.tm_hour, tm.tm_min, tm.tm_sec,
                 static_cast<int>(ms), levelLetter(level), static_cast<int>(tag.size()), tag.data(),
                 static_cast<int>(text.size()), text.data());
}

}  // namespace

void setDebug(bool on) { gDebug = on; }
bool debugEnabled() { return gDebug; }

Sink setSink(Sink sink) {
    std::lock_guard lock(gMutex);
    auto previous = std::move(gSink);
    gSink = std::move(sink);
    return previous;
}

void write(Level level, std::string_view tag, std::string_view text) {
    // Held while the sink runs: the mutex is not recursive, so a sink must not log or call setSink
    // itself.
    std::lock_guard lock(gMutex);
    if (gSink) gSink(level, tag, text);
    else writeStderr(level, tag, text);
}

Capture::Capture() {
    previous_ = setSink([this](Level level, std::string_view tag, std::string_view text) {
        lines_.push_back({level, std::string(tag), std::string(text)});
    });
}

// Nested captures must end in reverse order, as each restores the sink it found.
Capture::~Capture() { setSink(std::move(previous_)); }

bool Capture::contains(std::string_view fragment) const {
    for (auto& line : lines_)
        if (line.text.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace engine::log
