/*
 * Drives SocketHandler with a recording transport and a clock stepped by hand, so connecting,
 * recovery, encryption and logging are checked without a server. Requests made through GS pass the
 * handler and end up in the transport's emitted list; messages delivered to the transport come
 * back through the handler and GS into the routed list. The recovery tests raise close or error
 * events, advance the runtime and read the connect count, the state and the number of automatic
 * sign-ins. Connecting the recording transport does not mark it as connected, so tests set
 * transportConnected themselves.
 */
#include <gtest/gtest.h>

#include "core/gs_fixture.h"
#include "engine/log.h"
#include "core/socket_handler.h"

namespace {

struct HandlerFixture : GSFixture {
    net::RecordingTransport* socket = nullptr;
    std::unique_ptr<SocketHandler> handler;
    std::vector<std::string> routed;
    int autoLogins = 0;

    explicit HandlerFixture(bool encrypt = false, bool debugLog = false, bool online = true) {
        // Set before the handler is built, so Activate already finds the chosen network state.
        network.setAvailable(online);
        ClientConfig values = testSceneValues();
        values.server = ChooseSERVER::Dev;
        // Dev picks the second entry; the three differ, so a wrong pick shows in the transport's
        // address.
        values.serverUrls = {"http://local", "http://127.0.0.1:4000", "http://live"};
        values.encryptionKey = "MarigoldLocalKey2024-0123456789a";
        values.encryptionIv = "MarigoldLocalIV0";
        GS& g = make(values);
        // Messages are kept as dumped JSON, so a test can compare a whole message as one string.
        g.Activate([this](const JsonValue& m) { routed.push_back(m.dump()); });
        auto transport = std::make_unique<net::RecordingTransport>();
        // Taken before the move: from the next line on, the transport is owned through the
        // handler, and this pointer must not be used after the handler is gone.
        socket = transport.get();
        handler = std::make_unique<SocketHandler>(runtime, g, std::move(transport), debugLog, encrypt);
        // Only counts: no sign-in request goes out, so a test decides itself when the reply comes
        // by calling onSignedIn.
        handler->autoLogin = [this] { ++autoLogins; };
    }
    // Members are destroyed in reverse order, so routed and autoLogins would go before the
    // handler. Resetting it first ends the handler while all that its callbacks touch still
    // exists.
    ~HandlerFixture() { handler.reset(); }
};

}  // namespace

TEST(SocketHandler, ConnectsOnlyOnceANetworkOrTheProbeSaysSo) {
    HandlerFixture f(false, false, /*online=*/false);
    f.handler->Activate();
    EXPECT_EQ(f.socket->address, "http://127.0.0.1:4000");
    EXPECT_EQ(f.socket->connects, 0);
    int queries = f.network.queries();
    f.runtime.advance(0.5, 0.1);
    EXPECT_GT(f.network.queries(), queries);  // asked again after half a second
    f.runtime.advance(2, 0.1);
    EXPECT_EQ(f.socket->connects, 0);
    // The network object still reports offline; the probe's flag alone is enough for the next poll
    // to set up and connect the transport, once each.
    f.gs->isReachable = true;
    f.runtime.advance(0.5, 0.1);
    EXPECT_EQ(f.socket->setups, 1);
    EXPECT_EQ(f.socket->connects, 1);
}

TEST(SocketHandler, ALossStartsOneRecoveryThatSignsInAgainOnceConnected) {
    HandlerFixture f;
    f.handler->Activate();
    // Recovery only polls while this is false, so it has to be true before the loss for the
    // timings below to hold.
    f.gs->isReachable = true;
    ASSERT_EQ(f.socket->connects, 1);
    EXPECT_EQ(f.handler->state(), ConnectionState::Online);
    EXPECT_FALSE(f.handler->isNetworkLost());
    f.socket->raiseClose();
    EXPECT_EQ(f.handler->state(), ConnectionState::Lost);
    EXPECT_TRUE(f.handler->isNetworkLost());
    f.socket->raiseError();  // a second event during the same loss starts nothing new
    // 0.95 s stops just short of the first second; the 0.1 s after it crosses to 1.05 s, where the
    // first reconnect is due.
    f.runtime.advance(0.95, 0.05);
    EXPECT_EQ(f.socket->connects, 1);  // the first second is a wait
    f.runtime.advance(0.1, 0.05);
    EXPECT_EQ(f.socket->connects, 2);  // not connected: ask, then wait 3 s
    f.runtime.advance(2.9, 0.05);
    EXPECT_EQ(f.socket->connects, 2);
    // The clock stands at 0.95 + 0.1 + 2.9 = 3.95 s after the loss, and the next check is due
    // about 4 s. The following 0.2 s reaches it, and as the transport is up by then, the handler
    // signs in instead of connecting a third time.
    f.socket->transportConnected = true;
    f.runtime.advance(0.2, 0.05);
    EXPECT_EQ(f.autoLogins, 1);
    EXPECT_EQ(f.handler->state(), ConnectionState::SigningInAgain);
    EXPECT_TRUE(f.handler->isNetworkLost());  // the overlay stays until the sign-in reply
    EXPECT_EQ(f.socket->connects, 2);

    // While signing in again on an open transport, late events of the old one are not a new loss.
    f.socket->raiseClose();
    EXPECT_EQ(f.handler->state(), ConnectionState::SigningInAgain);
    f.runtime.advance(5, 0.1);
    EXPECT_EQ(f.autoLogins, 1);

    // The sign-in reply is what ends a recovery; an open transport alone leaves the state at
    // SigningInAgain.
    f.handler->onSignedIn();
    EXPECT_EQ(f.handler->state(), ConnectionState::Online);
    EXPECT_FALSE(f.handler->isNetworkLost());
    f.socket->raiseClose();  // the next loss is recovered like the first
    EXPECT_EQ(f.handler->state(), ConnectionState::Lost);
}

TEST(SocketHandler, ALossWhileTheSignInReplyIsAwaitedIsRecoveredAgain) {
    // Before, a drop between the automatic sign-in and its reply (a server in
    // maintenance that is then stopped) was ignored, and the client never
    // reconnected again.
    HandlerFixture f;
    f.handler->Activate();
    f.gs->isReachable = true;
    f.socket->raiseClose();
    f.socket->transportConnected = true;
    f.runtime.advance(1.1, 0.05);
    ASSERT_EQ(f.handler->state(), ConnectionState::SigningInAgain);
    ASSERT_EQ(f.autoLogins, 1);

    // The flag has to drop before the event is raised: a close that arrives while the transport is
    // still connected counts as a late event of the old connection and is ignored, as the test
    // above shows.
    f.socket->transportConnected = false;  // the server goes away before it answers
    f.socket->raiseClose();
    EXPECT_EQ(f.handler->state(), ConnectionState::Lost);
    const int connects = f.socket->connects;
    f.runtime.advance(1.1, 0.05);
    EXPECT_EQ(f.socket->connects, connects + 1);  // the usual cadence: 1 s, then every 3 s
    // Checks fall at about 1 s and 4 s after this second loss: 1.1 s passes the first, 4.1 s the
    // second. The 3.1 s further down passes the one at about 7 s, which finds the transport up and
    // signs in.
    f.runtime.advance(3.0, 0.05);
    EXPECT_EQ(f.socket->connects, connects + 2);
    f.socket->transportConnected = true;
    f.runtime.advance(3.1, 0.05);
    EXPECT_EQ(f.autoLogins, 2);
    EXPECT_EQ(f.handler->state(), ConnectionState::SigningInAgain);
}

TEST(SocketHandler, RecoveryPollsWhileTheNetworkIsUnreachable) {
    HandlerFixture f;
    f.handler->Activate();
    f.gs->isReachable = false;  // the probe's fetches fail
    f.socket->raiseClose();
    // Long past the first second, after which a reachable network would have brought a second
    // connect.
    f.runtime.advance(3, 0.1);  // only polling
    EXPECT_EQ(f.socket->connects, 1);
    f.gs->isReachable = true;
    f.runtime.advance(0.6, 0.1);
    EXPECT_EQ(f.socket->connects, 2);
}

TEST(SocketHandler, PlainModeSendsAndRoutesTheMessageItself) {
    HandlerFixture f;
    f.handler->Activate();
    // Without this the request below would be dropped instead of emitted.
    f.socket->transportConnected = true;
    f.gs->request("levelRewards", JsonValue::object());
    ASSERT_EQ(f.socket->emitted.size(), 1u);
    EXPECT_EQ(f.socket->emitted[0].event, "req");
    EXPECT_EQ(f.socket->emitted[0].json, R"({"en":"levelRewards","data":{}})");
    f.socket->deliver("res", R"({"en":"levelRewards","data":[1,2]})");
    // Only the "res" message reaches the router; this one leaves the routed list as it was.
    f.socket->deliver("hb", R"({"t":1})");
    EXPECT_EQ(f.routed, (std::vector<std::string>{R"({"en":"levelRewards","data":[1,2]})"}));
}

TEST(SocketHandler, EncryptedModeWrapsBothWays) {
    HandlerFixture f(/*encrypt=*/true);
    f.handler->Activate();
    f.socket->transportConnected = true;
    JsonValue payload = JsonValue::object();
    payload.set("chips", JsonValue(10000000));
    f.gs->request("diamondsPurchaseChips", payload);
    ASSERT_EQ(f.socket->emitted.size(), 1u);
    auto wrapper = JsonValue::parse(f.socket->emitted[0].json);
    ASSERT_TRUE(wrapper);
    // The request's name travels inside the cipher text, so the wrapper has no other key beside
    // it.
    EXPECT_EQ(wrapper->keys(), (std::vector<std::string>{"data"}));
    auto plain = f.gs->decrypt(wrapper->get("data").text());
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.text, R"({"en":"diamondsPurchaseChips","data":{"chips":10000000}})");

    auto reply = f.gs->encrypt(R"({"en":"dailyRewards","status":"Success","data":{"chips":5}})");
    ASSERT_TRUE(reply.ok);
    // The cipher text goes between the quotes unescaped, which works because Base64 has no quotes
    // or backslashes.
    f.socket->deliver("res", R"({"data":")" + reply.text + R"("})");
    ASSERT_EQ(f.routed.size(), 1u);
    EXPECT_EQ(f.routed[0], R"({"en":"dailyRewards","status":"Success","data":{"chips":5}})");
}

TEST(SocketHandler, BadMessagesAreDroppedWithALogLineAndTheConnectionStays) {
    for (bool encrypt : {false, true}) {
        HandlerFixture f(encrypt);
        f.handler->Activate();
        f.socket->transportConnected = true;
        // Started after Activate, so that only lines from the deliveries count: exactly one for
        // each bad message, 3 in plain mode and 6 in encrypted mode.
        engine::log::Capture capture;
        // The last two are valid JSON, but neither is an object.
        std::vector<const char*> bad = {"not json", "[1,2]", "42"};
        if (encrypt) {
            bad.push_back(R"({"data":"@@@not base64"})");
            bad.push_back(R"({"data":"QUJDRA=="})");  // Base64, but not a whole cipher block
            bad.push_back(R"({"en":"userLogin"})");   // not wrapped at all
        }
        for (const char* text : bad) f.socket->deliver("res", text);
        EXPECT_TRUE(f.routed.empty());
        EXPECT_EQ(capture.lines().size(), bad.size());
        EXPECT_TRUE(f.socket->transportConnected);
    }
}

TEST(SocketHandler, DebugLogMasksSecretsAndRequestsWhileDownAreDropped) {
    HandlerFixture f(false, /*debugLog=*/true);
    f.handler->Activate();
    engine::log::Capture capture;
    JsonValue payload = JsonValue::object();
    payload.set("userName", JsonValue("raj"));
    payload.set("password", JsonValue("hunter22"));
    payload.set("newPassword", JsonValue("hunter23"));
    f.gs->request("changePassword", payload);  // transport down
    EXPECT_TRUE(f.socket->emitted.empty());
    EXPECT_TRUE(capture.contains("dropped"));
    f.socket->transportConnected = true;
    f.gs->request("changePassword", payload);
    ASSERT_EQ(f.socket->emitted.size(), 1u);
    // Masking is for the log alone; what goes out on the wire keeps the real value.
    EXPECT_NE(f.socket->emitted[0].json.find("hunter22"), std::string::npos);  // the server gets it
    JsonValue facebook = JsonValue::object();
    facebook.set("playerId", JsonValue("fb-1"));
    facebook.set("accessToken", JsonValue("hunter2-fb-token"));
    f.gs->request("userLogin", facebook);
    f.socket->deliver("res", R"({"en":"userLogin","token":"secret-token","data":{"ifsc":"SBIN01"}})");
    bool sawSend = false, sawReceive = false;
    for (auto& line : capture.lines()) {
        // Both passwords and the access token begin this way, so one search covers all three, in
        // the line of the dropped request as well.
        EXPECT_EQ(line.text.find("hunter2"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("secret-token"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("SBIN01"), std::string::npos) << line.text;
        sawSend |= line.text.find("[SocketIO] send: ") != std::string::npos;
        sawReceive |= line.text.find("received: ") != std::string::npos;
    }
    // Without these two checks the loop would also pass if nothing had been logged.
    EXPECT_TRUE(sawSend);
    EXPECT_TRUE(sawReceive);
}

TEST(SocketHandler, CloseOnlyWhenConnected) {
    HandlerFixture f;
    f.handler->Activate();
    // Closing before the transport is up sends nothing.
    f.handler->Close();
    EXPECT_EQ(f.socket->closesSent, 0);
    f.socket->transportConnected = true;
    f.handler->Close();
    EXPECT_EQ(f.socket->closesSent, 1);
    EXPECT_EQ(f.socket->connectionId(), "");
}
