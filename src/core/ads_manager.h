#pragma once
// AdsManager: the game's one door to the video ad service. It starts the
// service (test mode on), tells whether an ad can be shown, and shows the
// rewarded video the lobby asks for and the plain video at the end of a game
// or when the player leaves a table. The reward itself is the server's: the
// lobby sends "videoSeenRewards" with the finished ad's token.
#include <functional>
#include <string>

#include "platform/ads.h"

class GS;

class AdsManager {
public:
    static constexpr const char* kGameId = "marigold-desktop";
    static constexpr const char* kNotReadyText = "Ad not ready, consider waiting a bit more...";

    using Outcome = platform::AdOutcome;
    using RewardedCallback = std::function<void(const platform::AdResult&)>;

    AdsManager(platform::Ads& ads, GS& gs);
    ~AdsManager();
    AdsManager(const AdsManager&) = delete;
    AdsManager& operator=(const AdsManager&) = delete;

    std::string gameId = kGameId;
    std::string rewardedId = "rewardedVideo";
    std::string videoId = "video";

    // The rewarded or the plain placement has an ad ready. Polled every frame: a cached answer.
    bool isAdReady() const;
    // The rewarded placement's ad; without one the toast kNotReadyText and no callback.
    void showRewardedVideoAd(RewardedCallback onComplete);
    // The plain placement's ad, never while connected to the development server, and only when ready.
    void showVideoAd(RewardedCallback onComplete = {});
    bool isShowing() const { return ads_.isShowing(); }

private:
    void follow();

    platform::Ads& ads_;
    GS& gs_;
};
