#pragma once
// Log lines to stderr ("12:00:01.234 W net: text"), with a switch for debug
// lines and a sink that tests can replace to capture what was logged.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::log {

enum class Level { Debug, Info, Warn, Error };

using Sink = std::function<void(Level, std::string_view tag, std::string_view text)>;

void setDebug(bool on);
bool debugEnabled();
// Replaces the sink; an empty function restores the stderr sink. Returns the previous one.
Sink setSink(Sink sink);

void write(Level level, std::string_view tag, std::string_view text);
inline void debug(std::string_view tag, std::string_view text) { if (debugEnabled()) write(Level::Debug, tag, text); }
inline void info(std::string_view tag, std::string_view text) { write(Level::Info, tag, text); }
inline void warn(std::string_view tag, std::string_view text) { write(Level::Warn, tag, text); }
inline void error(std::string_view tag, std::string_view text) { write(Level::Error, tag, text); }

// Captures log lines for the lifetime of the object (tests).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    struct Line { Level level; std::string tag; std::string text; };
    const std::vector<Line>& lines() const { return lines_; }
    bool contains(std::string_view fragment) const;
private:
    std::vector<Line> lines_;
    Sink previous_;
};

}  // namespace engine::log
