#include "screens/game/lplayer.h"

#include <algorithm>
#include <cmath>

#include "core/gs.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "screens/game/table_screen.h"
#include "screens/game/table_art.h"

namespace {
constexpr double kRingGrid = 20;  // steps a second at most
using table_art::hasArt;
using table_art::show;
}  // namespace

LPlayer::LPlayer(TableScreen& t, UserType colour) : table(t), userType(colour) {
    playerData.userType = colour;
}

bool LPlayer::isLocalUser() const {
    return !playerData.playerId.empty() && playerData.playerId == table.context().gs.session.myProfile.playerId;
}

void LPlayer::showSeat(const table::SeatRecord& seat) {
    playerData.setFromSeat(seat);
    if (seatPanel) {
        seatPanel->showPlayer(playerData, table.context().gs.config.server == ChooseSERVER::Dev);
        seatPanel->setShown(true);
    }
    // A filled seat has nobody to invite: its anchor's invite control would show through the panel.
    const int anchor = ludo::anchorOfSeat(table.localSeatIndex(), static_cast<int>(userType));
    if (auto* invite = table.inviteButton(anchor)) invite->setActive(false);
}

void LPlayer::clearSeat() {
    showCrown(false, -1);
    stopRing();
    if (seatPanel) {
        seatPanel->setShown(false);
        seatPanel->showAutoPlay("");
    }
    playerData.reset();
    playerPins.clear();
}

void LPlayer::showCrown(bool shownNow, int rank) {
    if (crownTxt) crownTxt->setText(std::to_string(rank));
    if (!crownGO) return;
    // A rank the crown art has no picture for shows no crown.
    const std::string sprite = "table/crown-" + std::to_string(rank);
    const bool drawn = rank >= 1 && hasArt(sprite);
    if (auto* img = dynamic_cast<engine::Image*>(crownGO); img && drawn) img->setSprite(sprite);
    crownGO->setActive(shownNow && drawn);
}

void LPlayer::onLudoTimer(const std::string& userId, double seconds) {
    if (userId.empty() || userId != playerData.userID) stopRing();
    else startRing(seconds);
}

void LPlayer::startRing(double seconds) {
    stopRing();
    ringRunning = true;
    table.localTimerSound().setPitch(TableScreen::kTickPitch);
    table.localTimerSound().setMuted(!isLocalUser());
    if (seatPanel && seatPanel->timerImg) seatPanel->timerImg->setFillAmount(0);
    if (ringGlow) ringGlow->setActive(true);
    timerTask = table.context().runtime.scheduler.start(table.tableScope(), runRing(seconds));
}

void LPlayer::stopRing() {
    // The clock ticks through the local player's turn only.
    if (ringRunning && isLocalUser()) table.localTimerSound().setMuted(true);
    ringRunning = false;
    timerTask.cancel();
    if (ringGlow) ringGlow->setActive(false);
    if (seatPanel && seatPanel->timerImg) seatPanel->timerImg->setFillAmount(0);
}

engine::Task LPlayer::runRing(double seconds) {
    // A table without a turn length runs the ring on the time the server gave, never on nothing.
    double T = table.context().gs.table.detail().userTurnTimer;
    if (T <= 0) T = std::max(seconds, 1.0);
    ringTurn = T;
    progress = static_cast<float>((T - seconds) / T);
    awaySeconds = 0;
    ringUpdatedAt = table.context().runtime.clock.realTime();
    if (!advanceRing()) co_return;
    // The ring's edge moves one pixel in 1 / (pi * its size) of a turn: waking
    // more often would only draw the same picture again.
    double steps = 100;
    if (auto* ring = seatPanel ? seatPanel->timerImg : nullptr)
        steps = std::max(16.0, 3.14159 * std::max(ring->size().x, ring->size().y));
    const double stepSeconds = T / steps;
    for (double wait = stepSeconds;;) {
        co_await engine::realSeconds(wait);
        if (!ringRunning) co_return;
        if (!advanceRing()) co_return;
        // Steps land on a grid of twentieths of a second, as the turn hint's do, so that
        // the two share their frames; the lock and the end come on time, not a step late.
        const double now = table.context().runtime.clock.realTime();
        const double next = std::max(std::round((now + stepSeconds) * kRingGrid), std::floor(now * kRingGrid) + 1);
        wait = next / kRingGrid - now + 1e-4;
        for (double at : {static_cast<double>(TableScreen::kTimerLock), 1.0})
            if (progress < at) wait = std::min(wait, (at - progress) * T + 1e-4);
    }
}

void LPlayer::setRingFill(double fill) {
    auto* ring = seatPanel ? seatPanel->timerImg : nullptr;
    if (!ring) return;
    fill = std::clamp(fill, 0.0, 1.0);
    ring->setFillAmount(static_cast<float>(fill));
    // Green while there is time, amber later, red at the end.
    ring->setColor(fill > 0.5 ? engine::Color{126, 224, 90, 255}
                              : fill > 0.2 ? engine::Color{255, 183, 3, 255} : engine::Color{224, 49, 49, 255});
}

bool LPlayer::advanceRing() {
    if (!ringRunning) return false;
    const double now = table.context().runtime.clock.realTime();
    progress += (now - ringUpdatedAt + awaySeconds) / ringTurn;
    ringUpdatedAt = now;
    awaySeconds = 0;
    if (progress > TableScreen::kTimerLock && !table.context().gs.table.turn().locked()) {
        // The last tenth of a turn: too late to roll or pick.
        table.context().gs.table.turn().lock();
        table.hideTokenHints();
        show(table.diceIndicator(), false);
    }
    if (progress >= 1.0) {
        setRingFill(0);
        table.hideTokenHints();
        if (isLocalUser()) table.localTimerSound().setMuted(true);
        ringRunning = false;
        if (ringGlow) ringGlow->setActive(false);
        return false;
    }
    setRingFill(1.0 - progress);
    if (1.0 - progress > TableScreen::kTickHurryFill && isLocalUser())
        table.localTimerSound().setPitch(TableScreen::kTickPitchHurried);
    return true;
}

void LPlayer::addAwayTime(double seconds) {
    awaySeconds = seconds;
    // Shown at once, not at the ring's next step.
    if (ringRunning && !advanceRing()) timerTask.cancel();
}
