/*
 * Tests a Socket.IO client on two levels: packet and address parsing as plain functions, then the
 * whole client against a real server run as a node process. The fixture owns the server, the
 * main-thread queue, an optional IoLoop and the client, whose handlers record what they get in
 * lists and counters. A test steers the server with JSON commands, reads its output lines, and
 * looks at the records after pumpUntil() has drained the queue. With an IoLoop, network work goes
 * on only while a helper runs the loop, so a test must not simply sleep.
 */
#include "net/socketio_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/main_thread_queue.h"
#include "net/engineio_packet.h"
#include "net/fixtures/node_process.h"
#include "net/io_loop.h"

namespace {

using namespace std::chrono_literals;
using net::SocketIOAddress;
using net::SocketIOClient;
using Emit = SocketIOClient::EmitResult;

// ---------------------------------------------------------------------------
// Framing and addresses, without a network.

TEST(EngineIoPacket, SocketPacketHeaders) {
    struct Case {
        std::string in;
        // When false, the parser must return nothing and the fields below are only fillers.
        bool ok;
        char type;
        std::string nsp;
        int attachments;
        std::optional<std::uint64_t> ack;
        std::string payload;
    };
    // A header is a type digit, for binary types a count and a dash, then optionally a namespace
    // with a comma and an ack id; the rest is payload. So 2/admin,7["x"] is type 2, namespace
    // /admin, ack 7, and 212["res"] is type 2 with ack 12. A namespace ends at the comma, or at
    // the end of the text when no payload follows. The nineteen-digit ack id is refused, though it
    // would fit in 64 bits.
    const std::vector<Case> cases = {
        {"0{\"sid\":\"a\"}", true, '0', "/", 0, {}, "{\"sid\":\"a\"}"},
        {"2[\"res\",{}]", true, '2', "/", 0, {}, "[\"res\",{}]"},
        {"212[\"res\"]", true, '2', "/", 0, 12, "[\"res\"]"},
        {"2/admin,[\"x\"]", true, '2', "/admin", 0, {}, "[\"x\"]"},
        {"2/admin,7[\"x\"]", true, '2', "/admin", 0, 7, "[\"x\"]"},
        {"0/admin", true, '0', "/admin", 0, {}, ""},
        {"1", true, '1', "/", 0, {}, ""},
        {"51-[\"bin\",{\"_placeholder\":true,\"num\":0}]", true, '5', "/", 1, {}, "[\"bin\",{\"_placeholder\":true,\"num\":0}]"},
        {"5[\"no count\"]", false, 0, "", 0, {}, ""},
        {"52[\"no dash\"]", false, 0, "", 0, {}, ""},
        {"2/admin[\"no comma\"]", false, 0, "", 0, {}, ""},
        {"21234567890123456789[]", false, 0, "", 0, {}, ""},
        {"7[]", false, 0, "", 0, {}, ""},
        {"", false, 0, "", 0, {}, ""},
    };
    for (const auto& c : cases) {
        auto p = net::eio::parseSocketPacket(c.in);
        ASSERT_EQ(p.has_value(), c.ok) << c.in;
        if (!p) continue;
        EXPECT_EQ(static_cast<char>(p->type), c.type) << c.in;
        EXPECT_EQ(p->nsp, c.nsp) << c.in;
        EXPECT_EQ(p->attachments, c.attachments) << c.in;
        EXPECT_EQ(p->ackId, c.ack) << c.in;
        EXPECT_EQ(p->payload, c.payload) << c.in;
    }
}

TEST(EngineIoPacket, EventNameAndFirstArgumentParsedOnce) {
    struct Case {
        std::string in;
        // Empty for input that must be refused; such a row must produce an error text instead.
        std::optional<std::pair<std::string, std::string>> out;  // the argument printed again
    };
    // Only the name and the first argument are handed on: the 2 after the object in the second row
    // disappears, and an event without arguments gives null. The name must be a string, and
    // nothing may follow the closing bracket.
    const std::vector<Case> cases = {
        {R"(["res",{"en":"GT","data":{"a":1}}])", {{"res", R"({"en":"GT","data":{"a":1}})"}}},
        // Brackets, commas and escaped quotes inside strings do not end the argument.
        {R"(["res",{"m":"a],\"b\",}{[c"},2])", {{"res", R"({"m":"a],\"b\",}{[c"})"}}},
        // Parsed as every message is: the first of duplicate keys wins, numbers by value.
        {R"([ "res" , {"k":1,"k":2,"f":1.50} ])", {{"res", R"({"k":1,"f":1.5})"}}},
        {R"(["hb"])", {{"hb", "null"}}},
        {R"(["a\"b",[1,[2]],3])", {{"a\"b", "[1,[2]]"}}},
        {R"(["n",-1.5e3])", {{"n", "-1500"}}},
        {R"(["s","x"])", {{"s", "\"x\""}}},
        {R"(["big",9007199254740993])", {{"big", "9007199254740993"}}},
        {R"([1,{}])", std::nullopt},
        {R"([])", std::nullopt},
        {R"({"res":1})", std::nullopt},
        {R"(["res",{])", std::nullopt},
        {R"(["res",{}]trailing)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        auto e = net::eio::parseEvent(c.in, &error);
        ASSERT_EQ(e.has_value(), c.out.has_value()) << c.in;
        if (!e) {
            EXPECT_FALSE(error.empty()) << c.in;
            continue;
        }
        EXPECT_EQ(e->name, c.out->first) << c.in;
        EXPECT_EQ(e->arg.dump(), c.out->second) << c.in;
    }

    // The argument itself may nest as deep as any message; one level more is refused.
    auto nested = [](int levels) {
        // The levels are counted inside the argument. The event's own outer array comes on top and
        // is not charged against kMaxDepth.
        return R"(["res",)" + std::string(static_cast<std::size_t>(levels), '[') +
               std::string(static_cast<std::size_t>(levels), ']') + "]";
    };
    EXPECT_TRUE(net::eio::parseEvent(nested(JsonValue::kMaxDepth)));
    EXPECT_FALSE(net::eio::parseEvent(nested(JsonValue::kMaxDepth + 1)));
}

TEST(EngineIoPacket, HandshakeAndEncoding) {
    auto h = net::eio::parseHandshake(
        R"({"sid":"abc","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->sid, "abc");
    EXPECT_EQ(h->pingIntervalMs, 25000);
    EXPECT_EQ(h->pingTimeoutMs, 20000);
    EXPECT_EQ(h->maxPayload, 1000000u);
    // Refused are a missing sid, a zero interval, an interval sent as text, a negative maxPayload,
    // a value that is no object and text cut short.
    for (const char* bad : {R"({"pingInterval":1,"pingTimeout":1})", R"({"sid":"a","pingInterval":0,"pingTimeout":1})",
                            R"({"sid":"a","pingInterval":"25000","pingTimeout":1})",
                            R"({"sid":"a","pingInterval":1,"pingTimeout":1,"maxPayload":-1})", "[]", "{"})
        EXPECT_FALSE(net::eio::parseHandshake(bad)) << bad;

    // The leading 4 marks an Engine.IO message and the 2 a Socket.IO event. The name is plain text
    // and gets escaped, while the argument is JSON text already and goes in as it is.
    EXPECT_EQ(net::eio::encodeEvent("req", R"({"en":"x"})"), R"(42["req",{"en":"x"}])");
    EXPECT_EQ(net::eio::encodeEvent("a\"b\n", "1"), R"(42["a\"b\n",1])");
}

TEST(SocketIOAddress, TakesApartServerAddresses) {
    struct Case {
        std::string url;
        bool tls;
        std::string host, port, hostHeader, target;
    };
    const std::vector<Case> good = {
        {"http://127.0.0.1:3210", false, "127.0.0.1", "3210", "127.0.0.1:3210", "/socket.io/?EIO=4&transport=websocket"},
        {"HTTPS://game.example.com/", true, "game.example.com", "443", "game.example.com",
         "/socket.io/?EIO=4&transport=websocket"},
        {"ws://h:80/io?x=1", false, "h", "80", "h", "/io/?x=1&EIO=4&transport=websocket"},
        {"wss://h:8443/socket.io/?EIO=3&transport=polling&t=2#frag", true, "h", "8443", "h:8443",
         "/socket.io/?t=2&EIO=4&transport=websocket"},
        {"ws://[::1]:99", false, "::1", "99", "[::1]:99", "/socket.io/?EIO=4&transport=websocket"},
    };
    for (const auto& c : good) {
        std::string why;
        auto a = SocketIOAddress::parse(c.url, &why);
        ASSERT_TRUE(a) << c.url << ": " << why;
        EXPECT_EQ(a->tls, c.tls) << c.url;
        EXPECT_EQ(a->host, c.host) << c.url;
        EXPECT_EQ(a->port, c.port) << c.url;
        EXPECT_EQ(a->hostHeader, c.hostHeader) << c.url;
        EXPECT_EQ(a->target, c.target) << c.url;
    }
    // Ports have to be digits from 1 to 65535, and user names in the address are refused. A line
    // break must not pass, because the target is written into the HTTP request, where the rest
    // would become a header line of its own.
    for (const char* bad : {"", "127.0.0.1:3210", "ftp://h", "http://", "http://:80", "http://h:", "http://h:0",
                            "http://h:70000", "http://h:8o", "http://user:pw@h", "http://h/a b",
                            "http://h/\r\nX-Evil: 1", "http://h\xC3\xA9", "http://[::1", "http://[zz]:1", "http://a:b:c"}) {
        std::string why;
        EXPECT_FALSE(SocketIOAddress::parse(bad, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

// ---------------------------------------------------------------------------
// Against a real socket.io server.

// Log lines from any thread, readable while the net thread logs.
class LogLines {
public:
    // Takes the place of the current log sink and keeps that one for the destructor. The sink may
    // be called from the network thread, hence the lock around the list.
    LogLines() {
        previous_ = engine::log::setSink([this](engine::log::Level, std::string_view tag, std::string_view text) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(tag) + ": " + std::string(text));
        });
    }
    // The sink captures this object, so the earlier one must be back in place before the members
    // are destroyed.
    ~LogLines() { engine::log::setSink(std::move(previous_)); }
    bool contains(std::string_view fragment) const {
        std::lock_guard lock(mutex_);
        for (auto& l : lines_)
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }

private:
    // Guards the lines; mutable so that contains() can lock it while being const.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    engine::log::Sink previous_;
};

// One delivered event, with its argument kept as printed JSON so that tests can compare plain
// strings.
struct Event {
    std::string name;
    std::string arg;
};

// Every case runs twice: the client on its own network thread, and its
// network work inside the main thread's IoLoop (the game's way).
class SocketIOClientTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // A skip in SetUp() also keeps the test body from running.
        if (!fixtures::findNode()) GTEST_SKIP() << "node is not on PATH";
        // A null loop means that the client runs its own network thread; the helpers below choose
        // their way of waiting by it.
        if (GetParam()) loop = std::make_unique<net::IoLoop>();
    }

    // Lets the network work go on for a while without draining the queue.
    void idle(std::chrono::milliseconds span) {
        // With a loop, this call is what moves the network work. Sleeping instead would freeze the
        // client for the whole span.
        if (loop) loop->wait(span);
        else std::this_thread::sleep_for(span);
    }

    // The server's next line with `prefix`; the client's network work goes on meanwhile.
    std::optional<std::string> serverSaid(const std::string& prefix, std::chrono::milliseconds wait = 10s) {
        // Blocking in waitFor() is fine only when the client has its own thread. Otherwise this
        // thread has to do the client's work too, so it reads server lines and runs the loop in
        // turns of about a millisecond.
        if (!loop) return server.waitFor(prefix, wait);
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            // Lines before it are skipped, as waitFor() skips them.
            while (auto line = server.readLine(1ms))
                if (line->rfind(prefix, 0) == 0) return line;
            loop->wait(1ms);
        }
        return std::nullopt;
    }

    bool startServer(std::vector<std::string> flags = {}, fixtures::NodeProcess* which = nullptr) {
        auto& s = which ? *which : server;
        // The script path has to come first: node passes what follows it to the script, but would
        // take flags in front of it as its own.
        flags.insert(flags.begin(), fixtures::fixture("sio_server.mjs"));
        return s.startServer(flags);
    }

    std::string url(const char* scheme = "http", const char* host = "127.0.0.1") const {
        return std::string(scheme) + "://" + host + ":" + std::to_string(server.port());
    }

    void makeClient(const std::string& address, SocketIOClient::Options options = {}, const std::string& caFile = {}) {
        // The old client is destroyed before the new one is built. Assignment alone would build
        // the new one first, and both would share the queue and the loop for a moment.
        client.reset();
        client = loop ? std::make_unique<SocketIOClient>(queue, *loop, options)
                      : std::make_unique<SocketIOClient>(queue, options);
        client->setAddress(address);
        if (!caFile.empty()) client->setCaFile(caFile);
        // Runs after the address and the CA file are set. The result is ignored here, so a test
        // that wants it calls setupTransport() again.
        client->setupTransport();
        auto mainThread = std::this_thread::get_id();
        // Handlers belong on the thread that drains the queue. A call from elsewhere only sets a
        // flag, which a test can check at the end.
        auto check = [this, mainThread] {
            if (std::this_thread::get_id() != mainThread) offMainThread = true;
        };
        client->onOpen([this, check] { check(); ++opens; });
        client->onError([this, check](const std::string& e) { check(); errors.push_back(e); });
        client->onClose([this, check](const std::string& r) { check(); closes.push_back(r); });
        // Only these events are recorded. The name is a string literal, so it is enough for the
        // handler to copy the pointer.
        for (const char* name : {"echo", "res", "bin", "burst"})
            client->on(name, [this, check, name](const JsonValue& arg) {
                check();
                events.push_back({name, arg.dump()});
            });
    }

    // Drains the main-thread queue until `done` holds or the deadline passes.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds wait = 10s) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            // Draining comes before the test of done(), so events already queued count. The
            // deadline is looked at last, which gives even a very short wait one full pass.
            queue.drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            idle(1ms);
        }
    }

    bool connectAndOpen() {
        // Counts are taken before connect(), so results of an earlier connection do not matter. An
        // error ends the wait early, but opens has not grown then and the answer is false.
        int before = opens;
        auto failures = errors.size();
        client->connect();
        return pumpUntil([&] { return opens > before || errors.size() > failures; }) && opens > before;
    }

    // The JSON of a "GOT <event> <bytes> <json>" line.
    static std::string gotJson(const std::string& line) {
        // The search starts at 4, behind "GOT ", and finds the space after the event name, then
        // the one after the byte count. In GOT req 14 {"en":"later"} these are at 7 and 10, so the
        // JSON starts at 11.
        auto third = line.find(' ', line.find(' ', 4) + 1);
        return line.substr(third + 1);
    }

    // Round trip through the server: proves the connection still carries events.
    bool echo(const std::string& json) {
        // The argument comes back as printed JSON and is compared as text, so the input must
        // already be in the form dump() gives, without extra blanks.
        auto before = events.size();
        if (client->emit("echo", json) != Emit::Sent) return false;
        return pumpUntil([&] { return events.size() > before; }) && events.back().name == "echo" &&
               events.back().arg == json;
    }

    // `count` pairs of a ~600 KB emit and a small one; the server must get them all, in the order sent.
    void emitBigAndSmallInOrder(int count) {
        for (int i = 0; i < count; ++i) {
            // Each big text is one character longer than the one before, so a swapped or shortened
            // message shows in its byte count.
            ASSERT_EQ(client->emit("big", "\"" + std::string(600000 + static_cast<std::size_t>(i), 'x') + "\""),
                      Emit::Sent);
            ASSERT_EQ(client->emit("small", std::to_string(i)), Emit::Sent);
        }
        // Reading starts only after all the sends, which lets them pile up in the client first.
        for (int i = 0; i < count; ++i) {
            auto big = serverSaid("GOT ");
            ASSERT_TRUE(big);
            // 600000 + i characters and two quotes make 600002 + i bytes. The 15 characters
            // compared are the event name and this six-digit count, without the long text.
            EXPECT_EQ(big->substr(0, 15), "GOT big " + std::to_string(600002 + i) + " ") << i;
            auto small = serverSaid("GOT ");
            ASSERT_TRUE(small);
            EXPECT_EQ(*small, "GOT small " + std::to_string(std::to_string(i).size()) + " " + std::to_string(i));
        }
    }

    void command(const std::string& json) {
        // Waits for the server's DONE line, so the code after it runs once the command has been
        // carried out. Lines in front of DONE are skipped and lost, so a GOT line that a test
        // needs has to be read before the next command.
        server.writeLine(json);
        auto cmd = nlohmann::json::parse(json)["cmd"].get<std::string>();
        ASSERT_TRUE(serverSaid("DONE " + cmd)) << json;
    }

    // Members are destroyed in reverse order: the client goes first, then the loop, the server and
    // the queue. Keep the client after the objects it works on.
    engine::MainThreadQueue queue;
    fixtures::NodeProcess server;
    std::unique_ptr<net::IoLoop> loop;  // outlives the client
    std::unique_ptr<SocketIOClient> client;
    int opens = 0;
    std::vector<std::string> errors;
    std::vector<std::string> closes;
    std::vector<Event> events;
    bool offMainThread = false;
};

TEST_P(SocketIOClientTest, JoinsTheNamespaceAndCarriesEventsBothWays) {
    ASSERT_TRUE(startServer());
    makeClient(url());
    EXPECT_FALSE(client->isTransportConnected());
    ASSERT_TRUE(connectAndOpen()) << (errors.empty() ? "timeout" : errors[0]);
    EXPECT_TRUE(client->isTransportConnected());
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(client->maxPayload(), 1000000u);

    // The connection id is the Socket.IO id the server knows the client by.
    auto connectLine = serverSaid("CONNECT ");
    ASSERT_TRUE(connectLine);
    EXPECT_EQ(client->connectionId(), connectLine->substr(8));

    const std::string req = R"({"en":"userLogin","data":{"name":"G\u00fcnther \"G\"","n":[1,2.5,null,true]}})";
    ASSERT_EQ(client->emit("req", req), Emit::Sent);
    auto got = serverSaid("GOT req");
    ASSERT_TRUE(got);
    EXPECT_EQ(gotJson(*got), R"({"en":"userLogin","data":{"name":"Günther \"G\"","n":[1,2.5,null,true]}})");

    command(R"({"cmd":"emit","event":"res","arg":{"en":"GT","data":{"tbid":"t1","pos":[-1,0,56]}}})");
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].name, "res");
    EXPECT_EQ(events[0].arg, R"({"en":"GT","data":{"tbid":"t1","pos":[-1,0,56]}})");

    // Events without a handler are ignored; order is kept across many events.
    command(R"({"cmd":"emit","event":"nobody-listens","arg":1})");
    for (int i = 0; i < 50; ++i) ASSERT_EQ(client->emit("echo", std::to_string(i)), Emit::Sent);
    // One "res" from before and 50 echoes make 51; the event without a handler adds nothing. This
    // is also why the echoes start at index 1 below.
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 51; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(events[static_cast<std::size_t>(i) + 1].arg, std::to_string(i));

    EXPECT_FALSE(offMainThread);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(closes.empty());
}

TEST_P(SocketIOClientTest, AnswersPingsAcrossManyIntervals) {
    ASSERT_TRUE(startServer({"--ping-interval", "200", "--ping-timeout", "200"}));
    makeClient(url());
    ASSERT_TRUE(connectAndOpen());
    // Five pongs span a second, well past interval + timeout.
    for (int i = 0; i < 5; ++i) {
        std::optional<std::string> pong;
        // A zero wait leaves the waiting to pumpUntil(), which keeps the client's network work
        // going between tries. Lines other than PONG are read and dropped.
        ASSERT_TRUE(pumpUntil([&] { return (pong = server.readLine(0ms)) && *pong == "PONG"; }, 5s)) << "pong " << i;
    }
    EXPECT_TRUE(closes.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(client->isConnected());
    EXPECT_TRUE(echo("\"still here\""));
}

TEST_P(SocketIOClientTest, ASilentServerIsGoneAfterIntervalPlusTimeout) {
    ASSERT_TRUE(startServer({"--ping-interval", "200", "--ping-timeout", "200"}));
    makeClient(url());
    ASSERT_TRUE(connectAndOpen());
    server.signal(SIGSTOP);  // the TCP connection stays, nothing answers
    auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return !closes.empty(); }, 10s));
    // Measured from the stop, not from the last ping, which may have come up to one interval
    // earlier.
    auto elapsed = std::chrono::steady_clock::now() - stopped;
    EXPECT_EQ(closes, std::vector<std::string>{"ping timeout"});
    // 400 ms at most after the last ping, plus generous slack for a busy machine.
    EXPECT_LT(elapsed, 2500ms);
    EXPECT_FALSE(client->isTransportConnected());
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->connectionId(), "");
    // A stopped process does not act on ordinary signals until it is continued, so it has to run
    // again before the fixture cleans up.
    server.signal(SIGCONT);
}

TEST_P(SocketIOClientTest, ServerDisconnectRaisesCloseAndConnectWorksAgain) {
    ASSERT_TRUE(startServer());
    makeClient(url());
    ASSERT_TRUE(connectAndOpen());
    auto firstId = client->connectionId();
    command(R"({"cmd":"disconnect"})");
    ASSERT_TRUE(pumpUntil([&] { return !closes.empty(); }));
    EXPECT_EQ(closes[0], "io server disconnect");
    EXPECT_FALSE(client->isTransportConnected());
    EXPECT_EQ(client->emit("echo", "1"), Emit::NotConnected);

    ASSERT_TRUE(connectAndOpen());
    // The id belongs to one connection, so a different one shows that this is a new session and
    // not the old one revived.
    EXPECT_NE(client->connectionId(), firstId);
    EXPECT_TRUE(echo("{\"again\":true}"));
    // Still the close from the disconnect: opening again raises none.
    EXPECT_EQ(closes.size(), 1u);

    // A WebSocket close frame from the server: answered, then "transport close"; connecting works again.
    command(R"({"cmd":"close-transport"})");
    ASSERT_TRUE(pumpUntil([&] { return closes.size() == 2; }));
    EXPECT_EQ(closes[1], "transport close");
    ASSERT_TRUE(connectAndOpen());
    EXPECT_TRUE(echo("3"));
    EXPECT_TRUE(errors.empty());
}

TEST_P(SocketIOClientTest, ServerKilledAndStartedAgainOnTheSamePort) {
    ASSERT_TRUE(startServer());
    // Kept before the stop, because the client's address names this port and the second server has
    // to listen on it again.
    const int port = server.port();
    makeClient(url());
    ASSERT_TRUE(connectAndOpen());

    server.stop();
    ASSERT_TRUE(pumpUntil([&] { return !closes.empty(); }));
    EXPECT_FALSE(client->isTransportConnected());

    // Nobody listens: the attempt ends in "error", and connect() stays usable.
    client->connect();
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    EXPECT_NE(errors[0].find("cannot connect"), std::string::npos) << errors[0];

    ASSERT_TRUE(startServer({"--port", std::to_string(port)}));
    ASSERT_EQ(server.port(), port);
    ASSERT_TRUE(connectAndOpen());
    EXPECT_TRUE(echo("[\"back\"]"));
    EXPECT_EQ(closes.size(), 1u);
    // One error for the failed attempt and one close for the killed server: the successful
    // reconnect adds to neither list.
    EXPECT_EQ(errors.size(), 1u);
}

TEST_P(SocketIOClientTest, CloseIsImmediateIdempotentAndTellsTheServer) {
    ASSERT_TRUE(startServer());
    makeClient(url());
    client->close();  // nothing to close yet
    queue.drain();
    EXPECT_TRUE(closes.empty());

    ASSERT_TRUE(connectAndOpen());
    client->close();
    // The state changes inside close() itself, before any drain. Only the event waits in the
    // queue.
    EXPECT_FALSE(client->isTransportConnected());
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->connectionId(), "");
    // Finds nothing open any more and must not add a second entry to closes.
    client->close();
    auto line = serverSaid("DISCONNECT ");
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "DISCONNECT client namespace disconnect");  // the server got "41"
    // close() posts its event at once; the closed session itself raises nothing.
    queue.drain();
    EXPECT_EQ(closes, std::vector<std::string>{"io client disconnect"});

    // A connect right after a close opens a fresh connection.
    ASSERT_TRUE(connectAndOpen());
    client->close();
    ASSERT_TRUE(connectAndOpen());
    EXPECT_TRUE(echo("true"));
    // One entry for each of the two closes of an open connection; the calls with nothing open left
    // no trace.
    EXPECT_EQ(closes.size(), 2u);
    EXPECT_TRUE(errors.empty());
}

TEST_P(SocketIOClientTest, EmitWhileDownIsDroppedNotQueued) {
    ASSERT_TRUE(startServer());
    LogLines log;
    makeClient(url());
    EXPECT_EQ(client->emit("req", R"({"en":"early"})"), Emit::NotConnected);
    EXPECT_TRUE(log.contains("emit \"req\" dropped: not connected"));
    // The argument is judged before the connection: although the client is down, bad JSON gives
    // BadArgument and not NotConnected. Two values in one text are bad as well.
    EXPECT_EQ(client->emit("req", "{not json"), Emit::BadArgument);
    EXPECT_EQ(client->emit("req", "{} {}"), Emit::BadArgument);

    ASSERT_TRUE(connectAndOpen());
    ASSERT_EQ(client->emit("req", R"({"en":"later"})"), Emit::Sent);
    auto got = serverSaid("GOT ");
    ASSERT_TRUE(got);
    // The first GOT line is the later request, so the early one was not kept for sending. 14 is
    // the byte length of the JSON after it.
    EXPECT_EQ(*got, R"(GOT req 14 {"en":"later"})");
}

TEST_P(SocketIOClientTest, NeverSendsMoreThanTheServersMaxPayload) {
    ASSERT_TRUE(startServer({"--max-payload", "1000"}));
    LogLines log;
    makeClient(url());
    ASSERT_TRUE(connectAndOpen());
    ASSERT_EQ(client->maxPayload(), 1000u);

    // 42["big","xxx..."]: the frame is the x characters and 12 bytes more.
    auto frameOf = [](std::size_t bytes) { return "\"" + std::string(bytes - 12, 'x') + "\""; };
    // The 12 bytes are 42[ (3), "big" (5), the comma (1), the two quotes of the argument (2) and
    // the closing bracket (1).
    ASSERT_EQ(net::eio::encodeEvent("big", frameOf(1000)).size(), 1000u);
    ASSERT_EQ(client->emit("big", frameOf(1000)), Emit::Sent);
    auto got = serverSaid("GOT big");
    ASSERT_TRUE(got);
    // 988 x characters and their two quotes are the 990 bytes the server counts.
    EXPECT_EQ(got->substr(0, 12), "GOT big 990 ");

    // The limit applies to the whole frame and includes its own value: 1000 bytes pass, 1001 are
    // refused before anything is sent.
    EXPECT_EQ(client->emit("big", frameOf(1001)), Emit::TooLarge);
    EXPECT_TRUE(log.contains("1001 bytes, the server takes at most 1000"));
    ASSERT_EQ(client->emit("small", "1"), Emit::Sent);
    auto next = serverSaid("GOT ");
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, "GOT small 1 1");  // the refused one never went
    EXPECT_TRUE(echo("2"));
    EXPECT_TRUE(closes.empty());
}

// Emits go out on the caller's thread while the socket takes them; what it
// cannot take at once is finished by the network thread, and every later
// emit waits behind it: the order holds across both ways.
TEST_P(SocketIOClientTest, EmitsTheSocketCannotTakeAtOnceKeepTheirOrder) {
    ASSERT_TRUE(startServer({"--max-payload", "2000000"}));
    makeClient(url());
    ASSERT_TRUE(connectAndOpen());
    constexpr int kBig = 12;  // 12 x ~600 KB: far more than a loopback socket buffers
    // A fatal failure inside a helper only returns from that helper, so the macro is needed to end
    // the test too.
    ASSERT_NO_FATAL_FAILURE(emitBigAndSmallInOrder(kBig));
    EXPECT_TRUE(echo("\"after\""));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(closes.empty());
}

TEST_P(SocketIOClientTest, BinaryAndMalformedPacketsAreRefusedConnectionStays) {
    ASSERT_TRUE(startServer());
    LogLines log;
    makeClient(url());
    ASSERT_TRUE(connectAndOpen());
    command(R"({"cmd":"binary"})");
    command(R"({"cmd":"raw-binary"})");
    // Among these are an event cut short, arrays without an event name, one for another namespace
    // and an empty text. None may reach a handler or cost the connection.
    for (const char* raw : {R"(2["res")", "2{}", "2[]", "2[1,2]", "9x", "5[]", "2/other,[\"res\",1]", "3", ""})
        command(nlohmann::json{{"cmd", "raw"}, {"text", raw}}.dump());
    EXPECT_TRUE(echo("\"after the junk\""));
    // The echo came last and order is kept, so anything delivered from the refused packets would
    // already be in the list.
    for (const auto& e : events) EXPECT_EQ(e.name, "echo") << e.name << " " << e.arg;
    EXPECT_TRUE(log.contains("binary Socket.IO packet refused"));
    EXPECT_TRUE(log.contains("binary message from the server refused"));
    EXPECT_TRUE(log.contains("malformed event ignored"));
    EXPECT_TRUE(log.contains("namespace /other ignored"));
    EXPECT_TRUE(closes.empty());
    EXPECT_TRUE(client->isConnected());
}

TEST_P(SocketIOClientTest, AnOversizedMessageFromTheServerEndsTheConnection) {
    ASSERT_TRUE(startServer());
    SocketIOClient::Options options;
    // Below the size of 8000 asked for in the burst, so its single event already goes over the
    // limit.
    options.maxIncoming = 4096;
    makeClient(url(), options);
    ASSERT_TRUE(connectAndOpen());
    command(R"({"cmd":"burst","event":"burst","count":1,"size":8000})");
    ASSERT_TRUE(pumpUntil([&] { return !closes.empty(); }));
    EXPECT_EQ(closes[0], "transport error: message too big");
    EXPECT_TRUE(events.empty());
}

TEST_P(SocketIOClientTest, RefusedNamespaceAndDeadPortEndInError) {
    ASSERT_TRUE(startServer({"--reject"}));
    makeClient(url());
    client->connect();
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    // The server answers but refuses the join, so the attempt ends as an error with the server's
    // own words, without an open before it.
    EXPECT_EQ(errors[0], "connect error: not allowed here");
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(client->isTransportConnected());

    // Read before the stop, so that the next client can aim at a port on which nobody listens any
    // more.
    int port = server.port();
    server.stop();
    errors.clear();
    makeClient("http://127.0.0.1:" + std::to_string(port));
    client->connect();
    client->connect();  // a second call while connecting changes nothing
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    // The condition does not come true, so this simply runs for 100 ms and gives a wrong second
    // error the time to appear.
    pumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(closes.empty());

    errors.clear();
    // An address that cannot be used is reported through onError after connect(), the same path as
    // a network failure.
    makeClient("gopher://nowhere");
    client->connect();
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    EXPECT_NE(errors[0].find("bad server address"), std::string::npos);
}

TEST_P(SocketIOClientTest, AConnectAttemptThatHangsTimesOut) {
    ASSERT_TRUE(startServer());
    server.signal(SIGSTOP);  // accepts in the kernel, never answers the upgrade
    SocketIOClient::Options options;
    // Far below the ten seconds pumpUntil() allows, so the client's own timer ends the attempt,
    // not the test's.
    options.connectTimeout = 300ms;
    makeClient(url(), options);
    client->connect();
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0], "connect timeout");
    server.signal(SIGCONT);
}

TEST_P(SocketIOClientTest, ABurstIsHandedOverAFewEventsPerDrainNothingLost) {
    ASSERT_TRUE(startServer());
    SocketIOClient::Options options;
    options.maxEventsPerDrain = 100;
    makeClient(url(), options);
    ASSERT_TRUE(connectAndOpen());
    command(R"({"cmd":"burst","event":"burst","count":1000,"size":100})");
    // Let the whole burst arrive without draining, then count per drain.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (client->backlog() < 1000 && std::chrono::steady_clock::now() < deadline) idle(1ms);
    ASSERT_EQ(client->backlog(), 1000u);
    EXPECT_EQ(queue.pending(), 1u);  // one task for the burst, not one per event
    bool other = false;
    queue.post([&] { other = true; });
    std::vector<std::size_t> perDrain;
    while (events.size() < 1000) {
        auto before = events.size();
        queue.drain();
        perDrain.push_back(events.size() - before);
        // 1000 events at 100 a drain need ten drains. The check also ends the loop if events stop
        // coming.
        ASSERT_LE(perDrain.size(), 10u);
    }
    EXPECT_TRUE(other);
    EXPECT_EQ(perDrain, std::vector<std::size_t>(10, 100));
    // Each burst event carries its index in "i", so this proves both the order and that none is
    // missing.
    for (std::size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(JsonValue::parse(events[i].arg).value()["i"].integer(), static_cast<std::int64_t>(i));
    EXPECT_TRUE(echo("1"));
}

TEST_P(SocketIOClientTest, NoHandlerRunsAfterTheClientIsGone) {
    ASSERT_TRUE(startServer());
    makeClient(url());
    ASSERT_TRUE(connectAndOpen());
    command(R"({"cmd":"burst","event":"burst","count":200,"size":100})");
    // Stop draining: events pile up, then the client goes.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (client->backlog() < 50 && std::chrono::steady_clock::now() < deadline) idle(1ms);
    ASSERT_GE(client->backlog(), 50u);
    // Nothing has been drained since the burst, so at least 50 events wait behind a task that is
    // still in the queue when the client goes.
    auto seen = events.size();
    client.reset();
    // Runs whatever the dead client left in the queue; no handler may be called from it.
    queue.drain();
    EXPECT_EQ(events.size(), seen);

    // Destroying a client in the middle of a connection attempt returns promptly.
    server.signal(SIGSTOP);
    makeClient(url());
    client->connect();
    auto before = std::chrono::steady_clock::now();
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    server.signal(SIGCONT);
}

TEST_P(SocketIOClientTest, AHandlerMayCloseOrDestroyTheClient) {
    ASSERT_TRUE(startServer());
    makeClient(url());
    ASSERT_TRUE(connectAndOpen());
    // Ends the session from inside the client's own delivery, so the code that calls the handler
    // has to cope with a connection that is gone when the call returns.
    client->on("echo", [this](const JsonValue&) { client->close(); });
    ASSERT_EQ(client->emit("echo", "1"), Emit::Sent);
    ASSERT_TRUE(pumpUntil([&] { return !closes.empty(); }));

    ASSERT_TRUE(connectAndOpen());
    client->on("echo", [this](const JsonValue&) { client.reset(); });
    ASSERT_EQ(client->emit("echo", "1"), Emit::Sent);
    // The handler empties the pointer this condition reads. The drain that follows runs any task
    // left over, which must not touch the destroyed client.
    ASSERT_TRUE(pumpUntil([&] { return client == nullptr; }));
    queue.drain();
}

// A test CA and a server certificate for "localhost", made with the openssl
// command line in a fresh folder.
struct TestPki {
    std::filesystem::path dir;
    // True only if each openssl step succeeded, as they are chained with &&.
    bool ok = false;

    TestPki() {
        // mkdtemp() writes the final name over the X characters, so it needs a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/marigold-pki-XXXXXX";
        // On failure dir stays empty, and the destructor then removes nothing.
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        std::ofstream(dir / "ext.cnf") << "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n";
        const std::string d = dir.string();
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // Four steps: a self-signed CA, a key and request for localhost, that request signed by
        // the CA, and a second CA that signed nothing the server uses.
        const std::string cmd =
            "cd '" + d + "' && openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Marigold Test CA'" +
            " && openssl req" + ec + " -keyout server.key -out server.csr -subj '/CN=localhost'" +
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2" +
            " -extfile ext.cnf" +
            " && openssl req -x509" + ec + " -keyout other.key -out other.pem -days 2 -subj '/CN=Other CA'" +
            " >/dev/null 2>&1";
        // The redirection at the end of the command covers only its last step; the parentheses
        // extend it to all of them.
        ok = std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
    }
    ~TestPki() {
        // With an error code remove_all() reports a failure without throwing, which a destructor
        // must not do.
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string file(const char* name) const { return (dir / name).string(); }
};

TEST_P(SocketIOClientTest, TlsVerifiesTheCertificateAndHostName) {
    TestPki pki;
    ASSERT_TRUE(pki.ok) << "openssl could not make the test certificates";
    ASSERT_TRUE(startServer({"--cert", pki.file("server.pem"), "--key", pki.file("server.key")}));

    makeClient(url("https", "localhost"), {}, pki.file("ca.pem"));
    ASSERT_TRUE(connectAndOpen()) << (errors.empty() ? "timeout" : errors[0]);
    // The client has to name the host in the TLS handshake (SNI), which lets a server choose the
    // matching certificate.
    EXPECT_TRUE(serverSaid("SNI localhost"));
    EXPECT_TRUE(echo(R"({"over":"tls"})"));
    client->close();

    struct Case {
        const char* what;
        std::string address, ca;
    };
    // The server stays the same in all three rows. Only the address or the trusted CA changes, so
    // each row fails for one reason.
    const std::vector<Case> refused = {
        {"host name not in the certificate", url("wss", "127.0.0.1"), pki.file("ca.pem")},
        {"certificate from another CA", url("wss", "localhost"), pki.file("other.pem")},
        {"system store does not know the test CA", url("wss", "localhost"), ""},
    };
    for (const auto& c : refused) {
        errors.clear();
        int opensBefore = opens;
        makeClient(c.address, {}, c.ca);
        client->connect();
        ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); })) << c.what;
        // The text is checked because a refused TCP connection would put an entry in errors as
        // well.
        EXPECT_NE(errors[0].find("TLS handshake failed"), std::string::npos) << c.what << ": " << errors[0];
        EXPECT_EQ(opens, opensBefore) << c.what;
    }

    makeClient(url("wss", "localhost"), {}, pki.file("missing.pem"));
    // makeClient() ignored this result, so it is asked for again: a CA file that is not there must
    // fail the setup before any connection is tried.
    EXPECT_FALSE(client->setupTransport());
}

// Messages of many TLS records each way, and emits queued behind a large one:
// the records read in pieces and the writes queued on the socket keep their order.
TEST_P(SocketIOClientTest, LargeMessagesOverTlsArriveWholeAndInOrder) {
    TestPki pki;
    ASSERT_TRUE(pki.ok) << "openssl could not make the test certificates";
    ASSERT_TRUE(startServer({"--cert", pki.file("server.pem"), "--key", pki.file("server.key"), "--max-payload",
                             "2000000"}));
    makeClient(url("wss", "localhost"), {}, pki.file("ca.pem"));
    ASSERT_TRUE(connectAndOpen()) << (errors.empty() ? "timeout" : errors[0]);
    constexpr int kBig = 4;
    ASSERT_NO_FATAL_FAILURE(emitBigAndSmallInOrder(kBig));
    // A TLS record carries at most 16384 bytes, so this text needs at least 19 records each way
    // and must be put together again without a gap.
    EXPECT_TRUE(echo("\"" + std::string(300000, 'y') + "\""));
    EXPECT_TRUE(echo("\"after\""));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(closes.empty());
}

// The value reaches SetUp() through GetParam(), where true creates the loop. The naming function
// gives the two runs readable suffixes in place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Threads, SocketIOClientTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "MainThreadLoop" : "NetworkThread";
                         });

}  // namespace
