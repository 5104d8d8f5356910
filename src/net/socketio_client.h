#pragma once
// A Socket.IO v5 client (Engine.IO v4, WebSocket transport only) on Boost.Beast.
//
// Network work runs on a thread of the client's own, or inside the owner's
// IoLoop::wait() (net/io_loop.h); every handler runs on the main thread, from
// MainThreadQueue::drain(). One connection at a time,
// default namespace only, no automatic reconnection: the owner calls
// connect() again after "error" or "close".
//
//   net::SocketIOClient io(queue);
//   io.setAddress("http://127.0.0.1:3210");
//   io.setupTransport();
//   io.onOpen([] { ... });
//   io.on("res", [](const JsonValue& arg) { ... });
//   io.connect();
//   io.emit("req", R"({"en":"userLogin","data":{}})");
//
// Events: "open" once the namespace is joined; "error" when a connection
// attempt fails before that; "close" when an open connection ends (or a
// pending one is closed by close()). Each connection attempt ends in exactly
// one of "error" or "close".
//
// Each event is parsed once, on the network thread; the main thread gets the
// parsed first argument. The main thread takes at most
// Options::maxEventsPerDrain items per drain and the rest at the next one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/event_inbox.h"
#include "net/json_value.h"

namespace engine {
class MainThreadQueue;
}

namespace net {

class IoLoop;

namespace detail {
struct SioShared;
struct SioNet;
struct WriteLane;
}  // namespace detail

// A server address taken apart: scheme http/https/ws/wss, host, optional
// port, optional path (the Engine.IO path; "/socket.io/" when none) and query
// (kept, with EIO=4&transport=websocket appended).
struct SocketIOAddress {
    bool tls = false;
    std::string host;        // without IPv6 brackets
    std::string port;        // "80" / "443" when the address names none
    std::string hostHeader;  // as the Host header wants it
    std::string target;      // path and query of the WebSocket request

    static std::optional<SocketIOAddress> parse(std::string_view url, std::string* error = nullptr);
};

class SocketIOClient {
public:
    // The event's first argument, parsed (null when it had none).
    using EventHandler = std::function<void(const JsonValue& arg)>;
    using TextHandler = std::function<void(const std::string& text)>;
    using VoidHandler = std::function<void()>;

    struct Options {
        // From the start of connect() until the namespace is joined.
        std::chrono::milliseconds connectTimeout{10000};
        // How long a close() waits for the server's close frame.
        std::chrono::milliseconds closeTimeout{3000};
        // Largest message taken from the server; a bigger one ends the connection.
        std::size_t maxIncoming = 16 * 1024 * 1024;
        // Events (and open / error / close) handed to the owner per drain of
        // the main thread's queue; the rest wait for the next drain, in order.
        std::size_t maxEventsPerDrain = EventInbox::kDefaultMaxPerDrain;
    };

    enum class EmitResult { Sent, NotConnected, TooLarge, BadArgument };

    // The network work runs on a thread of the client's own.
    explicit SocketIOClient(engine::MainThreadQueue& queue);
    SocketIOClient(engine::MainThreadQueue& queue, Options options);
    // The network work runs inside `loop`'s wait() on the owner's thread,
    // which is the main thread: what a read brings is queued there, with no
    // hand-over between threads. The loop must outlive the client.
    SocketIOClient(engine::MainThreadQueue& queue, IoLoop& loop);
    SocketIOClient(engine::MainThreadQueue& queue, IoLoop& loop, Options options);
    // Stops the network thread; no handler runs afterwards, not even for
    // events already in the queue.
    ~SocketIOClient();
    SocketIOClient(const SocketIOClient&) = delete;
    SocketIOClient& operator=(const SocketIOClient&) = delete;

    // The server address; takes effect at the next setupTransport().
    void setAddress(std::string url);
    const std::string& address() const { return address_; }
    // PEM file of trusted CAs for wss; empty uses the system's store.
    void setCaFile(std::string path);

    // Parses the address and readies TLS. False, with an error line, when the
    // address or the CA file cannot be used; connect() then raises "error".
    bool setupTransport();

    // Starts connecting without blocking. Ignored while a connection is
    // being made or is open; may be called again after "error" or "close".
    void connect();

    // Handlers; the last one registered for a name wins.
    void on(std::string event, EventHandler handler);
    void onOpen(VoidHandler handler);
    void onError(TextHandler handler);
    void onClose(TextHandler handler);

    // Sends `42["event",json]`. `json` must be one valid JSON value. Dropped
    // with a warning while the transport is down (nothing is queued for a
    // later connection); refused with an error when the frame would exceed
    // the server's maxPayload. Emits made after the handshake but before the
    // namespace is joined go out right after it, in order.
    EmitResult emit(std::string_view event, std::string_view json);

    // Sends the Socket.IO close packet and closes the WebSocket; clears the
    // connection id and both flags at once and raises "close" (reason
    // "io client disconnect"). Nothing when there is no connection.
    void close();
    // The same as close(); the name the connection manager uses.
    void sendClose() { close(); }

    // True from the Engine.IO handshake until the connection ends or close().
    bool isTransportConnected() const;
    // True from joining the namespace until the connection ends or close().
    bool isConnected() const;
    // The Socket.IO id the server gave on joining the namespace (not the
    // Engine.IO session id); empty while not connected.
    std::string connectionId() const;
    void clearConnectionId();
    // The server's maxPayload from the handshake (0 while unknown).
    std::size_t maxPayload() const;
    // Events and connection events received but not yet handed to the
    // handlers. Main thread.
    std::size_t backlog() const;

private:
    // Writes an emit on the calling thread when the lane allows; false to
    // hand it to the network thread instead.
    bool sendDirect(detail::WriteLane& lane, std::uint64_t id, std::string_view packet);

    Options options_;
    std::string address_;
    std::string caFile_;
    std::shared_ptr<detail::SioShared> shared_;
    std::shared_ptr<detail::SioNet> net_;
};

}  // namespace net
