// The table screen: one frame of update and draw on the software renderer at
// 720 x 1280 with four seats (16 tokens), one token walking, the dice rolling
// and one timer ring running; and the cost of one "MUK" from the socket to
// the first step of its animation.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/gs.h"
#include "core/socket_handler.h"
#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/runtime.h"
#include "engine/sdl_renderer.h"
#include "engine/settings.h"
#include "engine/widgets.h"
#include "net/socket_transport.h"
#include "null_analytics.h"
#include "platform/analytics.h"
#include "platform/browser.h"
#include "platform/device_id.h"
#include "platform/network.h"
#include "platform/recording_http.h"
#include "platform/toast.h"
#include "screens/game/lplay_ui.h"

namespace {

using bench::NullAnalytics;
using bench::NullAttribution;
struct NullSender : RequestSender {
    void sendRequest(const JsonValue&) override {}
};

ClientConfig sceneValues() {
    ClientConfig values;
    values.clipFiles = {"sounds/click.wav", "sounds/join.wav", "sounds/turn.wav"};
    values.countryDetailFile = "countries.json";
    return values;
}

// GS, the table screen and a table of four seated players, local seat 0.
struct Table {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "marigold-bench-table";
    engine::Runtime runtime;
    std::unique_ptr<engine::Settings> settings;
    engine::NullAudio audio;
    platform::RecordingHttp http;
    platform::RecordingNetwork network;
    platform::RecordingToast toast;
    platform::FixedDeviceId deviceId{"bench"};
    NullAnalytics analytics;
    NullAttribution attribution;
    platform::RecordingBrowser browser;
    std::unique_ptr<GS> gs;
    engine::Node screens{"screens"};
    std::unique_ptr<ScreenContext> ctx;
    LPlayUI* ui = nullptr;
    NullSender sender;

    Table() {
        std::filesystem::create_directories(folder);
        engine::Assets::get().setRoot(MARIGOLD_SOURCE_ASSETS);
        settings = std::make_unique<engine::Settings>(folder);
        gs = std::make_unique<GS>(
            GSServices{runtime, *settings, audio, http, network, toast, deviceId, analytics, attribution, browser},
            sceneValues());
        gs->requestSender = &sender;
        gs->session.myProfile.playerId = "p0";
        gs->session.myProfile._id = "u0";
        screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        ctx = std::make_unique<ScreenContext>(ScreenContext{runtime, *gs, browser, http, toast, nullptr, screens});
        ui = static_cast<LPlayUI*>(screens.addChild(std::make_unique<LPlayUI>(*ctx)));
        gs->Activate();
        std::string pi;
        const char* dvp[4] = {"[0,5,12,-1]", "[3,3,20,-1]", "[10,-1,30,44]", "[1,2,-1,52]"};
        for (int s = 0; s < 4; ++s)
            pi += std::string(s ? "," : "") + R"({"_id":"u)" + std::to_string(s) + R"(","playerId":"p)" + std::to_string(s) +
                  R"(","si":)" + std::to_string(s) + R"(,"name":"Player )" + std::to_string(s) +
                  R"(","chips":25000,"dvp":)" + dvp[s] + "}";
        gs->routeTableMessage("GT", *JsonValue::parse(R"({"_id":"t","ms":4,"userTurnTimer":30,"tblBootedAmount":500,"pi":[)" +
                                                 pi + "]}"));
    }
    ~Table() {
        screens.destroyChildren();
        engine::Node::collectGarbage();
        gs.reset();
        std::filesystem::remove_all(folder);
    }

    // Seat 1's token 0 walks six squares (from the start square again when it nears the end).
    void walk() {
        PinCell* pin = ui->token(1, 0);
        if (!pin) return;
        auto& model = gs->table;
        if (model.position(1, 0) + 6 > 50) {
            model.setPosition(1, 0, 0);
            pin->placeAt(0);
        }
        model.valueKnown(6);
        if (const auto move = model.move(1, 0)) ui->showMove(*move);
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void tableFrame(benchmark::State& state, bool layerCaching) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    SDL_Init(SDL_INIT_VIDEO);
    {
        Table t;
        auto renderer = engine::SdlRenderer::createOffscreen(720, 1280);
        if (!renderer) {
            state.SkipWithError("no software renderer");
            return;
        }
        renderer->setLayerCaching(layerCaching);
        t.gs->routeTableMessage("UTS", *JsonValue::parse(R"({"nt":0,"turnTime":30})"));
        t.runtime.advance(1.05);
        t.walk();
        t.ui->rollStarted();
        t.runtime.frame(1.0 / 60);
        renderer->draw(t.screens);  // warm the text and sprite caches
        std::vector<double> ns;
        double built = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            t.runtime.frame(1.0 / 60);
            if (!t.gs->table.turn().animating()) t.walk();
            renderer->draw(t.screens);
            engine::Node::collectGarbage();
            built += renderer->lastFrame().layersBuilt;
            ns.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
            // A long run would end the turn: keep the ring and the roll going.
            if (t.ui->seatOf(0)->progress > 0.8) {
                t.gs->routeTableMessage("UTS", *JsonValue::parse(R"({"nt":0,"turnTime":30})"));
                t.runtime.advance(1.05);
                t.ui->rollStarted();
            }
        }
        state.counters["median_ns"] = percentile(ns, 0.5);
        state.counters["p99_ns"] = percentile(ns, 0.99);
        state.counters["tokens"] = static_cast<double>(t.ui->allPin().size());
        state.counters["quads"] = static_cast<double>(renderer->lastFrame().quads);
        state.counters["layers_copied"] = static_cast<double>(renderer->lastFrame().layersCopied);
        state.counters["layer_builds"] = built;
    }
    SDL_Quit();
}

void BM_TableFrame(benchmark::State& state) { tableFrame(state, true); }
// The same frame with the board's layer drawn as usual, for the ratio.
void BM_TableFrameLayerDrawn(benchmark::State& state) { tableFrame(state, false); }

// From the socket's "res" to the first step of the walk: connection manager,
// parse, routers, the table handler's checks and the move's start, then one frame.
void BM_MukToFirstStep(benchmark::State& state) {
    Table t;
    auto transport = std::make_unique<net::RecordingTransport>();
    auto* socket = transport.get();
    SocketHandler handler(t.runtime, *t.gs, std::move(transport), false, false);
    handler.Activate();
    t.gs->requestSender = &t.sender;
    t.gs->table.valueKnown(6);
    PinCell* pin = t.ui->token(2, 0);
    const std::string wire = R"({"en":"MUK","data":{"si":2,"kukari":0,"auto":false}})";
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        socket->deliver("res", wire);
        t.runtime.frame(1.0 / 60);
        const double took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took / 1e6);
        us.push_back(took);
        if (!t.gs->table.turn().animating()) state.SkipWithError("the move did not start");
        t.runtime.advance(1.0);  // let it end, then put the token back
        t.gs->table.setPosition(2, 0, 10);
        pin->placeAt(10);
    }
    state.counters["median_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
}

}  // namespace

BENCHMARK(BM_TableFrame)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_TableFrameLayerDrawn)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_MukToFirstStep)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);
BENCHMARK_MAIN();
