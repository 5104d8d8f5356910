#include "platform/ads.h"

#include <utility>

#include "engine/log.h"

namespace platform {

const char* adOutcomeName(AdOutcome outcome) {
    switch (outcome) {
        case AdOutcome::Failed: return "failed";
        case AdOutcome::Skipped: return "skipped";
        case AdOutcome::Finished: return "finished";
    }
    return "failed";
}

void RecordingAds::initialize(const AdsOptions& options) { initialized_.push_back(options); }

// Counts each query, including the one show() makes when no ad is pending.
bool RecordingAds::isReady(std::string_view placement) const {
    ++readyQueries_;
    auto it = ready_.find(placement);
    return it != ready_.end() && it->second;
}

void RecordingAds::show(std::string_view placement, AdCallback done) {
    // Recorded before the check, so refused shows are listed too.
    shown_.emplace_back(placement);
    if (pending_ || !isReady(placement)) {
        engine::log::warn("ads", "show refused: " + std::string(pending_ ? "an ad already shows" : "not ready"));
        if (done) done(AdResult{AdOutcome::Failed, {}});
        return;
    }
    ready_[std::string(placement)] = false;  // a shown ad is used up
    pending_ = std::move(done);
}

bool RecordingAds::complete(AdOutcome outcome, std::string token) {
    if (!pending_) return false;
    // Emptied before the call, so the callback can start another show.
    AdCallback done = std::move(pending_);
    pending_ = nullptr;
    if (done) done(AdResult{outcome, std::move(token)});
    return true;
}

}  // namespace platform
