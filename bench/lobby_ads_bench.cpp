// The lobby's frame with the video button polling the ad service's readiness
// (AdsManager::isAdReady on the desktop service, an ad filled) against the
// same frame with no ad service at all. The poll reads what the background
// fill cached, so the two should not differ measurably.
//   - update only: the runtime's phases, where the poll runs (no drawing, which would hide it)
//   - update and draw on the software renderer at 720 x 1280
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <filesystem>
#include <memory>

#include "core/ads_manager.h"
#include "core/gs.h"
#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/runtime.h"
#include "engine/sdl_renderer.h"
#include "engine/settings.h"
#include "engine/widgets.h"
#include "null_analytics.h"
#include "platform/ads_service.h"
#include "platform/browser.h"
#include "platform/device_id.h"
#include "platform/network.h"
#include "platform/recording_http.h"
#include "platform/toast.h"
#include "screens/lobby/dashboard_ui.h"

namespace {

struct NullSender : RequestSender {
    void sendRequest(const JsonValue&) override {}
};

struct Lobby {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "marigold-bench-lobby-ads";
    engine::Runtime runtime;
    std::unique_ptr<engine::Settings> settings;
    engine::NullAudio audio;
    platform::RecordingHttp http;
    platform::RecordingNetwork network;
    platform::RecordingToast toast;
    platform::FixedDeviceId deviceId{"bench"};
    bench::NullAnalytics analytics;
    bench::NullAttribution attribution;
    platform::RecordingBrowser browser;
    engine::Node root{"root"};
    engine::Node* screens = nullptr;
    engine::Node* overlay = nullptr;
    std::unique_ptr<GS> gs;
    std::unique_ptr<platform::ServiceAds> service;
    std::unique_ptr<AdsManager> ads;
    std::unique_ptr<ScreenContext> ctx;
    DashboardUI* ui = nullptr;
    NullSender sender;

    explicit Lobby(bool withAds) {
        std::filesystem::create_directories(folder);
        engine::Assets::get().setRoot(MARIGOLD_SOURCE_ASSETS);
        settings = std::make_unique<engine::Settings>(folder);
        root.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        screens = root.emplaceChild<engine::Node>("screens");
        overlay = root.emplaceChild<engine::Node>("overlay");
        ClientConfig values;
        values.clipFiles = {"sounds/click.wav", "sounds/join.wav", "sounds/turn.wav"};
        values.countryDetailFile = "countries.json";
        gs = std::make_unique<GS>(
            GSServices{runtime, *settings, audio, http, network, toast, deviceId, analytics, attribution, browser},
            values);
        gs->requestSender = &sender;
        gs->session.myProfile.playerId = "p0";
        ctx = std::make_unique<ScreenContext>(ScreenContext{runtime, *gs, browser, http, toast, nullptr, *screens});
        if (withAds) {
            service = std::make_unique<platform::ServiceAds>(runtime, http, *overlay, "http://127.0.0.1:3210/ads");
            ads = std::make_unique<AdsManager>(*service, *gs);
            // Both placements answered: one filled, one not (so the poll asks for both). The ad has no
            // expiry: the bench's frames add up to hours, and a refill would only change what is cached.
            http.respondNext({200, R"({"fill":true,"token":"bench","creative":"/ads/creatives/rewarded_test.gif",)"
                                   R"("seconds":5,"skippable":true,"test":true})", {}});
            http.respondNext({200, R"({"fill":false})", {}});
            ctx->ads = ads.get();
        }
        ui = static_cast<DashboardUI*>(screens->addChild(std::make_unique<DashboardUI>(*ctx)));
        gs->openScreen("DashboardUI");
        runtime.advance(0.5);
    }
    ~Lobby() {
        root.destroyChildren();
        engine::Node::collectGarbage();
        ui = nullptr;
        ctx.reset();
        ads.reset();
        service.reset();
        gs.reset();
    }
};

void BM_LobbyUpdate(benchmark::State& state) {
    Lobby lobby(state.range(0) != 0);
    for (auto _ : state) lobby.runtime.frame(engine::Runtime::kFrameStep);
    state.SetLabel(state.range(0) ? "isAdReady polled" : "no ad service");
    if (state.range(0) && !lobby.ui->adsBtn->usable()) state.SkipWithError("the video button did not follow the ad");
}

void BM_LobbyFrame(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no SDL video");
        return;
    }
    {
        auto renderer = engine::SdlRenderer::createOffscreen();
        Lobby lobby(state.range(0) != 0);
        for (auto _ : state) {
            lobby.runtime.frame(engine::Runtime::kFrameStep);
            lobby.root.markChanged();
            renderer->draw(lobby.root);
        }
        state.SetLabel(state.range(0) ? "isAdReady polled" : "no ad service");
    }
    SDL_Quit();
}

}  // namespace

BENCHMARK(BM_LobbyUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LobbyFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
