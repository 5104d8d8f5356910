/*
 * Drives the file-backed analytics and attribution services with a recording HTTP double and a
 * scheduler whose time moves only by rt.advance(). An event becomes one JSON line in a temporary
 * folder and, when the endpoint is usable, an entry in a queue that is posted in batches. Tests
 * then answer the recorded POST by hand and look at the queue, the file, the log and the next
 * POST. Dependency checks take another route: their answers wait in a main-thread queue until it
 * is drained. The last test covers the recording doubles, which need no fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/main_thread_queue.h"
#include "engine/runtime.h"
#include "engine/scope.h"
#include "platform/analytics.h"
#include "platform/recording_http.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::EventLog;
using platform::FileAnalytics;
using platform::FileAttribution;
using platform::HttpResponse;
using ::testing::ElementsAre;

namespace {

constexpr const char* kEndpoint = "https://collect.example.test/batch";


// Every line of the file, each parsed; a line that is not JSON fails the test.
std::vector<json> readLines(const fs::path& file) {
    // A file that does not exist gives an empty result, because the stream fails to open and the
    // loop never runs.
    std::vector<json> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The false turns exceptions off, so a broken line comes back as a discarded value and the
        // failure message can quote it. EXPECT is used because gtest's ASSERT macros return
        // without a value and so work only in void functions.
        json j = json::parse(line, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << "not JSON: " << line;
        out.push_back(j);
    }
    return out;
}

// Lines without an "event" key, such as those with a "kind", are skipped, so the sizes of the
// result count events alone.
std::vector<std::string> eventNames(const std::vector<json>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.contains("event")) out.push_back(l["event"].get<std::string>());
    return out;
}

HttpResponse status(int code) {
    HttpResponse r;
    r.status = code;
    return r;
}

// Leaves the status unset and fills only the error, as when no HTTP answer arrives at all;
// status(503) is the other sort of failure.
HttpResponse refused() {
    HttpResponse r;
    r.error = "Connection refused";
    return r;
}

class AnalyticsTest : public ::testing::Test {
protected:
    // http and the scheduler go in by address, so a test sees the service's POSTs in http and
    // fires its timers through rt.
    platform::EventLogOptions options(std::string endpoint = kEndpoint) {
        return {dir.path(), std::move(endpoint), &http, &rt.scheduler};
    }
    // A service with collection on, ready for events.
    std::unique_ptr<FileAnalytics> collecting(std::string endpoint = kEndpoint) {
        auto a = std::make_unique<FileAnalytics>(queue, options(std::move(endpoint)));
        // Switching collection on writes a line of its own, so the file already exists before the
        // first event.
        a->setCollectionEnabled(true);
        return a;
    }
    // The range is half-open, as in names(): 0, 19 logs e0 to e18, which is 19 events.
    void logEvents(platform::Analytics& a, int from, int to) {
        for (int i = from; i < to; ++i) a.logEvent("e" + std::to_string(i));
    }
    // The event names in the body of the i-th POST.
    std::vector<std::string> posted(std::size_t i) {
        const auto& req = http.calls().at(i).request;
        json body = json::parse(req.body, nullptr, false);
        EXPECT_TRUE(body.is_array()) << req.body;
        return eventNames(std::vector<json>(body.begin(), body.end()));
    }
    static std::vector<std::string> names(int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i) out.push_back("e" + std::to_string(i));
        return out;
    }

    // Services are built inside the test bodies, so they are destroyed before these members, to
    // which they were given pointers or references.
    TempFolder dir;
    engine::Runtime rt;
    platform::RecordingHttp http;
    engine::MainThreadQueue queue;
};

}  // namespace

TEST_F(AnalyticsTest, TwentyEventsMakeOnePostAtOnce) {
    auto a = collecting();
    // One short of a batch of 20. The twentieth event below must send from inside logEvent, as no
    // time is advanced.
    logEvents(*a, 0, 19);
    EXPECT_TRUE(http.calls().empty());
    a->logEvent("e19");
    ASSERT_EQ(http.calls().size(), 1u);
    const auto& req = http.calls()[0].request;
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.url, kEndpoint);
    EXPECT_EQ(req.contentType, "application/json");
    EXPECT_EQ(posted(0), names(0, 20));

    ASSERT_TRUE(http.respondNext(status(200)));
    EXPECT_EQ(a->log().queued(), 0u);
    // Well past the 5 s wait, so a timer left over from the first event would show up here as a
    // second POST.
    rt.advance(10);
    EXPECT_EQ(http.calls().size(), 1u);  // nothing left to send
}

TEST_F(AnalyticsTest, FewerEventsGoFiveSecondsAfterTheFirstQueuedOne) {
    auto a = collecting();
    a->logEvent("e0");
    rt.advance(3);
    a->logEvent("e1");  // does not restart the wait
    // 3 + 1.9 = 4.9 s after e0, and the next step makes it 5.1 s. Had e1 restarted the wait, the
    // POST would not be due until 8 s.
    rt.advance(1.9);
    EXPECT_TRUE(http.calls().empty());
    rt.advance(0.2);
    ASSERT_EQ(http.calls().size(), 1u);
    EXPECT_EQ(posted(0), names(0, 2));

    // Events queued while a POST is in flight wait for its answer, then their own 5 s.
    a->logEvent("e2");
    rt.advance(6);
    EXPECT_EQ(http.calls().size(), 1u);
    // The follow-up POST starts while this answer is being handled, with no advance between. 204
    // counts as success just as 200 does.
    ASSERT_TRUE(http.respondNext(status(204)));
    ASSERT_EQ(http.calls().size(), 2u);  // e2 was already due
    EXPECT_EQ(posted(1), names(2, 3));
}

TEST_F(AnalyticsTest, AFailedPostKeepsItsEventsForTheNextBatch) {
    auto a = collecting();
    logEvents(*a, 0, 20);
    ASSERT_EQ(http.calls().size(), 1u);
    {
        engine::log::Capture logs;
        ASSERT_TRUE(http.respondNext(status(503)));
        EXPECT_TRUE(logs.contains("upload failed (status 503)")) << "a warning names the failure";
    }
    // Events leave the queue on a successful answer, not on sending, so the failed batch is still
    // counted.
    EXPECT_EQ(a->log().queued(), 20u);

    // The queue is over a batch, but a failed endpoint is not hammered: the next try waits 5 s.
    logEvents(*a, 20, 25);
    EXPECT_EQ(http.calls().size(), 1u);
    rt.advance(4.9);
    EXPECT_EQ(http.calls().size(), 1u);
    rt.advance(0.2);
    ASSERT_EQ(http.calls().size(), 2u);
    // 25 events are queued but a batch stops at 20, so e20 to e24 stay behind for a later POST.
    EXPECT_EQ(posted(1), names(0, 20));  // the failed batch first, same events in the same order

    // A second failure in a row waits twice as long.
    ASSERT_TRUE(http.respondNext(refused()));
    rt.advance(9.9);
    EXPECT_EQ(http.calls().size(), 2u);
    rt.advance(0.2);
    ASSERT_EQ(http.calls().size(), 3u);
    EXPECT_EQ(posted(2), names(0, 20));

    // Success: the rest, long due, goes straight after.
    ASSERT_TRUE(http.respondNext(status(200)));
    // Five events are fewer than a batch, but they were logged 15.2 s ago (4.9 + 0.2 + 9.9 + 0.2),
    // far beyond their 5 s.
    ASSERT_EQ(http.calls().size(), 4u);
    EXPECT_EQ(posted(3), names(20, 25));
    ASSERT_TRUE(http.respondNext(status(200)));
    EXPECT_EQ(a->log().queued(), 0u);
}

TEST_F(AnalyticsTest, TheQueueKeepsTheNewestThousandWhileTheEndpointIsDown) {
    auto a = collecting();
    logEvents(*a, 0, 20);
    // The failure starts the 5 s pause, so the 985 events logged next pile up instead of being
    // sent.
    ASSERT_TRUE(http.respondNext(refused()));
    engine::log::Capture logs;
    logEvents(*a, 20, 1005);
    // 20 + 985 = 1005 events against room for 1000, so e0 to e4 go, although they belonged to the
    // failed batch. The retry therefore starts at e5.
    EXPECT_EQ(a->log().queued(), EventLog::kMaxQueued);
    EXPECT_TRUE(logs.contains("dropping the oldest"));

    rt.advance(5.1);
    ASSERT_EQ(http.calls().size(), 2u);
    EXPECT_EQ(posted(1), names(5, 25));
    ASSERT_TRUE(http.respondNext(status(200)));
    EXPECT_TRUE(logs.contains("5 events were dropped"));
    // 1000 less the 20 just accepted.
    EXPECT_EQ(a->log().queued(), 980u);
    // Every event stays in the file all the same.
    EXPECT_EQ(eventNames(readLines(a->log().file())).size(), 1005u);
}

TEST_F(AnalyticsTest, WithoutAUsableEndpointNothingIsPosted) {
    for (const char* endpoint : {"", "ftp://collect.example.test/", "file:///etc/passwd", "collect.example.test"}) {
        SCOPED_TRACE(endpoint);
        // A folder for each round, so the count of 25 lines below does not include those of
        // earlier rounds.
        TempFolder own;
        engine::log::Capture logs;
        FileAnalytics a(queue, {own.path(), endpoint, &http, &rt.scheduler});
        a.setCollectionEnabled(true);
        // Each way to start a POST is tried: more than a full batch, more than 5 s, and an
        // explicit flush.
        logEvents(a, 0, 25);
        rt.advance(10);
        a.log().flush();
        EXPECT_TRUE(http.calls().empty());
        EXPECT_FALSE(a.log().uploading());
        EXPECT_EQ(eventNames(readLines(a.log().file())).size(), 25u);
        if (*endpoint) {
            EXPECT_TRUE(logs.contains("not an http(s) address"));
        }
    }
    // An endpoint without the means to send is refused the same way.
    engine::log::Capture logs;
    // The address is a good one here; only the null http stands in the way.
    FileAttribution t({dir.path(), kEndpoint, nullptr, &rt.scheduler});
    EXPECT_FALSE(t.log().uploading());
    EXPECT_TRUE(logs.contains("needs http and a scheduler"));
}

TEST_F(AnalyticsTest, FileLinesAreJsonInOrderAndNothingIsCollectedBeforeTheSwitch) {
    FileAnalytics a(queue, options());
    a.logEvent("early");                           // dropped
    a.setUserProperty("sign_up_method", "Google");  // kept for later events, no line yet
    // The file is created by the first line written, not by the constructor.
    EXPECT_FALSE(fs::exists(a.log().file()));

    a.setCollectionEnabled(true);
    a.setUserId("dev-1");
    a.setSessionTimeout(1800);
    a.logEvent("Init");
    // An empty value removes the property: its line carries null, and the next event has no
    // properties.
    a.setUserProperty("sign_up_method", "");
    a.logEvent("userLogin");
    // Turning collection off is itself recorded, as the last line; the user id set afterwards
    // leaves none.
    a.setCollectionEnabled(false);
    a.logEvent("late");  // dropped
    a.setUserId("dev-2");

    auto lines = readLines(a.log().file());
    ASSERT_EQ(lines.size(), 7u);
    // The time comes from a clock, so only its shape is checked and body() takes it out before the
    // comparisons.
    std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const auto& l : lines) {
        // ASSERT, because operator[] on a const json object with a missing key is undefined
        // behaviour.
        ASSERT_TRUE(l.contains("time"));
        EXPECT_TRUE(std::regex_match(l["time"].get<std::string>(), iso)) << l;
    }
    // Takes its argument by value, so erasing leaves the caller's line alone. Comparing whole
    // objects also catches an unexpected extra key.
    auto body = [](json l) {
        l.erase("time");
        return l;
    };
    EXPECT_EQ(body(lines[0]), json({{"kind", "collection"}, {"enabled", true}}));
    EXPECT_EQ(body(lines[1]), json({{"kind", "userId"}, {"userId", "dev-1"}}));
    EXPECT_EQ(body(lines[2]), json({{"kind", "sessionTimeout"}, {"seconds", 1800}}));
    EXPECT_EQ(body(lines[3]),
              json({{"event", "Init"}, {"userId", "dev-1"}, {"properties", {{"sign_up_method", "Google"}}}}));
    EXPECT_EQ(body(lines[4]), json({{"kind", "userProperty"}, {"name", "sign_up_method"}, {"value", nullptr}}));
    EXPECT_EQ(body(lines[5]), json({{"event", "userLogin"}, {"userId", "dev-1"}, {"properties", json::object()}}));
    EXPECT_EQ(body(lines[6]), json({{"kind", "collection"}, {"enabled", false}}));

    // Only events are uploaded: two of them, waiting for their 5 s.
    EXPECT_EQ(a.log().queued(), 2u);
}

TEST_F(AnalyticsTest, BadNamesAreRefusedAndOddOnesAreWrittenAsValidJson) {
    auto a = collecting();
    FileAttribution t(options());
    struct Case {
        std::string name;
        bool accepted;
    };
    // Accepted names here have 1 to 100 bytes, no control characters and valid UTF-8; 100 and 101
    // mark the edge. The explicit lengths matter for the name with a NUL, which would otherwise
    // end at "nul".
    const std::vector<Case> cases = {
        {"", false},
        {std::string(101, 'x'), false},
        {"line\nbreak", false},
        {std::string("nul\0byte", 8), false},
        {std::string("bad\xC3", 4), false},   // cut-off UTF-8
        {std::string("\xFF\xFE", 2), false},  // not UTF-8
        {std::string(100, 'x'), true},
        {R"(quote" back\slash {"x":1})", true},
        {"Ludo \xE2\x9C\x93", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::log::Capture logs;
        // Both files keep growing from case to case, so the check is on the change in size rather
        // than a fixed total.
        auto before = eventNames(readLines(a->log().file())).size();
        a->logEvent(c.name);
        t.logEvent(c.name);
        auto after = eventNames(readLines(a->log().file()));
        auto tAfter = eventNames(readLines(t.log().file()));
        if (c.accepted) {
            ASSERT_EQ(after.size(), before + 1);
            EXPECT_EQ(after.back(), c.name);
            EXPECT_EQ(tAfter.back(), c.name);
        } else {
            EXPECT_EQ(after.size(), before);
            EXPECT_TRUE(logs.contains("event refused"));
        }
    }
    // One for each accepted case; refused names reach neither the file nor the queue.
    EXPECT_EQ(a->log().queued(), 3u);

    // Bad user data is refused and leaves the last good values in place.
    engine::log::Capture logs;
    a->setUserId("dev-1");
    a->setUserId(std::string("\x01", 1));
    a->setUserProperty("", "Google");
    a->setSessionTimeout(0);
    a->logEvent("after");
    auto lines = readLines(a->log().file());
    EXPECT_EQ(lines.back()["userId"], "dev-1");
    EXPECT_EQ(lines.back()["properties"], json::object());
    EXPECT_TRUE(logs.contains("user id refused"));
    EXPECT_TRUE(logs.contains("user property refused"));
    EXPECT_TRUE(logs.contains("session time-out refused"));
}

TEST_F(AnalyticsTest, ALineCutShortEarlierDoesNotSwallowTheNextAndALargeFileIsMovedAside) {
    fs::path file = dir.path() / FileAttribution::kFileName;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // service opens the file. The last line has no newline, as if a writer had stopped halfway.
    std::ofstream(file) << "{\"time\":\"x\",\"event\":\"whole\"}\n{\"time\":\"x\",\"ev";
    {
        FileAttribution t(options(""));
        t.logEvent("next");
    }
    // Read raw, since readLines would fail the test on the broken line. Three lines prove that a
    // newline was put in before "next".
    std::ifstream in(file);
    std::vector<std::string> raw;
    for (std::string l; std::getline(in, l);) raw.push_back(l);
    ASSERT_EQ(raw.size(), 3u) << ::testing::PrintToString(raw);
    EXPECT_EQ(raw[1], "{\"time\":\"x\",\"ev");
    EXPECT_EQ(json::parse(raw[2])["event"], "next");

    // Grown past the cap: the file goes to ".1" and a new one starts.
    fs::resize_file(file, EventLog::kMaxFileBytes);
    FileAttribution t(options(""));
    t.logEvent("over");
    t.logEvent("fresh");
    fs::path old = file;
    // += adds to the file name itself, whereas /= would add a path component.
    old += ".1";
    ASSERT_TRUE(fs::exists(old));
    EXPECT_GT(fs::file_size(old), EventLog::kMaxFileBytes);
    EXPECT_THAT(eventNames(readLines(file)), ElementsAre("fresh"));
    // The lines carry the user id: a file we make is the user's alone.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A write that stops part-way (here: the file size limit, as a full disk
// would) is taken back, so the file never holds half a line.
TEST_F(AnalyticsTest, AFailedWriteLeavesOnlyWholeLines) {
    FileAttribution t(options(""));
    ASSERT_TRUE(t.log().write({{"event", "first"}}, false));
    auto size = fs::file_size(t.log().file());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; with it ignored, the write reports an error
    // instead.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Room for 10 more bytes, less than the 15 of {"event":"cut"}, so a write can start but not
    // finish. Only the soft limit drops, which lets the process raise it again.
    small.rlim_cur = static_cast<rlim_t>(size + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    engine::log::Capture logs;
    // The result is kept and checked after the limit is restored. An ASSERT failing in between
    // would return early and leave the whole process with the small limit.
    bool written = t.log().write({{"event", "cut"}}, false);
    t.logEvent("cut again");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(logs.contains("cannot write"));
    EXPECT_EQ(fs::file_size(t.log().file()), size);
    t.logEvent("after");
    EXPECT_TRUE(logs.contains("works again"));
    // The two events that failed are lost, not written later.
    EXPECT_THAT(eventNames(readLines(t.log().file())), ElementsAre("first", "after"));
}

TEST_F(AnalyticsTest, AttributionWritesItsOwnFileAndPostsInBatches) {
    FileAttribution t(options("http://127.0.0.1:9/attr"));
    for (int i = 0; i < 20; ++i) t.logEvent("af_e" + std::to_string(i));
    ASSERT_EQ(http.calls().size(), 1u);
    EXPECT_EQ(http.calls()[0].request.url, "http://127.0.0.1:9/attr");
    auto lines = readLines(dir.path() / FileAttribution::kFileName);
    ASSERT_EQ(lines.size(), 20u);
    lines[0].erase("time");
    // Attribution lines hold just the time and the event, and no collection switch had to be
    // turned on first.
    EXPECT_EQ(lines[0], json({{"event", "af_e0"}}));
    EXPECT_FALSE(fs::exists(dir.path() / FileAnalytics::kFileName));
}

TEST_F(AnalyticsTest, GoingAwayCancelsTheWaitAndThePostInFlight) {
    auto a = collecting();
    logEvents(*a, 0, 20);
    // The twenty-first event sits behind the unanswered POST, so the service goes away with both a
    // request and queued work outstanding.
    a->logEvent("waiting");
    ASSERT_EQ(http.pendingCount(), 1u);
    auto id = http.calls()[0].id;
    a.reset();
    EXPECT_FALSE(http.respond(id, status(200)));  // its callback is gone with it
    rt.advance(10);                               // and so is its timer
    EXPECT_EQ(http.calls().size(), 1u);
}

TEST_F(AnalyticsTest, FlushSendsWhatIsQueuedNow) {
    auto a = collecting();
    logEvents(*a, 0, 3);
    // Three events and no time passed, so neither the batch size nor the timer could have caused
    // this POST.
    a->log().flush();
    ASSERT_EQ(http.calls().size(), 1u);
    EXPECT_EQ(posted(0), names(0, 3));
    a->log().flush();  // one POST at a time
    EXPECT_EQ(http.calls().size(), 1u);
}

TEST_F(AnalyticsTest, TheDesktopCheckReportsOnTheNextDrain) {
    // Two different values show that the configured result is passed through unchanged.
    for (int configured : {platform::Analytics::kAvailable, 3}) {
        SCOPED_TRACE(configured);
        FileAnalytics a(queue, options(), configured);
        engine::Scope owner;
        std::vector<int> got;
        a.checkDependencies(owner, [&](int s) { got.push_back(s); });
        EXPECT_TRUE(got.empty());  // never inside the call
        queue.drain();
        EXPECT_THAT(got, ElementsAre(configured));
        // A second drain must not call back again.
        queue.drain();
        EXPECT_EQ(got.size(), 1u);
    }

    // An owner that went before the drain hears nothing, nor does one whose service went.
    std::vector<int> got;
    {
        FileAnalytics a(queue, options());
        engine::Scope owner;
        a.checkDependencies(owner, [&](int s) { got.push_back(s); });
    }
    // This owner lives past the drain, so here it is the end of the service alone that silences
    // the callback.
    engine::Scope owner;
    {
        FileAnalytics a(queue, options());
        a.checkDependencies(owner, [&](int s) { got.push_back(s); });
    }
    // One drain covers both abandoned checks; got is declared before them, so the reference they
    // capture would still be valid.
    queue.drain();
    EXPECT_TRUE(got.empty());
}

TEST(RecordingAnalytics, KeepsEveryCallInOrderAndReportsTheCheckWhenTold) {
    platform::RecordingAnalytics a;
    engine::Scope owner;
    std::vector<int> got;
    a.checkDependencies(owner, [&](int s) { got.push_back(s); });
    // Recorded although collection is not on yet: the double does no filtering, unlike
    // FileAnalytics.
    a.logEvent("before");
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(a.checksWaiting(), 1u);
    // Returns true when a waiting callback was run, and false when there is none left or its owner
    // has gone, as with 7 below.
    EXPECT_TRUE(a.completeCheck(0));
    EXPECT_THAT(got, ElementsAre(0));
    EXPECT_FALSE(a.completeCheck(0));  // once

    a.setCollectionEnabled(true);
    a.setUserProperty("sign_up_method", "Google");
    a.setUserId("dev-1");
    a.setSessionTimeout(1800);
    a.logEvent("Init");
    EXPECT_THAT(a.calls(), ElementsAre("checkDependencies", "logEvent before", "setCollectionEnabled true",
                                       "setUserProperty sign_up_method Google", "setUserId dev-1",
                                       "setSessionTimeout 1800", "logEvent Init"));
    EXPECT_THAT(a.events(), ElementsAre("before", "Init"));

    {
        engine::Scope gone;
        a.checkDependencies(gone, [&](int s) { got.push_back(s); });
    }
    EXPECT_FALSE(a.completeCheck(7));
    EXPECT_EQ(got.size(), 1u);

    platform::RecordingAttribution t;
    t.logEvent("af_Init");
    t.logEvent("af_userLogin");
    EXPECT_THAT(t.events(), ElementsAre("af_Init", "af_userLogin"));
}
