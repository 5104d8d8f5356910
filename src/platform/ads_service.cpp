/*
 * Keeps at most one ad cached per placement and plays it on request. A fill is posted for a
 * placement once initialize() has run and a player id is set; the answer is checked by readFill()
 * and cached, or tried again later. show() takes the cached ad out, starts the next fill and hands
 * the ad to the player, whose callbacks drive the reports to the service. Requests and timers of a
 * placement live on that placement's own scope, which is cancelled when its ad is taken or all ads
 * are refilled, while reports run on a scope of the service.
 */
#include "platform/ads_service.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/log.h"

namespace platform {

namespace {
constexpr std::string_view kTag = "ads";
constexpr double kReportTimeoutSeconds = 10.0;

// A creative's path as the service gives it: on the service's own host, in plain characters.
bool isCreativePath(std::string_view path) {
    // The character set below leaves out ':', '?', '%' and '\', so the path can carry no scheme,
    // query or escape once it is joined to the origin. Dots are allowed for file extensions, hence
    // the separate test for "..".
    if (path.size() < 2 || path.size() > 200 || path.front() != '/' || path.find("..") != std::string_view::npos)
        return false;
    return std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
               c == '-' || c == '.';
    });
}

bool isToken(std::string_view token) {
    return !token.empty() && token.size() <= 100 && std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// scheme://host[:port] of the base address.
std::string originOf(const std::string& base) {
    // The search for the path starts 3 past the "://" so its own slashes are not taken for the
    // path's. With scheme "http" that is index 7. A base without a scheme, or without a path,
    // comes back whole.
    const auto scheme = base.find("://");
    if (scheme == std::string::npos) return base;
    const auto slash = base.find('/', scheme + 3);
    return slash == std::string::npos ? base : base.substr(0, slash);
}
}  // namespace

// Trailing slashes are dropped because the endpoints are appended with their own: a base ending in
// "/ads/" would otherwise give "/ads//fill".
ServiceAds::ServiceAds(engine::Runtime& runtime, Http& http, engine::Node& layer, std::string base,
                       engine::Audio* audio)
    : runtime_(runtime), http_(http), base_(std::move(base)), player_(layer, runtime, http, audio) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

ServiceAds::~ServiceAds() = default;

std::optional<ServiceAds::Filled> ServiceAds::readFill(const std::string& body, const std::string& base) {
    // With exceptions turned off, malformed text gives a discarded value, which is no object and
    // so falls into the warning below.
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("fill") || !j["fill"].is_boolean()) {
        engine::log::warn(kTag, "the fill answer is not an ad service's answer");
        return std::nullopt;
    }
    // No fill is an ordinary answer, so it returns nothing without a warning.
    if (!j["fill"].get<bool>()) return std::nullopt;
    Filled ad;
    const auto text = [&j](const char* key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : ""; };
    // A missing or non-numeric value reads as -1. For the length that fails the range check below;
    // for the expiry it means the ad is kept without an expiry timer.
    const auto number = [&j](const char* key) { return j.contains(key) && j[key].is_number() ? j[key].get<double>() : -1.0; };
    const auto flag = [&j](const char* key) { return j.contains(key) && j[key].is_boolean() && j[key].get<bool>(); };
    ad.token = text("token");
    const std::string path = text("creative");
    ad.seconds = number("seconds");
    ad.expiresIn = number("expiresIn");
    ad.skippable = flag("skippable");
    ad.test = flag("test");
    // An ad the player cannot show as told is no ad; the creative comes only from the service's own host.
    if (!isToken(ad.token) || !isCreativePath(path) || !(ad.seconds > 0 && ad.seconds <= 120)) {
        engine::log::warn(kTag, "the fill answer holds no usable ad");
        return std::nullopt;
    }
    ad.creative = originOf(base) + path;
    // A sound elsewhere is left out; the ad still plays, silent.
    if (const std::string sound = text("sound"); isCreativePath(sound)) ad.sound = originOf(base) + sound;
    return ad;
}

void ServiceAds::initialize(const AdsOptions& options) {
    options_ = options;
    initialized_ = true;
    engine::log::info(kTag, "ad service started for " + options.gameId + (options.testMode ? " in test mode" : ""));
    // Indexing creates the placement with its defaults; a name listed twice still gives one entry.
    for (const auto& name : options.placements) placements_[name];
    refillAll();
}

void ServiceAds::setPlayerId(std::string_view playerId) {
    // The same id again keeps the cached ads. A new one drops them all, since each was requested
    // for the previous player; an empty id leaves every placement unfilled.
    if (playerId == playerId_) return;
    playerId_ = std::string(playerId);
    refillAll();
}

void ServiceAds::refillAll() {
    for (auto& [name, p] : placements_) {
        // The order matters: fill() returns at once while an ad is cached or a request is marked
        // as running, so both are cleared before it is called.
        p.scope->cancel();
        p.ad.reset();
        p.filling = false;
        p.retry = kRetrySeconds;
        fill(name);
    }
}

bool ServiceAds::isReady(std::string_view placement) const {
    auto it = placements_.find(placement);
    return it != placements_.end() && it->second.ad.has_value();
}

void ServiceAds::fill(const std::string& name) {
    auto it = placements_.find(name);
    // Makes the call harmless at any time: retries, expiry timers and refills all come through
    // here, and at most one request per placement is marked as running.
    if (!initialized_ || playerId_.empty() || it == placements_.end() || it->second.filling || it->second.ad) return;
    Placement& p = it->second;
    p.filling = true;
    const nlohmann::json body{{"placement", name}, {"playerId", playerId_}, {"test", options_.testMode}};
    http_.post(*p.scope, base_ + "/fill", body.dump(), "application/json",
               [this, name](const HttpResponse& response) { onFill(name, response); });
}

void ServiceAds::onFill(const std::string& name, const HttpResponse& response) {
    auto it = placements_.find(name);
    if (it == placements_.end()) return;
    Placement& p = it->second;
    p.filling = false;
    std::optional<Filled> ad;
    if (response.ok()) ad = readFill(response.body, base_);
    else engine::log::warn(kTag, name + " fill failed: " +
                                    (response.error.empty() ? "status " + std::to_string(response.status) : response.error));
    if (!ad) {
        later(name, p.retry);
        // The wait just scheduled uses the old value. Repeated failures wait 10, 20, 40, 80, then
        // 120 seconds each; a filled ad sets it back to 10.
        p.retry = std::min(kMaxRetrySeconds, p.retry * 2);
        return;
    }
    p.retry = kRetrySeconds;
    // Filled again a little before the token runs out, so a shown ad is always one the service still honours.
    const double keep = ad->expiresIn > 0 ? std::max(1.0, ad->expiresIn - kExpiryMarginSeconds) : 0.0;
    // The wait was worked out first because this moves the ad away. An expiry of 300 seconds gives
    // 270, one of 20 gives the minimum of 1, and none gives 0, which sets no timer.
    p.ad = std::move(ad);
    if (keep > 0)
        runtime_.scheduler.invoke(*p.scope, keep, [this, name] {
            auto at = placements_.find(name);
            if (at == placements_.end()) return;
            // Without this reset fill() would see a cached ad and return.
            at->second.ad.reset();
            fill(name);
        }, engine::TimeBase::Real);
}

void ServiceAds::later(const std::string& name, double seconds) {
    auto it = placements_.find(name);
    if (it == placements_.end()) return;
    runtime_.scheduler.invoke(*it->second.scope, seconds, [this, name] { fill(name); }, engine::TimeBase::Real);
}

void ServiceAds::report(const std::string& what, const std::string& token, HttpCallback done) {
    const nlohmann::json body{{"token", token}};
    HttpRequest request;
    request.method = "POST";
    request.url = base_ + "/" + what;
    request.body = body.dump();
    request.contentType = "application/json";
    request.timeoutSeconds = kReportTimeoutSeconds;
    // Sent on the service's scope, not the placement's, so cancelling a placement for its next
    // fill does not take a report with it.
    http_.send(scope_, std::move(request), std::move(done));
}

void ServiceAds::show(std::string_view placement, AdCallback done) {
    auto it = placements_.find(placement);
    if (showing_ || it == placements_.end() || !it->second.ad) {
        engine::log::warn(kTag, std::string("cannot show ") + std::string(placement) +
                                    (showing_ ? ": an ad already shows" : ": nothing is ready"));
        // A refused show calls back before show() returns, with an empty token.
        if (done) done(AdResult{AdOutcome::Failed, {}});
        return;
    }
    Placement& p = it->second;
    Filled ad = std::move(*p.ad);
    // A token is shown once: the next ad is filled while this one plays.
    p.scope->cancel();
    // Moving the ad out leaves the optional engaged, so it must be reset or fill() would do
    // nothing. The cancel above also removes the old ad's expiry timer, which would otherwise drop
    // the next ad early.
    p.ad.reset();
    fill(it->first);

    showing_ = true;
    AdCreative creative{ad.creative, ad.seconds, ad.skippable, ad.test, ad.sound};
    const std::string token = ad.token;
    auto finish = [this, done = std::move(done)](AdResult result) {
        // Cleared before the callback, so isShowing() is already false there and the caller may
        // ask for another ad.
        showing_ = false;
        engine::log::info(kTag, std::string("ad ") + adOutcomeName(result.outcome));
        if (done) done(result);
    };
    player_.play(
        creative, [this, token] { report("started", token, [](const HttpResponse&) {}); },
        [this, token, finish](AdOutcome outcome) {
            // Skipped and failed ads end here without a report and without a token, so only a
            // finished one hands the caller something to claim with.
            if (outcome != AdOutcome::Finished) {
                finish(AdResult{outcome, {}});
                return;
            }
            // The service must have seen the end before the reward is asked for.
            report("finished", token, [token, finish](const HttpResponse& response) {
                if (!response.ok())
                    engine::log::warn(kTag, "the service did not take the finished ad: " +
                                                (response.error.empty() ? response.body.substr(0, 120) : response.error));
                // Runs whether or not the report succeeded; an error is only logged. Until the
                // answer or a failure arrives, showing_ stays true and further shows are refused.
                finish(AdResult{AdOutcome::Finished, token});
            });
        });
}

void ServiceAds::writeState(nlohmann::json& out) const {
    // Starts as an object so that having no placements is written as {} and not as null.
    nlohmann::json ready = nlohmann::json::object();
    for (const auto& [name, p] : placements_) ready[name] = p.ad.has_value();
    const SceneAdPlayer::State s = player_.state();
    // Replaces whatever the caller had in out.
    out = {{"ready", ready},
           {"showing", showing_},
           {"player", {{"playing", s.playing}, {"loaded", s.loaded}, {"secondsLeft", s.secondsLeft},
                       {"closeShown", s.closeShown}, {"test", s.test}, {"frame", s.frame}, {"frames", s.frames},
                       {"soundPlayed", s.soundPlayed}}}};
}

}  // namespace platform
