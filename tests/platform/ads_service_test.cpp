// The desktop ad service against a recorded HTTP: fills kept per placement,
// the fill answer's checks, and a show from creative to outcome, with the
// reports the service must see.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/node.h"
#include "engine/runtime.h"
#include "engine/sdl_renderer.h"
#include "engine/widgets.h"
#include "platform/ads_gif.h"
#include "platform/ads_service.h"
#include "platform/recording_http.h"
#include "support/pixels.h"

namespace {

using platform::AdOutcome;
using platform::HttpResponse;
using nlohmann::json;

// Without a trailing slash, while Service passes it with one. The expected addresses hold a single
// slash either way, so the service has to accept both forms.
const std::string kBase = "http://127.0.0.1:3210/ads";

// Opened as binary so no byte is translated. A file that can't be opened gives an empty string,
// not an error, so a wrong name shows up later as a creative that doesn't decode.
std::string creativeBytes(const std::string& name = "rewarded_test.gif") {
    std::ifstream in(std::filesystem::path(MARIGOLD_SOURCE_DIR) / "server" / "ads" / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

HttpResponse reply(int status, const std::string& body) { return HttpResponse{status, body, {}}; }

// A fill answer that passes the checks, by default a skippable test ad of 3 seconds. The creative
// is a path on the service, which has to be joined to its host before it can be fetched.
std::string fillBody(const std::string& token, double seconds = 3, bool skippable = true, bool test = true) {
    return json{{"fill", true},     {"token", token},         {"placement", "rewardedVideo"},
                {"creative", "/ads/creatives/rewarded_test.gif"}, {"seconds", seconds}, {"skippable", skippable},
                {"test", test},     {"expiresIn", 3600}}
        .dump();
}

// A service wired to a recorded HTTP, with nothing sent over a network. The ads object takes the
// runtime, the HTTP and the layer by constructor, so those are declared before it and destroyed
// after it. Time moves when a test advances the runtime, and answers arrive when a test gives
// them, which lets each step be checked in between.
struct Service {
    engine::Runtime runtime;
    engine::Node layer{"overlay"};
    platform::RecordingHttp http;
    platform::ServiceAds ads{runtime, http, layer, kBase + "/"};
    std::vector<platform::AdResult> results;

    Service() {
        engine::Assets::get().setRoot(MARIGOLD_SOURCE_ASSETS);
        layer.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    }
    // This body runs before any member is destroyed, so the overlay's nodes go while the runtime
    // and the ads object are still there.
    ~Service() {
        layer.destroyChildren();
        engine::Node::collectGarbage();
    }
    // Setting the player is what sends the fill requests, one for each of the two placements;
    // initialize alone sends none.
    void start() {
        ads.initialize({"game", true, {"rewardedVideo", "video"}});
        ads.setPlayerId("p-1");
    }
    // The newest request to that address.
    const platform::RecordingHttp::Call* last(const std::string& url) const {
        // Searches from the back, so a repeated address gives its latest request. The pointer
        // leads into the recorded list, which a new request can move: use it, or copy what is
        // needed, before anything else is sent.
        for (auto it = http.calls().rbegin(); it != http.calls().rend(); ++it)
            if (it->request.url == url) return &*it;
        return nullptr;
    }
    std::size_t count(const std::string& url) const {
        std::size_t n = 0;
        // Answered requests stay in the list, so this counts all that were ever sent to the
        // address, not the pending ones.
        for (const auto& c : http.calls()) n += c.request.url == url;
        return n;
    }
    // Fills the rewarded placement and the plain one with no ad.
    void fillRewarded(const std::string& token, double seconds = 3, bool skippable = true) {
        start();
        // Goes by index and reads the size on each turn, because answering can add requests and
        // would break iterators. Calls to other addresses and those already answered are passed
        // over.
        for (std::size_t i = 0; i < http.calls().size(); ++i) {
            const auto c = http.calls()[i];  // a copy: an answer may send more requests
            if (c.request.url != kBase + "/fill" || !http.isPending(c.id)) continue;
            // The placement is read from the request body, so the right answer goes to each
            // whatever order they were sent in.
            const bool rewarded = json::parse(c.request.body)["placement"] == "rewardedVideo";
            http.respond(c.id, reply(200, rewarded ? fillBody(token, seconds, skippable) : R"({"fill":false})"));
        }
    }
    // Each outcome is appended, not overwritten, so a test can tell no callback, one, and one too
    // many apart. The callback keeps a pointer to this fixture, which therefore has to stay where
    // it is.
    void show() {
        ads.show("rewardedVideo", [this](const platform::AdResult& r) { results.push_back(r); });
    }
    // False when no creative was requested or the HTTP doesn't take the answer, for instance in a
    // test that expected show to start a download and it did not.
    bool answerCreative(HttpResponse response) {
        const auto* c = last("http://127.0.0.1:3210/ads/creatives/rewarded_test.gif");
        return c && http.respond(c->id, std::move(response));
    }
};

}  // namespace

TEST(ServiceAds, NothingIsAskedBeforeAPlayerAndAFillIsCachedPerPlacement) {
    Service s;
    s.ads.initialize({"game", true, {"rewardedVideo", "video"}});
    EXPECT_TRUE(s.http.calls().empty());  // no player yet: nothing to bind an ad to
    s.ads.setPlayerId("p-1");
    ASSERT_EQ(s.count(kBase + "/fill"), 2u);
    const json first = json::parse(s.http.calls()[0].request.body);
    EXPECT_EQ(first, (json{{"placement", "rewardedVideo"}, {"playerId", "p-1"}, {"test", true}}));
    EXPECT_EQ(s.http.calls()[0].request.method, "POST");
    EXPECT_FALSE(s.ads.isReady("rewardedVideo"));

    // Answers go to the oldest pending request first, so the rewarded placement gets the ad and
    // the plain video gets none.
    s.http.respondNext(reply(200, fillBody("tok-1")));
    s.http.respondNext(reply(200, R"({"fill":false})"));
    EXPECT_TRUE(s.ads.isReady("rewardedVideo"));
    EXPECT_FALSE(s.ads.isReady("video"));
    EXPECT_FALSE(s.ads.isReady("elsewhere"));

    // No fill tries again after the wait, doubling.
    s.runtime.advance(platform::ServiceAds::kRetrySeconds + 0.1);
    // One more request, not two: the rewarded placement still holds its ad, so 2 + 1 = 3.
    EXPECT_EQ(s.count(kBase + "/fill"), 3u);
    s.http.respondNext(reply(500, "down"));
    // An error status counts as no fill too, and the wait is now twice as long. This step stops
    // half a second short of it, and the next one, a full second, goes past it.
    s.runtime.advance(platform::ServiceAds::kRetrySeconds * 2 - 0.5);
    EXPECT_EQ(s.count(kBase + "/fill"), 3u);
    s.runtime.advance(1.0);
    EXPECT_EQ(s.count(kBase + "/fill"), 4u);

    // Another player: the ads filled for the last one are dropped.
    s.ads.setPlayerId("p-2");
    // Not ready at once, without waiting for an answer: a kept ad belongs to the player it was
    // requested for.
    EXPECT_FALSE(s.ads.isReady("rewardedVideo"));
    EXPECT_EQ(json::parse(s.last(kBase + "/fill")->request.body)["playerId"], "p-2");
}

TEST(ServiceAds, AFillAnswerIsCheckedBeforeItCountsAsAnAd) {
    // The refused rows fail in different ways: no fill, not JSON, not an object, a full address, a
    // path that climbs with "..", a token with a space, a length of zero or of the wrong type, and
    // a missing token. The path starting with two slashes is accepted, since it is appended to the
    // service's host and so remains a path there.
    const std::vector<std::pair<std::string, bool>> cases = {
        {fillBody("tok-ok"), true},
        {R"({"fill":false})", false},
        {"not json", false},
        {R"([true])", false},
        {json{{"fill", true}, {"token", "t"}, {"creative", "http://elsewhere.example/x.gif"}, {"seconds", 3}}.dump(), false},
        {json{{"fill", true}, {"token", "t"}, {"creative", "/ads/../../etc/passwd"}, {"seconds", 3}}.dump(), false},
        {json{{"fill", true}, {"token", "t"}, {"creative", "//elsewhere.example/x.gif"}, {"seconds", 3}}.dump(), true},
        {json{{"fill", true}, {"token", "a b"}, {"creative", "/ads/c.gif"}, {"seconds", 3}}.dump(), false},
        {json{{"fill", true}, {"token", "t"}, {"creative", "/ads/c.gif"}, {"seconds", 0}}.dump(), false},
        {json{{"fill", true}, {"token", "t"}, {"creative", "/ads/c.gif"}, {"seconds", "3"}}.dump(), false},
        {json{{"fill", true}, {"creative", "/ads/c.gif"}, {"seconds", 3}}.dump(), false},
    };
    for (const auto& [body, usable] : cases) {
        const auto ad = platform::ServiceAds::readFill(body, kBase);
        EXPECT_EQ(ad.has_value(), usable) << body;
        // Whatever the answer says, the creative is fetched from the service's own host.
        if (ad) {
            // The prefix ends in a slash so that a host with a longer port number can't match it.
            EXPECT_TRUE(ad->creative.starts_with("http://127.0.0.1:3210/")) << ad->creative;
        }
    }
}

TEST(ServiceAds, AFinishedAdIsReportedBeforeTheCallbackWithItsToken) {
    Service s;
    s.fillRewarded("tok-1", 3);
    s.show();
    EXPECT_FALSE(s.ads.isReady("rewardedVideo"));  // used up; the next one is being filled
    EXPECT_EQ(json::parse(s.last(kBase + "/fill")->request.body)["placement"], "rewardedVideo");
    ASSERT_TRUE(s.answerCreative(reply(200, creativeBytes())));
    const auto* started = s.last(kBase + "/started");
    ASSERT_TRUE(started);
    EXPECT_EQ(json::parse(started->request.body), (json{{"token", "tok-1"}}));
    // The countdown starts from the fill's length when the creative has arrived; time spent on the
    // download is not taken off it.
    EXPECT_EQ(s.ads.player().state().secondsLeft, 3);

    // The game's clock stopped (a paused table) does not stop the ad; its game-time timers still run.
    s.runtime.clock.setTimeScale(0.0);
    // With the game clock at scale 0 the ad has still run 1.05 of its 3 seconds. The 1.95 left is
    // rounded up, so the countdown shows 2.
    s.runtime.advance(1.05);
    EXPECT_EQ(s.ads.player().state().secondsLeft, 2);
    EXPECT_GT(s.ads.player().state().frame, 0);  // the animation moves
    s.runtime.clock.setTimeScale(1.0);
    bool gameTimer = false;
    engine::Scope owner;
    s.runtime.scheduler.invoke(owner, 0.5, [&] { gameTimer = true; });
    // Brings the ad to 3.05 seconds, just past its end, and passes the 0.5 second game timer on
    // the way.
    s.runtime.advance(2.0);
    EXPECT_TRUE(gameTimer);
    EXPECT_TRUE(s.results.empty()) << "not before the service has seen the end";
    const auto* finished = s.last(kBase + "/finished");
    ASSERT_TRUE(finished);
    // The player's node is already gone while the finished report is unanswered. What waits for
    // the answer is the callback, not the screen.
    EXPECT_FALSE(s.layer.find(platform::SceneAdPlayer::kNodeName));
    // The answer to the report is what releases the result. The token comes with it, so the game
    // can refer to the same ad the service has just recorded as finished.
    s.http.respond(finished->id, reply(200, R"({"ok":true})"));
    ASSERT_EQ(s.results.size(), 1u);
    EXPECT_EQ(s.results[0].outcome, AdOutcome::Finished);
    EXPECT_EQ(s.results[0].token, "tok-1");
    EXPECT_FALSE(s.ads.isShowing());
}

TEST(ServiceAds, ClosingEarlyIsASkipAndABrokenCreativeAFailure) {
    struct Case {
        const char* what;
        bool skippable;
        HttpResponse creative;
        bool pressClose;
        AdOutcome outcome;
    };
    // The last three rows break the creative at different stages: an error status, a good status
    // with bytes that don't decode, and status 0 with an error text for a request that got no
    // answer. They all have to end as the same failure.
    const std::vector<Case> cases = {
        {"closed", true, reply(200, creativeBytes()), true, AdOutcome::Skipped},
        {"missing", true, reply(404, R"({"error":"no such creative"})"), false, AdOutcome::Failed},
        {"not a picture", true, reply(200, "GIF89a but not really"), false, AdOutcome::Failed},
        {"no answer", true, HttpResponse{0, {}, "timed out"}, false, AdOutcome::Failed},
    };
    for (const Case& c : cases) {
        // A new service for each row, since a show uses up the fill and the recorded calls would
        // add up.
        Service s;
        s.fillRewarded("tok-2", 5, c.skippable);
        s.show();
        ASSERT_TRUE(s.answerCreative(c.creative)) << c.what;
        if (c.pressClose) {
            auto* close = s.layer.find<engine::Button>(std::string(platform::SceneAdPlayer::kNodeName) + "/close");
            ASSERT_TRUE(close && close->activeInHierarchy()) << c.what;
            // One second into a five second ad, so the close comes well before the natural end.
            s.runtime.advance(1.0);
            EXPECT_TRUE(close->performClick());
        }
        ASSERT_EQ(s.results.size(), 1u) << c.what;
        EXPECT_EQ(s.results[0].outcome, c.outcome) << c.what;
        // Neither a skip nor a failure hands out the token or reports a finish, so neither can be
        // taken for a watched ad.
        EXPECT_TRUE(s.results[0].token.empty()) << c.what;
        EXPECT_EQ(s.count(kBase + "/finished"), 0u) << c.what;
        EXPECT_FALSE(s.layer.find(platform::SceneAdPlayer::kNodeName)) << c.what;
        // Nothing else comes later.
        s.runtime.advance(6.0);
        EXPECT_EQ(s.results.size(), 1u) << c.what;
    }
}

TEST(ServiceAds, AnAdThatCannotBeSkippedHasNoCloseControl) {
    Service s;
    s.fillRewarded("tok-3", 2, false);
    s.show();
    s.answerCreative(reply(200, creativeBytes()));
    EXPECT_FALSE(s.ads.player().state().closeShown);
    EXPECT_TRUE(s.ads.player().state().test);
    // Asking again while one shows fails at once and leaves the one showing alone.
    std::vector<AdOutcome> second;
    // The callback runs inside this call, with no time advanced and no answer given, so the
    // outcome can be read on the next line.
    s.ads.show("video", [&](const platform::AdResult& r) { second.push_back(r.outcome); });
    EXPECT_EQ(second, (std::vector<AdOutcome>{AdOutcome::Failed}));
    EXPECT_TRUE(s.ads.player().state().playing);
}

TEST(AdPlayerRender, MidPlayTheCreativeFillsTheScreenWithCountdownMarkAndClose) {
    Service s;
    auto renderer = engine::SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    // The player is built directly on a tree of its own, without the ad service. The renderer
    // draws from the root, so the overlay has to be its child for the ad to show in the picture.
    engine::Node root("root");
    root.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    auto* overlay = root.emplaceChild<engine::Node>("overlay");
    overlay->setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    platform::SceneAdPlayer player(*overlay, s.runtime, s.http);
    player.play({"http://127.0.0.1:3210/ads/creatives/rewarded_test.gif", 6, true, true, {}}, {}, {});
    ASSERT_TRUE(s.http.respondNext(reply(200, creativeBytes())));
    // Of 6 seconds, 3.7 are left, which the countdown rounds up to 4.
    s.runtime.advance(2.3);
    renderer->draw(root);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "ad_player.png").string()));

    const auto state = player.state();
    EXPECT_EQ(state.secondsLeft, 4);
    EXPECT_TRUE(state.closeShown);
    auto* countdown = overlay->find<engine::Label>("adPlayer/timer/countdown");
    ASSERT_TRUE(countdown);
    EXPECT_EQ(countdown->text(), "4");
    SDL_Surface* shot = renderer->surface();
    // The creative covers the middle of the screen in its own colours (no black backdrop there).
    const engine::Rect picture = overlay->find("adPlayer/picture")->screenRect();
    EXPECT_GT(picture.h, 1000);
    // Drawn in by 40 at each side and cut to the middle 40 percent of the height, so bands,
    // controls and edges stay out of the count.
    const engine::Rect middle{picture.x + 40, picture.y + picture.h * 0.3f, picture.w - 80, picture.h * 0.4f};
    const int lit = testpixels::count(shot, middle, [](engine::Color c) { return c.r + c.g + c.b > 120; });
    // A pixel counts as lit when its channels add up to more than 120. Asking for 80 percent of
    // the area leaves room for dark parts of the creative, while a bare black backdrop would give
    // none.
    EXPECT_GT(lit, static_cast<int>(middle.w * middle.h * 0.8f));
    // The test ad's red band is drawn from the creative.
    const int red = testpixels::count(shot, picture, [](engine::Color c) { return c.r > 180 && c.g < 70 && c.b < 80; });
    EXPECT_GT(red, 10000);
    // The close control and the countdown are drawn in their corners, the white letters on dark.
    for (const char* path : {"adPlayer/close", "adPlayer/timer"}) {
        const engine::Rect r = overlay->find(path)->screenRect();
        // More than 30 near-white pixels show that something was drawn there; the text itself is
        // checked through the label above.
        EXPECT_GT(testpixels::count(shot, r, [](engine::Color c) { return c.r > 200 && c.g > 200 && c.b > 200; }), 30)
            << path;
    }
    // Stopped first, while the overlay and its nodes still exist, and then the nodes are removed.
    player.stop();
    root.destroyChildren();
    engine::Node::collectGarbage();
}

TEST(ServiceAds, TheAdsSoundPlaysUnlessMuted) {
    struct Case {
        bool muted;
        HttpResponse sound;
        bool played;
    };
    // A sound that is missing or can't be decoded isn't an ad failure: in each row the ad is still
    // playing at the end.
    const std::vector<Case> cases = {
        {false, reply(200, creativeBytes("jingle.wav")), true},
        {true, reply(200, creativeBytes("jingle.wav")), false},
        {false, reply(404, "{}"), false},          // no sound: the ad plays silent
        {false, reply(200, "not a sound"), false},
    };
    for (const Case& c : cases) {
        // Built by hand instead of with Service, which passes no audio. The order is the same:
        // whatever the ads object refers to is declared before it.
        engine::Runtime runtime;
        engine::Node layer{"overlay"};
        platform::RecordingHttp http;
        engine::NullAudio audio;
        platform::ServiceAds ads{runtime, http, layer, kBase, &audio};
        ads.setMuted(c.muted);
        ads.initialize({"game", true, {"rewardedVideo"}});
        ads.setPlayerId("p-1");
        json fill = json::parse(fillBody("tok-s", 3));
        fill["sound"] = "/ads/creatives/jingle.wav";
        // With a single placement there is one pending request, so the next answer is certain to
        // reach its fill.
        ASSERT_TRUE(http.respondNext(reply(200, fill.dump())));
        std::vector<AdOutcome> outcomes;
        ads.show("rewardedVideo", [&](const platform::AdResult& r) { outcomes.push_back(r.outcome); });
        // Answers the first pending request whose address has this ending and returns the address,
        // or an empty string if there is none. Going by ending is needed because show also asks
        // for the next fill, so several requests can be pending at once.
        auto answer = [&http](const std::string& ending, const HttpResponse& response) {
            for (const auto& call : http.calls())
                if (http.isPending(call.id) && call.request.url.ends_with(ending)) {
                    // Copied first: an answer may send more requests, which moves the list.
                    const std::string url = call.request.url;
                    http.respond(call.id, response);
                    // Leaves the loop straight after the answer; going on would use iterators into
                    // a list that may have moved.
                    return url;
                }
            return std::string();
        };
        ASSERT_FALSE(answer(".gif", reply(200, creativeBytes())).empty());
        const std::string soundUrl = answer(".wav", c.sound);
        // Holds for the muted row too: the sound is fetched all the same, and muting decides
        // whether it is played.
        EXPECT_EQ(soundUrl, "http://127.0.0.1:3210/ads/creatives/jingle.wav");
        const bool played = std::count(audio.played().begin(), audio.played().end(), platform::SceneAdPlayer::kSoundClip) > 0;
        EXPECT_EQ(played, c.played) << "muted " << c.muted << ", status " << c.sound.status;
        EXPECT_EQ(ads.player().state().soundPlayed, c.played);
        // Muting now stops it.
        ads.setMuted(true);
        EXPECT_FALSE(audio.isPlaying());
        EXPECT_TRUE(ads.player().state().playing) << "the ad goes on";
        ads.player().stop();
        layer.destroyChildren();
        engine::Node::collectGarbage();
    }
}

namespace {

// Built from single characters, so zero bytes are kept: 4096 becomes 00 10, and le32 of 300
// becomes 2C 01 00 00.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A GIF of `frames` 1 x 1 frames on a canvas of w x h; each frame one pixel of data.
std::string gif(unsigned w, unsigned h, int frames, bool trailer = true) {
    // The header takes 19 bytes: signature, canvas size, three bytes that announce a two-colour
    // palette, and that palette. Each frame adds 15, of which 44 01 holds the 3-bit codes 4
    // (clear), 0 (the pixel) and 5 (end). The explicit lengths are needed because the literals
    // contain zeros.
    std::string b = "GIF89a" + le16(w) + le16(h) + std::string("\x80\x00\x00", 3) + std::string(6, '\0');
    for (int i = 0; i < frames; ++i)
        b += std::string("\x2C", 1) + le16(0) + le16(0) + le16(1) + le16(1) + std::string("\x00\x02\x02\x44\x01\x00", 6);
    if (trailer) b += "\x3B";
    return b;
}

std::string chunk(const std::string& fourcc, const std::string& data) {
    // The stored size leaves out the padding byte that brings odd data to an even length, as RIFF
    // asks; a reader has to skip that byte itself.
    return fourcc + le32(static_cast<std::uint32_t>(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}

// A WebP with an extended header for a w x h canvas and `frames` animation frames.
std::string webp(unsigned w, unsigned h, int frames) {
    // The flags 0x12 announce animation and alpha. Width and height are stored less one in three
    // bytes each, so 300 becomes 299, or 2B 01 00.
    const std::string canvas = std::string("\x12\0\0\0", 4) + le32(w - 1).substr(0, 3) + le32(h - 1).substr(0, 3);
    std::string body = "WEBP" + chunk("VP8X", canvas) + chunk("ANIM", std::string(6, '\0'));
    // Each frame chunk holds just the 16 bytes of its frame header and no picture, which is enough
    // for counting frames.
    for (int i = 0; i < frames; ++i) body += chunk("ANMF", std::string(16, '\0'));
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

}  // namespace

TEST(AdPlayerLayout, TheControlsNeverStraddleThePicturesEdge) {
    // However the creative fits the screen, the countdown, the test mark and the close control stand
    // on one row, clear of the screen's edge, each wholly on the picture or wholly on the black band.
    struct Case {
        const char* what;
        unsigned w, h;
    };
    const std::vector<Case> cases = {
        {"the served portrait creative: thin bands above and below", 120, 200},
        {"the screen's own shape: no bands", 9, 16},
        {"a landscape creative: wide bands", 400, 100},
        {"a narrow creative: bands at the sides", 40, 200},
    };
    // Strict on both sides, so a control that just touches the picture's edge doesn't cross it:
    // from 100 to 180 with an edge at 180 is fine.
    auto crosses = [](float from, float to, float edge) { return from < edge && edge < to; };
    for (const Case& c : cases) {
        Service s;
        platform::SceneAdPlayer player(s.layer, s.runtime, s.http);
        player.play({"http://127.0.0.1:3210/ads/creatives/x.gif", 6, true, true, {}}, {}, {});
        // The frame paints one pixel, but the layout goes by the canvas size, so tiny files can
        // stand for any shape.
        ASSERT_TRUE(s.http.respondNext(reply(200, gif(c.w, c.h, 1)))) << c.what;
        ASSERT_TRUE(player.state().loaded) << c.what;
        const engine::Rect picture = s.layer.find("adPlayer/picture")->screenRect();
        std::vector<engine::Rect> row;
        for (const char* path : {"adPlayer/timer", "adPlayer/testMark", "adPlayer/close"}) {
            const engine::Rect r = s.layer.find(path)->screenRect();
            EXPECT_GE(r.x, 20) << c.what << " " << path;
            EXPECT_GE(r.y, 20) << c.what << " " << path;
            EXPECT_LE(r.right(), engine::kLogicalWidth - 20) << c.what << " " << path;
            for (float edge : {picture.x, picture.right()})
                EXPECT_FALSE(crosses(r.x, r.right(), edge)) << c.what << " " << path;
            for (float edge : {picture.y, picture.top()})
                EXPECT_FALSE(crosses(r.y, r.top(), edge)) << c.what << " " << path;
            row.push_back(r);
        }
        // The row holds the timer, the test mark and the close control in that order. Their
        // centres share one height, though their own heights may differ, and each ends before the
        // next begins.
        EXPECT_FLOAT_EQ(row[0].y + row[0].h / 2, row[2].y + row[2].h / 2) << c.what;
        EXPECT_FLOAT_EQ(row[1].y + row[1].h / 2, row[2].y + row[2].h / 2) << c.what;
        EXPECT_LT(row[0].right(), row[1].x) << c.what;
        EXPECT_LT(row[1].right(), row[2].x) << c.what;
        player.stop();
    }
}

TEST(AdCreative, ItsShapeIsReadBeforeAnythingIsDecoded) {
    struct Case {
        std::string what, bytes;
        std::optional<platform::CreativeShape> shape;
    };
    // The cuts are chosen by size. The 19-byte GIF header plus one byte ends just after the first
    // frame's marker, so no whole frame is there. The WebP's first frame chunk starts at byte 44
    // and needs 24, so a cut at 60 leaves it short.
    const std::vector<Case> cases = {
        {"the served creative", creativeBytes(), platform::CreativeShape{120, 200, 12}},
        {"a GIF", gif(64, 32, 3), platform::CreativeShape{64, 32, 3}},
        {"a GIF cut short after its frames", gif(64, 32, 2, false), platform::CreativeShape{64, 32, 2}},
        {"a GIF cut inside its header", gif(64, 32, 1).substr(0, 20), std::nullopt},
        {"an animated WebP", webp(300, 200, 5), platform::CreativeShape{300, 200, 5}},
        {"a WebP whose chunk runs past its end", webp(300, 200, 5).substr(0, 60), std::nullopt},
        {"a PNG", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'), std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto shape = platform::peekCreative(c.bytes);
        // Checked first and fatal, so that when a shape was read the expected one is there to
        // compare with.
        ASSERT_EQ(shape.has_value(), c.shape.has_value()) << c.what;
        if (!shape) continue;
        EXPECT_EQ(shape->width, c.shape->width) << c.what;
        EXPECT_EQ(shape->height, c.shape->height) << c.what;
        EXPECT_EQ(shape->frames, c.shape->frames) << c.what;
    }
}

TEST(AdCreative, OneThatWouldDecodeTooLargeIsRefusedUnread) {
    // Small files that claim a huge canvas or thousands of frames: the decoder would hold them all.
    for (const auto& bytes : {gif(4096, 16, 1), gif(2048, 2048, 9), gif(8, 8, 700), webp(3000, 10, 1)}) {
        // Shows that the file size gives no warning: 700 frames at 15 bytes each come to about 10
        // KB.
        EXPECT_LT(bytes.size(), 16000u);
        EXPECT_FALSE(platform::decodeAdAnimation(bytes, "ads/test-huge")) << bytes.size();
    }
    const auto served = platform::decodeAdAnimation(creativeBytes(), "ads/test-served");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->sprites.size(), 12u);
    EXPECT_NEAR(served->delays[0], 0.1, 1e-9);
    // The frames are reached by name through the shared Assets, so each test that decodes some
    // gives them back itself.
    platform::releaseAdAnimation(*served);
}

TEST(AdCreative, OurGifDecoderDrawsTheServedCreativesAsSdlImageDoes) {
    for (const char* name : {"rewarded.gif", "rewarded_test.gif", "video.gif", "video_test.gif"}) {
        const std::string bytes = creativeBytes(name);
        const auto ours = platform::decodeGif(bytes, platform::SceneAdPlayer::kMaxCreativePixels);
        ASSERT_TRUE(ours) << name;
        // The reference decoder, on files known to be well formed.
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        // The stream reads straight from bytes, which has to stay alive until loading is done. The
        // 1 makes SDL_image close the stream, so it must not be closed here.
        IMG_Animation* reference = IMG_LoadAnimation_RW(rw, 1);
        ASSERT_TRUE(reference) << name;
        ASSERT_EQ(static_cast<int>(ours->frames.size()), reference->count) << name;
        EXPECT_EQ(ours->width, reference->w);
        EXPECT_EQ(ours->height, reference->h);
        for (int f = 0; f < reference->count; ++f) {
            // Puts the reference frame into the packed 32-bit form our decoder uses, so that
            // pixels compare as whole numbers. The converted surface is a separate copy, freed at
            // the end of each turn.
            SDL_Surface* argb = SDL_ConvertSurfaceFormat(reference->frames[f], SDL_PIXELFORMAT_ARGB8888, 0);
            int differ = 0;
            for (int y = 0; y < argb->h; ++y)
                for (int x = 0; x < argb->w; ++x) {
                    std::uint32_t want = 0;
                    // Rows are found by pitch, since a surface may pad them beyond 4 bytes per
                    // pixel; our own frames are packed, so they go by width.
                    std::memcpy(&want, static_cast<std::uint8_t*>(argb->pixels) + y * argb->pitch + x * 4, 4);
                    differ += want != ours->frames[f].argb[static_cast<std::size_t>(y * ours->width + x)];
                }
            // One count for each frame, so a wrong decoder gives one message and not one for every
            // pixel.
            EXPECT_EQ(differ, 0) << name << " frame " << f;
            // SDL_image gives delays in milliseconds, ours are in seconds.
            EXPECT_NEAR(ours->frames[f].seconds, reference->delays[f] / 1000.0, 1e-9);
            SDL_FreeSurface(argb);
        }
        IMG_FreeAnimation(reference);
    }
}

TEST(AdCreative, TheServedWebpDecodesToTheFramesItWasMadeFrom) {
    // The plain video's test creative as a lossless WebP: every other frame of its GIF, the last held longer.
    const std::string bytes = creativeBytes("video_test.webp");
    const auto shape = platform::peekCreative(bytes);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->width, 120);
    EXPECT_EQ(shape->height, 200);
    EXPECT_EQ(shape->frames, 6);
    const auto webp = platform::decodeAdAnimation(bytes, "ads/test-webp");
    ASSERT_TRUE(webp);
    EXPECT_EQ(webp->width, 120);
    EXPECT_EQ(webp->height, 200);
    ASSERT_EQ(webp->sprites.size(), 6u);
    EXPECT_EQ(webp->delays, (std::vector<double>{0.2, 0.2, 0.2, 0.2, 0.2, 0.4}));
    const auto gif = platform::decodeGif(creativeBytes("video_test.gif"), platform::SceneAdPlayer::kMaxCreativePixels);
    ASSERT_TRUE(gif);
    for (std::size_t f = 0; f < webp->sprites.size(); ++f) {
        // The decoded animation lists sprite names, not surfaces, so the pixels are read back the
        // way any other sprite is loaded.
        const engine::SurfacePtr frame = engine::Assets::get().loadSprite(webp->sprites[f]);
        ASSERT_TRUE(frame) << f;
        ASSERT_EQ(frame->w, 120);
        ASSERT_EQ(frame->h, 200);
        // The comparison copies four bytes as one ARGB number, which would mean nothing in another
        // pixel format.
        ASSERT_EQ(frame->format->format, SDL_PIXELFORMAT_ARGB8888);
        int differ = 0;
        for (int y = 0; y < frame->h; ++y)
            for (int x = 0; x < frame->w; ++x) {
                std::uint32_t got = 0;
                std::memcpy(&got, static_cast<std::uint8_t*>(frame->pixels) + y * frame->pitch + x * 4, 4);
                // WebP frame f was made from GIF frame 2f, so the last one, 5, is compared with
                // GIF frame 10.
                differ += got != gif->frames[2 * f].argb[static_cast<std::size_t>(y * gif->width + x)];
            }
        EXPECT_EQ(differ, 0) << "frame " << f;
    }
    platform::releaseAdAnimation(*webp);
}

TEST(AdCreative, TheGifDecoderHandlesTransparencyDisposalAndBrokenData) {
    // A 2 x 1 canvas, palette black/white/red/green; frame 1 paints both pixels, frame 2 (one pixel
    // transparent) keeps the first under it, then restores to the background.
    const std::string palette("\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x00\x00\xFF\x00", 12);
    // The flags 0x81 announce a global palette of four colours, which is the 12 bytes that follow.
    // Index 0 is black, 1 white, 2 red and 3 green.
    const std::string head = std::string("GIF89a\x02\x00\x01\x00\x81\x00\x00", 13) + palette;
    // Codes (size 3): clear 4, then indices, then end 5.
    auto frame = [](const std::string& gce, std::uint8_t a, std::uint8_t b) {
        // 3-bit codes: 4, a, b, 5 packed LSB first.
        const unsigned bits = 4u | a << 3 | b << 6 | 5u << 9;
        // The optional control block comes first, then the descriptor of a 2 x 1 image at the
        // origin, the code size and the length of the data block. An empty gce gives a frame
        // without delay, disposal or transparency.
        return gce + std::string("\x2C\0\0\0\0\x02\0\x01\0\0\x02\x02", 12) +
               std::string{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)} + std::string(1, '\0');
    };
    const std::string keep("\x21\xF9\x04\x04\x0A\x00\x00\x00", 8);         // no disposal, 0.1 s
    const std::string seeThrough("\x21\xF9\x04\x09\x05\x00\x01\x00", 8);   // restore to background, index 1 transparent
    const std::string bytes = head + frame(keep, 2, 3) + frame(seeThrough, 1, 0) + frame({}, 1, 1) + "\x3B";
    const auto gif = platform::decodeGif(bytes, 100);
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->frames.size(), 3u);
    EXPECT_EQ(gif->frames[0].argb, (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF00FF00u}));
    EXPECT_DOUBLE_EQ(gif->frames[0].seconds, 0.1);
    EXPECT_EQ(gif->frames[1].argb, (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF000000u}));  // white was see-through
    // The third frame has no control block, so index 1 is plain white again: the transparency of
    // the frame before must not carry over to it.
    EXPECT_EQ(gif->frames[2].argb, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));  // after the clear

    // Cut anywhere, or its codes spoiled, it gives the whole frames before the break or nothing, never a crash.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const auto part = platform::decodeGif(std::string_view(bytes).substr(0, cut), 100);
        if (part) {
            EXPECT_LE(part->frames.size(), 3u) << cut;
        }
    }
    std::string spoiled = bytes;
    // Past the palette come the 8-byte control block and the 12-byte image header. The first code
    // then reads 7 in place of the clear code 4. Either result is accepted; what counts is that
    // the call returns.
    spoiled[head.size() + 8 + 12] = '\xFF';  // the first frame's codes
    (void)platform::decodeGif(spoiled, 100);
    // More pixels than allowed: refused before they are made.
    EXPECT_FALSE(platform::decodeGif(bytes, 5));
}
