#pragma once
// The video ad service: placements that are ready or not, and full-screen
// videos shown with an outcome (failed, skipped, finished).
//
// Readiness is cached: isReady() never asks the network, so it can be polled
// every frame. The desktop service (ServiceAds, platform/ads_service.h) keeps
// one ad filled per placement in the background. Everything here runs on the
// main thread.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class AdOutcome { Failed, Skipped, Finished };
const char* adOutcomeName(AdOutcome outcome);

struct AdResult {
    AdOutcome outcome = AdOutcome::Failed;
    // The finished ad's one-time token: what the game server takes as proof of the watch. Empty otherwise.
    std::string token;
};

using AdCallback = std::function<void(const AdResult&)>;

struct AdsOptions {
    std::string gameId;                   // the app's identifier at the service
    bool testMode = false;                // test ads only
    std::vector<std::string> placements;  // kept filled
};

class Ads {
public:
    virtual ~Ads() = default;

    // Starts the service; placements are filled from here on (once a player is known).
    virtual void initialize(const AdsOptions& options) = 0;
    // Ads are served to this player; a change drops the ads filled for the last one.
    virtual void setPlayerId(std::string_view playerId) = 0;
    // Playback is silent while muted.
    virtual void setMuted(bool muted) = 0;
    // An ad of the placement can be shown now. Cheap: no I/O.
    virtual bool isReady(std::string_view placement) const = 0;
    // Shows the placement's ad full screen. `done` runs once, later, on the main
    // thread; at once with Failed when nothing is ready or an ad already shows.
    virtual void show(std::string_view placement, AdCallback done) = 0;
    virtual bool isShowing() const = 0;
};

// For tests: readiness as the test sets it, every call kept, shows answered by the test.
class RecordingAds : public Ads {
public:
    void initialize(const AdsOptions& options) override;
    void setPlayerId(std::string_view playerId) override { playerId_ = std::string(playerId); }
    void setMuted(bool muted) override { muted_ = muted; }
    bool isReady(std::string_view placement) const override;
    void show(std::string_view placement, AdCallback done) override;
    bool isShowing() const override { return static_cast<bool>(pending_); }

    void setReady(const std::string& placement, bool ready) { ready_[placement] = ready; }
    // Answers the show in progress; false when none is.
    bool complete(AdOutcome outcome, std::string token = {});

    const std::vector<AdsOptions>& initialized() const { return initialized_; }
    const std::vector<std::string>& shown() const { return shown_; }
    const std::string& playerId() const { return playerId_; }
    bool muted() const { return muted_; }
    int readyQueries() const { return readyQueries_; }

private:
    std::vector<AdsOptions> initialized_;
    std::map<std::string, bool, std::less<>> ready_;
    std::vector<std::string> shown_;
    AdCallback pending_;
    std::string playerId_;
    bool muted_ = false;
    mutable int readyQueries_ = 0;
};

}  // namespace platform
