// AdsManager on the recording ad service: readiness, the not-ready toast, the
// development server's rule for plain videos, and the lobby's reward path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ads_manager.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "platform/ads.h"
#include "platform/ads_service.h"
#include "screen_openers.h"
#include "screens/lobby/dashboard_ui.h"

namespace {

using platform::AdOutcome;

// Checks how AdsManager turns placement readiness, the chosen server, the sound switch and an ad's
// outcome into calls on an ad service. Most tests build this struct, set which placements are
// ready, ask the manager for an ad, complete it by hand and read what was recorded. One test puts
// the manager on ServiceAds instead and answers its HTTP requests itself, to follow the sound
// through a show. LobbyAds adds the dashboard on top, so that a button press can be followed to
// the request it sends.
struct Ads {
    GSFixture f;
    platform::RecordingAds service;
    // Built late, because it needs the game state that the constructor sets up first. Declared
    // after the fixture and the service, it is also destroyed before them.
    std::optional<AdsManager> manager;
    std::vector<std::string> outcomes;

    explicit Ads(ChooseSERVER server = ChooseSERVER::Local) {
        ClientConfig values = testSceneValues();
        values.server = server;
        f.make(values);
        manager.emplace(service, *f.gs);
    }
    // The callback holds a pointer to this struct, which must therefore outlive the pending ad.
    // Outcomes are appended, so a callback that ran twice would show as two entries.
    AdsManager::RewardedCallback record() {
        return [this](const platform::AdResult& r) { outcomes.push_back(platform::adOutcomeName(r.outcome)); };
    }
};

}  // namespace

TEST(AdsManager, StartsTheServiceInTestModeWithBothPlacements) {
    Ads a;
    // Constructing the manager is enough to start the service, and starts it once; no show is
    // needed.
    ASSERT_EQ(a.service.initialized().size(), 1u);
    const auto& options = a.service.initialized()[0];
    EXPECT_TRUE(options.testMode);
    EXPECT_EQ(options.gameId, a.manager->gameId);
    EXPECT_EQ(options.placements, (std::vector<std::string>{"rewardedVideo", "video"}));
    // Ads follow the signed-in player and the sound switch.
    a.f.gs->session.myProfile.playerId = "p-42";
    a.f.gs->isSound = false;
    // The two fields are set directly, and this signal is what makes the manager pass both on to
    // the service.
    a.f.gs->userDataChanged.emit();
    EXPECT_EQ(a.service.playerId(), "p-42");
    EXPECT_TRUE(a.service.muted());
    // The switch itself is heard at once, with no change of the player's data.
    a.f.gs->setSound(true);
    EXPECT_FALSE(a.service.muted());
    a.f.gs->setSound(false);
    EXPECT_TRUE(a.service.muted());
}

namespace {

// Reads in binary so that the image and sound bytes arrive unchanged. A missing file gives an
// empty string, not an error.
std::string serverAdFile(const std::string& name) {
    std::ifstream in(std::filesystem::path(MARIGOLD_SOURCE_DIR) / "server" / "ads" / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(AdsManager, TheAdsSoundFollowsTheSoundSwitchWhilePlaying) {
    GSFixture f;
    f.make();
    engine::Node layer{"overlay"};
    layer.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    platform::ServiceAds service{f.runtime, f.http, layer, "http://127.0.0.1:3210/ads", &f.audio};
    AdsManager manager(service, *f.gs);
    f.gs->session.myProfile.playerId = "p-42";
    f.gs->userDataChanged.emit();
    // Answers the pending request whose address ends so; false when there is none.
    auto answer = [&f](const std::string& ending, const std::string& body) {
        for (const auto& call : f.http.calls())
            if (f.http.isPending(call.id) && call.request.url.ends_with(ending)) {
                const auto id = call.id;  // an answer may send more requests, which moves the list
                return f.http.respond(id, platform::HttpResponse{200, body, {}});
            }
        return false;
    };
    // The ad lasts six seconds, which the timing below relies on: the switch steps must fit inside
    // it and the last advance must go past its end.
    const nlohmann::json fill = {{"fill", true},          {"token", "tok-1"},
                                 {"placement", "rewardedVideo"}, {"creative", "/ads/creatives/rewarded_test.gif"},
                                 {"seconds", 6},          {"skippable", true},
                                 {"test", true},          {"expiresIn", 3600},
                                 {"sound", "/ads/creatives/jingle.wav"}};
    // Repeats until no fill request is pending, since an answer may cause another request.
    while (answer("/fill", fill.dump())) {
    }
    // Counts how often the ad's clip was started, which is separate from whether it is playing
    // now: switching off stops the sound but leaves this count as it was.
    auto plays = [&f] {
        return std::count(f.audio.played().begin(), f.audio.played().end(), platform::SceneAdPlayer::kSoundClip);
    };
    // Off before the show: the ad starts silent.
    f.gs->setSound(false);
    manager.showRewardedVideoAd({});
    ASSERT_TRUE(answer(".gif", serverAdFile("rewarded_test.gif")));
    ASSERT_TRUE(answer(".wav", serverAdFile("jingle.wav")));
    // Gives the zero below its meaning: an ad that had not loaded would have played nothing
    // either.
    ASSERT_TRUE(service.player().state().loaded);
    EXPECT_EQ(plays(), 0);

    struct Step {
        bool sound;
        bool playing;  // the audio plays the ad's sound after the switch
        long plays;    // times the ad's sound was started so far
    };
    const std::vector<Step> steps = {
        {true, true, 1},    // on mid-show: heard at once
        {false, false, 1},  // off: silenced at once, the ad goes on
        {false, false, 1},  // off again: nothing
        {true, true, 2},    // on again: heard again
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Four steps of half a second take two of the ad's six seconds, so the ad must still be
        // showing at each of them.
        f.runtime.advance(0.5);
        f.gs->setSound(steps[i].sound);
        EXPECT_EQ(f.audio.isPlaying(), steps[i].playing) << "step " << i;
        EXPECT_EQ(plays(), steps[i].plays) << "step " << i;
        EXPECT_TRUE(service.isShowing()) << "step " << i;
    }
    // Once the ad is over the switch plays nothing of it.
    f.runtime.advance(6.0);
    // Two seconds of steps and six more make eight, past the ad's six.
    ASSERT_FALSE(service.player().isPlaying());
    // Switched off first, so that the next line is a real change to on and not a repeat.
    f.gs->setSound(false);
    f.gs->setSound(true);
    EXPECT_EQ(plays(), 2);
    // The ad's nodes are cleared while the service and the fixture are still alive; the locals go
    // only after this.
    layer.destroyChildren();
    engine::Node::collectGarbage();
}

TEST(AdsManager, ReadinessAndWhatEachShowDoes) {
    // One row sets the two placements and the server, then lists what each kind of request does.
    // The length of shownByRewarded is also the number of callbacks expected.
    struct Case {
        bool rewardedReady, videoReady;
        ChooseSERVER server;
        bool isReady;
        std::vector<std::string> shownByRewarded;  // placements the rewarded request showed
        bool notReadyToast;
        std::vector<std::string> shownByPlain;
    };
    // isAdReady is true when either placement is ready, whatever the server. So the last row
    // counts as ready although neither request shows an ad there: the rewarded one lacks its
    // placement and the plain one is barred on Dev.
    const std::vector<Case> cases = {
        {false, false, ChooseSERVER::Local, false, {}, true, {}},
        {true, false, ChooseSERVER::Local, true, {"rewardedVideo"}, false, {}},
        // Only the plain placement: ready, but the rewarded request still says not ready.
        {false, true, ChooseSERVER::Local, true, {}, true, {"video"}},
        {true, true, ChooseSERVER::Live, true, {"rewardedVideo"}, false, {"video"}},
        // The development server: rewarded videos yes, plain videos never.
        {true, true, ChooseSERVER::Dev, true, {"rewardedVideo"}, false, {}},
        {false, true, ChooseSERVER::Dev, true, {}, true, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Ads a(c.server);
        a.service.setReady("rewardedVideo", c.rewardedReady);
        a.service.setReady("video", c.videoReady);
        EXPECT_EQ(a.manager->isAdReady(), c.isReady) << "case " << i;

        a.manager->showRewardedVideoAd(a.record());
        EXPECT_EQ(a.service.shown(), c.shownByRewarded) << "case " << i;
        EXPECT_EQ(a.f.toast.shown().size(), c.notReadyToast ? 1u : 0u) << "case " << i;
        if (c.notReadyToast) {
            EXPECT_EQ(a.f.toast.shown()[0], "Ad not ready, consider waiting a bit more...");
        }
        // Called in every row. Where no rewarded ad was shown it must reach no callback, and where
        // one was shown it ends it, so that the plain video below is not held back by an ad still
        // showing.
        a.service.complete(AdOutcome::Skipped);
        // Not ready: no callback at all.
        EXPECT_EQ(a.outcomes.size(), c.shownByRewarded.size()) << "case " << i;

        const std::size_t before = a.service.shown().size();
        a.manager->showVideoAd();
        // The service's list keeps growing, so only the part after the rewarded request belongs to
        // the plain one. In the fourth row the list is rewardedVideo, video; before is 1 and the
        // rest is video.
        const std::vector<std::string> plain(a.service.shown().begin() + static_cast<long>(before), a.service.shown().end());
        EXPECT_EQ(plain, c.shownByPlain) << "case " << i;
        a.service.complete(AdOutcome::Finished);
    }
}

TEST(AdsManager, APlainVideoWaitsForNoneWhileAnotherAdShows) {
    Ads a;
    a.service.setReady("video", true);
    a.manager->showVideoAd();
    // Made ready again, so that the second request can only be turned down because the first ad is
    // still showing.
    a.service.setReady("video", true);
    a.manager->showVideoAd();  // the result pop-up's ad still plays when the table is left
    EXPECT_EQ(a.service.shown(), (std::vector<std::string>{"video"}));
}

TEST(AdsManager, TheOutcomeReachesTheCallbackOnce) {
    for (AdOutcome outcome : {AdOutcome::Failed, AdOutcome::Skipped, AdOutcome::Finished}) {
        Ads a;
        a.service.setReady("rewardedVideo", true);
        a.manager->showRewardedVideoAd(a.record());
        EXPECT_TRUE(a.service.complete(outcome, "tok"));
        // With the ad already completed there is nothing left to end: the call returns false and
        // the callback must not run again.
        EXPECT_FALSE(a.service.complete(outcome));
        EXPECT_EQ(a.outcomes, (std::vector<std::string>{platform::adOutcomeName(outcome)}));
    }
}

// ---------------------------------------------------------------- the lobby

namespace {

struct LobbyAds : Ads {
    RecordingSender sender;
    engine::Node screens{"screens"};
    std::unique_ptr<ScreenContext> ctx;
    DashboardUI* ui = nullptr;

    LobbyAds() {
        GS& gs = *f.gs;
        gs.requestSender = &sender;
        gs.alertParent = &screens;
        screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        ctx = std::make_unique<ScreenContext>(ScreenContext{f.runtime, gs, f.browser, f.http, f.toast, nullptr, screens});
        wireOpeners(*ctx);
        // Set before the dashboard is built from this context.
        ctx->ads = &*manager;
        // The screens node owns the dashboard; ui is a borrowed pointer, valid until the
        // destructor clears the children.
        ui = static_cast<DashboardUI*>(screens.addChild(std::make_unique<DashboardUI>(*ctx)));
        gs.openScreen("DashboardUI");
        gs.Activate();
        f.analytics.completeCheck(0);
    }
    // The dashboard was built on ctx, and ctx is declared after screens, so it would be destroyed
    // first. Clearing the children here removes the dashboard while the context, the manager and
    // the game state still exist.
    ~LobbyAds() {
        screens.destroyChildren();
        engine::Node::collectGarbage();
    }
    // Keeps only the video events, so that other analytics from opening the lobby do not disturb
    // the comparison.
    std::vector<std::string> videoEvents() const {
        std::vector<std::string> out;
        for (const auto& e : f.analytics.events())
            if (e.starts_with("normal_video")) out.push_back(e);
        return out;
    }
};

}  // namespace

TEST(LobbyAds, TheVideoButtonFollowsReadinessEveryFrame) {
    LobbyAds l;
    // The screen is not opened again anywhere in this test: advancing the runtime alone has to
    // bring the button up to date.
    l.f.runtime.advance(0.05);
    EXPECT_FALSE(l.ui->adsBtn->usable());
    l.service.setReady("video", true);  // either placement
    l.f.runtime.advance(0.05);
    EXPECT_TRUE(l.ui->adsBtn->usable());
    l.service.setReady("video", false);
    l.f.runtime.advance(0.05);
    EXPECT_FALSE(l.ui->adsBtn->usable());
}

TEST(LobbyAds, TheStoreDotShowsForAReadyVideo) {
    LobbyAds l;
    engine::Node* dot = l.ui->shopNotificationIcon;
    // Set before the screen opens, with the dot expected off. The ready video is then the only
    // thing that changes between the two openings.
    l.f.gs->dailyRewardTimer = 600;
    l.f.gs->openScreen("DashboardUI");
    EXPECT_FALSE(dot->activeSelf());
    l.service.setReady("rewardedVideo", true);
    l.f.gs->openScreen("DashboardUI");
    EXPECT_TRUE(dot->activeSelf());
}

TEST(LobbyAds, EachOutcomeOfTheRewardedVideo) {
    // Only a finished ad claims the reward. A skipped one leaves an analytics event and no
    // request, and a failed one leaves neither.
    struct Case {
        AdOutcome outcome;
        std::string token;
        std::vector<std::string> sentData;  // payloads of "videoSeenRewards"
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {AdOutcome::Finished, "tok-1", {R"({"adToken":"tok-1"})"}, {"normal_video_finished"}},
        {AdOutcome::Skipped, "", {}, {"normal_video_skipped"}},
        {AdOutcome::Failed, "", {}, {}},
    };
    for (const Case& c : cases) {
        LobbyAds l;
        l.service.setReady("rewardedVideo", true);
        l.ui->onButton("videoSeen");
        ASSERT_EQ(l.service.shown(), (std::vector<std::string>{"rewardedVideo"}));
        EXPECT_TRUE(l.sender.payloads("videoSeenRewards").empty()) << "nothing before the outcome";
        l.service.complete(c.outcome, c.token);
        std::vector<std::string> sent;
        // Compared as whole JSON text, so an extra field beside adToken would fail as well. The
        // token is the one given to complete, which shows it travels from the ad service to the
        // request.
        for (const auto& p : l.sender.payloads("videoSeenRewards")) sent.push_back(p.dump());
        EXPECT_EQ(sent, c.sentData) << platform::adOutcomeName(c.outcome);
        EXPECT_EQ(l.videoEvents(), c.events) << platform::adOutcomeName(c.outcome);
    }
}

TEST(LobbyAds, AVideoNotReadySaysSoAndSendsNothing) {
    LobbyAds l;
    // The plain placement makes isAdReady true, but the reward needs the rewarded placement. The
    // press must therefore end in the toast, without falling back to the plain video.
    l.service.setReady("video", true);
    l.ui->onButton("videoSeen");
    EXPECT_TRUE(l.service.shown().empty());
    EXPECT_EQ(l.f.toast.shown(), (std::vector<std::string>{"Ad not ready, consider waiting a bit more..."}));
    EXPECT_TRUE(l.sender.payloads("videoSeenRewards").empty());
}
