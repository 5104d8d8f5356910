#pragma once
// What the connection manager needs of a Socket.IO client. The real one is
// SocketIOClient; tests use a recording one. Handlers run on the main thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "net/json_value.h"

namespace engine {
class MainThreadQueue;
}

namespace net {

class IoLoop;

class SocketTransport {
public:
    // The event's first argument, already parsed on the network thread.
    using EventHandler = std::function<void(const JsonValue& arg)>;
    using TextHandler = std::function<void(const std::string& text)>;
    using VoidHandler = std::function<void()>;

    virtual ~SocketTransport() = default;
    virtual void setAddress(std::string url) = 0;
    virtual bool setupTransport() = 0;
    virtual void connect() = 0;
    virtual void on(std::string event, EventHandler handler) = 0;
    virtual void onOpen(VoidHandler handler) = 0;
    virtual void onError(TextHandler handler) = 0;
    virtual void onClose(TextHandler handler) = 0;
    // False when the message could not go (not connected, too large).
    virtual bool emit(std::string_view event, std::string_view json) = 0;
    virtual void sendClose() = 0;
    virtual bool isTransportConnected() const = 0;
    virtual bool isConnected() const = 0;
    virtual std::string connectionId() const = 0;
    virtual void clearConnectionId() = 0;
};

// The Socket.IO client over WebSocket.
std::unique_ptr<SocketTransport> makeSocketIOTransport(engine::MainThreadQueue& queue, std::string caFile);
// The same, its network work run inside `loop`'s wait() on the main thread.
std::unique_ptr<SocketTransport> makeSocketIOTransport(engine::MainThreadQueue& queue, IoLoop& loop,
                                                       std::string caFile);

// Keeps what the manager did and lets a test play the server.
class RecordingTransport : public SocketTransport {
public:
    struct Emitted {
        std::string event;
        std::string json;
    };

    void setAddress(std::string url) override { address = std::move(url); }
    bool setupTransport() override { ++setups; return true; }
    void connect() override { ++connects; }
    void on(std::string event, EventHandler handler) override { handlers.emplace_back(std::move(event), std::move(handler)); }
    void onOpen(VoidHandler handler) override { openHandler = std::move(handler); }
    void onError(TextHandler handler) override { errorHandler = std::move(handler); }
    void onClose(TextHandler handler) override { closeHandler = std::move(handler); }
    bool emit(std::string_view event, std::string_view json) override {
        if (!transportConnected) return false;
        emitted.push_back({std::string(event), std::string(json)});
        return true;
    }
    void sendClose() override { ++closesSent; }
    bool isTransportConnected() const override { return transportConnected; }
    bool isConnected() const override { return connected; }
    std::string connectionId() const override { return id; }
    void clearConnectionId() override { id.clear(); }

    // Plays a server event ("res", "hb") to every handler registered for it.
    void deliver(const std::string& event, const JsonValue& arg) {
        for (auto& [name, handler] : handlers)
            if (name == event) handler(arg);
    }
    // The same from the argument's JSON text; text that is not JSON is
    // dropped with a warning, as the real client drops such a frame.
    void deliver(const std::string& event, std::string_view json) {
        std::string error;
        auto arg = JsonValue::parse(json, &error);
        if (!arg) return engine::log::warn("socketio", "malformed event ignored: " + error);
        deliver(event, *arg);
    }
    void deliver(const std::string& event, const char* json) { deliver(event, std::string_view(json)); }
    void deliver(const std::string& event, const std::string& json) { deliver(event, std::string_view(json)); }
    void raiseError(const std::string& text = "error") { if (errorHandler) errorHandler(text); }
    void raiseClose(const std::string& text = "closed") { if (closeHandler) closeHandler(text); }

    std::string address;
    int setups = 0, connects = 0, closesSent = 0;
    bool transportConnected = false, connected = false;
    std::string id = "sid-1";
    std::vector<Emitted> emitted;
    std::vector<std::pair<std::string, EventHandler>> handlers;
    VoidHandler openHandler;
    TextHandler errorHandler, closeHandler;
};

}  // namespace net
