// Our Socket.IO client against a local server started with --bench, measured
// the way bench/node/compare.mjs measures socket.io-client (tools/bench-compare.sh
// runs both):
//   - round trips: "req" benchEcho, one at a time, from the emit until the
//     reply has been handled on the main thread; median and p99;
//   - a stream: "req" benchStream, from the emit until benchDone has been
//     handled on the main thread; pushes per second, and the CPU time this
//     process spent per push (all its threads), which depends far less than
//     the rate on how fast the server sends.
// Every message is parsed as the game parses it (JsonValue), as Node's client
// parses every message too.
//
// The main thread is this program's loop. By default the client's network
// work runs in that loop's wait (net::IoLoop), as in the game's frame loop:
// the main thread reads the socket itself. With --net-thread the client has a
// network thread of its own and the loop sleeps on a condition variable that
// the queue's wake hook signals, so the hand-off to the main thread is
// counted; there --spin drains in a tight loop instead (no sleeping), and
// --poll-us N polls the queue for up to N microseconds after each emit before
// going to sleep, so a quick reply finds the main thread awake.
//
//   sio_compare --port N [--host 127.0.0.1] [--rounds 5000] [--warmup 500]
//               [--count 100000] [--size 100] [--warm 0] [--net-thread [--spin | --poll-us N]]
// --rounds 0 skips the round trips (the push server of bench/node serves only streams).
// --warm W reads W streams first and measures the next; the first one's
// figures are printed beside as cold_*.
//
// Prints one JSON line on stdout; exits 1 with a line on stderr on failure.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include "engine/log.h"
#include "engine/main_thread_queue.h"
#include "net/io_loop.h"
#include "net/json_value.h"
#include "net/socketio_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Settings {
    std::string host = "127.0.0.1";
    int port = 0;
    int rounds = 5000;
    int warmup = 500;
    std::int64_t count = 100000;
    int size = 100;
    int warm = 0;
    int pollUs = 0;
    bool spin = false;
    bool netThread = false;
};

bool parseNumber(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& out) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
    out = v;
    return true;
}

bool parseArgs(int argc, char** argv, Settings& s, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--spin") {
            s.spin = true;
            continue;
        }
        if (arg == "--net-thread") {
            s.netThread = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return false;
        }
        std::string_view value = argv[++i];
        std::int64_t n = 0;
        auto number = [&](std::int64_t min, std::int64_t max) {
            if (parseNumber(value, min, max, n)) return true;
            error = std::string(arg) + " wants a number from " + std::to_string(min) + " to " + std::to_string(max);
            return false;
        };
        if (arg == "--host") {
            s.host = value;
        } else if (arg == "--port") {
            if (!number(1, 65535)) return false;
            s.port = static_cast<int>(n);
        } else if (arg == "--rounds") {
            if (!number(0, 10'000'000)) return false;
            s.rounds = static_cast<int>(n);
        } else if (arg == "--warmup") {
            if (!number(0, 10'000'000)) return false;
            s.warmup = static_cast<int>(n);
        } else if (arg == "--count") {
            if (!number(1, 1'000'000)) return false;
            s.count = n;
        } else if (arg == "--size") {
            if (!number(0, 65536)) return false;
            s.size = static_cast<int>(n);
        } else if (arg == "--poll-us") {
            if (!number(0, 100000)) return false;
            s.pollUs = static_cast<int>(n);
        } else if (arg == "--warm") {
            if (!number(0, 100)) return false;
            s.warm = static_cast<int>(n);
        } else {
            error = "unknown option " + std::string(arg);
            return false;
        }
    }
    if (s.port == 0) {
        error = "--port is required";
        return false;
    }
    if ((s.spin || s.pollUs > 0) && !s.netThread) {
        error = "--spin and --poll-us need --net-thread";
        return false;
    }
    return true;
}

// The main thread's loop: runs posted work until `done` holds or time is up.
// With an IoLoop it waits in it (the client's network work runs there);
// otherwise on a condition variable the queue's hook signals.
class MainLoop {
public:
    MainLoop(engine::MainThreadQueue& queue, net::IoLoop* io, bool spin, int pollUs)
        : queue_(queue), io_(io), spin_(spin), poll_(std::chrono::microseconds(pollUs)) {
        if (io_) {
            queue_.setWakeHook([io] { io->wake(); });
        } else if (!spin_) {
            queue_.setWakeHook([this] {
                {
                    std::lock_guard lock(mutex_);
                    woken_ = true;
                }
                cv_.notify_one();
            });
        }
    }
    ~MainLoop() { queue_.setWakeHook({}); }
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Called after an emit: the next wait polls first.
    void sent() { pollUntil_ = Clock::now() + poll_; }

    bool runUntil(const std::function<bool()>& done, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        queue_.drain();
        if (io_) {
            while (!done()) {
                if (queue_.drain() > 0) continue;
                const auto now = Clock::now();
                if (now >= deadline) return false;
                io_->wait(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now) +
                          std::chrono::microseconds(1));
            }
            return true;
        }
        while (!done()) {
            if (!spin_ && Clock::now() < pollUntil_) {
                if (queue_.drain() == 0) std::this_thread::yield();
                continue;
            }
            if (spin_) {
                if (queue_.drain() == 0) std::this_thread::yield();
                if (Clock::now() > deadline) return false;
                continue;
            }
            {
                // The hook fires only when a post finds the queue empty, so the
                // flag is cleared before draining, never after.
                std::unique_lock lock(mutex_);
                if (!cv_.wait_until(lock, deadline, [this] { return woken_; })) return false;
                woken_ = false;
            }
            queue_.drain();
        }
        return true;
    }

private:
    engine::MainThreadQueue& queue_;
    net::IoLoop* io_;
    bool spin_;
    Clock::duration poll_;
    Clock::time_point pollUntil_{};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// Dividing by the power of ten gives the nearest double to the short decimal.
double rounded(double v, double scale) { return std::round(v * scale) / scale; }

// CPU time of the whole process (main and network threads), in seconds.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Nearest-rank percentile of sorted samples.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    rank = std::clamp<std::size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
}

double median(const std::vector<double>& sorted) {
    if (sorted.empty()) return 0;
    auto n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

int fail(const std::string& text) {
    std::cerr << "sio_compare: " << text << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::string error;
    if (!parseArgs(argc, argv, settings, error)) return fail(error);

    engine::MainThreadQueue queue;
    net::IoLoop io;
    MainLoop loop(queue, settings.netThread ? nullptr : &io, settings.spin, settings.pollUs);
    auto made = settings.netThread ? std::make_unique<net::SocketIOClient>(queue)
                                   : std::make_unique<net::SocketIOClient>(queue, io);
    net::SocketIOClient& client = *made;
    client.setAddress("http://" + settings.host + ":" + std::to_string(settings.port));
    if (!client.setupTransport()) return fail("bad server address");

    bool open = false;
    std::string lost;
    client.onOpen([&] { open = true; });
    client.onError([&](const std::string& why) { lost = "connection failed: " + why; });
    client.onClose([&](const std::string& why) { lost = "connection closed: " + why; });

    // What the "res" handler has seen.
    std::int64_t echoed = -1;
    std::int64_t pushes = 0;
    std::int64_t outOfOrder = 0;
    std::int64_t doneCount = -1;
    std::string refused;
    // The client hands over each message parsed (JsonValue, once, on its network thread).
    client.on("res", [&](const JsonValue& msg) {
        const auto* en = msg["en"].stringPtr();
        if (!en) {
            refused = "a reply without \"en\"";
        } else if (*en == "benchPush") {
            if (msg["data"]["i"].integer() != pushes) ++outOfOrder;
            ++pushes;
        } else if (*en == "benchEcho") {
            echoed = msg["data"]["k"].integer().value_or(-2);
        } else if (*en == "benchDone") {
            doneCount = msg["data"]["count"].integer().value_or(-2);
        } else {
            refused = *en + ": " + msg["message"].text();
        }
    });

    client.connect();
    if (!loop.runUntil([&] { return open || !lost.empty(); }, 10s) || !open)
        return fail(lost.empty() ? "no connection within 10 s" : lost);
    auto broken = [&] { return !lost.empty() || !refused.empty(); };

    // Round trips.
    std::vector<double> rtt;
    rtt.reserve(static_cast<std::size_t>(settings.rounds));
    const int total = settings.rounds == 0 ? 0 : settings.warmup + settings.rounds;
    for (int k = 0; k < total; ++k) {
        JsonValue req = JsonValue::object();
        JsonValue data = JsonValue::object();
        data.set("k", JsonValue(k));
        req.set("en", JsonValue("benchEcho"));
        req.set("data", std::move(data));
        const auto start = Clock::now();
        if (client.emit("req", req.dump()) != net::SocketIOClient::EmitResult::Sent) return fail("emit refused");
        loop.sent();
        if (!loop.runUntil([&] { return echoed == k || broken(); }, 10s)) return fail("no echo within 10 s");
        if (broken()) return fail(lost.empty() ? refused : lost);
        if (k >= settings.warmup) rtt.push_back(microseconds(Clock::now() - start));
    }
    std::sort(rtt.begin(), rtt.end());

    // The streams: `warm` of them first, then the measured one.
    JsonValue req = JsonValue::object();
    JsonValue data = JsonValue::object();
    data.set("count", JsonValue(settings.count));
    data.set("size", JsonValue(settings.size));
    req.set("en", JsonValue("benchStream"));
    req.set("data", std::move(data));
    const std::string request = req.dump();
    double seconds = 0, cpu = 0, coldSeconds = 0, coldCpu = 0;
    for (int stream = 0; stream <= settings.warm; ++stream) {
        pushes = outOfOrder = 0;
        doneCount = -1;
        const double cpuStart = cpuSeconds();
        const auto start = Clock::now();
        if (client.emit("req", request) != net::SocketIOClient::EmitResult::Sent) return fail("emit refused");
        if (!loop.runUntil([&] { return doneCount >= 0 || broken(); }, 120s))
            return fail("the stream did not end within 120 s");
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu = cpuSeconds() - cpuStart;
        if (broken()) return fail(lost.empty() ? refused : lost);
        if (pushes != settings.count || doneCount != settings.count || outOfOrder != 0)
            return fail("stream: " + std::to_string(pushes) + " pushes, " + std::to_string(outOfOrder) +
                        " out of order, server counted " + std::to_string(doneCount));
        if (stream == 0) {
            coldSeconds = seconds;
            coldCpu = cpu;
        }
    }

    client.close();
    loop.runUntil([&] { return !lost.empty(); }, 1s);

    nlohmann::ordered_json out;
    out["client"] = "marigold";
    out["loop"] = !settings.netThread ? "main thread reads"
                  : settings.spin     ? "spin"
                  : settings.pollUs > 0 ? "wake, poll " + std::to_string(settings.pollUs) + " us"
                                        : "wake";
    out["rounds"] = settings.rounds;
    if (!rtt.empty()) {
        out["rtt_median_us"] = rounded(median(rtt), 10);
        out["rtt_p99_us"] = rounded(percentile(rtt, 99), 10);
        out["rtt_min_us"] = rounded(rtt.front(), 10);
        out["rtt_max_us"] = rounded(rtt.back(), 10);
    }
    out["stream_count"] = settings.count;
    out["stream_size"] = settings.size;
    out["stream_seconds"] = rounded(seconds, 1e4);
    out["drain_per_second"] = std::llround(static_cast<double>(settings.count) / seconds);
    out["stream_cpu_us_per_msg"] = rounded(cpu * 1e6 / static_cast<double>(settings.count), 100);
    if (settings.warm > 0) {
        out["warm_streams"] = settings.warm;
        out["cold_drain_per_second"] = std::llround(static_cast<double>(settings.count) / coldSeconds);
        out["cold_cpu_us_per_msg"] = rounded(coldCpu * 1e6 / static_cast<double>(settings.count), 100);
    }
    std::cout << out.dump() << std::endl;
    return 0;
}
