// The Socket.IO client's frame handling on a real connection: a WebSocket
// server on a loopback port (here, on the fuzz thread) plays the frames of
// the input to the client, whose network thread reads them as it reads a
// game server's. Checks: no crash, no sanitizer report, no hang (the client
// answers a closing ping unless it dropped the connection), and every event
// handed to a handler carries a value that prints as JSON reading back the same.
//
// Input: frames separated by NUL bytes; a frame starting with 0x01 goes as a
// binary message. When the first frame starts with 0x02 the connection is
// made afresh and the input's first two frames stand for the server's
// handshake and namespace reply; a well-formed handshake goes right behind
// the first, so a frame the client ignores costs no wait.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "engine/main_thread_queue.h"
#include "fuzz_support.h"
#include "net/json_value.h"
#include "net/socketio_client.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::string_view kHandshake =
    R"(0{"sid":"fuzz","upgrades":[],"pingInterval":60000,"pingTimeout":60000,"maxPayload":100000})";
constexpr std::string_view kJoin = R"(40{"sid":"fuzz-socket"})";
constexpr std::chrono::milliseconds kProbeWait{5000};

struct Frame {
    bool binary = false;
    std::string_view bytes;
};

std::vector<Frame> framesOf(std::string_view input) {
    std::vector<Frame> frames;
    for (;;) {
        const auto nul = input.find('\0');
        std::string_view part = input.substr(0, nul);
        Frame f;
        if (!part.empty() && part[0] == '\x01') {
            f.binary = true;
            part.remove_prefix(1);
        }
        f.bytes = part;
        frames.push_back(f);
        if (nul == std::string_view::npos) break;
        input.remove_prefix(nul + 1);
    }
    return frames;
}

class Harness {
public:
    Harness() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        net::SocketIOClient::Options options;
        options.connectTimeout = std::chrono::milliseconds(5000);
        options.closeTimeout = std::chrono::milliseconds(200);
        options.maxIncoming = 64 * 1024;  // small, so the limit is in reach
        client_ = std::make_unique<net::SocketIOClient>(queue_, options);
        client_->setAddress("http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()));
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
        if (fresh || !ws_) {
            drop();
            if (fresh) {
                frames[0].bytes.remove_prefix(1);
                const Frame join = frames.size() > 1 ? frames[1] : Frame{false, {}};
                first = frames.size() > 1 ? 2 : 1;
                if (!connect(frames[0], join)) return;
            } else if (!connect({false, kHandshake}, {false, kJoin})) {
                fuzz::fail("the client did not connect to a well-formed server");
            }
        }
        for (std::size_t i = first; i < frames.size() && ws_; ++i) send(frames[i]);
        probe();
        // A connection that never joined the namespace is not carried over.
        if (!open_) drop();
    }

private:
    // Waits for the main-thread work the client posted, running it.
    template <class Done>
    void pump(Done done) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            queue_.drain();
            if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        queue_.drain();
    }

    // Runs the server's side until `done` or the deadline; false on the deadline.
    // Everything here is asynchronous: libFuzzer's timer signal would break a
    // blocking call.
    template <class Done>
    bool runUntil(Done done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            io_.restart();
            io_.run_one_until(deadline);
        }
        return done();
    }

    bool connect(const Frame& handshake, const Frame& join) {
        ended_ = open_ = false;
        client_->connect();
        tcp::socket socket(io_);
        std::optional<beast::error_code> accepted;
        acceptor_.async_accept(socket, [&](beast::error_code ec) { accepted = ec; });
        if (!runUntil([&] { return accepted.has_value(); }, kProbeWait)) fuzz::fail("the client did not connect");
        if (*accepted) fuzz::fail("accept failed: " + accepted->message());
        beast::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);  // small frames, each awaited: no Nagle wait
        ws_ = std::make_unique<websocket::stream<tcp::socket>>(std::move(socket));
        std::optional<beast::error_code> upgraded;
        ws_->async_accept([&](beast::error_code e) { upgraded = e; });
        if (!runUntil([&] { return upgraded.has_value(); }, kProbeWait) || *upgraded) return fail();
        send(handshake);
        // The client answers a good handshake with "40", drops a bad one and ignores a frame that is no
        // handshake. A well-formed handshake right behind it is then either the one answered or a second
        // one ignored, so a "40" always comes back and no input waits for a reply that never comes.
        send({false, kHandshake});
        if (!ws_ || !readUntil([](std::string_view f) { return f.substr(0, 2) == "40"; }, kProbeWait)) {
            fuzz::check(!timedOut_, "the client did not answer a well-formed handshake");
            return fail();
        }
        send(join);
        return ws_ != nullptr;
    }

    bool fail() {
        drop();
        return false;
    }

    void send(const Frame& frame) {
        if (!ws_) return;
        ws_->binary(frame.binary);
        std::optional<beast::error_code> written;
        ws_->async_write(asio::buffer(frame.bytes.data(), frame.bytes.size()),
                         [&](beast::error_code ec, std::size_t) { written = ec; });
        if (!runUntil([&] { return written.has_value(); }, kProbeWait)) {
            beast::error_code ignored;
            ws_->next_layer().cancel(ignored);
            runUntil([&] { return written.has_value(); }, kProbeWait);
            fuzz::fail("the client stopped reading");
        }
        if (*written) drop();
    }

    // Reads the client's frames until one matches within `limit`; false when
    // the client went, or (timedOut_) when it sent nothing that matched.
    template <class Match>
    bool readUntil(Match match, std::chrono::milliseconds limit) {
        timedOut_ = false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            beast::flat_buffer buffer;
            std::optional<beast::error_code> result;
            ws_->async_read(buffer, [&](beast::error_code ec, std::size_t) { result = ec; });
            if (!runUntil([&] { return result.has_value(); },
                          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))) {
                timedOut_ = true;
                beast::error_code ignored;
                ws_->next_layer().cancel(ignored);
                runUntil([&] { return result.has_value(); }, kProbeWait);
                drop();
                return false;
            }
            if (*result) {
                drop();
                return false;
            }
            if (match(beast::buffers_to_string(buffer.data()))) return true;
        }
    }

    // A ping the client must answer after everything before it was read.
    void probe() {
        if (!ws_) return;
        const std::string token = "probe-" + std::to_string(++probes_);
        send({false, "2" + token});
        if (ws_) readUntil([&](std::string_view f) { return f == "3" + token; }, kProbeWait);
        fuzz::check(!timedOut_, "the client did not answer a ping on an open connection");
        queue_.drain();
    }

    // Ends the server's side and waits until the client has noticed.
    void drop() {
        if (ws_) {
            beast::error_code ec;
            ws_->next_layer().shutdown(tcp::socket::shutdown_both, ec);
            ws_->next_layer().close(ec);
            ws_.reset();
        }
        if (client_->isTransportConnected() || !ended_) {
            pump([this] { return ended_; });
            fuzz::check(ended_, "the client did not notice a dropped connection");
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    engine::MainThreadQueue queue_;
    std::unique_ptr<net::SocketIOClient> client_;
    std::unique_ptr<websocket::stream<tcp::socket>> ws_;
    bool open_ = false, ended_ = true, timedOut_ = false;
    std::uint64_t probes_ = 0, events_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    // Lives as long as the process: its network thread is never stopped at
    // exit, where OpenSSL's per-thread state would be torn down after the leak check.
    static Harness& harness = *new Harness;
    harness.run(fuzz::text(data, size));
    return 0;
}
