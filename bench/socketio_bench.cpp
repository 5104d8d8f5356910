// Socket.IO events of about 1 KB from a local socket.io server, received on
// the net thread and drained on the main thread: the rate a busy table would
// need is a few hundred a second. The server's own sending is part of the
// figure, so this is a floor for the client, not its ceiling.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../tests/net/fixtures/node_process.h"
#include "engine/log.h"
#include "engine/main_thread_queue.h"
#include "net/socketio_client.h"

namespace {

using namespace std::chrono_literals;

bool pumpUntil(engine::MainThreadQueue& queue, const std::function<bool()>& done, std::chrono::seconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done()) {
        if (queue.drain() == 0) std::this_thread::yield();
        if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
}

void BM_Receive1KBEvents(benchmark::State& state) {
    const auto perBurst = state.range(0);
    fixtures::NodeProcess server;
    if (!server.startServer({fixtures::fixture("sio_server.mjs")})) {
        state.SkipWithError("cannot start the node fixture server");
        return;
    }
    engine::MainThreadQueue queue;
    net::SocketIOClient client(queue);
    client.setAddress("http://127.0.0.1:" + std::to_string(server.port()));
    client.setupTransport();
    bool open = false;
    std::int64_t received = 0;
    std::size_t bytes = 0;
    client.onOpen([&] { open = true; });
    client.on("burst", [&](const JsonValue& arg) {
        ++received;
        if (const auto* pad = arg["pad"].stringPtr()) bytes += pad->size();
    });
    client.connect();
    if (!pumpUntil(queue, [&] { return open; }, 10s)) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string command =
        R"({"cmd":"burst","event":"burst","count":)" + std::to_string(perBurst) + R"(,"size":1000})";
    for (auto _ : state) {
        const auto target = received + perBurst;
        server.writeLine(command);
        if (!pumpUntil(queue, [&] { return received >= target; }, 30s)) {
            state.SkipWithError("burst did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(received);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    client.close();
}
BENCHMARK(BM_Receive1KBEvents)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
