/*
 * Checks the GS object from construction to destruction against recording services. Building it
 * reads the stored settings; Activate then loads the country list, starts the reachability probe
 * and the analytics check, and installs the message router, so tests of those parts call it first.
 * Time moves only through runtime steps, and replies arrive only when a test hands them to the
 * fake HTTP or analytics service. Persistence is tested by reopening the settings on the same
 * folder, which shows only what reached the disk.
 */
#include <gtest/gtest.h>

#include "core/format.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "gs_fixture.h"

TEST(GS, StartsWithSoundVibrationOnAndNoSessionWhenNothingIsStored) {
    GSFixture f;
    GS& gs = f.make();
    EXPECT_TRUE(gs.isSound);
    EXPECT_TRUE(gs.isVibrate);
    EXPECT_EQ(gs.session.state, GameSession::none);
    // With no isFB stored the answer is true; a stored 0 turns it off, as the next test shows.
    EXPECT_TRUE(gs.signedInWithFacebook());
    // The country list is read when GS is first activated.
    EXPECT_TRUE(gs.countryDetailList.empty());
    gs.Activate();
    EXPECT_GT(gs.countryDetailList.size(), 200u);
    EXPECT_FALSE(gs.countrySprites.empty());
    EXPECT_TRUE(std::is_sorted(gs.countrySprites.begin(), gs.countrySprites.end()));
}

TEST(GS, ReadsStoredSettingsAndTakesOnlyExactSessionNames) {
    struct Case {
        const char* stored;
        GameSession expected;
    } cases[] = {{"login", GameSession::login}, {"none", GameSession::none}, {"Login", GameSession::none},
                 {"", GameSession::none},       {"1", GameSession::none}};
    for (auto& c : cases) {
        GSFixture f;
        // Settings are written before make(), because GS picks them up while it is being built.
        f.settings->setString("session", c.stored);
        f.settings->setInt("sound", 0);
        f.settings->setInt("vibrate", 7);  // only 1 means on
        f.settings->setInt("isFB", 0);
        GS& gs = f.make();
        EXPECT_EQ(gs.session.state, c.expected) << c.stored;
        EXPECT_FALSE(gs.isSound);
        EXPECT_FALSE(gs.isVibrate);
        EXPECT_FALSE(gs.signedInWithFacebook());
    }
}

TEST(GS, SavesSoundAndVibrationWhenSentToTheBackgroundAndOnQuitOnly) {
    GSFixture f;
    GS& gs = f.make();
    gs.isSound = false;
    gs.onPause(false);  // coming back writes nothing
    f.restartSettings();
    EXPECT_FALSE(f.settings->hasKey("sound"));
    // The fixture's GS still holds the old settings object; rebuild it on the reloaded one.
    f.gs.reset();
    GS& again = f.make();
    again.isSound = false;
    again.onPause(true);
    f.restartSettings();
    // The fallback passed here and below is the opposite of the expected value, so a key that was
    // never written fails the check instead of passing by default.
    EXPECT_EQ(f.settings->getInt("sound", 1), 0);
    EXPECT_EQ(f.settings->getInt("vibrate", 0), 1);
    f.gs.reset();
    GS& third = f.make();
    third.isVibrate = false;
    third.onQuit();
    f.restartSettings();
    EXPECT_EQ(f.settings->getInt("vibrate", 1), 0);
}

TEST(GS, NotificationsReachTheirSubscribersInOrder) {
    GSFixture f;
    GS& gs = f.make();
    std::vector<std::string> seen;
    // Only the addresses of a and b matter: they identify the subscriber. One owner may hold
    // several callbacks, which run in the order they were added, not grouped by owner.
    int a = 0, b = 0;
    gs.screenOpened.subscribe(&a, [&](const std::string& name) { seen.push_back("a " + name); });
    gs.screenOpened.subscribe(&b, [&](const std::string& name) { seen.push_back("b " + name); });
    gs.screenOpened.subscribe(&a, [&](const std::string& name) { seen.push_back("a again " + name); });
    gs.openScreen("LoginUI");
    // Removes both callbacks of a at once, so "Nowhere" is reported by b alone.
    gs.screenOpened.unsubscribe(&a);
    gs.openScreen("Nowhere");
    EXPECT_EQ(seen, (std::vector<std::string>{"a LoginUI", "b LoginUI", "a again LoginUI", "a Nowhere", "b Nowhere"}));

    int updates = 0;
    gs.userDataChanged.subscribe(&a, [&] { ++updates; });
    gs.userDataChanged.emit();
    EXPECT_EQ(updates, 1);

    std::vector<std::string> routed;
    // The callback given to Activate is the router: receive() hands it the whole message.
    gs.Activate([&](const JsonValue& message) { routed.push_back(message["en"].text()); });
    auto message = JsonValue::parse(R"({"en":"userLogin","data":{}})");
    ASSERT_TRUE(message);
    gs.receive(*message);
    EXPECT_EQ(routed, (std::vector<std::string>{"userLogin"}));
}

TEST(GS, PlaysAClipOnlyWithSoundOnAndAValidId) {
    GSFixture f;
    GS& gs = f.make();
    gs.playSound(GS::kClipTurn);
    // The fixture lists three clip files, so ids run from 0 to 2; 3 and -1 fall just outside on
    // either side and are ignored.
    gs.playSound(3);
    gs.playSound(-1);
    gs.isSound = false;
    gs.playSound(GS::kClipClick);
    EXPECT_EQ(f.audio.played(), (std::vector<int>{GS::kClipTurn}));
}

TEST(GS, ReachabilityProbeWaitsThreeSecondsAfterSuccessAndOneAfterFailure) {
    GSFixture f;
    // Set before GS is built, so the value checked below comes from the network service and not
    // from a probe.
    f.network.setAvailable(false);
    GS& gs = f.make();
    gs.Activate();
    EXPECT_FALSE(gs.isReachable);  // the operating system's answer before the first fetch ends
    // The first probe goes out during Activate itself, with no frame needed.
    ASSERT_EQ(f.http.calls().size(), 1u);
    EXPECT_EQ(f.http.calls()[0].request.url, "http://127.0.0.1:9/ping");
    EXPECT_EQ(f.http.calls()[0].request.method, "GET");

    f.http.respondNext({200, "ok", ""});
    // The wait is bracketed from both sides: after a success there is no new request at 2.9 s, and
    // there is one by 3.1 s.
    f.runtime.advance(2.9, 0.1);
    EXPECT_TRUE(gs.isReachable);
    EXPECT_EQ(f.http.calls().size(), 1u);
    f.runtime.advance(0.2, 0.1);
    ASSERT_EQ(f.http.calls().size(), 2u);

    // Status 0 stands for no answer at all. The retry is due after one second, so it is absent at
    // 0.9 s and sent by 1.1 s.
    f.http.respondNext({0, "", "connection refused"});
    f.runtime.advance(0.9, 0.1);
    EXPECT_FALSE(gs.isReachable);
    EXPECT_EQ(f.http.calls().size(), 2u);
    f.runtime.advance(0.2, 0.1);
    EXPECT_EQ(f.http.calls().size(), 3u);

    f.http.respondNext({404, "", ""});  // an answer is an answer: the host is reachable
    f.runtime.advance(0.2, 0.1);
    EXPECT_TRUE(gs.isReachable);
}

TEST(GS, DailyRewardCountsDownInRealTimeAndTellsEachFrame) {
    GSFixture f;
    GS& gs = f.make();
    int counted = 0;
    gs.dailyRewardCounted.subscribe(&counted, [&] { ++counted; });
    gs.Activate();
    gs.dailyRewardTimer = 90062;
    f.runtime.clock.setTimeScale(0);  // real time still runs
    f.runtime.frame(1.0);
    EXPECT_DOUBLE_EQ(gs.dailyRewardTimer, 90061);
    // The step is subtracted whole, without clamping at zero: 0.5 - 1.0 gives -0.5. The next frame
    // finds the timer below zero and leaves it alone, but still notifies, which makes three
    // notifications for three frames.
    gs.dailyRewardTimer = 0.5;
    f.runtime.frame(1.0);
    f.runtime.frame(1.0);
    EXPECT_DOUBLE_EQ(gs.dailyRewardTimer, -0.5);  // over: it stops counting
    EXPECT_EQ(counted, 3);
}

TEST(GS, AppendsTheDeviceDetails) {
    GSFixture f;
    GS& gs = f.make();
    gs.Activate();
    JsonValue payload = JsonValue::object();
    payload.set("playerId", JsonValue("p1"));
    gs.appendDeviceDetails(payload);
    // The new fields follow the existing ones, and the one device id fills both DeviceId and
    // SerialNumber.
    EXPECT_EQ(payload.dump(), R"({"playerId":"p1","det":"android","DeviceId":"device-123","SerialNumber":"device-123"})");
}

TEST(GSAnalytics, AttributionAlwaysAnalyticsOnlyAfterASuccessfulCheck) {
    GSFixture f;
    GS& gs = f.make();
    gs.Activate();
    gs.logAnalyticsEvent("userLogin");  // the check has not reported yet
    EXPECT_TRUE(f.analytics.events().empty());
    EXPECT_EQ(f.attribution.events(), (std::vector<std::string>{"af_userLogin"}));

    // 0 reports success. Only then is analytics configured, and the Init event comes after
    // collection, user and session settings.
    ASSERT_TRUE(f.analytics.completeCheck(0));
    EXPECT_EQ(gs.dependencyStatus, 0);
    EXPECT_TRUE(gs.isAnalyticsAvailable);
    EXPECT_EQ(f.analytics.calls(),
              (std::vector<std::string>{"checkDependencies", "setCollectionEnabled true",
                                        "setUserProperty sign_up_method Google", "setUserId device-123",
                                        "setSessionTimeout 1800", "logEvent Init"}));
    gs.logAnalyticsEvent("normal video finished");
    // Spaces become underscores for both services; attribution also gets the af_ prefix.
    EXPECT_EQ(f.analytics.events().back(), "normal_video_finished");
    EXPECT_EQ(f.attribution.events().back(), "af_normal_video_finished");
}

TEST(GSAnalytics, AFailedCheckLeavesAnalyticsOffForTheRun) {
    GSFixture f;
    GS& gs = f.make();
    // The capture has to exist before the check completes, or the logged status would be missed.
    engine::log::Capture capture;
    gs.Activate();
    ASSERT_TRUE(f.analytics.completeCheck(2));
    EXPECT_EQ(gs.dependencyStatus, 2);
    EXPECT_FALSE(gs.isAnalyticsAvailable);
    EXPECT_TRUE(capture.contains("status 2"));
    gs.logAnalyticsEvent("Error_on_turn");
    EXPECT_TRUE(f.analytics.events().empty());
    EXPECT_EQ(f.attribution.events(), (std::vector<std::string>{"af_Error_on_turn"}));
}

TEST(GS, ADestroyedGSNoLongerRoutesMessages) {
    GSFixture f;
    int routed = 0;
    f.make().Activate([&](const JsonValue&) { ++routed; });
    f.gs.reset();
    GS& second = f.make();
    // The second router adds 10 and the first adds 1, so the total tells who was called: 11 would
    // mean the destroyed GS still received messages. The message is an empty object, so routing
    // does not depend on an event code.
    second.Activate([&](const JsonValue&) { routed += 10; });
    second.receive(JsonValue::object());
    EXPECT_EQ(routed, 10);
}
