/*
 * Runs the server connection as a state machine driven by scheduler tasks. Activate starts a
 * polling task that hands over to Init, which opens the transport and binds its events. Errors and
 * closes meet in onLoss, which starts the recovery task; that task ends by calling autoLogin, and
 * onSignedIn brings the state back to Online. Requests leave through sendRequest and messages
 * enter through receive, both governed by isEncrypt.
 */
#include "core/socket_handler.h"

#include "engine/log.h"
#include "net/secrets.h"

namespace {
constexpr const char* kTag = "socket";
}

const char* connectionStateName(ConnectionState state) {
    switch (state) {
        case ConnectionState::WaitingForNetwork: return "waitingForNetwork";
        case ConnectionState::Online: return "online";
        case ConnectionState::Lost: return "lost";
        case ConnectionState::SigningInAgain: return "signingInAgain";
    }
    return "online";
}

SocketHandler::SocketHandler(engine::Runtime& runtime, GS& gs, std::unique_ptr<net::SocketTransport> socket,
                             bool debugLog, bool encrypt)
    : isDebugLog(debugLog), isEncrypt(encrypt), runtime_(runtime), gs_(gs), socket_(std::move(socket)) {
    gs_.connection = this;
    gs_.requestSender = this;
}

SocketHandler::~SocketHandler() {
    // Both scopes are cancelled first because their tasks use this object's members.
    recovery_.cancel();
    scope_.cancel();
    // Another handler may have registered itself in the meantime, so only this object's own
    // registration is removed.
    if (gs_.connection == this) gs_.connection = nullptr;
    if (gs_.requestSender == this) gs_.requestSender = nullptr;
}

void SocketHandler::Activate() {
    if (activated_) return;
    activated_ = true;
    runtime_.scheduler.start(scope_, startTask());
}

bool SocketHandler::isSocketConnected() const { return socket_->isTransportConnected(); }

bool SocketHandler::isNetworkLost() const {
    // WaitingForNetwork does not count as lost: no connection has been started yet.
    return state_ == ConnectionState::Lost || state_ == ConnectionState::SigningInAgain;
}

engine::Task SocketHandler::startTask() {
    auto index = static_cast<std::size_t>(gs_.config.server);
    // A server index beyond the configured list gives an empty address instead of reading out of
    // bounds.
    socket_->setAddress(index < gs_.config.serverUrls.size() ? gs_.config.serverUrls[index] : std::string());
    while (!(gs_.internetAvailable() || gs_.isReachable)) co_await engine::realSeconds(kStartPollSeconds);
    Init();
}

void SocketHandler::Init() {
    if (!socket_->setupTransport()) engine::log::error(kTag, "the server address cannot be used");
    // Online here means the connection has been started, not that the transport is open;
    // isSocketConnected answers that.
    state_ = ConnectionState::Online;
    socket_->connect();
    socket_->onOpen([] { engine::log::info(kTag, "[SocketIO] open"); });
    socket_->onError([this](const std::string& text) {
        engine::log::info(kTag, "[SocketIO] error: " + text);
        onLoss();
    });
    socket_->onClose([this](const std::string& text) {
        engine::log::info(kTag, "[SocketIO] closed: " + text);
        onLoss();
    });
    socket_->on("res", [this](const JsonValue& argument) { receive(argument); });
    socket_->on("hb", [](const JsonValue&) {});
}

void SocketHandler::onLoss() {
    switch (state_) {
        case ConnectionState::Lost:
            return;  // the recovery under way covers it
        case ConnectionState::SigningInAgain:
            // Late events of the old connection change nothing while the new
            // one is open; once it is down too, recovery must start over, or
            // the client would wait for a sign-in reply that cannot come.
            if (isSocketConnected()) return;
            engine::log::info(kTag, "the connection went down again before the sign-in reply");
            break;
        case ConnectionState::WaitingForNetwork:
        case ConnectionState::Online:
            break;
    }
    state_ = ConnectionState::Lost;
    // Cancelling before starting keeps at most one recovery task alive, even when a loss follows
    // an earlier recovery.
    recovery_.cancel();
    runtime_.scheduler.start(recovery_, recoveryTask());
}

void SocketHandler::onSignedIn() {
    // A sign-in reply can arrive while recovery is still waiting; without the cancel, the task
    // would go on to sign in a second time.
    recovery_.cancel();
    state_ = ConnectionState::Online;
}

engine::Task SocketHandler::recoveryTask() {
    co_await engine::realSeconds(kRecoveryFirstWait);
    for (;;) {
        // Recovery needs both signs of a network, while startTask is content with either. After
        // the first second, a usable network leads to a connect and a new look 3 seconds later;
        // without one the check repeats every half second.
        if (gs_.isReachable && gs_.internetAvailable()) {
            if (isSocketConnected()) {
                // The state changes before the call, so a loss reported during the sign-in is
                // judged as SigningInAgain.
                state_ = ConnectionState::SigningInAgain;
                if (autoLogin) autoLogin();
                else engine::log::warn(kTag, "connected again, but no automatic sign-in is wired in");
                co_return;
            }
            socket_->connect();
            co_await engine::realSeconds(kRecoveryRetrySeconds);
        } else {
            co_await engine::realSeconds(kRecoveryPollSeconds);
        }
    }
}

void SocketHandler::sendRequest(const JsonValue& message) {
    // Secrets are masked rather than the message left out, so the log still shows every request.
    if (isDebugLog)
        engine::log::info(kTag, "[SocketIO] send: " + net::maskSecrets(message).raw().dump(2));
    std::string text;
    if (isEncrypt) {
        // A request that cannot be encrypted is dropped; it never falls back to plain text.
        auto encrypted = gs_.encrypt(message.dump());
        if (!encrypted.ok) {
            engine::log::error(kTag, "request not sent: " + encrypted.error);
            return;
        }
        JsonValue wrapper = JsonValue::object();
        wrapper.set("data", JsonValue(encrypted.text));
        text = wrapper.dump();
    } else {
        text = message.dump();
    }
    // A refused request is not queued for later, and onSent hears only of those the transport
    // accepted.
    if (!socket_->emit("req", text)) {
        engine::log::warn(kTag, "request \"" + message["en"].text() + "\" dropped: the connection is down");
        return;
    }
    if (onSent) onSent(message);
}

void SocketHandler::receive(const JsonValue& argument) {
    // The transport parsed the argument; only the AES wrapper's inner text is parsed here.
    std::optional<JsonValue> inner;
    if (isEncrypt) {
        std::string cipherText = argument["data"].text();
        // The text form of the field, without the quotes at its ends.
        while (!cipherText.empty() && cipherText.front() == '"') cipherText.erase(0, 1);
        while (!cipherText.empty() && cipherText.back() == '"') cipherText.pop_back();
        auto plain = gs_.decrypt(cipherText);
        if (!plain.ok) {
            engine::log::error(kTag, "a message that cannot be decrypted was dropped: " + plain.error);
            return;
        }
        std::string error;
        inner = JsonValue::parse(plain.text, &error);
        if (!inner) {
            engine::log::error(kTag, "a decrypted message that is not JSON was dropped: " + error);
            return;
        }
    }
    // The reference points into inner for a decrypted message and at the transport's argument
    // otherwise, so inner must live until routing ends.
    const JsonValue& message = inner ? *inner : argument;
    if (!message.isObject()) {
        engine::log::error(kTag, "a message that is not an object was dropped");
        return;
    }
    if (isDebugLog) engine::log::info(kTag, "received: " + net::maskedDump(message));
    // The observer runs before GS, so it sees the message before the handlers act on it.
    if (onReceived) onReceived(message);
    gs_.receive(message);
}

void SocketHandler::Close() {
    // Without an open transport there is nothing to close. state_ is left alone here: if the
    // transport reports the close, onLoss decides on recovery as for other losses.
    if (!socket_->isTransportConnected()) return;
    socket_->clearConnectionId();
    socket_->sendClose();
}
