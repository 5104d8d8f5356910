#pragma once
// The desktop ad service: the local game server's /ads endpoints.
//
// Each placement keeps one ad filled in the background: POST <base>/fill
// {"placement", "playerId", "test"} answers an ad (a one-time token, the
// creative's path, its length, whether it may be skipped) or no fill. The
// answer comes through the HTTP worker and the main-thread queue, so
// isReady() is a lookup of what is cached and never touches the network.
// No fill or an error tries again later (kRetrySeconds, doubling up to
// kMaxRetrySeconds); a filled ad is dropped and filled again before its
// token expires, and after it is shown.
//
// show() hands the ad to the SceneAdPlayer and reports to the service when it
// started (POST <base>/started) and, before calling back Finished, when it
// was watched to its end (POST <base>/finished), so the service has seen the
// token finished by the time the game asks for its reward.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/runtime.h"
#include "engine/scope.h"
#include "platform/ads.h"
#include "platform/ads_player.h"
#include "platform/http.h"

namespace platform {

class ServiceAds : public Ads {
public:
    static constexpr double kRetrySeconds = 10.0;
    static constexpr double kMaxRetrySeconds = 120.0;
    static constexpr double kExpiryMarginSeconds = 30.0;

    // `base` is the service's address ("http://127.0.0.1:3210/ads"); the player draws on `layer`.
    ServiceAds(engine::Runtime& runtime, Http& http, engine::Node& layer, std::string base,
               engine::Audio* audio = nullptr);
    ~ServiceAds() override;

    void initialize(const AdsOptions& options) override;
    void setPlayerId(std::string_view playerId) override;
    void setMuted(bool muted) override { player_.setMuted(muted); }
    bool isReady(std::string_view placement) const override;
    void show(std::string_view placement, AdCallback done) override;
    bool isShowing() const override { return showing_; }

    // What the control snapshot shows: readiness per placement and the player.
    void writeState(nlohmann::json& out) const;
    SceneAdPlayer& player() { return player_; }

    struct Filled {
        std::string token;
        std::string creative;  // absolute address
        double seconds = 0;
        bool skippable = false;
        bool test = false;
        double expiresIn = 0;
        std::string sound;     // absolute address; empty: silent
    };
    // Reads a fill answer; nothing when it holds no usable ad. `base` resolves the creative's path.
    static std::optional<Filled> readFill(const std::string& body, const std::string& base);

private:
    struct Placement {
        std::optional<Filled> ad;
        bool filling = false;
        double retry = kRetrySeconds;
        std::unique_ptr<engine::Scope> scope = std::make_unique<engine::Scope>();  // its request and timers
    };
    void fill(const std::string& name);
    void onFill(const std::string& name, const HttpResponse& response);
    void later(const std::string& name, double seconds);
    void report(const std::string& what, const std::string& token, HttpCallback done);
    void refillAll();

    engine::Runtime& runtime_;
    Http& http_;
    std::string base_;
    SceneAdPlayer player_;
    AdsOptions options_;
    bool initialized_ = false;
    bool showing_ = false;
    std::string playerId_;
    std::map<std::string, Placement, std::less<>> placements_;
    engine::Scope scope_;  // the reports of a show
};

}  // namespace platform
