#pragma once
// A wait that the owner's thread runs: network work of the clients made on
// it (their sockets, timers, TLS) runs inside wait(), on that thread, so what
// a read brings reaches the owner's queue without a hand-over between
// threads or a wake-up of a sleeping thread.
//
//   net::IoLoop loop;
//   queue.setWakeHook([&loop] { loop.wake(); });
//   net::SocketIOClient io(queue, loop);
//   for (;;) { if (queue.drain() == 0) loop.wait(timeout); }
//
// The owner drains its queue before each wait. The loop must outlive the
// clients made on it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace net {

class IoLoop {
public:
    IoLoop();
    ~IoLoop();
    IoLoop(const IoLoop&) = delete;
    IoLoop& operator=(const IoLoop&) = delete;

    // Owner's thread. Runs what is ready (at most a few dozen handlers or
    // about 2 ms of them, so a flood cannot hold the owner), first waiting up to `timeout` for
    // something to come (a socket, a timer, a wake()); how many ran.
    std::size_t wait(std::chrono::microseconds timeout);
    // Owner's thread. Runs what is ready without waiting.
    std::size_t poll();

    // Owner's thread. The waits of the next `span` poll instead of sleeping:
    // what comes within it (a reply) is taken without a wake-up.
    void pollFor(std::chrono::microseconds span);

    // Any thread: the current or next wait() returns at once. Nothing to do
    // when called from inside wait() on the owner's thread.
    void wake();

    // Owner's thread. Until the loop goes, wait() returns when `fd` (not
    // owned) is readable and calls `ready` (the display's connection, whose
    // events the owner then reads itself).
    void watchReadable(int fd, std::function<void()> ready);

    // Owner's thread. Until the loop goes, these signals end the current
    // wait and call `raised` (in place of anyone's handler for them).
    void watchSignals(std::initializer_list<int> signals, std::function<void(int)> raised);

    boost::asio::io_context& context();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
