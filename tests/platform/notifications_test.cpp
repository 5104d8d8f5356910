// Desktop notifications over the session D-Bus, against a notification
// service the test runs itself (ctest runs this under dbus-run-session), and
// the event stream's parser.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/log.h"
#include "engine/main_thread_queue.h"
#include "platform/event_stream.h"
#include "platform/notifications.h"
#include "platform/toast.h"
#include "loopback_http_server.h"
#include "support/fake_notification_service.h"

namespace {

// Drains the queue until `done` holds, at most a few seconds.
template <class F>
bool drainUntil(engine::MainThreadQueue& queue, F done) {
    // The steady clock keeps the five seconds right even if the wall clock is set meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // The queued callbacks run here, on the test's own thread, so `done` may read what they
        // wrote without a lock.
        queue.drain();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool sessionBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

}  // namespace

TEST(DbusNotifications, AClickOnANotificationIsATapWithItsData) {
    if (!sessionBus()) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    FakeNotificationService service;
    ASSERT_TRUE(service.running());
    engine::MainThreadQueue queue;
    platform::RecordingToast toast;
    // Declared outside the inner block, so it outlives the listener that writes to it and can be
    // checked once `notifications` is gone.
    std::vector<platform::Notice> taps;
    {
        platform::DbusNotifications notifications(queue, toast);
        ASSERT_TRUE(notifications.connected());
        notifications.setOnTapped([&](const platform::Notice& n) { taps.push_back(n); });
        const platform::Notice invite{"Friendly Battle", "Ann invited you to play Ludo!", R"({"code":"482913"})"};
        notifications.show(invite);
        notifications.show({"Daily Bonus", "Ready", ""});
        // The service records calls on its own thread; without this wait calls[0] could be read
        // from an empty list.
        ASSERT_TRUE(service.waitForCalls(2));
        const auto calls = service.calls();
        EXPECT_EQ(calls[0].app, "Marigold");
        EXPECT_EQ(calls[0].summary, "Friendly Battle");
        EXPECT_EQ(calls[0].body, "Ann invited you to play Ludo!");
        // D-Bus carries actions as one flat list of key and label in turn: "default" is the key a
        // click reports, "Open" its label.
        EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"default", "Open"}));

        // Another button, or somebody else's notification, is no tap.
        service.invoke(calls[0].id, "dismiss");
        // Both wrong signals are queued ahead of the right one and go out in that order, so once
        // the real tap has arrived, a single entry in `taps` shows that they were ignored.
        service.invoke(999);
        service.invoke(calls[0].id);
        ASSERT_TRUE(drainUntil(queue, [&] { return !taps.empty(); }));
        EXPECT_EQ(taps, std::vector<platform::Notice>{invite});
        EXPECT_TRUE(toast.shown().empty());
    }
    // Gone: a late click reaches nobody.
    service.invoke(1);
    // Id 1 is the invite's, as the service numbers from 1: the same click was a tap while
    // `notifications` lived.
    queue.drain();
    EXPECT_EQ(taps.size(), 1u);
}

TEST(DbusNotifications, WithoutAServiceANoticeShowsAsAToastAndTheLogSaysSo) {
    if (!sessionBus()) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    engine::MainThreadQueue queue;
    platform::RecordingToast toast;
    // Starts before `notifications` is built, so lines logged by its constructor are caught as
    // well as those from show().
    engine::log::Capture log;
    platform::DbusNotifications notifications(queue, toast);
    notifications.show({"Friendly Battle", "Ann invited you to play Ludo!", ""});
    ASSERT_TRUE(drainUntil(queue, [&] { return !toast.shown().empty(); }));
    // The toast carries the body alone; the title "Friendly Battle" is left out.
    EXPECT_EQ(toast.shown(), std::vector<std::string>{"Ann invited you to play Ludo!"});
    bool said = false;
    for (const auto& line : log.lines()) said = said || line.text.find("no notification service on D-Bus") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST(CurlEventStream, DeliversEventsOpensAgainAfterTheRetryAndStopsAtARefusal) {
    testhttp::LoopbackHttpServer server;
    engine::MainThreadQueue queue;
    // Both lists outlive the streams, whose callbacks hold references to them. `refusals` must
    // still be empty when the second block starts, or its wait would end at once.
    std::vector<platform::StreamEvent> events;
    std::vector<int> refusals;
    {
        platform::CurlEventStream stream(queue);
        stream.open(server.url("/events"), "device-token", [&](const platform::StreamEvent& e) { events.push_back(e); },
                    [&](int status, const std::string&) { refusals.push_back(status); });
        // The server ends each answer after one event: the second comes from a connection made again.
        ASSERT_TRUE(drainUntil(queue, [&] { return events.size() >= 2; }));
        EXPECT_EQ(events[0], (platform::StreamEvent{"notification", "n1", R"({"a":1})"}));
        EXPECT_EQ(server.seen().at(0).authorization, "Bearer device-token");
        // Open means not given up: the server has already ended an answer by now, and the stream
        // still counts as open between two connections.
        EXPECT_TRUE(stream.isOpen());
    }
    {
        platform::CurlEventStream stream(queue);
        stream.open(server.url("/missing"), "t", [&](const platform::StreamEvent& e) { events.push_back(e); },
                    [&](int status, const std::string&) { refusals.push_back(status); });
        ASSERT_TRUE(drainUntil(queue, [&] { return !refusals.empty(); }));
        EXPECT_EQ(refusals, std::vector<int>{404});
        // The server's tally includes the requests of the first block, so the test compares with
        // the count at the refusal and not with a fixed number.
        const auto asked = server.seen().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // three retry times: nobody asks again
        EXPECT_EQ(server.seen().size(), asked);
    }
}

TEST(StreamParser, EventsEndAtABlankLineWhateverTheChunks) {
    std::vector<platform::StreamEvent> events;
    platform::StreamParser parser([&](platform::StreamEvent e) { events.push_back(std::move(e)); });
    // Five blocks give two events. The retry line and the keep-alive comment carry no data, and
    // neither does the last block, so its type x and id "lonely" are dropped. The middle one ends
    // its lines with \r\n, and its two data lines become one text joined by a newline.
    const std::string stream =
        "retry: 3000\n\n: keep-alive\n\nevent: notification\nid: n1\ndata: {\"a\":1}\n\n"
        "data: one\r\ndata: two\r\n\r\nevent: x\nid: lonely\n\n";
    // Byte by byte, as a slow network hands it over.
    for (char ch : stream) parser.feed(std::string_view(&ch, 1));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (platform::StreamEvent{"notification", "n1", R"({"a":1})"}));
    // Without an event line the type is "message", and the id n1 of the event before is not
    // carried over.
    EXPECT_EQ(events[1], (platform::StreamEvent{"message", "", "one\ntwo"}));
    // A retry line yields no event but its value is kept, here 3000 from the very first block.
    EXPECT_EQ(parser.retryMs(), 3000);
}
