#include "core/ads_manager.h"

#include "core/gs.h"
#include "engine/log.h"

namespace {
constexpr std::string_view kTag = "ads";
}

AdsManager::AdsManager(platform::Ads& ads, GS& gs) : ads_(ads), gs_(gs) {
    ads_.initialize(platform::AdsOptions{gameId, true, {rewardedId, videoId}});
    follow();
    // Ads are served to the signed-in player, and play silent when the game's sound is off.
    gs_.userDataChanged.subscribe(this, [this] { follow(); });
    // An ad that plays when the switch is turned goes silent or sounds at once.
    gs_.soundSwitched.subscribe(this, [this] { ads_.setMuted(!gs_.isSound); });
}

AdsManager::~AdsManager() {
    gs_.userDataChanged.unsubscribeAll(this);
    gs_.soundSwitched.unsubscribeAll(this);
}

void AdsManager::follow() {
    ads_.setPlayerId(gs_.localPlayerId());
    ads_.setMuted(!gs_.isSound);
}

bool AdsManager::isAdReady() const { return ads_.isReady(rewardedId) || ads_.isReady(videoId); }

void AdsManager::showRewardedVideoAd(RewardedCallback onComplete) {
    if (!ads_.isReady(rewardedId)) {
        gs_.showToast(kNotReadyText);
        return;
    }
    follow();
    ads_.show(rewardedId, [onComplete = std::move(onComplete)](const platform::AdResult& result) {
        if (onComplete) onComplete(result);
    });
}

void AdsManager::showVideoAd(RewardedCallback onComplete) {
    if (gs_.config.server == ChooseSERVER::Dev) {
        engine::log::debug(kTag, "no plain video on the development server");
        return;
    }
    if (!ads_.isReady(videoId) || ads_.isShowing()) return;
    follow();
    ads_.show(videoId, [onComplete = std::move(onComplete)](const platform::AdResult& result) {
        if (onComplete) onComplete(result);
    });
}
