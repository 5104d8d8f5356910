/*
 * Checks how items pushed from one thread reach a handler on the thread that drains a main-thread
 * queue: in order, at most a set number per drain, and not after a stop. The fixture ties together
 * a queue, an inbox created on it and a list of what the handler saw, so a test pushes items,
 * calls drain() and reads the list. A whole backlog is one task in the queue, and the inbox works
 * it off over several drains.
 */
#include "net/event_inbox.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/main_thread_queue.h"

namespace {

using Kind = net::InboundItem::Kind;

net::InboundItem event(int i) { return {Kind::Event, "res", JsonValue(i)}; }

struct InboxFixture {
    explicit InboxFixture(std::size_t maxPerDrain)
        : inbox(net::EventInbox::create(queue, maxPerDrain, [this](net::InboundItem& item) {
              // An Event must carry a whole number, since the result of integer() is dereferenced
              // unchecked; other kinds are recorded by name.
              seen.push_back(item.kind == Kind::Event ? std::to_string(*item.arg.integer()) : item.name);
          })) {}

    // Declared before the inbox so that it outlives it, as does the list the handler writes to.
    engine::MainThreadQueue queue;
    std::vector<std::string> seen;
    std::shared_ptr<net::EventInbox> inbox;
};

}  // namespace

TEST(EventInbox, ABurstIsOneTaskTakenAFewItemsPerDrainInOrder) {
    InboxFixture f(100);
    f.inbox->push({Kind::Open, "open", {}});
    for (int i = 0; i < 248; ++i) f.inbox->push(event(i));
    f.inbox->push({Kind::Close, "close", {}});
    EXPECT_EQ(f.queue.pending(), 1u);  // one task for the whole burst
    EXPECT_EQ(f.inbox->backlog(), 250u);

    // Work posted during the burst is not kept waiting behind all of it.
    bool other = false;
    f.queue.post([&] { other = true; });
    std::vector<std::size_t> perDrain;
    while (f.queue.pending() > 0) {
        auto before = f.seen.size();
        f.queue.drain();
        perDrain.push_back(f.seen.size() - before);
        if (perDrain.size() == 1) {
            EXPECT_TRUE(other);
        }
        // Items arriving meanwhile join the end.
        if (perDrain.size() == 2) f.inbox->push({Kind::Error, "late", {}});
    }
    // 250 items plus the late one are 251. The late item is pushed after the second drain, with 50
    // still waiting, so the third drain takes 51.
    EXPECT_EQ(perDrain, (std::vector<std::size_t>{100, 100, 51}));
    ASSERT_EQ(f.seen.size(), 251u);
    EXPECT_EQ(f.seen.front(), "open");
    for (int i = 0; i < 248; ++i) EXPECT_EQ(f.seen[static_cast<std::size_t>(i) + 1], std::to_string(i));
    EXPECT_EQ(f.seen[249], "close");
    EXPECT_EQ(f.seen[250], "late");
    EXPECT_EQ(f.inbox->backlog(), 0u);

    // Quiet again: the next item posts a new task.
    f.inbox->push(event(7));
    EXPECT_EQ(f.queue.pending(), 1u);
    f.queue.drain();
    EXPECT_EQ(f.seen.back(), "7");
}

TEST(EventInbox, PushesFromAnotherThreadAllArriveInOrder) {
    InboxFixture f(64);
    constexpr int kCount = 20000;
    std::thread net([&] {
        for (int i = 0; i < kCount; ++i) f.inbox->push(event(i));
    });
    // The handler runs inside drain() on this thread, so the list needs no lock although the
    // pushes come from another.
    while (f.seen.size() < static_cast<std::size_t>(kCount)) {
        auto before = f.seen.size();
        f.queue.drain();
        ASSERT_LE(f.seen.size() - before, 64u);
        if (f.seen.size() == before) std::this_thread::yield();
    }
    net.join();
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(f.seen[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST(EventInbox, NothingIsDeliveredAfterStopEvenFromInsideADelivery) {
    engine::MainThreadQueue queue;
    int delivered = 0;
    std::shared_ptr<net::EventInbox> inbox;
    inbox = net::EventInbox::create(queue, 100, [&](net::InboundItem&) {
        // Stopping inside the third delivery must also drop the seven items left in the same
        // batch.
        if (++delivered == 3) inbox->stop();  // as a handler that destroys the client
    });
    for (int i = 0; i < 10; ++i) inbox->push(event(i));
    queue.drain();
    EXPECT_EQ(delivered, 3);
    inbox->push(event(11));
    queue.drain();
    EXPECT_EQ(delivered, 3);
}
