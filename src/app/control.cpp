/*
 * Takes commands as JSON lines, runs each through a hook of the client, and writes replies and
 * events as JSON lines. LineReader's thread waits on the descriptor, lets LineSplitter cut the
 * bytes into lines and posts each line to the main-thread queue, so its callback runs wherever
 * that queue is drained. Control::handleLine checks a command's fields, calls the matching hook
 * and ends in reply or fail; both go out through emitEvent, as the client's own events do. Control
 * takes no lock, so its calls belong on the main thread; the reader shares just the stop flag and
 * the stop pipe with its owner.
 */
#include "app/control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>

#include "engine/log.h"
#include "net/json_value.h"

namespace app {

using nlohmann::json;

namespace {
// Whether the JSON text opens more than `limit` arrays or objects inside one
// another. Copying and printing a parsed value recurse, so deep nesting is
// refused before parsing, as the network's parser refuses it.
bool nestedDeeperThan(std::string_view text, int limit) {
    // Brackets inside strings are text and do not count. With a limit of 2, "[[1]]" passes and
    // "[[[" is refused at the third bracket.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so the quote in \" does not end the string and brackets
            // after it stay uncounted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}
}  // namespace

Control::Control(Hooks hooks, std::function<void(const std::string&)> writeLine)
    : hooks_(std::move(hooks)), writeLine_(std::move(writeLine)) {}

// The fields are copied in after "event", so a field of that name would replace the event's name.
// An indent of -1 prints no line breaks, and those inside strings are escaped, which keeps one
// event to one line.
void Control::emitEvent(std::string_view name, json fields) {
    json line = json::object();
    line["event"] = name;
    for (auto& [key, value] : fields.items()) line[key] = value;
    // Replace rather than refuse invalid UTF-8 coming from the server or an input.
    writeLine_(line.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Needs a command already known to be an object with a text "cmd". The "id" is returned with
// whatever JSON type it came in, so {"cmd":"click","id":7} is answered by an "ok" event with "cmd"
// click and "id" 7. Callers with nothing to add pass {}, a null value that becomes an object at
// the first key set.
void Control::reply(const json& command, json fields) {
    fields["cmd"] = command.value("cmd", "");
    if (command.contains("id")) fields["id"] = command["id"];
    emitEvent("ok", std::move(fields));
}

// Also called with a null value when the line gave no usable object, hence the check before
// looking for "cmd" and "id". Each key is tested first because reading a missing key of a const
// object is undefined.
void Control::fail(const json& command, std::string_view message) {
    json fields{{"message", message}};
    if (command.is_object()) {
        if (command.contains("cmd") && command["cmd"].is_string()) fields["cmd"] = command["cmd"];
        if (command.contains("id")) fields["id"] = command["id"];
    }
    engine::log::warn("control", message);
    emitEvent("error", std::move(fields));
}

void Control::handleLine(std::string_view line) {
    // A blank line gets no reply at all; counting \r as blank covers input with CRLF line ends.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    if (nestedDeeperThan(line, JsonValue::kMaxDepth))
        return fail(json(), "a command nested deeper than " + std::to_string(JsonValue::kMaxDepth) + " levels is refused");
    // With exceptions turned off, bad JSON comes back as a discarded value and becomes an error
    // reply instead of a throw.
    json command = json::parse(line, nullptr, false);
    if (command.is_discarded() || !command.is_object()) return fail(json(), "a command must be one JSON object per line");
    auto cmdIt = command.find("cmd");
    if (cmdIt == command.end() || !cmdIt->is_string()) return fail(command, "the command has no \"cmd\" text");
    const std::string cmd = *cmdIt;
    // A missing key and a value that is not text both read as "", so one emptiness test below
    // refuses either.
    auto text = [&](const char* key) -> std::string {
        auto it = command.find(key);
        return it != command.end() && it->is_string() ? it->get<std::string>() : std::string();
    };

    if (cmd == "hello") {
        return reply(command, {{"protocol", kProtocolVersion}, {"version", MARIGOLD_VERSION}});
    }
    if (cmd == "click") {
        std::string path = text("path"), action = text("action");
        // The two are equal when both are given or neither is, so exactly one of them must be
        // filled.
        if (path.empty() == action.empty()) return fail(command, "click needs either \"path\" or \"action\"");
        if (auto error = hooks_.click(path, action)) return fail(command, *error);
        return reply(command, {});
    }
    if (cmd == "type") {
        // Looked up directly rather than through text(), since an empty "text" is a valid thing to
        // type while a missing one is an error.
        auto it = command.find("text");
        if (text("path").empty() || it == command.end() || !it->is_string())
            return fail(command, "type needs \"path\" and \"text\"");
        if (auto error = hooks_.type(text("path"), *it)) return fail(command, *error);
        return reply(command, {});
    }
    if (cmd == "snapshot") {
        // "scene": false leaves the node tree out, for those polling the state many times a second.
        auto scene = command.find("scene");
        if (scene != command.end() && !scene->is_boolean()) return fail(command, "\"scene\" must be true or false");
        json fields{{"state", hooks_.state()}};
        if (scene == command.end() || *scene == true) fields["scene"] = hooks_.scene();
        return reply(command, std::move(fields));
    }
    if (cmd == "advance") {
        // Calling an empty std::function throws, so optional hooks are tested before use and their
        // absence is reported as an error.
        if (!hooks_.advance) return fail(command, "advance needs a client started with --hand-clock");
        auto seconds = command.find("seconds");
        if (seconds == command.end() || !seconds->is_number() || seconds->get<double>() < 0 ||
            seconds->get<double>() > 86400)
            return fail(command, "advance needs \"seconds\" between 0 and 86400");
        // One sixtieth of a second unless the command names a step. Together the two ranges keep
        // seconds divided by step below 86400 / 0.0005, or 172,800,000.
        double step = 1.0 / 60.0;
        if (auto s = command.find("step"); s != command.end()) {
            if (!s->is_number() || s->get<double>() <= 0.0005 || s->get<double>() > 1)
                return fail(command, "\"step\" must be a number of seconds above 0.0005 and at most 1");
            step = *s;
        }
        if (auto error = hooks_.advance(*seconds, step)) return fail(command, *error);
        return reply(command, {});
    }
    if (cmd == "open") {
        if (text("name").empty()) return fail(command, "open needs \"name\"");
        if (!hooks_.open) return fail(command, "nothing can be opened by name");
        if (auto error = hooks_.open(text("name"))) return fail(command, *error);
        return reply(command, {});
    }
    if (cmd == "key") {
        if (text("key").empty()) return fail(command, "key needs \"key\"");
        if (!hooks_.key) return fail(command, "no keyboard here");
        if (auto error = hooks_.key(text("key"))) return fail(command, *error);
        return reply(command, {});
    }
    if (cmd == "screenshot") {
        if (text("path").empty()) return fail(command, "screenshot needs \"path\"");
        if (!hooks_.screenshot) return fail(command, "nothing to take a picture of");
        if (auto error = hooks_.screenshot(text("path"))) return fail(command, *error);
        return reply(command, {});
    }
    if (cmd == "notification") {
        const std::string kind = text("kind");
        if (kind != "tapped" && kind != "received") return fail(command, "notification needs \"kind\": tapped or received");
        auto data = command.find("data");
        if (data != command.end() && !data->is_object() && !data->is_null())
            return fail(command, "a notification's \"data\" must be an object");
        if (!hooks_.notification) return fail(command, "this client has no notifications");
        // A null "data" counts as none: the hook gets "" for it, and the object printed back to
        // JSON text otherwise.
        const std::string extra = data != command.end() && data->is_object() ? data->dump() : std::string();
        if (auto error = hooks_.notification(kind == "tapped", text("title"), text("body"), extra))
            return fail(command, *error);
        return reply(command, {});
    }
    if (cmd == "quit") {
        // Answers first, so the reply is already written when the hook starts the shutdown.
        reply(command, {});
        hooks_.quit();
        return;
    }
    fail(command, "unknown command \"" + cmd + "\"");
}

LineReader::LineReader(int fd, engine::MainThreadQueue& queue, OnLine onLine, std::size_t maxLine)
    : fd_(fd), maxLine_(maxLine), queue_(queue), onLine_(std::move(onLine)) {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        engine::log::error("control", "cannot make the reader's stop pipe; it looks for a stop now and then");
        stopPipe_[0] = stopPipe_[1] = -1;
    }
    // Started last, because run() reads the stop pipe's descriptors as soon as it begins.
    thread_ = std::thread([this] { run(); });
}

// The flag is set before the byte is written, so the woken loop sees it. The pipe is closed after
// the join, since the thread polls it until then.
LineReader::~LineReader() {
    stop_ = true;
    if (stopPipe_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(stopPipe_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int end : stopPipe_)
        if (end >= 0) ::close(end);
}

LineSplitter::LineSplitter(std::size_t maxLine)
    : maxLine_(maxLine),
      tooLong_("a command line is longer than " +
               (maxLine == LineReader::kMaxLine ? std::string("1 MiB") : std::to_string(maxLine) + " bytes") +
               "; dropped") {}

// With "ab" pending, feeding "c\nde" searches from index 2, hands over "abc" and keeps "de" for
// the next call.
void LineSplitter::feed(std::string_view bytes, const std::function<void(std::string)>& hand) {
    // Only the new bytes are searched: a long line costs its length once, not once per read.
    std::size_t start = 0, from = pending_.size();
    pending_.append(bytes);
    for (std::size_t nl; (nl = pending_.find('\n', from)) != std::string::npos; start = from = nl + 1) {
        // A line may cross the cap in the same read that ends it.
        if (!discarding_ && nl - start > maxLine_)
            engine::log::error("control", tooLong_);
        else if (!discarding_)
            hand(pending_.substr(start, nl - start));
        // The newline ends the dropped line too, so the line after it is read normally.
        discarding_ = false;
    }
    pending_.erase(0, start);
    // Drops an unfinished line once it passes the cap, which bounds the memory held to the cap
    // plus one read. The flag keeps later pieces of the same line from being logged again.
    if (pending_.size() > maxLine_) {
        if (!discarding_) engine::log::error("control", tooLong_);
        discarding_ = true;
        pending_.clear();
    }
}

std::optional<std::string> LineSplitter::finish() {
    // The tail of a line that was too long is not a command of its own.
    std::optional<std::string> tail;
    if (!pending_.empty() && !discarding_) tail = std::move(pending_);
    pending_.clear();
    discarding_ = false;
    return tail;
}

void LineReader::run() {
    LineSplitter splitter(maxLine_);
    char buffer[4096];
    auto hand = [this](std::optional<std::string> line) {
        // The posted task carries its own copy of the callback, so it can still run after the
        // reader is gone.
        queue_.post([onLine = onLine_, line = std::move(line)]() mutable { onLine(std::move(line)); });
    };
    const std::function<void(std::string)> handLine = [&hand](std::string line) { hand(std::move(line)); };
    while (!stop_) {
        // Sleeps until input or the stop pipe; without that pipe it looks for a stop every 100 ms.
        pollfd p[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        int ready = ::poll(p, stopPipe_[0] >= 0 ? 2 : 1, stopPipe_[0] >= 0 ? -1 : 100);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A timeout or a stop byte leads back to the loop's test of stop_. A hang-up of the input
        // falls through to read(), which then reports the end.
        if (ready == 0 || (p[1].revents & POLLIN)) continue;
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), handLine);
    }
    // At the end of input or on an error the unfinished last line goes first, then the empty
    // optional. When the owner asked for the stop, neither is posted.
    if (!stop_) {
        if (auto tail = splitter.finish()) hand(std::move(tail));
        hand(std::nullopt);
    }
}

void writeStdoutLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace app
