#pragma once
// SocketHandler owns the one connection to the game server. It connects once
// the device has a network, sends every request as the Socket.IO event "req"
// and hands every "res" to GS.receive, optionally AES-wrapped both ways,
// and recovers a lost connection: reconnect, then sign in again by itself.
//
// Its state is one machine:
//   WaitingForNetwork --network or probe--> Online
//   Online --error/close--> Lost (the recovery task runs)
//   Lost --transport open again--> SigningInAgain (automatic sign-in started)
//   SigningInAgain --sign-in reply--> Online
//   SigningInAgain --the transport is down again--> Lost
#include <functional>
#include <memory>
#include <string>

#include "core/gs.h"
#include "engine/runtime.h"
#include "net/socket_transport.h"

enum class ConnectionState { WaitingForNetwork, Online, Lost, SigningInAgain };
const char* connectionStateName(ConnectionState state);

class SocketHandler : public Connection, public RequestSender {
public:
    static constexpr double kStartPollSeconds = 0.5;
    static constexpr double kRecoveryFirstWait = 1.0;
    static constexpr double kRecoveryRetrySeconds = 3.0;
    static constexpr double kRecoveryPollSeconds = 0.5;


    SocketHandler(engine::Runtime& runtime, GS& gs, std::unique_ptr<net::SocketTransport> socket, bool isDebugLog,
                  bool isEncrypt);
    ~SocketHandler() override;
    SocketHandler(const SocketHandler&) = delete;
    SocketHandler& operator=(const SocketHandler&) = delete;

    // First activation: the start task.
    void Activate();

    bool isSocketConnected() const override;
    bool isNetworkLost() const override;
    void onSignedIn() override;
    void sendRequest(const JsonValue& message) override;
    void Close();
    void dropConnection() override { Close(); }

    ConnectionState state() const { return state_; }

    // The automatic sign-in that recovery hands over to (LoginUI.autoSignIn).
    std::function<void()> autoLogin;
    // Told of every request handed to the connection and every message routed (for the control channel).
    std::function<void(const JsonValue& message)> onSent, onReceived;

    net::SocketTransport& socket() { return *socket_; }
    // Set once by the app; the inbound fuzz target switches them on its kept game between inputs.
    bool isDebugLog;
    bool isEncrypt;

private:
    engine::Task startTask();
    void Init();
    void onLoss();
    engine::Task recoveryTask();
    void receive(const JsonValue& argument);

    engine::Runtime& runtime_;
    GS& gs_;
    std::unique_ptr<net::SocketTransport> socket_;
    ConnectionState state_ = ConnectionState::WaitingForNetwork;
    bool activated_ = false;
    engine::Scope recovery_;  // the running recovery task, if any
    engine::Scope scope_;     // last: the tasks go before what they use
};
