/*
 * Runs the curl client against a loopback server and checks answers, errors, cancellation and
 * shutdown. A worker finishes each request and posts to a MainThreadQueue; the queue's wake hook
 * signals MainLoop, whose runUntil drains the queue so that callbacks run on the test's own
 * thread. Callbacks capture test locals by reference, so a test waits for its answer or ends the
 * request before those locals go. The last test covers the recording client, which needs neither
 * server nor queue.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/main_thread_queue.h"
#include "engine/scope.h"
#include "loopback_http_server.h"
#include "platform/curl_http.h"
#include "platform/recording_http.h"

using platform::CurlHttp;
using platform::HttpResponse;

namespace {

// The main thread of these tests: drains the queue when the worker posts.
class MainLoop {
public:
    MainLoop() {
        // A proxy from the environment would send loopback traffic elsewhere.
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        // The flag is set under the mutex so that a post landing between a drain and the following
        // wait is not lost: the wait sees woken_ and returns at once.
        queue.setWakeHook([this] {
            std::lock_guard lock(mutex_);
            woken_ = true;
            cv_.notify_all();
        });
    }
    // The hook uses mutex_, cv_ and woken_, which are destroyed before queue because members go in
    // reverse order. Without this, a post in between would touch dead objects.
    ~MainLoop() { queue.setWakeHook({}); }

    // Runs frames until `pred` holds; false after a generous deadline.
    template <class Pred>
    bool runUntil(Pred pred, std::chrono::seconds deadline = std::chrono::seconds(10)) {
        // One fixed end time for all rounds, so frequent wake-ups cannot stretch the deadline.
        auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            // Draining comes before the check because the callbacks that make pred true run in
            // here. The mutex is not held, so a callback that posts can run the wake hook without
            // deadlock.
            queue.drain();
            if (pred()) return true;
            std::unique_lock lock(mutex_);
            // At the deadline pred gets a last look, without another drain.
            if (!cv_.wait_until(lock, end, [this] { return woken_; })) return pred();
            // Cleared before the next drain, so a post arriving from here on sets it again and
            // brings another round.
            woken_ = false;
        }
    }
    // Waits until something is posted, without running it.
    bool waitForPost() {
        std::unique_lock lock(mutex_);
        // Asks the queue instead of woken_, so the flag stays set for a later runUntil.
        return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return queue.pending() > 0; });
    }

    engine::MainThreadQueue queue;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// Members are destroyed in reverse order: the owner first, then the client, the server, and last
// the loop whose queue the client was given.
class CurlHttpTest : public testing::Test {
protected:
    MainLoop loop;
    testhttp::LoopbackHttpServer server;
    // Optional so that a test can destroy the client while the server and the queue live on.
    std::optional<CurlHttp> http{std::in_place, loop.queue};
    engine::Scope owner;

    // Turns the asynchronous get into a blocking call. If no answer comes, the expectation fails
    // and a default response is returned, so the caller's checks go on instead of reading an empty
    // optional.
    HttpResponse fetch(const std::string& url, double timeout = 10.0) {
        std::optional<HttpResponse> got;
        http->get(owner, url, [&](const HttpResponse& r) { got = r; }, timeout);
        EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); })) << url;
        return got.value_or(HttpResponse{});
    }
};

}  // namespace

TEST_F(CurlHttpTest, GetGivesStatusAndBodyOnTheMainThreadAndNeverInsideTheCall) {
    struct Case {
        const char* path;
        int status;
        const char* body;
        bool ok;
    };
    for (const Case& c : {Case{"/hello", 200, "hello", true}, Case{"/missing", 404, "not here", false}}) {
        SCOPED_TRACE(c.path);
        std::optional<HttpResponse> got;
        std::thread::id ranOn;
        http->get(owner, server.url(c.path), [&](const HttpResponse& r) {
            got = r;
            ranOn = std::this_thread::get_id();
        });
        // Nothing has drained the queue yet, so a value here would mean that the callback ran
        // inside get().
        EXPECT_FALSE(got.has_value());
        ASSERT_TRUE(loop.runUntil([&] { return got.has_value(); }));
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_EQ(got->status, c.status);
        EXPECT_EQ(got->body, c.body);
        EXPECT_EQ(got->error, "") << "an HTTP status is not a transport error";
        EXPECT_EQ(got->ok(), c.ok);
    }
    EXPECT_EQ(http->pendingCount(), 0u);
}

TEST_F(CurlHttpTest, PostSendsItsBodyAndContentType) {
    std::optional<HttpResponse> got;
    http->post(owner, server.url("/echo"), R"({"event":"start"})", "application/json",
               [&](const HttpResponse& r) { got = r; });
    ASSERT_TRUE(loop.runUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->status, 200);
    // The echo route joins method, content type and body with bars, so one comparison covers all
    // three.
    EXPECT_EQ(got->body, R"(POST|application/json|{"event":"start"})");
}

TEST_F(CurlHttpTest, ConnectionRefusedAndTimeoutAreErrorsWithoutStatus) {
    // Lives until the end of the test, which keeps the port taken while the fetch tries it.
    testhttp::RefusingPort refusing;
    HttpResponse refused = fetch("http://127.0.0.1:" + std::to_string(refusing.port()) + "/hello");
    EXPECT_EQ(refused.status, 0);
    EXPECT_NE(refused.error, "");
    EXPECT_FALSE(refused.ok());

    // The server reads this request but never answers, so the 0.2 second limit is what ends it.
    HttpResponse late = fetch(server.url("/hang"), 0.2);
    EXPECT_EQ(late.status, 0);
    EXPECT_NE(late.error.find("timed out"), std::string::npos) << late.error;
}

TEST_F(CurlHttpTest, AddressesThatAreNotWebAddressesAreRefusedBeforeAnyTraffic) {
    engine::log::Capture capture;
    // Covers other schemes, a missing host, a missing scheme and a space in the path.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "http://",
                            "127.0.0.1/hello", "http://127.0.0.1/a b", "javascript:alert(1)"}) {
        SCOPED_TRACE(url);
        HttpResponse r = fetch(url);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.error, "");
    }
    EXPECT_TRUE(capture.contains("not http or https"));
    // A redirect may not leave http either.
    HttpResponse redirected = fetch(server.url("/to-file"));
    EXPECT_EQ(redirected.status, 0);
    EXPECT_NE(redirected.error, "");
    // The single entry is the /to-file request itself.
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(CurlHttpTest, CancelledRequestsAbortTheirTransferAndNeverCallBack) {
    // The three ways a request ends early: its owner is destroyed, its owner
    // is cancelled, or the request itself is cancelled.
    enum class Way { DestroyOwner, CancelOwner, CancelId };
    // One server serves all three rounds and its counters keep growing, so the rounds wait for 1,
    // 2 and 3.
    int abandoned = 0;
    for (Way way : {Way::DestroyOwner, Way::CancelOwner, Way::CancelId}) {
        SCOPED_TRACE(static_cast<int>(way));
        bool called = false;
        auto requestOwner = std::make_unique<engine::Scope>();
        auto id = http->get(*requestOwner, server.url("/hang"), [&](const HttpResponse&) { called = true; });
        // Waits until the server holds the request, so that the cancellation meets a transfer in
        // flight and not one that has yet to start.
        ASSERT_TRUE(server.waitHanging(abandoned + 1));
        switch (way) {
            case Way::DestroyOwner: requestOwner.reset(); break;
            case Way::CancelOwner: requestOwner->cancel(); break;
            case Way::CancelId: http->cancel(id); break;
        }
        ASSERT_TRUE(server.waitAbandoned(++abandoned)) << "the transfer was not aborted";
        // Later work on the same owner still runs.
        if (requestOwner) {
            std::optional<HttpResponse> next;
            http->get(*requestOwner, server.url("/hello"), [&](const HttpResponse& r) { next = r; });
            ASSERT_TRUE(loop.runUntil([&] { return next.has_value(); }));
            EXPECT_EQ(next->body, "hello");
        } else {
            // The request's owner is gone in this round, so the fixture's own owner carries the
            // follow-up.
            EXPECT_EQ(fetch(server.url("/hello")).body, "hello");
        }
        // Checked after the follow-up request, whose drains would have run a late callback.
        EXPECT_FALSE(called);
    }
}

TEST_F(CurlHttpTest, OwnerGoneBetweenCompletionAndDrainMeansNoCallback) {
    bool called = false;
    auto requestOwner = std::make_unique<engine::Scope>();
    http->get(*requestOwner, server.url("/hello"), [&](const HttpResponse&) { called = true; });
    // The answer is now queued but not yet run. Stopping the transfer is too late at this point,
    // so the queued call itself must notice that its owner has gone.
    ASSERT_TRUE(loop.waitForPost());
    requestOwner.reset();
    loop.queue.drain();
    EXPECT_FALSE(called);
    EXPECT_EQ(http->pendingCount(), 0u);
}

TEST_F(CurlHttpTest, ManyConcurrentRequestsAllCompleteWithTheirOwnAnswers) {
    constexpr int kCount = 100;
    // Sized up front because callbacks fill it by index, in any order. They run on this thread
    // during drain, so got and done need no lock.
    std::vector<std::optional<HttpResponse>> got(kCount);
    int done = 0;
    for (int i = 0; i < kCount; ++i)
        http->get(owner, server.url("/n/" + std::to_string(i)), [&, i](const HttpResponse& r) {
            // The index is captured by value, since the loop variable is gone by the time this
            // runs.
            got[i] = r;
            ++done;
        });
    ASSERT_TRUE(loop.runUntil([&] { return done == kCount; }, std::chrono::seconds(30)));
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(got[i].has_value());
        EXPECT_EQ(got[i]->status, 200);
        EXPECT_EQ(got[i]->body, std::to_string(i));
    }
}

TEST_F(CurlHttpTest, DestroyingTheClientAbandonsTransfersInFlight) {
    bool called = false;
    http->get(owner, server.url("/hang"), [&](const HttpResponse&) { called = true; });
    ASSERT_TRUE(server.waitHanging(1));
    http.reset();
    EXPECT_TRUE(server.waitAbandoned(1));
    // Runs whatever was posted before the client went away, so that a stray callback would show.
    loop.queue.drain();
    EXPECT_FALSE(called);
}

TEST(RecordingHttp, KeepsRequestsAndRunsAnswersOnlyWhileTheOwnerLives) {
    platform::RecordingHttp http;
    engine::Scope owner;
    std::vector<std::string> answers;
    // Joins the three fields into one string: status 200 with body "A" and no error becomes
    // "200A".
    auto record = [&](const HttpResponse& r) { answers.push_back(std::to_string(r.status) + r.body + r.error); };
    auto first = http.get(owner, "http://example.test/a", record);
    auto second = http.post(owner, "http://example.test/b", "x=1", "text/plain", record, 3.0);
    ASSERT_EQ(http.calls().size(), 2u);
    EXPECT_EQ(http.calls()[1].request.method, "POST");
    EXPECT_EQ(http.calls()[1].request.body, "x=1");
    EXPECT_EQ(http.calls()[1].request.contentType, "text/plain");
    EXPECT_EQ(http.calls()[1].request.timeoutSeconds, 3.0);
    EXPECT_TRUE(answers.empty());

    // The oldest pending request is answered, here the first, so a second answer to it is refused.
    EXPECT_TRUE(http.respondNext({200, "A", ""}));
    EXPECT_FALSE(http.respond(first, {200, "again", ""}));
    EXPECT_TRUE(http.isPending(second));
    owner.cancel();
    EXPECT_FALSE(http.isPending(second));
    EXPECT_FALSE(http.respond(second, {0, "", "late"}));

    auto third = http.get(owner, "http://example.test/c", record);
    http.cancel(third);
    // The only request left was cancelled, so there is nothing to answer.
    EXPECT_FALSE(http.respondNext({500, "", ""}));
    EXPECT_EQ(answers, (std::vector<std::string>{"200A"}));
}
