// The inbound pipeline of one message: the connection's "res" handler,
// decryption when on, parsing, the general router's common steps, dispatch and
// one handler ("diamondsPurchaseChips": balances, a toast, the user-data
// notification), for a message of about 1 KB.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/gs.h"
#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "core/socket_handler.h"
#include "null_analytics.h"
#include "platform/analytics.h"
#include "platform/browser.h"
#include "platform/device_id.h"
#include "platform/network.h"
#include "platform/recording_http.h"
#include "platform/toast.h"

namespace {

// Stands in for the real toast and counts the calls, which lets the benchmark prove afterwards
// that each delivered message reached its handler.
class CountingToast : public platform::Toast {
public:
    void show(std::string_view) override { ++count; }
    long count = 0;
};

using bench::NullAnalytics;
using bench::NullAttribution;

// Builds the reply by hand. The 17 entries of "recent" are there for bulk: they and their commas
// take 897 of the 1033 bytes.
std::string message1k() {
    std::string friends;
    for (int i = 0; i < 17; ++i)
        friends += std::string(i ? "," : "") + R"({"playerId":"P)" + std::to_string(1000 + i) +
                   R"(","userName":"player)" + std::to_string(i) + R"(","level":)" + std::to_string(i) + "}";
    return R"({"en":"diamondsPurchaseChips","status":"Success","message":"ok","data":{"chips":123456,"diamonds":40,)"
           R"("purchase_chips":5000,"recent":[)" + friends + "]}}";
}

// Builds a whole client around recording and null services, then times only the delivery of one
// prepared message, repeated on the same client.
void runPipeline(benchmark::State& state, bool encrypt) {
    auto folder = std::filesystem::temp_directory_path() / "marigold-bench-inbound";
    std::filesystem::create_directories(folder);
    engine::Assets::get().setRoot(MARIGOLD_SOURCE_ASSETS);
    engine::Runtime runtime;
    engine::Settings settings(folder);
    engine::NullAudio audio;
    platform::RecordingHttp http;
    platform::RecordingNetwork network;
    CountingToast toast;
    platform::FixedDeviceId deviceId("bench");
    NullAnalytics analytics;
    NullAttribution attribution;
    platform::RecordingBrowser browser;
    ClientConfig values;
    values.encryptionKey = "MarigoldLocalKey2024-0123456789a";
    values.encryptionIv = "MarigoldLocalIV0";
    GS gs({runtime, settings, audio, http, network, toast, deviceId, analytics, attribution, browser}, values);
    gs.Activate();
    auto transport = std::make_unique<net::RecordingTransport>();
    // The raw pointer is taken before ownership moves into the handler, because the loop delivers
    // through it.
    auto* socket = transport.get();
    SocketHandler handler(runtime, gs, std::move(transport), false, encrypt);
    handler.Activate();

    std::string wire = message1k();
    // Encryption happens once, before the timed loop, with the same GS the handler was given, so
    // the loop pays for decryption alone.
    if (encrypt) wire = R"({"data":")" + gs.encrypt(wire).text + R"("})";
    // No runtime frame is run here, so the work has to finish inside deliver: a toast put off to a
    // later frame would be missing from the count below.
    for (auto _ : state) socket->deliver("res", wire);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
    state.counters["wire_bytes"] = static_cast<double>(wire.size());
    // Guards against timing messages that were dropped early: one toast per iteration is required,
    // otherwise the result is reported as an error.
    if (toast.count != static_cast<long>(state.iterations()))
        state.SkipWithError(("the handler ran " + std::to_string(toast.count) + " times of " + std::to_string(state.iterations())).c_str());
    std::filesystem::remove_all(folder);
}

void BM_InboundPlain(benchmark::State& state) { runPipeline(state, false); }
// Same message as the plain run, so the difference between the two is the cost of the encrypted
// envelope.
void BM_InboundEncrypted(benchmark::State& state) { runPipeline(state, true); }

}  // namespace

BENCHMARK(BM_InboundPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InboundEncrypted)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
