#include "net/io_loop.h"

#include <gtest/gtest.h>

#include <utility>  // first: asio 1.74 uses std::exchange without including it
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(IoLoop, AWakeFromAnotherThreadOrADescriptorEndsTheWait) {
    net::IoLoop loop;
    std::thread other([&] {
        std::this_thread::sleep_for(20ms);
        loop.wake();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_GT(loop.wait(30s), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    other.join();

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int seen = 0;
    loop.watchReadable(fds[0], [&] {
        ++seen;
        char c;
        ASSERT_EQ(::read(fds[0], &c, 1), 1);
    });
    EXPECT_EQ(loop.wait(1ms), 0u);  // nothing to read yet
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_GT(loop.wait(30s), 0u);
    EXPECT_EQ(seen, 1);
    ASSERT_EQ(::write(fds[1], "y", 1), 1);  // watched again after each time
    EXPECT_GT(loop.wait(30s), 0u);
    EXPECT_EQ(seen, 2);

    std::vector<int> raised;
    loop.watchSignals({SIGUSR1}, [&](int signal) { raised.push_back(signal); });
    ASSERT_EQ(::raise(SIGUSR1), 0);
    for (int i = 0; i < 100 && raised.empty(); ++i) loop.wait(10ms);
    EXPECT_EQ(raised, std::vector<int>{SIGUSR1});
    ::close(fds[1]);
    ::close(fds[0]);
}

TEST(IoLoop, OneWaitRunsAFewHandlersAndTheRestLaterInOrder) {
    net::IoLoop loop;
    std::vector<int> ran;
    for (int i = 0; i < 100; ++i) boost::asio::post(loop.context(), [&ran, i] { ran.push_back(i); });
    const auto first = loop.wait(1s);
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 100u);
    EXPECT_EQ(ran.size(), first);
    while (ran.size() < 100) ASSERT_GT(loop.poll(), 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(loop.poll(), 0u);
}

// While a reply is awaited (pollFor), the wait returns as soon as a handler
// has given the owner work (its queue's hook calls wake() from inside the
// wait); outside that window it keeps running what is ready, as before.
TEST(IoLoop, AReplyAwaitedEndsTheWaitOnceTheOwnerHasWork) {
    std::vector<int> ran;
    auto postBatch = [&ran](net::IoLoop& loop) {
        ran.clear();
        boost::asio::post(loop.context(), [&ran, &loop] {
            ran.push_back(0);
            loop.wake();  // what the owner's queue does when a handler posts to it
        });
        for (int i = 1; i < 5; ++i) boost::asio::post(loop.context(), [&ran, i] { ran.push_back(i); });
    };

    net::IoLoop loop;
    loop.pollFor(10s);
    postBatch(loop);
    EXPECT_EQ(loop.wait(1s), 1u);
    EXPECT_EQ(ran, std::vector<int>{0});
    while (ran.size() < 5) ASSERT_GT(loop.poll(), 0u);  // the rest still run, in order
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));

    net::IoLoop idle;  // no reply awaited
    postBatch(idle);
    EXPECT_EQ(idle.wait(1s), 5u);
}

}  // namespace
