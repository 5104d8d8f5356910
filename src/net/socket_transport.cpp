/*
 * Adapts SocketIOClient to the SocketTransport interface by forwarding calls, so callers hold only
 * the interface. The two factories differ in where network work runs: a thread the client starts,
 * or the caller's loop.
 */
#include "net/socket_transport.h"

#include "engine/log.h"
#include "net/socketio_client.h"

namespace net {

namespace {

class SocketIOTransport : public SocketTransport {
public:
    SocketIOTransport(engine::MainThreadQueue& queue, std::string caFile) : client_(queue) {
        // Set before setupTransport(), which builds the TLS context from this path.
        if (!caFile.empty()) client_.setCaFile(std::move(caFile));
    }
    // The client keeps a pointer to the loop, so the loop must outlive this object.
    SocketIOTransport(engine::MainThreadQueue& queue, IoLoop& loop, std::string caFile) : client_(queue, loop) {
        if (!caFile.empty()) client_.setCaFile(std::move(caFile));
    }
    // Takes effect at the next setupTransport(); connect() alone reuses an address already parsed.
    void setAddress(std::string url) override { client_.setAddress(std::move(url)); }
    bool setupTransport() override { return client_.setupTransport(); }
    void connect() override { client_.connect(); }
    void on(std::string event, EventHandler handler) override { client_.on(std::move(event), std::move(handler)); }
    void onOpen(VoidHandler handler) override { client_.onOpen(std::move(handler)); }
    void onError(TextHandler handler) override { client_.onError(std::move(handler)); }
    void onClose(TextHandler handler) override { client_.onClose(std::move(handler)); }
    bool emit(std::string_view event, std::string_view json) override {
        // Sent also covers frames queued or held until the namespace is joined, so true does not
        // mean delivered.
        return client_.emit(event, json) == SocketIOClient::EmitResult::Sent;
    }
    void sendClose() override { client_.sendClose(); }
    bool isTransportConnected() const override { return client_.isTransportConnected(); }
    bool isConnected() const override { return client_.isConnected(); }
    std::string connectionId() const override { return client_.connectionId(); }
    void clearConnectionId() override { client_.clearConnectionId(); }

private:
    // When the client runs its own thread, destroying this member blocks until that thread is
    // joined.
    SocketIOClient client_;
};

}  // namespace

std::unique_ptr<SocketTransport> makeSocketIOTransport(engine::MainThreadQueue& queue, std::string caFile) {
    return std::make_unique<SocketIOTransport>(queue, std::move(caFile));
}

std::unique_ptr<SocketTransport> makeSocketIOTransport(engine::MainThreadQueue& queue, IoLoop& loop,
                                                       std::string caFile) {
    return std::make_unique<SocketIOTransport>(queue, loop, std::move(caFile));
}

}  // namespace net
