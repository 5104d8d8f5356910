/*
 * Checks a queue that threads post tasks to and one thread empties with drain(). A drain runs what
 * was waiting when it began and returns how many tasks that was, counting one that threw. Posting
 * to an empty queue calls the wake hook, on the thread that posts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/main_thread_queue.h"

using engine::MainThreadQueue;

TEST(MainThreadQueue, RunsInPostOrderAndLeavesWorkPostedWhileDrainingForTheNextDrain) {
    MainThreadQueue q;
    std::vector<std::string> ran;
    q.post([&] { ran.push_back("a"); });
    q.post([&] {
        ran.push_back("b");
        q.post([&] { ran.push_back("c"); });  // posted while draining
    });
    EXPECT_EQ(q.pending(), 2u);
    EXPECT_EQ(q.drain(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(q.pending(), 1u);
    EXPECT_EQ(q.drain(), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(q.drain(), 0u);
}

TEST(MainThreadQueue, ManyThreadsPostingLoseNothingAndKeepEachThreadsOrder) {
    MainThreadQueue q;
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    // The tasks write here while drain() runs them, all on this thread, so no lock is needed.
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&q, &seen, t] {
            for (int i = 0; i < kEach; ++i) q.post([&seen, t, i] { seen[t].push_back(i); });
        });
    // The main thread drains while the others post.
    std::size_t ran = 0;
    while (ran < kThreads * kEach) ran += q.drain();
    for (auto& th : threads) th.join();
    EXPECT_EQ(q.drain(), 0u);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(MainThreadQueue, WakeHookRunsOnThePostingThreadWhenTheQueueStopsBeingEmpty) {
    MainThreadQueue q;
    std::atomic<int> wakes{0};
    std::thread::id wokenOn;
    q.setWakeHook([&] {
        wokenOn = std::this_thread::get_id();
        ++wakes;
    });
    std::thread poster([&] {
        q.post([] {});
        q.post([] {});  // already waiting for a drain: no second wake
    });
    // Read before join(), because a joined thread object no longer has the id. The join also makes
    // wokenOn readable here without a lock.
    std::thread::id posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(wokenOn, posterId);
    q.drain();
    q.post([] {});
    EXPECT_EQ(wakes, 2);
    // An empty hook turns waking off, so the count stays at 2.
    q.setWakeHook({});
    q.drain();
    q.post([] {});
    EXPECT_EQ(wakes, 2);
}

TEST(MainThreadQueue, AFailingTaskIsLoggedAndTheRestStillRun) {
    MainThreadQueue q;
    engine::log::Capture capture;
    int after = 0;
    q.post([] { throw std::runtime_error("boom"); });
    q.post([&] { ++after; });
    EXPECT_EQ(q.drain(), 2u);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(capture.contains("boom"));
}
