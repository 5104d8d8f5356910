#include "net/io_loop.h"

#include <utility>  // first: asio 1.74 uses std::exchange without including it
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "engine/log.h"

namespace net {

namespace asio = boost::asio;

namespace {
constexpr std::size_t kMaxPerWait = 32;
constexpr auto kBudgetPerWait = std::chrono::milliseconds(2);
}

struct IoLoop::Impl {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::vector<std::unique_ptr<asio::posix::stream_descriptor>> watched;
    std::optional<asio::signal_set> signals;
    std::chrono::steady_clock::time_point pollUntil{};
    // Set when a handler of the current wait gave the owner work (wake() from inside it).
    bool handed = false;
    std::function<void(int)> raised;

    void armSignals() {
        signals->async_wait([this](boost::system::error_code ec, int signal) {
            if (ec) return;
            if (raised) raised(signal);
            armSignals();
        });
    }

    void arm(asio::posix::stream_descriptor& d, std::shared_ptr<std::function<void()>> ready) {
        d.async_wait(asio::posix::descriptor_base::wait_read, [this, &d, ready](boost::system::error_code ec) {
            if (ec) {
                if (ec != asio::error::operation_aborted)
                    engine::log::warn("loop", "watching a descriptor stopped: " + ec.message());
                return;
            }
            if (*ready) (*ready)();
            arm(d, ready);
        });
    }
};

IoLoop::IoLoop() : impl_(std::make_unique<Impl>()) {}

IoLoop::~IoLoop() {
    // The descriptors belong to others: released, never closed.
    for (auto& d : impl_->watched) {
        boost::system::error_code ignored;
        d->cancel(ignored);
        d->release();
    }
    if (impl_->signals) {
        boost::system::error_code ignored;
        impl_->signals->cancel(ignored);
    }
    impl_->work.reset();
    impl_->io.poll();
}

std::size_t IoLoop::wait(std::chrono::microseconds timeout) {
    std::size_t ran = 0;
    impl_->handed = false;
    try {
        using Clock = std::chrono::steady_clock;
        bool polling = false;
        if (timeout.count() > 0 && Clock::now() < impl_->pollUntil) {
            polling = true;
            const auto start = Clock::now();
            const auto end = std::min(impl_->pollUntil, start + timeout);
            while ((ran = impl_->io.poll_one()) == 0 && Clock::now() < end) std::this_thread::yield();
            timeout -= std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        }
        if (ran == 0 && timeout.count() > 0) ran = impl_->io.run_one_for(timeout);
        // Bounded: a socket that always has more (each read may parse a
        // thousand events) would keep the owner from its frame. While a
        // reply is awaited, the owner gets it at once: no further poll.
        const auto until = std::chrono::steady_clock::now() + kBudgetPerWait;
        while (ran < kMaxPerWait && !(polling && impl_->handed) && std::chrono::steady_clock::now() < until &&
               impl_->io.poll_one() > 0)
            ++ran;
    } catch (const std::exception& e) {
        // A handler that throws must not take the owner's loop with it.
        engine::log::error("loop", std::string("network work failed: ") + e.what());
    }
    if (impl_->io.stopped()) impl_->io.restart();
    return ran;
}

void IoLoop::pollFor(std::chrono::microseconds span) {
    impl_->pollUntil = std::max(impl_->pollUntil, std::chrono::steady_clock::now() + span);
}

std::size_t IoLoop::poll() { return wait(std::chrono::microseconds(0)); }

void IoLoop::wake() {
    // A handler of this loop is running on this thread: the wait returns after it anyway.
    if (impl_->io.get_executor().running_in_this_thread()) {
        impl_->handed = true;
        return;
    }
    asio::post(impl_->io, [] {});
}

void IoLoop::watchReadable(int fd, std::function<void()> ready) {
    auto& d = impl_->watched.emplace_back(std::make_unique<asio::posix::stream_descriptor>(impl_->io, fd));
    impl_->arm(*d, std::make_shared<std::function<void()>>(std::move(ready)));
}

void IoLoop::watchSignals(std::initializer_list<int> signals, std::function<void(int)> raised) {
    if (!impl_->signals) impl_->signals.emplace(impl_->io);
    for (int signal : signals) {
        boost::system::error_code ec;
        impl_->signals->add(signal, ec);
        if (ec) engine::log::warn("loop", "cannot watch signal " + std::to_string(signal) + ": " + ec.message());
    }
    impl_->raised = std::move(raised);
    impl_->armSignals();
}

asio::io_context& IoLoop::context() { return impl_->io; }

}  // namespace net
