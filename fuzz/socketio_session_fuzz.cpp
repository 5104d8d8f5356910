// The Socket.IO client's frame handling on a real connection: a WebSocket
// server on a loopback port (here, on the fuzz thread, a few plain socket
// calls with their own framing) plays the frames of the input to the client,
// which reads them as it reads a game server's: inside an IoLoop's wait on the
// fuzz thread, as in the app, or, for one input in 16, on a network thread of
// its own (each client keeps its connection across inputs). Checks: no
// crash, no sanitizer report, no hang (the client answers a closing ping
// unless it dropped the connection), and every event handed to a handler
// carries a value that prints as JSON reading back the same.
//
// Input: frames separated by NUL bytes; a frame starting with 0x01 goes as a
// binary message, 0x03 as a close frame, 0x04 as a ping frame, 0x05 as a text
// message in two fragments, 0x06 as raw bytes (the connection ends after
// them: they may leave the stream inside a frame). When the first frame
// starts with 0x02 the connection is made afresh and the input's first two
// frames stand for the server's handshake and namespace reply; a well-formed
// handshake goes right behind the first, so a frame the client ignores costs
// no wait. Every frame the client sends must be masked; a text frame that is
// not UTF-8 is answered with a close frame (1007), as a server does, and the
// client must answer it.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/main_thread_queue.h"
#include "fuzz_support.h"
#include "net/io_loop.h"
#include "net/json_value.h"
#include "net/socketio_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHandshake =
    R"(0{"sid":"fuzz","upgrades":[],"pingInterval":60000,"pingTimeout":60000,"maxPayload":100000})";
constexpr std::string_view kJoin = R"(40{"sid":"fuzz-socket"})";
constexpr std::chrono::milliseconds kProbeWait{5000};

// How a frame of the input goes out, by its first byte.
enum class Kind { Text, Binary, Close, Ping, Fragmented, Raw };

struct Frame {
    Kind kind = Kind::Text;
    std::string_view bytes;
};

Kind kindOf(char first) {
    switch (first) {
        case '\x01': return Kind::Binary;
        case '\x03': return Kind::Close;
        case '\x04': return Kind::Ping;
        case '\x05': return Kind::Fragmented;
        case '\x06': return Kind::Raw;
        default: return Kind::Text;
    }
}

FUZZ_NO_COVERAGE std::vector<Frame> framesOf(std::string_view input) {
    std::vector<Frame> frames;
    for (;;) {
        const auto nul = input.find('\0');
        std::string_view part = input.substr(0, nul);
        Frame f;
        if (!part.empty() && (f.kind = kindOf(part[0])) != Kind::Text) part.remove_prefix(1);
        f.bytes = part;
        frames.push_back(f);
        if (nul == std::string_view::npos) break;
        input.remove_prefix(nul + 1);
    }
    return frames;
}

// The server's side of the WebSocket, written here rather than taken from the client's framing code, so
// that the two do not share a mistake.
FUZZ_NO_COVERAGE std::string serverFrame(unsigned opcode, std::string_view payload, bool fin = true) {
    std::string out;
    out += static_cast<char>((fin ? 0x80 : 0) | opcode);
    const std::uint64_t n = payload.size();
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    out += payload;
    return out;
}

FUZZ_NO_COVERAGE std::string serverFrame(const Frame& frame) {
    switch (frame.kind) {
        case Kind::Text: return serverFrame(1, frame.bytes);
        case Kind::Binary: return serverFrame(2, frame.bytes);
        case Kind::Close: return serverFrame(8, frame.bytes);
        case Kind::Ping: return serverFrame(9, frame.bytes);
        case Kind::Fragmented: {
            const std::size_t half = frame.bytes.size() / 2;
            return serverFrame(1, frame.bytes.substr(0, half), false) + serverFrame(0, frame.bytes.substr(half));
        }
        case Kind::Raw: return std::string(frame.bytes);
    }
    return {};
}

// RFC 3629 UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
FUZZ_NO_COVERAGE bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= text.size()) return false;
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

FUZZ_NO_COVERAGE std::string acceptFor(std::string_view key) {
    const std::string joined = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < sizeof digest; i += 3) {
        const unsigned v = (digest[i] << 16) | (i + 1 < sizeof digest ? digest[i + 1] << 8 : 0) |
                           (i + 2 < sizeof digest ? digest[i + 2] : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < sizeof digest ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < sizeof digest ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Waits until `fd` is ready for `events` or the deadline passes. libFuzzer's timer signal breaks the
// wait now and then; it is resumed.
bool waitOn(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

class Harness {
public:
    // With `onLoop` the client's network work runs inside the loop's wait on this thread; without, on the
    // client's own thread.
    explicit Harness(bool onLoop) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fuzz::check(listen_ >= 0, "no socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        fuzz::check(::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listen_, 4) == 0 &&
                        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
                    "cannot listen on a loopback port");
        net::SocketIOClient::Options options;
        options.connectTimeout = std::chrono::milliseconds(5000);
        options.closeTimeout = std::chrono::milliseconds(200);
        options.maxIncoming = 64 * 1024;  // small, so the limit is in reach
        if (onLoop) {
            loop_ = std::make_unique<net::IoLoop>();
            queue_.setWakeHook([this] { loop_->wake(); });
            client_ = std::make_unique<net::SocketIOClient>(queue_, *loop_, options);
        } else {
            client_ = std::make_unique<net::SocketIOClient>(queue_, options);
        }
        client_->setAddress("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
        fuzz::check(client_->setupTransport(), "the loopback address was refused");
        auto onEvent = [this](const JsonValue& arg) {
            // What a handler gets prints as JSON that reads back the same.
            auto again = JsonValue::parse(arg.dump(), nullptr, JsonValue::kMaxDepth + 1);
            fuzz::check(again && *again == arg, "an event's argument does not print as the same JSON");
            ++events_;
        };
        client_->on("res", onEvent);
        client_->on("hb", onEvent);
        client_->onOpen([this] { open_ = true; });
        client_->onError([this](const std::string&) { ended_ = true; });
        client_->onClose([this](const std::string&) { ended_ = true; });
    }

    void run(std::string_view input) {
        auto frames = framesOf(input);
        std::size_t first = 0;
        const bool fresh = !frames.empty() && !frames[0].bytes.empty() && frames[0].bytes[0] == '\x02';
        if (fresh || conn_ < 0) {
            drop();
            if (fresh) {
                frames[0].bytes.remove_prefix(1);
                const Frame join = frames.size() > 1 ? frames[1] : Frame{Kind::Text, {}};
                first = frames.size() > 1 ? 2 : 1;
                if (join.kind == Kind::Raw) return drop();  // no namespace reply to build on
                if (!connect(frames[0], join)) return;
            } else if (!connect({Kind::Text, kHandshake}, {Kind::Text, kJoin})) {
                fuzz::fail("the client did not connect to a well-formed server");
            }
        }
        // The input's frames and the ping behind them go out in one write, as a burst from a server would:
        // a write each cost more than the client's handling of most frames.
        out_.clear();
        for (std::size_t i = first; i < frames.size(); ++i) {
            out_ += serverFrame(frames[i]);
            if (frames[i].kind == Kind::Raw) {
                // Raw bytes may leave the stream anywhere (inside a frame the client waits to complete):
                // what follows would not be read as frames, so the connection ends here.
                writeOut();
                return drop();
            }
        }
        probe();
        // A connection that never joined the namespace is not carried over.
        if (!open_) drop();
    }

private:
    // Waits for the main-thread work the client posted, running it.
    template <class Done>
    void pump(Done done) {
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        while (!done() && Clock::now() < deadline) {
            queue_.drain();
            if (done()) break;
            if (loop_)
                loop_->wait(std::chrono::milliseconds(1));
            else
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        queue_.drain();
    }

    // Waits until `fd` is ready for `events` or the deadline passes. On the loop, the client's work runs
    // meanwhile: what it writes is on the socket by the time its handler returns, so a wait sleeps only
    // while the client has nothing to do.
    bool waitFor(int fd, short events, Clock::time_point deadline) {
        if (!loop_) return waitOn(fd, events, deadline);
        for (;;) {
            pollfd p{fd, events, 0};
            if (::poll(&p, 1, 0) > 0) return true;
            const auto now = Clock::now();
            if (now >= deadline) return false;
            loop_->wait(std::min<std::chrono::microseconds>(
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - now), std::chrono::milliseconds(1)));
            queue_.drain();
        }
    }

    bool connect(const Frame& handshake, const Frame& join) {
        ended_ = open_ = false;
        client_->connect();
        const auto deadline = Clock::now() + kProbeWait;
        int fd = -1;
        while (fd < 0) {
            if (!waitFor(listen_, POLLIN, deadline)) fuzz::fail("the client did not connect");
            fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0 && errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
                fuzz::fail(std::string("accept failed: ") + std::strerror(errno));
        }
        conn_ = fd;
        const int on = 1;
        ::setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // small frames, each awaited
        if (!upgrade(deadline)) return fail();
        out_ = serverFrame(handshake);
        // The client answers a good handshake with "40", drops a bad one and ignores a frame that is no
        // handshake. A well-formed handshake right behind it is then either the one answered or a second
        // one ignored, so a "40" always comes back and no input waits for a reply that never comes.
        out_ += serverFrame(1, kHandshake);
        writeOut();
        if (conn_ < 0 || !readUntil([](std::string_view f) { return f.substr(0, 2) == "40"; }, kProbeWait)) {
            fuzz::check(!timedOut_, "the client did not answer a well-formed handshake");
            return fail();
        }
        out_ = serverFrame(join);
        writeOut();
        return conn_ >= 0;
    }

    // The client's HTTP upgrade request, answered with a 101.
    bool upgrade(Clock::time_point deadline) {
        std::size_t end;
        while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
            if (in_.size() > 16 * 1024) fuzz::fail("the client's upgrade request does not end");
            if (!readSome(deadline)) return false;
        }
        std::string request = in_.substr(0, end + 2);
        in_.erase(0, end + 4);
        std::string lower = request;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const auto at = lower.find("\r\nsec-websocket-key:");
        fuzz::check(request.rfind("GET ", 0) == 0 && at != std::string::npos, "an upgrade request without its key");
        const auto from = request.find_first_not_of(' ', at + 20);
        const auto to = request.find("\r\n", from);
        std::string key = request.substr(from, to - from);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        out_ = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
               acceptFor(key) + "\r\n\r\n";
        writeOut();
        return conn_ >= 0;
    }

    bool fail() {
        drop();
        return false;
    }

    // Writes out_ whole and empties it; the client not reading for kProbeWait is a fault.
    void writeOut() {
        const auto deadline = Clock::now() + kProbeWait;
        std::size_t done = 0;
        while (conn_ >= 0 && done < out_.size()) {
            const ssize_t n = ::send(conn_, out_.data() + done, out_.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!waitFor(conn_, POLLOUT, deadline)) fuzz::fail("the client stopped reading");
            } else {
                drop();  // the client went
            }
        }
        out_.clear();
    }

    // More of the client's bytes into in_; false when it went or the deadline passed (timedOut_).
    bool readSome(Clock::time_point deadline) {
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = ::recv(conn_, buffer, sizeof buffer, 0);
            if (n > 0) {
                in_.append(buffer, static_cast<std::size_t>(n));
                return true;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (waitFor(conn_, POLLIN, deadline)) continue;
                timedOut_ = true;
            }
            drop();
            return false;
        }
    }

    // The client's next whole frame in in_, unmasked into `payload`: 1 a frame, 0 more bytes needed.
    FUZZ_NO_COVERAGE int nextFrame(unsigned& opcode, std::string& payload) {
        if (in_.size() < 2) return 0;
        const auto b0 = static_cast<unsigned char>(in_[0]), b1 = static_cast<unsigned char>(in_[1]);
        fuzz::check((b1 & 0x80) != 0, "the client sent an unmasked frame");
        std::uint64_t n = b1 & 0x7F;
        std::size_t at = 2;
        if (n >= 126) {
            const std::size_t bytes = n == 126 ? 2 : 8;
            if (in_.size() < at + bytes) return 0;
            n = 0;
            for (std::size_t i = 0; i < bytes; ++i) n = (n << 8) | static_cast<unsigned char>(in_[at + i]);
            at += bytes;
        }
        fuzz::check(n <= 16 * 1024 * 1024, "the client sent a frame of an absurd length");
        if (in_.size() < at + 4 + n) return 0;
        const char* mask = in_.data() + at;
        at += 4;
        payload.assign(in_, at, static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
        in_.erase(0, at + static_cast<std::size_t>(n));
        opcode = b0 & 0x0F;
        return 1;
    }

    // Reads the client's frames until a text one matches within `limit`; false when the client went
    // (a close frame, or the socket), or (timedOut_) when it sent nothing that matched.
    template <class Match>
    bool readUntil(Match match, std::chrono::milliseconds limit) {
        timedOut_ = false;
        const auto deadline = Clock::now() + limit;
        unsigned opcode = 0;
        std::string payload;
        for (;;) {
            if (conn_ < 0) return false;
            if (nextFrame(opcode, payload) == 0) {
                if (!readSome(deadline)) return false;
                continue;
            }
            if (opcode == 8) {
                drop();
                return false;
            }
            if (opcode == 1 && !validUtf8(payload)) {
                // As a server does (RFC 6455 section 8.1): close with 1007 and wait for the client's close.
                out_ = serverFrame(8, std::string_view("\x03\xEF", 2));
                writeOut();
                while (conn_ >= 0) {
                    if (nextFrame(opcode, payload) == 0) {
                        if (!readSome(deadline)) break;
                    } else if (opcode == 8) {
                        drop();
                    }
                }
                fuzz::check(!timedOut_, "the client did not answer a close frame");
                return false;
            }
            if (opcode == 1 && match(std::string_view(payload))) return true;
        }
    }

    // A ping the client must answer after everything before it was read.
    void probe() {
        if (conn_ < 0) return out_.clear();
        const std::string token = "probe-" + std::to_string(++probes_);
        out_ += serverFrame(1, "2" + token);  // behind whatever the input queued
        writeOut();
        if (conn_ >= 0) readUntil([&](std::string_view f) { return f == "3" + token; }, kProbeWait);
        fuzz::check(!timedOut_, "the client did not answer a ping on an open connection");
        queue_.drain();
    }

    // Ends the server's side and waits until the client has noticed.
    void drop() {
        if (conn_ >= 0) {
            ::shutdown(conn_, SHUT_RDWR);
            ::close(conn_);
            conn_ = -1;
        }
        in_.clear();
        if (client_->isTransportConnected() || !ended_) {
            pump([this] { return ended_; });
            fuzz::check(ended_, "the client did not notice a dropped connection");
        }
    }

    int listen_ = -1, conn_ = -1;
    std::string in_, out_;
    std::unique_ptr<net::IoLoop> loop_;  // before the queue and the client, which use it
    engine::MainThreadQueue queue_;
    std::unique_ptr<net::SocketIOClient> client_;
    bool open_ = false, ended_ = true, timedOut_ = false;
    std::uint64_t probes_ = 0, events_ = 0;
};

FUZZ_NO_COVERAGE std::uint32_t inputHash(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    // Live as long as the process: the network thread is never stopped at
    // exit, where OpenSSL's per-thread state would be torn down after the leak check.
    static Harness& onLoop = *new Harness(true);
    static Harness& onThread = *new Harness(false);
    // The network thread's road for one input in 16, picked by the input's bytes so that a replay takes
    // the same one.
    (inputHash(data, size) % 16 == 0 ? onThread : onLoop).run(fuzz::text(data, size));
    return 0;
}
