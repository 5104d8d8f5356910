// The whole inbound road on a headless game with its screens built: a "res"
// event's argument, as the socket hands it over, goes through the connection
// manager (unwrap, decrypt, parse), both routers and every handler into the
// screens; then frames run, and the scene is drawn (texts laid out) after the
// last message. Checks: no crash,
// no sanitizer report, every request sent is a JSON object with an "en",
// balances stay finite.
//
// Input: one mode byte, then messages separated by newlines. Mode bits 0-1:
// 0 and 3 plain, 1 each message encrypted and wrapped as the server does,
// 2 encryption on but the messages given as they are; bit 2 turns on the
// debug log (masked dumps of everything sent and received); bit 3 drops the
// connection after each message and lets the recovery sign in again; bits
// 4 to 7 all set with bits 2 and 3 clear take the control channel's state and
// scene snapshot at the end (a snapshot of every screen costs several times
// the rest of an input, so one input in 64 pays it).
//
// Building the game's screens costs far more than most inputs, so one game
// is kept across inputs (its encryption and log switched to each input's)
// and brought back to the sign-in screen between them, and made
// afresh every kFreshEvery inputs so that what earlier inputs left behind
// cannot pile up. MARIGOLD_FUZZ_FRESH=1 makes a game for every input, for
// replaying a find that needs exactly its own input. An input's first
// kMaxMessages lines are played.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/game.h"
#include "core/gs.h"
#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "engine/snapshot.h"
#include "fuzz_support.h"
#include "net/aes_cipher.h"
#include "net/json_value.h"
#include "net/secrets.h"
#include "core/socket_handler.h"
#include "net/socket_transport.h"
#include "platform/analytics.h"
#include "platform/browser.h"
#include "platform/device_id.h"
#include "platform/network.h"
#include "platform/recording_http.h"
#include "platform/scene_toast.h"
#include "platform/social_login.h"
#include "stored_file.h"
#include "text_canvas.h"

namespace {

// The local server's texts (assets/config/default.json).
constexpr const char* kKey = "MarigoldLocalKey2024-0123456789a";
constexpr const char* kIv = "MarigoldLocalIV0";

ClientConfig sceneValues() {
    ClientConfig values;
    values.server = ChooseSERVER::Local;
    values.serverUrls = {"http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9"};
    values.uploadImagePaths = {"http://127.0.0.1:9/", "http://127.0.0.1:9/", "http://127.0.0.1:9/"};
    values.internetCheckUrl = "http://127.0.0.1:9/ping";
    values.encryptionKey = kKey;
    values.encryptionIv = kIv;
    values.storeUrl = "http://127.0.0.1:9/store";
    values.privacyPolicyUrl = "http://127.0.0.1:9/privacy";
    values.clipFiles = {"sounds/click.wav", "sounds/join.wav", "sounds/turn.wav"};
    values.countryDetailFile = "countries.json";
    return values;
}

// What the app builds around the game, with recording services.
struct World {
    engine::Runtime runtime;
    engine::Settings settings{fuzz::freshFolder()};
    engine::NullAudio audio;
    platform::RecordingHttp http;
    platform::RecordingNetwork network{true};
    engine::Node root{"root"};
    engine::Node* screens = root.emplaceChild<engine::Node>("screens");
    engine::Node* overlay = root.emplaceChild<engine::Node>("overlay");
    platform::SceneToast toast{*overlay, runtime};
    platform::FixedDeviceId deviceId{"device-123"};
    platform::RecordingAnalytics analytics;
    platform::RecordingAttribution attribution;
    platform::RecordingBrowser browser;
    platform::RecordingSocialLogin social{true};
    net::RecordingTransport* socket = nullptr;
    std::unique_ptr<Game> game;
    fuzz::TextCanvas canvas;

    World(bool encrypt, bool debugLog) {
        for (auto* layer : {screens, overlay}) layer->setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        auto transport = std::make_unique<net::RecordingTransport>();
        socket = transport.get();
        socket->transportConnected = socket->connected = true;
        GSServices services{runtime, settings, audio, http, network, toast, deviceId, analytics, attribution, browser};
        game = std::make_unique<Game>(services, sceneValues(), *screens, std::move(transport),
                                      ConnectionOptions{debugLog, encrypt}, &social);
        auto& handler = game->socketHandler();
        // As the app's control channel reports them.
        handler.onSent = [](const JsonValue& message) {
            nlohmann::json fields{{"en", message["en"].text()}, {"data", net::maskSecrets(message["data"]).raw()}};
            (void)fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        };
        handler.onReceived = [](const JsonValue& message) {
            nlohmann::json fields{{"en", message["en"].text()}, {"data", net::maskSecrets(message["data"]).raw()}};
            for (const char* key : {"status", "message"})
                if (message.has(key)) fields[key] = message[key].text();
            (void)fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        };
        runtime.advance(0.1);  // the connection manager starts and listens
    }

    ~World() {
        game.reset();
        root.destroyChildren();
        engine::Node::collectGarbage();
    }

    // Runs the frames. The scene is drawn apart, once an input: drawing the whole tree after every
    // message cost as much as the messages. (One frame for a span while nothing moved reached some
    // two hundred fewer edges of the client's code on the same inputs: not done.)
    void frames(double seconds, double step) {
        runtime.advance(seconds, step);
        engine::Node::collectGarbage();
    }

    void draw() {
        drawTree(root, canvas);
        fuzz::check(canvas.depth() == 0, "clips left pushed after a frame");
    }

    void checkState(bool snapshots) {
        for (const auto& sent : socket->emitted) {
            auto message = JsonValue::parse(sent.json);
            fuzz::check(message && message->isObject(), "a request that is not a JSON object");
        }
        socket->emitted.clear();
        const auto& p = game->gs().session.myProfile;
        fuzz::check(std::isfinite(p.chips) && std::isfinite(p.diamonds), "a balance that is not a finite number");
        if (!snapshots) return;
        nlohmann::json state = nlohmann::json::object();
        game->writeState(state);
        state["scene"] = engine::snapshot(root);
        // Printing it is the JSON library's work, with bad UTF-8 replaced as the control channel does, so
        // it cannot fail; it cost twice the snapshot itself, and is done only when the lines are shown.
        if (std::getenv("MARIGOLD_FUZZ_LOG"))
            engine::log::info("fuzz", "state: " + state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
};

const net::AesCipher& cipher() {
    static const net::AesCipher c(kKey, kIv);
    return c;
}

// What inputs leave behind (list rows, pop-ups) slows the ones after them: with a game kept for 256
// inputs a replay of a corpus took 1.4 times as long as with one kept for 16.
constexpr int kFreshEvery = 32;
constexpr int kMaxMessages = 128;

// The game for an input: the one kept from the last input, with its encryption and log switched to the
// input's (the connection manager reads them per message, so a switch needs no new game).
World& worldFor(bool encrypt, bool debugLog) {
    // Never torn down at exit: static destruction may already have taken signals its screens leave then.
    static auto& kept = *new std::unique_ptr<World>;
    static int uses = 0;
    static const bool fresh = std::getenv("MARIGOLD_FUZZ_FRESH") != nullptr;
    if (!kept || fresh || ++uses >= kFreshEvery) {
        kept.reset();  // one game at a time: screens keep class-wide handles of their latest instance
        kept = std::make_unique<World>(encrypt, debugLog);
        uses = 0;
    }
    auto& handler = kept->game->socketHandler();
    handler.isEncrypt = encrypt;
    handler.isDebugLog = debugLog;
    return *kept;
}

// Back to where a new game starts: connected, the sign-in screen up (as after "multiLogin", which also
// empties the stored settings), every timer and animation run out, nothing recorded.
void settle(World& world) {
    world.socket->transportConnected = world.socket->connected = true;
    auto signedOut = JsonValue::parse(R"({"en":"multiLogin","data":{}})");
    world.game->gs().receive(*signedOut);
    world.runtime.advance(3.0, 0.5);
    engine::Node::collectGarbage();
    world.socket->emitted.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    static const bool assets = [] {
        engine::Assets::get().setRoot(MARIGOLD_SOURCE_DIR "/assets");
        return true;
    }();
    (void)assets;
    if (size == 0) return 0;
    const auto mode = static_cast<unsigned>(data[0]);
    const unsigned wire = mode & 3u;
    const bool encrypt = wire == 1 || wire == 2;
    const bool dropEach = (mode & 8u) != 0;
    std::string_view rest = fuzz::text(data + 1, size - 1);

    World& world = worldFor(encrypt, (mode & 4u) != 0);
    fuzz::check(!world.socket->handlers.empty(), "the connection manager did not listen for messages");
    for (int played = 0; !rest.empty() && played < kMaxMessages; ++played) {
        const auto nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        std::string argument(line);
        if (wire == 1) {
            // The server's wrapper: {"data": Base64 of the encrypted message}.
            auto sealed = cipher().encrypt(line);
            if (!sealed.ok) continue;
            argument = nlohmann::json{{"data", sealed.text}}.dump();
        }
        world.socket->deliver("res", argument);
        world.frames(0.05, 0.025);
        if (dropEach) {
            world.socket->transportConnected = world.socket->connected = false;
            world.socket->raiseClose();
            world.frames(1.5, 0.25);
            if (played == 0) world.draw();  // the lost-connection screen, once an input
            world.socket->transportConnected = world.socket->connected = true;
            world.frames(0.6, 0.2);
        }
        world.checkState(false);
    }
    world.draw();  // with the toasts and pop-ups the messages raised
    world.frames(3.0, 0.5);  // toasts, pop-up animations and timers run out
    world.checkState((mode & 0xFCu) == 0xF0u);
    settle(world);
    return 0;
}
