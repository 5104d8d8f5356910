/*
 * Checks which callbacks a signal calls, and in what order, as subscribers come and go. The local
 * ints serve as owners through their addresses: subscribing stores a callback under that address,
 * and unsubscribing finds it again by the same one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/signal.h"

using engine::Signal;

TEST(Signal, CallsInOrderDuplicatesTwiceAndRemovesOneOccurrence) {
    Signal<const std::string&> signal;
    std::vector<std::string> calls;
    int a = 0, b = 0;
    signal.subscribe(&a, [&](const std::string& s) { calls.push_back("a:" + s); });
    signal.subscribe(&b, [&](const std::string& s) { calls.push_back("b:" + s); });
    signal.subscribe(&a, [&](const std::string& s) { calls.push_back("a2:" + s); });
    signal.emit("x");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:x", "b:x", "a2:x"}));
    calls.clear();
    // The latest entry of the owner goes first: "a2" is dropped and "a" stays. The result turns
    // false once the owner has none left.
    EXPECT_TRUE(signal.unsubscribe(&a));
    signal.emit("y");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:y", "b:y"}));
    EXPECT_TRUE(signal.unsubscribe(&a));
    EXPECT_FALSE(signal.unsubscribe(&a));
    EXPECT_EQ(signal.size(), 1u);
    Signal<> empty;
    empty.emit();  // nothing to call
}

TEST(Signal, SubscribersChangingDuringAnEmit) {
    Signal<> signal;
    std::vector<std::string> calls;
    int first = 0, second = 0, late = 0;
    signal.subscribe(&first, [&] {
        calls.push_back("first");
        signal.unsubscribe(&second);  // removed before its turn: not called
        signal.subscribe(&late, [&] { calls.push_back("late"); });  // waits for the next emit
        signal.unsubscribe(&first);   // itself, while running
    });
    signal.subscribe(&second, [&] { calls.push_back("second"); });
    signal.emit();
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    // "first" has removed itself, so it does not subscribe "late" a second time and "late" runs
    // once.
    signal.emit();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
}

TEST(Signal, TagsSeparateCallbacksOfOneOwner) {
    Signal<int> signal;
    int owner = 0, sum = 0;
    signal.subscribe(&owner, [&](int v) { sum += v; }, 1);
    signal.subscribe(&owner, [&](int v) { sum += 10 * v; }, 2);
    signal.unsubscribe(&owner, 1);
    signal.emit(2);
    // Only tag 2 is left: 10 * 2 = 20. With both it would be 22.
    EXPECT_EQ(sum, 20);
    signal.unsubscribeAll(&owner);
    EXPECT_EQ(signal.count(&owner), 0u);
}
