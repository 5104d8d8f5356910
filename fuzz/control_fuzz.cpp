// The control channel: bytes on its input pipe, read by the line reader on
// its own thread, each line handed to the main thread and answered. Checks:
// no crash; every handed line is one line of the input exactly, and every
// line within the reader's cap is handed; nothing much longer than the cap
// is; every non-blank line gets exactly one answer, a JSON object with an
// "event" and the command's "id", or an error for a command nested deeper
// than the JSON parser's cap.
//
// The reader runs here with a 64 KiB cap instead of the app's 1 MiB: the code
// at the cap's edges is the same, and a line near the cap costs a sixteenth.
// At 1 MiB such lines took nine tenths of the run, as the corpus fills with them.
//
// Flags bits 6 and 7 both set (one input in four) send the bytes through a
// pipe to the reader's thread and its lines through the main thread's queue,
// as in the app; the others feed the reader's line splitting on this thread,
// in the reader's 4 KiB reads: a thread and two pipes an input were most of
// the cost of a short input.
//
// Input: [flags] [n1] [n0] then either the raw stream (flags bit 0 clear) or,
// with bit 0 set, four parts split by NUL bytes, "head", "open", "close",
// "tail", making one long line head + open*n + close*n + tail that ends the
// stream (bit 2 set) or is followed by a newline and the tail again. Bits 1,
// 3 and 4 all set put the long line's length within a few KiB of the cap,
// otherwise it is up to 16 KiB (four of the reader's reads); n1 n0 pick
// the length. This reaches the sizes and depths that matter with small
// inputs, and keeps lines near the cap to about one input in 32, so that
// the rest run at the speed of short lines. The control channel answers an
// input's first 32 lines within 16 KiB (bit 5: within one line near the
// cap); the rest are checked as the reader hands them over. Each line is
// answered on its own, so more of them in one input reach nothing new.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/control.h"
#include "engine/main_thread_queue.h"
#include "fuzz_support.h"
#include "net/json_value.h"

namespace {

using nlohmann::json;

// Longer lines are dropped. The reader reads 4 KiB at a time, so a line up
// to one read longer may still come through.
constexpr std::size_t kLineCap = 64 * 1024;
constexpr std::size_t kRead = 4096;
// What one input may have the control channel answer: every answer costs a parse and a print of its
// line, so a megabyte of short lines would cost far more than the rest. Past these the lines are
// still checked as the reader hands them over. Flags bit 5 raises the bytes to one line near the cap.
constexpr std::size_t kAnsweredLines = 32;
constexpr std::size_t kAnsweredBytes = 4 * kRead;
constexpr std::size_t kAnsweredBytesLong = kLineCap + 4 * kRead;
constexpr unsigned kLongToControl = 32;
constexpr unsigned kThroughThread = 64 | 128;
constexpr std::size_t kMaxLines = 4096;

// `unit` n times, by doubling: appending a short unit half a million times costs more than the test.
FUZZ_NO_COVERAGE void appendRepeated(std::string& out, std::string_view unit, std::size_t n) {
    if (unit.empty() || n == 0) return;
    const std::size_t start = out.size(), total = unit.size() * n;
    out += unit;
    while (out.size() - start < total) {
        const std::size_t have = out.size() - start;
        out.append(out, start, std::min(have, total - have));
    }
}

FUZZ_NO_COVERAGE std::string expand(std::string_view input) {
    const auto flags = static_cast<unsigned char>(input[0]);
    const std::size_t pick = (static_cast<unsigned char>(input[1]) << 8) | static_cast<unsigned char>(input[2]);
    std::string_view rest = input.substr(3);
    if (!(flags & 1)) return std::string(rest);
    std::string_view parts[4];
    for (int i = 0; i < 3; ++i) {
        const auto nul = rest.find('\0');
        parts[i] = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    parts[3] = rest;
    const auto& [head, open, close, tail] = parts;
    constexpr unsigned kNearCap = 2 | 8 | 16;
    const std::size_t target = (flags & kNearCap) == kNearCap ? kLineCap - 4096 + pick % 12288 : pick % (4 * kRead);
    const std::size_t unit = open.size() + close.size();
    const std::size_t fixed = head.size() + tail.size();
    std::size_t n = unit == 0 || target <= fixed ? 0 : (target - fixed) / unit;
    // Units with line breaks make many short lines instead of a long one; a few thousand of them show
    // the reader's handling as well as a hundred thousand.
    const auto breaks = static_cast<std::size_t>(std::count(open.begin(), open.end(), '\n') +
                                                 std::count(close.begin(), close.end(), '\n'));
    if (breaks > 0) n = std::min(n, kMaxLines / breaks);
    std::string out;
    out.reserve(fixed + n * unit + 1 + tail.size());
    out += head;
    appendRepeated(out, open, n);
    appendRepeated(out, close, n);
    out += tail;
    if (!(flags & 4)) {
        out += '\n';
        out += tail;
    }
    return out;
}

struct Lines {
    std::vector<std::string_view> all;
    bool endsOpen = false;  // the last line has no newline
};

FUZZ_NO_COVERAGE Lines split(std::string_view stream) {
    Lines lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = stream.find('\n', start)) != std::string_view::npos; start = nl + 1)
        lines.all.push_back(stream.substr(start, nl - start));
    if (start < stream.size()) {
        lines.all.push_back(stream.substr(start));
        lines.endsOpen = true;
    }
    return lines;
}

FUZZ_NO_COVERAGE bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// How deep arrays and objects nest in JSON text (strings skipped), counted
// without parsing: comparing parsed values recurses.
FUZZ_NO_COVERAGE int nesting(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// A parser callback that drops every member of the top-level object but "id" (and what is inside them).
bool keepOnlyId(int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1) return parsed == "id";
    return true;
}

// Handed lines are input lines in order; the short ones all come through.
FUZZ_NO_COVERAGE void checkHanded(const Lines& expected, const std::vector<std::string>& handed) {
    std::size_t next = 0;
    for (const auto& line : handed) {
        while (next < expected.all.size() && expected.all[next] != line) {
            fuzz::check(expected.all[next].size() > kLineCap, "a line within the cap was not handed over");
            ++next;
        }
        fuzz::check(next < expected.all.size(), "a handed line that is not a line of the input");
        fuzz::check(line.size() <= kLineCap + kRead, "a line far over the cap was handed over");
        ++next;
    }
    for (; next < expected.all.size(); ++next)
        fuzz::check(expected.all[next].size() > kLineCap, "a line within the cap was not handed over");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    if (size < 3) return 0;
    const auto flags = static_cast<unsigned>(data[0]);
    const std::string stream = expand(fuzz::text(data, size));
    const Lines expected = split(stream);

    std::vector<std::string> answers;
    std::string lastCommand;
    app::Control control(
        app::Control::Hooks{
            [](const std::string& path, const std::string&) -> std::optional<std::string> {
                if (path.size() % 2) return "no node at " + path;
                return std::nullopt;
            },
            [](const std::string& path, const std::string& text) -> std::optional<std::string> {
                if (text.size() > path.size()) return "no input at " + path;
                return std::nullopt;
            },
            [] { return json{{"name", "root"}}; },
            [] { return json{{"screen", "LoginUI"}}; },
            [](double seconds, double) -> std::optional<std::string> {
                if (seconds > 3600) return "too long";
                return std::nullopt;
            },
            [] {},
            [](const std::string& name) -> std::optional<std::string> {
                if (name != "SettingUI") return "no pop-up called " + name;
                return std::nullopt;
            },
            [](const std::string& key) -> std::optional<std::string> {
                if (key != "space" && key != "enter") return "no key called " + key;
                return std::nullopt;
            },
            [](const std::string&) -> std::optional<std::string> { return "no window to take a picture of"; },
            [](bool, const std::string& title, const std::string&, const std::string& data) -> std::optional<std::string> {
                if (title.empty() && data.empty()) return "an empty notification";
                return std::nullopt;
            }},
        [&answers](const std::string& line) { answers.push_back(line); });

    std::vector<std::string> handed;
    bool ended = false;
    std::size_t answeredLines = 0, answeredBytes = 0;
    const std::size_t byteBudget = (flags & kLongToControl) ? kAnsweredBytesLong : kAnsweredBytes;
    auto onLine = [&](std::optional<std::string> line) {
        if (!line) {
            ended = true;
            return;
        }
        answeredBytes += line->size();
        if (++answeredLines > kAnsweredLines || answeredBytes > byteBudget) {
            handed.push_back(std::move(*line));
            return;
        }
        const std::size_t before = answers.size();
        control.handleLine(*line);
        const std::size_t replies = answers.size() - before;
        fuzz::check(replies == (blank(*line) ? 0u : 1u), "a line without exactly one answer");
        if (replies == 1) {
            json answer = json::parse(answers.back(), nullptr, false);
            fuzz::check(answer.is_object() && answer.contains("event") && answer["event"].is_string(),
                        "an answer that is not an event object");
            if (nesting(*line) > JsonValue::kMaxDepth) {
                fuzz::check(answer["event"] == "error", "a command nested deeper than the JSON cap was not refused");
            } else if (line->find("id") != std::string::npos || line->find("\\u") != std::string::npos) {
                // Only a line that spells "id", plainly or escaped, can carry one. Of the command only its
                // "id" is kept: the rest was parsed by the control channel already.
                json command = json::parse(*line, keepOnlyId, false);
                if (command.is_object() && command.contains("id"))
                    fuzz::check(answer.contains("id") && answer["id"] == command["id"], "an answer without its id");
            }
        }
        handed.push_back(std::move(*line));
    };

    if ((flags & kThroughThread) == kThroughThread) {
        // Through the reader's thread and the main thread's queue, as the app takes its input pipe.
        int fds[2];
        fuzz::check(::pipe2(fds, O_CLOEXEC) == 0, "no pipe");
        engine::MainThreadQueue queue;
        std::mutex mutex;
        std::condition_variable posted;
        bool woken = false;
        queue.setWakeHook([&] {
            std::lock_guard lock(mutex);
            woken = true;
            posted.notify_one();
        });
        {
            app::LineReader reader(fds[0], queue, onLine, kLineCap);
            for (std::size_t done = 0; done < stream.size();) {
                const ssize_t n = ::write(fds[1], stream.data() + done, stream.size() - done);
                fuzz::check(n > 0, "the pipe refused the input");
                done += static_cast<std::size_t>(n);
            }
            ::close(fds[1]);
            while (!ended) {
                {
                    std::unique_lock lock(mutex);
                    posted.wait(lock, [&] { return woken; });
                    woken = false;
                }
                queue.drain();
            }
        }
        ::close(fds[0]);
    } else {
        // The reader's own line splitting, fed as its reads would be, on this thread.
        app::LineSplitter splitter(kLineCap);
        const std::function<void(std::string)> hand = [&](std::string line) { onLine(std::move(line)); };
        for (std::size_t at = 0; at < stream.size(); at += kRead)
            splitter.feed(std::string_view(stream).substr(at, kRead), hand);
        if (auto tail = splitter.finish()) onLine(std::move(tail));
        onLine(std::nullopt);
        fuzz::check(ended, "the end of the input was not handed over");
    }

    checkHanded(expected, handed);
    return 0;
}
