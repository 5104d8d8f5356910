#include "net/socketio_client.h"

#include <utility>  // first: asio 1.74 uses std::exchange without including it
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

#include "engine/log.h"
#include "engine/main_thread_queue.h"
#include "net/aes_cipher.h"
#include "net/engineio_packet.h"
#include "net/event_inbox.h"
#include "net/io_loop.h"
#include "net/random_bytes.h"
#include "net/tls_stream.h"
#include "net/websocket_frame.h"

namespace net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using beast::error_code;

constexpr std::string_view kTag = "socketio";
constexpr std::string_view kEngineQuery = "EIO=4&transport=websocket";
// How long the network thread polls instead of sleeping after a frame went
// out: a reply within it is taken at once, without a wake-up.
constexpr std::int64_t kPollAfterSendNs = 300'000;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool isIpLiteral(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// Drops "EIO" and "transport" from a query; the client sets those itself.
std::string withoutEngineKeys(std::string_view query) {
    std::string out;
    std::size_t pos = 0;
    while (pos <= query.size()) {
        auto amp = query.find('&', pos);
        if (amp == std::string_view::npos) amp = query.size();
        auto part = query.substr(pos, amp - pos);
        auto key = part.substr(0, part.find('='));
        if (!part.empty() && key != "EIO" && key != "transport") {
            if (!out.empty()) out += '&';
            out += part;
        }
        pos = amp + 1;
    }
    return out;
}

}  // namespace

std::optional<SocketIOAddress> SocketIOAddress::parse(std::string_view url, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<SocketIOAddress> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return fail("address holds a space, control or non-ASCII character");

    auto sep = url.find("://");
    if (sep == std::string_view::npos) return fail("address has no scheme");
    SocketIOAddress a;
    std::string scheme = lower(url.substr(0, sep));
    if (scheme == "http" || scheme == "ws") a.tls = false;
    else if (scheme == "https" || scheme == "wss") a.tls = true;
    else return fail("unsupported scheme \"" + scheme + "\"");

    std::string_view rest = url.substr(sep + 3);
    auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (authority.find('@') != std::string_view::npos) return fail("user names in the address are not supported");

    std::string_view portText;
    bool ipv6 = false;
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return fail("unclosed [ in the address");
        a.host = std::string(authority.substr(1, close - 1));
        error_code ec;
        asio::ip::make_address_v6(a.host, ec);
        if (ec) return fail("bad IPv6 address \"" + a.host + "\"");
        ipv6 = true;
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return fail("junk after the IPv6 address");
            portText = after.substr(1);
            if (portText.empty()) return fail("empty port");
        }
    } else {
        auto colon = authority.find(':');
        a.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty()) return fail("empty port");
        }
        for (char c : a.host)
            if (!isHostChar(c)) return fail("bad character in host name \"" + a.host + "\"");
    }
    if (a.host.empty()) return fail("address has no host");

    if (!portText.empty()) {
        if (portText.size() > 5) return fail("bad port");
        unsigned value = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') return fail("bad port");
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return fail("port out of range");
        a.port = std::to_string(value);
    } else {
        a.port = a.tls ? "443" : "80";
    }
    bool defaultPort = a.port == (a.tls ? "443" : "80");
    a.hostHeader = (ipv6 ? "[" + a.host + "]" : a.host) + (defaultPort ? "" : ":" + a.port);

    tail = tail.substr(0, tail.find('#'));
    auto q = tail.find('?');
    std::string path(tail.substr(0, q));
    std::string query = q == std::string_view::npos ? std::string() : withoutEngineKeys(tail.substr(q + 1));
    if (path.empty() || path == "/") path = "/socket.io/";
    if (path.back() != '/') path += '/';
    a.target = path + "?" + (query.empty() ? "" : query + "&") + std::string(kEngineQuery);
    return a;
}

// ---------------------------------------------------------------------------
// State shared by the client, its sessions on the net thread and the work
// they post to the main thread (which may outlive the client).

namespace detail {

// The write side of a connection, shared by its session (net thread) and
// emit() (main thread). Once the namespace is joined on a plain socket, an
// emit with nothing queued before it is written by the caller, non-blocking,
// instead of waking the network thread for it; whatever the socket does not
// take at once is queued here for the network thread, in order.
struct WriteLane {
    std::mutex mutex;
    std::deque<std::string> frames;  // whole WebSocket frames; the first is being written while `writing`
    bool writing = false;            // the session has a write running (or asked for)
    bool direct = false;             // emit() may write: joined, plain socket, not closing
    int fd = -1;
    std::size_t posted = 0;  // emits handed to the network thread and not yet queued there
};

struct SioShared {
    SioShared(engine::MainThreadQueue& q, std::size_t maxPerDrain)
        : inbox(EventInbox::create(q, maxPerDrain, [this](InboundItem& item) { dispatch(item); })) {}

    // Parsed events and the connection's events, to the main thread in order.
    // Stopped by the client's destructor (the dispatcher points here).
    std::shared_ptr<EventInbox> inbox;
    // The connection's flags. Only the current session (id == active) writes
    // them on the net thread; close() clears them on the main thread.
    mutable std::mutex mutex;
    std::atomic<std::uint64_t> active{0};  // written under the mutex, read without it per event
    std::uint64_t nextId = 1;
    std::shared_ptr<WriteLane> lane;  // the current session's
    // When a frame last went out (steady clock, ns); the network thread polls
    // for a while after it rather than sleeping (the reply is near).
    std::atomic<std::int64_t> sentAt{0};
    bool transport = false;
    bool connected = false;
    std::string sid;
    std::size_t maxPayload = 0;

    // Main thread only. Shared so a handler may replace itself while it runs.
    std::unordered_map<std::string, std::shared_ptr<const SocketIOClient::EventHandler>> handlers;
    SocketIOClient::VoidHandler openHandler;
    SocketIOClient::TextHandler errorHandler;
    SocketIOClient::TextHandler closeHandler;

    void clearLocked() {
        active = 0;
        lane.reset();
        transport = false;
        connected = false;
        sid.clear();
        maxPayload = 0;
    }

    // Main thread. A copy of each handler is called, so a handler may
    // replace itself or close the client.
    void dispatch(InboundItem& item) {
        switch (item.kind) {
            case InboundItem::Kind::Event: {
                auto it = handlers.find(item.name);
                if (it == handlers.end())
                    return engine::log::debug(kTag, "no handler for event \"" + item.name + "\"");
                auto handler = it->second;
                return (*handler)(item.arg);
            }
            case InboundItem::Kind::Open:
                if (auto h = openHandler) h();
                return;
            case InboundItem::Kind::Error:
                if (auto h = errorHandler) h(item.name);
                return;
            case InboundItem::Kind::Close:
                if (auto h = closeHandler) h(item.name);
                return;
        }
    }
};

}  // namespace detail

namespace {

void raise(const std::shared_ptr<detail::SioShared>& s, InboundItem::Kind kind, std::string text = {}) {
    s->inbox->push({kind, std::move(text), {}});
}

void raiseError(const std::shared_ptr<detail::SioShared>& s, std::string text) {
    raise(s, InboundItem::Kind::Error, std::move(text));
}

void raiseClose(const std::shared_ptr<detail::SioShared>& s, std::string reason) {
    raise(s, InboundItem::Kind::Close, std::move(reason));
}

// ---------------------------------------------------------------------------
// One connection attempt and, if it succeeds, the connection. Lives on the
// net thread; every completion handler holds it through shared_from_this and
// returns at once when the session is done.

class Session : public std::enable_shared_from_this<Session> {
public:
    virtual ~Session() = default;
    virtual void start() = 0;
    // An emitted frame: sent now, or held until the namespace is joined.
    virtual void send(std::string frame) = 0;
    // The owner's close(): "41", then the WebSocket close handshake, bounded
    // by closeTimeout. Raises nothing (close() already did).
    virtual void closeGracefully() = 0;
    // The client is going away: drop everything now, raise nothing.
    virtual void abort() = 0;
    // Writes what emit() left queued in the lane.
    virtual void kickWrites() = 0;
};

struct SessionConfig {
    std::uint64_t id = 0;
    bool onOwnersLoop = false;
    std::shared_ptr<detail::WriteLane> lane;
    SocketIOAddress address;
    SocketIOClient::Options options;
    std::shared_ptr<TlsContext> tls;
};

// The WebSocket is ours on top of Beast's TCP / TLS stream and HTTP
// messages: reads take whatever the socket has (up to kReadSize) and every
// whole frame in it is handled in place, so a burst of small messages costs
// one read and one hand-over to the main thread, not one of each per message.
template <class Stream>
class WsSession final : public Session {
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
    static constexpr std::size_t kReadSize = 256 * 1024;
    // On the owner's loop a read is parsed on the main thread: smaller, so
    // one read of a flood stays well under a millisecond of its frame.
    static constexpr std::size_t kLoopReadSize = 64 * 1024;

public:
    template <class... StreamArgs>
    WsSession(asio::io_context& io, std::shared_ptr<detail::SioShared> shared, SessionConfig config,
              StreamArgs&&... streamArgs)
        : shared_(std::move(shared)),
          config_(std::move(config)),
          resolver_(io),
          stream_(std::forward<StreamArgs>(streamArgs)...),
          deadline_(io),
          heartbeat_(io) {}

    void start() override {
        armDeadline(config_.options.connectTimeout);
        resolver_.async_resolve(config_.address.host, config_.address.port,
                                [self = self()](error_code ec, tcp::resolver::results_type results) {
                                    self->onResolve(ec, std::move(results));
                                });
    }

    void send(std::string frame) override {
        if (done_ || closing_ || peerClosed_) {
            engine::log::warn(kTag, "emit dropped: the connection is closing");
            return;
        }
        if (!joined_) held_.push_back(std::move(frame));
        else enqueue(std::move(frame));
    }

    void closeGracefully() override {
        if (done_ || closing_) return;
        if (!wsOpen_) return finish("", false);
        closing_ = true;
        stopDirect();
        held_.clear();
        ++heartbeatGen_;
        heartbeat_.cancel();
        armDeadline(config_.options.closeTimeout);
        if (joined_) {
            enqueue("41");
        } else {
            bool writing = false;
            {
                std::lock_guard lock(lane_->mutex);
                writing = lane_->writing;
            }
            if (!writing) startClose();
        }
    }

    void abort() override { finish("", false); }

    // emit() left frames in the lane that the socket did not take at once.
    void kickWrites() override {
        if (done_) return;
        writeFront();
    }

private:
    std::shared_ptr<WsSession> self() { return std::static_pointer_cast<WsSession>(shared_from_this()); }

    bool isCurrentLocked() const { return shared_->active == config_.id; }

    // Timers are re-armed often; a generation tells a stale expiry (already
    // queued when the timer was reset) from a real one.
    void armDeadline(std::chrono::milliseconds after) {
        auto gen = ++deadlineGen_;
        deadline_.expires_after(after);
        deadline_.async_wait([self = self(), gen](error_code ec) {
            if (ec == asio::error::operation_aborted || self->done_ || gen != self->deadlineGen_) return;
            if (self->closing_) self->finish("", false);
            else if (self->peerClosed_) self->lost("transport close");
            else self->lost("connect timeout");
        });
    }

    // Only the server's pings move this; silence for pingInterval +
    // pingTimeout means the server is gone.
    void armHeartbeat() {
        auto gen = ++heartbeatGen_;
        heartbeat_.expires_after(pingWindow_);
        heartbeat_.async_wait([self = self(), gen](error_code ec) {
            if (ec == asio::error::operation_aborted || self->done_ || gen != self->heartbeatGen_) return;
            self->lost("ping timeout");
        });
    }

    void onResolve(error_code ec, tcp::resolver::results_type results) {
        if (done_) return;
        if (ec) return lost("cannot resolve " + config_.address.host + ": " + ec.message());
        beast::get_lowest_layer(stream_).async_connect(
            results, [self = self()](error_code e, const tcp::endpoint&) { self->onConnect(e); });
    }

    void onConnect(error_code ec) {
        if (done_) return;
        if (ec) return lost("cannot connect: " + ec.message());
        // Small game messages must not wait for Nagle.
        beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), ec);
        if constexpr (kTls) {
            const auto& host = config_.address.host;
            // SNI carries names only, never address literals; either is checked against the certificate.
            if (!stream_.expectHost(host, isIpLiteral(host)))
                return lost("TLS setup failed: cannot set the server name");
            stream_.async_handshake([self = self()](error_code e) {
                if (self->done_) return;
                if (e) return self->lost("TLS handshake failed: " + e.message());
                self->upgrade();
            });
        } else {
            upgrade();
        }
    }

    // The HTTP upgrade. Bytes the server sends right after its 101 stay in
    // in_ and are the first frames read.
    void upgrade() {
        unsigned char nonce[16];
        if (!randomBytes(nonce, sizeof nonce)) return lost("WebSocket handshake failed: no random bytes");
        key_ = base64Encode(std::string_view(reinterpret_cast<const char*>(nonce), sizeof nonce));
        request_ = {http::verb::get, config_.address.target, 11};
        request_.set(http::field::host, config_.address.hostHeader);
        request_.set(http::field::upgrade, "websocket");
        request_.set(http::field::connection, "Upgrade");
        request_.set(http::field::sec_websocket_key, key_);
        request_.set(http::field::sec_websocket_version, "13");
        request_.set(http::field::user_agent, "marigold/" MARIGOLD_VERSION);
        http::async_write(stream_, request_, [self = self()](error_code ec, std::size_t) {
            if (self->done_) return;
            if (ec) return self->lost("WebSocket handshake failed: " + ec.message());
            self->response_.emplace();
            self->response_->body_limit(64 * 1024);
            http::async_read(self->stream_, self->in_, *self->response_,
                             [self](error_code e, std::size_t) { self->onUpgraded(e); });
        });
    }

    void onUpgraded(error_code ec) {
        if (done_) return;
        if (ec) return lost("WebSocket handshake failed: " + ec.message());
        const auto& res = response_->get();
        auto tokens = [](beast::string_view value, beast::string_view token) {
            return http::token_list(value).exists(token);
        };
        if (res.result() != http::status::switching_protocols)
            return lost("WebSocket handshake failed: the server answered " + std::to_string(res.result_int()));
        if (!beast::iequals(res[http::field::upgrade], "websocket") || !tokens(res[http::field::connection], "upgrade") ||
            res[http::field::sec_websocket_accept] != ws::acceptKey(key_))
            return lost("WebSocket handshake failed: not a WebSocket upgrade");
        response_.reset();
        wsOpen_ = true;
        onData();
    }

    void read() {
        stream_.async_read_some(in_.prepare(config_.onOwnersLoop ? kLoopReadSize : kReadSize),
                                [self = self()](error_code ec, std::size_t n) {
            self->onRead(ec, n);
        });
    }

    void onRead(error_code ec, std::size_t n) {
        if (done_) return;
        if (ec) {
            if (closing_) return finish("", false);
            if (ec == asio::error::eof || ec == asio::error::connection_reset || tlsTruncated(ec))
                return lost("transport close");
            return lost("transport error: " + ec.message());
        }
        in_.commit(n);
        onData();
    }

    // Every whole frame in in_, then the next read; what this read brought
    // goes to the main thread in one hand-over.
    void onData() {
        handleFrames();
        flush();
        if (!done_) read();
    }

    void handleFrames() {
        const auto data = in_.data();
        std::string_view rest(static_cast<const char*>(data.data()), data.size());
        std::size_t used = 0;
        while (!done_ && !peerClosed_) {
            ws::FrameHeader h;
            std::string why;
            auto result = ws::parseHeader(rest, h, &why);
            if (result == ws::HeaderResult::NeedMore) break;
            if (result == ws::HeaderResult::Bad) return lost("transport error: " + why);
            // Refused before it is buffered, so a huge length cannot fill memory.
            if (h.payloadSize + fragments_.size() > config_.options.maxIncoming)
                return lost("transport error: message too big");
            if (rest.size() - h.headerSize < h.payloadSize) break;
            const std::string_view payload = rest.substr(h.headerSize, static_cast<std::size_t>(h.payloadSize));
            rest.remove_prefix(h.headerSize + payload.size());
            used += h.headerSize + payload.size();
            onFrame(h, payload);
        }
        in_.consume(used);
    }

    void onFrame(const ws::FrameHeader& h, std::string_view payload) {
        switch (h.opcode) {
            case ws::Opcode::Text:
            case ws::Opcode::Binary:
                if (inMessage_) return lost("transport error: a new WebSocket message inside a fragmented one");
                if (h.fin) return onMessage(h.opcode == ws::Opcode::Text, payload);
                inMessage_ = true;
                messageIsText_ = h.opcode == ws::Opcode::Text;
                fragments_.assign(payload);
                return;
            case ws::Opcode::Continuation:
                if (!inMessage_) return lost("transport error: a WebSocket continuation without a message");
                fragments_ += payload;
                if (!h.fin) return;
                inMessage_ = false;
                onMessage(messageIsText_, fragments_);
                fragments_.clear();
                return;
            case ws::Opcode::Ping:
                if (!closing_) enqueueFrame(ws::Opcode::Pong, payload);
                return;
            case ws::Opcode::Pong: return;
            case ws::Opcode::Close:
                if (closing_) return finish("", false);
                return answerClose(payload);
        }
    }

    // The server closes: its close frame is echoed, as the protocol asks, and
    // then the connection ends ("transport close"); nothing after it is read.
    void answerClose(std::string_view payload) {
        if (peerClosed_) return;
        peerClosed_ = true;
        stopDirect();
        held_.clear();
        ++heartbeatGen_;
        heartbeat_.cancel();
        armDeadline(config_.options.closeTimeout);
        enqueueFrame(ws::Opcode::Close, payload.substr(0, 2));
    }

    void onMessage(bool text, std::string_view payload) {
        if (!text) {
            if (attachmentsToSkip_ > 0) --attachmentsToSkip_;
            else engine::log::warn(kTag, "binary message from the server refused");
            return;
        }
        onEnginePacket(payload);
    }

    void onEnginePacket(std::string_view text) {
        if (text.empty()) return engine::log::warn(kTag, "empty Engine.IO packet ignored");
        std::string_view data = text.substr(1);
        switch (static_cast<eio::EngineType>(text[0])) {
            case eio::EngineType::Open: return onOpenPacket(data);
            case eio::EngineType::Close: return lost("transport close");
            case eio::EngineType::Ping:
                if (!engineOpen_ || closing_) return;
                enqueue("3" + std::string(data));
                return armHeartbeat();
            case eio::EngineType::Pong:
            case eio::EngineType::Noop: return;
            case eio::EngineType::Message: return onSocketPacket(data);
            default: return engine::log::warn(kTag, "unknown Engine.IO packet type ignored");
        }
    }

    void onOpenPacket(std::string_view json) {
        if (engineOpen_) return engine::log::warn(kTag, "second Engine.IO handshake ignored");
        auto hs = eio::parseHandshake(json);
        if (!hs) return lost("bad Engine.IO handshake");
        engineOpen_ = true;
        pingWindow_ = std::chrono::milliseconds(hs->pingIntervalMs + hs->pingTimeoutMs);
        {
            std::lock_guard lock(shared_->mutex);
            if (isCurrentLocked()) {
                shared_->transport = true;
                shared_->maxPayload = hs->maxPayload;
            }
        }
        armHeartbeat();
        enqueue("40");
    }

    void onSocketPacket(std::string_view text) {
        auto p = eio::parseSocketPacket(text);
        if (!p) return engine::log::warn(kTag, "malformed Socket.IO packet ignored");
        if (p->type == eio::SocketType::BinaryEvent || p->type == eio::SocketType::BinaryAck) {
            attachmentsToSkip_ = p->attachments;
            return engine::log::warn(kTag, "binary Socket.IO packet refused");
        }
        if (p->nsp != "/") return engine::log::warn(kTag, "packet for namespace " + p->nsp + " ignored");
        switch (p->type) {
            case eio::SocketType::Connect: return onJoined(p->payload);
            case eio::SocketType::Disconnect: return lost("io server disconnect");
            case eio::SocketType::ConnectError: return lost("connect error: " + eio::parseConnectError(p->payload));
            case eio::SocketType::Event: return onEvent(p->payload);
            default: return;  // acks: this client never asks for one
        }
    }

    void onJoined(std::string_view payload) {
        if (joined_ || closing_) return;
        auto sid = eio::parseConnectSid(payload);
        if (!sid) return lost("bad namespace connect reply");
        joined_ = true;
        ++deadlineGen_;
        deadline_.cancel();
        bool current = false;
        {
            std::lock_guard lock(shared_->mutex);
            if ((current = isCurrentLocked())) {
                shared_->connected = true;
                shared_->sid = *sid;
            }
        }
        if (current) {
            engine::log::info(kTag, "connected to " + config_.address.hostHeader);
            batch_.push_back({InboundItem::Kind::Open, {}, {}});
        }
        for (auto& frame : held_) enqueue(std::move(frame));
        held_.clear();
        if constexpr (!kTls) {
            std::lock_guard lock(lane_->mutex);
            lane_->fd = beast::get_lowest_layer(stream_).socket().native_handle();
            lane_->direct = current;
        }
    }

    void stopDirect() {
        std::lock_guard lock(lane_->mutex);
        lane_->direct = false;
    }

    // Parsed here, once, straight from the read buffer; the main thread gets the tree.
    void onEvent(std::string_view payload) {
        std::string why;
        auto event = eio::parseEvent(payload, &why);
        if (!event) return engine::log::warn(kTag, "malformed event ignored: " + why);
        if (shared_->active.load(std::memory_order_relaxed) != config_.id) return;
        batch_.push_back({InboundItem::Kind::Event, std::move(event->name), std::move(event->arg)});
    }

    void flush() {
        if (!batch_.empty()) shared_->inbox->push(batch_);
    }

    // An Engine.IO packet as one text frame.
    void enqueue(std::string_view packet) { enqueueFrame(ws::Opcode::Text, packet); }

    void enqueueFrame(ws::Opcode opcode, std::string_view payload) {
        std::uint32_t mask = 0;
        // The mask only has to be unpredictable to the network; a failure leaves it zero.
        randomBytes(&mask, sizeof mask);
        bool start = false;
        {
            std::lock_guard lock(lane_->mutex);
            lane_->frames.push_back(ws::encodeClientFrame(opcode, payload, mask));
            start = !lane_->writing;
            lane_->writing = true;
        }
        if (start) writeFront();
    }

    // One async_write at a time, of the lane's first frame; the lane keeps the order.
    void writeFront() {
        const std::string* front = nullptr;
        {
            std::lock_guard lock(lane_->mutex);
            if (lane_->frames.empty()) {
                lane_->writing = false;
                return;
            }
            front = &lane_->frames.front();  // stays put while others are appended
        }
        asio::async_write(stream_, asio::buffer(*front), [self = self()](error_code ec, std::size_t) {
            if (self->done_) return;
            if (ec) {
                if (self->closing_) return self->finish("", false);
                if (self->peerClosed_) return self->lost("transport close");
                return self->lost("transport error: " + ec.message());
            }
            bool more = false;
            {
                std::lock_guard lock(self->lane_->mutex);
                self->lane_->frames.pop_front();
                more = !self->lane_->frames.empty();
                if (!more) self->lane_->writing = false;
            }
            self->shared_->sentAt.store(nowNs(), std::memory_order_relaxed);
            if (more) return self->writeFront();
            if (self->peerClosed_) return self->lost("transport close");
            if (self->closing_) self->startClose();
        });
    }

    // Our close frame; the server's answer (or closeTimeout) ends the session.
    void startClose() {
        if (closeStarted_ || done_) return;
        closeStarted_ = true;
        const char normal[2] = {static_cast<char>(1000 >> 8), static_cast<char>(1000 & 0xFF)};
        enqueueFrame(ws::Opcode::Close, std::string_view(normal, 2));
    }

    // The connection failed or ended on its own: "error" before the
    // namespace was joined, "close" after.
    void lost(std::string reason) { finish(std::move(reason), true); }

    // Idempotent. Clears the shared flags if this is still the current
    // session, raises the event if asked (after what was already read), and
    // drops the socket.
    void finish(std::string reason, bool notify) {
        if (done_) return;
        done_ = true;
        bool current = false;
        {
            std::lock_guard lock(shared_->mutex);
            if ((current = isCurrentLocked())) shared_->clearLocked();
        }
        if (notify && current) {
            if (joined_) {
                engine::log::info(kTag, "closed: " + reason);
                batch_.push_back({InboundItem::Kind::Close, std::move(reason), {}});
            } else {
                engine::log::warn(kTag, "connection failed: " + reason);
                batch_.push_back({InboundItem::Kind::Error, std::move(reason), {}});
            }
        }
        flush();
        ++deadlineGen_;
        ++heartbeatGen_;
        deadline_.cancel();
        heartbeat_.cancel();
        resolver_.cancel();
        {
            // emit() writes under this lock, so it never sees the socket closed under it.
            std::lock_guard lock(lane_->mutex);
            lane_->direct = false;
            lane_->fd = -1;
            lane_->frames.clear();
            lane_->writing = false;
        }
        held_.clear();
        // Closing the socket completes every pending operation with an error.
        error_code ignored;
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

    std::shared_ptr<detail::SioShared> shared_;
    SessionConfig config_;
    tcp::resolver resolver_;
    Stream stream_;
    asio::steady_timer deadline_;
    asio::steady_timer heartbeat_;
    std::uint64_t deadlineGen_ = 0;
    std::uint64_t heartbeatGen_ = 0;
    std::chrono::milliseconds pingWindow_{0};
    std::string key_;
    http::request<http::empty_body> request_;
    std::optional<http::response_parser<http::string_body>> response_;
    beast::flat_buffer in_;
    std::string fragments_;
    std::vector<InboundItem> batch_;
    std::shared_ptr<detail::WriteLane> lane_ = config_.lane;
    std::vector<std::string> held_;
    int attachmentsToSkip_ = 0;
    bool inMessage_ = false;
    bool messageIsText_ = false;
    bool wsOpen_ = false;
    bool engineOpen_ = false;
    bool joined_ = false;
    bool closing_ = false;
    bool peerClosed_ = false;
    bool closeStarted_ = false;
    bool done_ = false;
};

using PlainSession = WsSession<beast::tcp_stream>;
using TlsSession = WsSession<TlsStream>;

}  // namespace

// ---------------------------------------------------------------------------

namespace detail {

struct SioNet {
    // Without a loop of the owner's, the client runs its own on a thread of its own.
    explicit SioNet(IoLoop* external)
        : loop(external),
          own(external ? nullptr : std::make_unique<asio::io_context>(1)),
          io(external ? external->context() : *own) {
        if (own) work.emplace(io.get_executor());
    }

    IoLoop* loop;
    std::unique_ptr<asio::io_context> own;
    asio::io_context& io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;

    bool ownThread() const { return own != nullptr; }

    // Network side only (the client's thread, or the owner's inside IoLoop::wait()).
    std::unordered_map<std::uint64_t, std::weak_ptr<Session>> sessions;

    // Main thread only: what setupTransport() made of the address.
    std::optional<SocketIOAddress> address;
    std::shared_ptr<TlsContext> tls;
    std::string setupError = "the transport was not set up";

    std::shared_ptr<Session> find(std::uint64_t id) {
        auto it = sessions.find(id);
        return it == sessions.end() ? nullptr : it->second.lock();
    }

    void abortAll() {
        for (auto& entry : sessions)
            if (auto s = entry.second.lock()) s->abort();
        sessions.clear();
    }

    // Set while the thread sleeps in the io_context; emit() wakes it then, so
    // that it polls for the reply instead of being woken by it.
    std::atomic<bool> sleeping{false};
    std::shared_ptr<SioShared> shared;

    void run() {
        for (;;) {
            try {
                while (!io.stopped()) {
                    if (nowNs() - shared->sentAt.load(std::memory_order_relaxed) < kPollAfterSendNs) {
                        if (io.poll() == 0) std::this_thread::yield();
                        continue;
                    }
                    sleeping.store(true, std::memory_order_seq_cst);
                    io.run_one();
                    sleeping.store(false, std::memory_order_relaxed);
                }
                return;
            } catch (const std::exception& e) {
                sleeping.store(false, std::memory_order_relaxed);
                engine::log::error(kTag, std::string("network thread: ") + e.what());
            }
        }
    }
};

}  // namespace detail

SocketIOClient::SocketIOClient(engine::MainThreadQueue& queue) : SocketIOClient(queue, Options{}) {}

SocketIOClient::SocketIOClient(engine::MainThreadQueue& queue, Options options)
        : options_(options),
          shared_(std::make_shared<detail::SioShared>(queue, options.maxEventsPerDrain)),
          net_(std::make_shared<detail::SioNet>(nullptr)) {
    net_->shared = shared_;
    net_->thread = std::thread([n = net_.get()] { n->run(); });
}

SocketIOClient::SocketIOClient(engine::MainThreadQueue& queue, IoLoop& loop)
    : SocketIOClient(queue, loop, Options{}) {}

SocketIOClient::SocketIOClient(engine::MainThreadQueue& queue, IoLoop& loop, Options options)
        : options_(options),
          shared_(std::make_shared<detail::SioShared>(queue, options.maxEventsPerDrain)),
          net_(std::make_shared<detail::SioNet>(&loop)) {
    net_->shared = shared_;
}

SocketIOClient::~SocketIOClient() {
    shared_->inbox->stop();
    // The shared state may die later on the net thread; the owner's handlers
    // (and what they hold) must go here, on the main thread.
    shared_->handlers.clear();
    shared_->openHandler = nullptr;
    shared_->errorHandler = nullptr;
    shared_->closeHandler = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->clearLocked();
    }
    if (!net_->ownThread()) {
        // This is the loop's thread: the sessions stop now, and what they
        // left in the loop finds them done.
        net_->abortAll();
        return;
    }
    asio::post(net_->io, [n = net_.get()] { n->abortAll(); });
    net_->work.reset();
    net_->thread.join();
}

void SocketIOClient::setAddress(std::string url) { address_ = std::move(url); }

void SocketIOClient::setCaFile(std::string path) { caFile_ = std::move(path); }

bool SocketIOClient::setupTransport() {
    net_->address.reset();
    net_->tls.reset();
    std::string why;
    auto parsed = SocketIOAddress::parse(address_, &why);
    if (!parsed) {
        net_->setupError = "bad server address: " + why;
        engine::log::error(kTag, net_->setupError);
        return false;
    }
    if (parsed->tls) {
        // OpenSSL is opened here, by the first TLS address, not at start.
        auto ctx = TlsContext::make(caFile_, &why);
        if (!ctx) {
            net_->setupError = why;
            engine::log::error(kTag, net_->setupError);
            return false;
        }
        net_->tls = std::move(ctx);
    }
    net_->address = std::move(parsed);
    return true;
}

void SocketIOClient::connect() {
    if (!net_->address && !setupTransport()) {
        raiseError(shared_, net_->setupError);
        return;
    }
    SessionConfig config;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->active != 0) {
            engine::log::debug(kTag, "connect ignored: already connecting or connected");
            return;
        }
        config.id = shared_->nextId++;
        shared_->active = config.id;
        config.lane = std::make_shared<detail::WriteLane>();
        shared_->lane = config.lane;
    }
    config.address = *net_->address;
    config.onOwnersLoop = !net_->ownThread();
    config.options = options_;
    config.tls = net_->tls;
    asio::post(net_->io, [weak = std::weak_ptr(net_), shared = shared_, config = std::move(config)]() mutable {
        auto n = weak.lock();
        if (!n) return;
        std::shared_ptr<Session> s;
        auto id = config.id;
        if (config.tls) {
            auto tls = config.tls;
            s = std::make_shared<TlsSession>(n->io, shared, std::move(config), n->io.get_executor(), *tls);
        } else {
            s = std::make_shared<PlainSession>(n->io, shared, std::move(config), n->io.get_executor());
        }
        std::erase_if(n->sessions, [](const auto& entry) { return entry.second.expired(); });
        n->sessions[id] = s;
        s->start();
    });
}

void SocketIOClient::on(std::string event, EventHandler handler) {
    shared_->handlers[std::move(event)] = std::make_shared<const EventHandler>(std::move(handler));
}
void SocketIOClient::onOpen(VoidHandler handler) { shared_->openHandler = std::move(handler); }
void SocketIOClient::onError(TextHandler handler) { shared_->errorHandler = std::move(handler); }
void SocketIOClient::onClose(TextHandler handler) { shared_->closeHandler = std::move(handler); }

SocketIOClient::EmitResult SocketIOClient::emit(std::string_view event, std::string_view json) {
    std::string name(event);
    if (!nlohmann::json::accept(json)) {
        engine::log::error(kTag, "emit \"" + name + "\" refused: the argument is not valid JSON");
        return EmitResult::BadArgument;
    }
    std::string frame = eio::encodeEvent(event, json);
    std::uint64_t id = 0;
    std::size_t limit = 0;
    std::shared_ptr<detail::WriteLane> lane;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->transport) {
            engine::log::warn(kTag, "emit \"" + name + "\" dropped: not connected");
            return EmitResult::NotConnected;
        }
        id = shared_->active;
        limit = shared_->maxPayload;
        lane = shared_->lane;
    }
    if (limit != 0 && frame.size() > limit) {
        engine::log::error(kTag, "emit \"" + name + "\" refused: " + std::to_string(frame.size()) +
                                     " bytes, the server takes at most " + std::to_string(limit));
        return EmitResult::TooLarge;
    }
    shared_->sentAt.store(nowNs(), std::memory_order_relaxed);
    // The reply is near: the owner's loop polls for it rather than sleep and be woken by it.
    if (net_->loop) net_->loop->pollFor(std::chrono::microseconds(kPollAfterSendNs / 1000));
    if (lane && sendDirect(*lane, id, frame)) {
        if (net_->sleeping.load(std::memory_order_seq_cst)) asio::post(net_->io, [] {});  // to poll for the reply
        return EmitResult::Sent;
    }
    if (lane) {
        std::lock_guard lock(lane->mutex);
        ++lane->posted;
    }
    asio::post(net_->io, [weak = std::weak_ptr(net_), id, lane, frame = std::move(frame),
                          name = std::move(name)]() mutable {
        auto n = weak.lock();
        if (!n) return;
        if (auto s = n->find(id)) s->send(std::move(frame));
        else engine::log::warn(kTag, "emit \"" + name + "\" dropped: the connection has ended");
        if (lane) {
            std::lock_guard lock(lane->mutex);
            --lane->posted;
        }
    });
    return EmitResult::Sent;
}

bool SocketIOClient::sendDirect(detail::WriteLane& lane, std::uint64_t id, std::string_view packet) {
    std::uint32_t mask = 0;
    randomBytes(&mask, sizeof mask);  // a failure leaves it zero, as on the network side
    std::string ws = ws::encodeClientFrame(ws::Opcode::Text, packet, mask);
    bool kick = false;
    {
        std::lock_guard lock(lane.mutex);
        // Frames handed to the network thread go first, and a closing
        // connection takes nothing more.
        if (!lane.direct || lane.posted > 0) return false;
        if (lane.writing) {
            lane.frames.push_back(std::move(ws));  // the running write takes it next
            return true;
        }
        const ssize_t n = ::send(lane.fd, ws.data(), ws.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(ws.size())) return true;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;  // the network thread writes it and meets the error itself
        ws.erase(0, n > 0 ? static_cast<std::size_t>(n) : 0);
        lane.frames.push_back(std::move(ws));
        lane.writing = true;
        kick = true;
    }
    if (kick) {
        asio::post(net_->io, [weak = std::weak_ptr(net_), id] {
            if (auto n = weak.lock())
                if (auto s = n->find(id)) s->kickWrites();
        });
    }
    return true;
}

void SocketIOClient::close() {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->active == 0) return;
        id = shared_->active;
        shared_->clearLocked();
    }
    engine::log::info(kTag, "closing the connection");
    raiseClose(shared_, "io client disconnect");
    asio::post(net_->io, [weak = std::weak_ptr(net_), id] {
        if (auto n = weak.lock())
            if (auto s = n->find(id)) s->closeGracefully();
    });
}

bool SocketIOClient::isTransportConnected() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->transport;
}

bool SocketIOClient::isConnected() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->connected;
}

std::string SocketIOClient::connectionId() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->sid;
}

void SocketIOClient::clearConnectionId() {
    std::lock_guard lock(shared_->mutex);
    shared_->sid.clear();
}

std::size_t SocketIOClient::maxPayload() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->maxPayload;
}

std::size_t SocketIOClient::backlog() const { return shared_->inbox->backlog(); }

}  // namespace net
