#pragma once
// The headless control protocol: JSON lines in, JSON lines out. Tests and
// bots drive the client with it; docs/control.md is the contract.
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/main_thread_queue.h"

namespace app {

class Control {
public:
    static constexpr int kProtocolVersion = 1;

    // Each hook returns an error text when the command could not be done.
    struct Hooks {
        std::function<std::optional<std::string>(const std::string& path, const std::string& action)> click;
        std::function<std::optional<std::string>(const std::string& path, const std::string& text)> type;
        std::function<nlohmann::json()> scene;
        std::function<nlohmann::json()> state;
        // Present only when the clock is driven by hand.
        std::function<std::optional<std::string>(double seconds, double step)> advance;
        std::function<void()> quit;
        // Opens a pop-up by name (one that no screen of the current build leads to yet).
        std::function<std::optional<std::string>(const std::string& name)> open;
        // A key press by name ("space", "enter", "escape", "1"..."4", "backspace", "tab").
        std::function<std::optional<std::string>(const std::string& key)> key;
        // Draws the scene and saves it as a PNG at `path` (a window's renderer only).
        std::function<std::optional<std::string>(const std::string& path)> screenshot;
        // A system notification tapped (true) or received while open: title, body, extra data (JSON text or "").
        std::function<std::optional<std::string>(bool tapped, const std::string& title, const std::string& body,
                                                 const std::string& data)>
            notification;
    };

    Control(Hooks hooks, std::function<void(const std::string&)> writeLine);

    // Main thread: one command line.
    void handleLine(std::string_view line);
    // Main thread: an event of the client ("screen", "toast", "alert", "request", "message", ...).
    void emitEvent(std::string_view name, nlohmann::json fields = nlohmann::json::object());

private:
    void reply(const nlohmann::json& command, nlohmann::json fields);
    void fail(const nlohmann::json& command, std::string_view message);

    Hooks hooks_;
    std::function<void(const std::string&)> writeLine_;
};

// Cuts a byte stream into lines, as LineReader reads them; a line longer than
// `maxLine` is dropped with a log line. Apart so that a harness can drive it
// without a thread.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t maxLine);
    // Hands every line that `bytes` completes.
    void feed(std::string_view bytes, const std::function<void(std::string)>& hand);
    // The end of the stream: the last line when it had no newline (and was not too long).
    std::optional<std::string> finish();

private:
    std::size_t maxLine_;
    std::string pending_;
    bool discarding_ = false;  // inside a line that was too long: skip to its end
    std::string tooLong_;
};

// Reads lines from a file descriptor (stdin) on its own thread and hands each
// to the main thread through `queue`; the end of the input comes as an empty optional.
// A line longer than `maxLine` is dropped with a log line.
class LineReader {
public:
    static constexpr std::size_t kMaxLine = 1 << 20;
    using OnLine = std::function<void(std::optional<std::string>)>;
    LineReader(int fd, engine::MainThreadQueue& queue, OnLine onLine, std::size_t maxLine = kMaxLine);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

private:
    void run();
    int fd_;
    std::size_t maxLine_;
    engine::MainThreadQueue& queue_;
    OnLine onLine_;
    std::atomic<bool> stop_{false};
    int stopPipe_[2] = {-1, -1};  // a byte here wakes the reader to stop
    std::thread thread_;
};

// Writes one line to stdout and flushes it (the pipe's reader waits for whole lines).
void writeStdoutLine(const std::string& line);

}  // namespace app
