/*
 * Runs two overlays that show and hide by scale, 1 or 0. Preloader acts on calls: show() may arm a
 * timed hide, and activate() starts a coroutine that waits for the socket and then chooses between
 * the login screen and automatic sign-in. NetworkPreLoader instead compares its scale with the
 * connection's state on each frame.
 */
#include "screens/common/preloader.h"

#include "core/gs.h"
#include "engine/log.h"
#include "engine/widgets.h"

Preloader::Preloader(engine::Runtime& runtime, GS& gs) : LayoutNode("Preloader"), runtime_(runtime), gs_(gs) {
    gs_.loadingOverlay = this;
    loadTxt = require<engine::Label>("loadTxt");
    spinner_ = find("busy/spinner");
    setBlocksInput(true);  // while it shows, the screen under it takes no touches
    startSpinning();
}

Preloader::~Preloader() {
    // Another Preloader may have taken the pointer since, and must keep it.
    if (gs_.loadingOverlay == this) gs_.loadingOverlay = nullptr;
}

bool Preloader::isShowing() const { return localScale().x > 0; }

void Preloader::setShown(bool shown) {
    setLocalScale(shown ? 1.0f : 0.0f);
    if (shown) startSpinning();
}

void Preloader::startSpinning() {
    // A hide and show within one frame finds spin() still running; a second one would double the
    // speed.
    if (spinning_ || !spinner_) return;
    spinning_ = true;
    runtime_.scheduler.start(scope(), spin());
}

void Preloader::show(double seconds, const std::string& text) {
    setShown(true);
    if (loadTxt) loadTxt->setText(text.empty() ? loadingStr[0] : text);
    // The hide belongs to this latest show; an earlier one must not cut it short.
    hideScope_.cancel();
    // With kForever no timer is armed, so the overlay stays until hide() or a later timed show.
    if (seconds != kForever)
        runtime_.scheduler.invoke(hideScope_, seconds, [this] { setShown(false); }, engine::TimeBase::Game);
}

void Preloader::hide() {
    hideScope_.cancel();
    setShown(false);
}

void Preloader::activate() {
    if (activated_) return;
    activated_ = true;
    runtime_.scheduler.start(scope(), startUpFlow());
}

engine::Task Preloader::startUpFlow() {
    std::uniform_int_distribution<int> firstTwo(0, 1);
    // A null connection counts as not connected, so the flow waits for one to appear.
    auto connected = [this] { return gs_.connection && gs_.connection->isSocketConnected(); };
    while (!connected()) {
        if (loadTxt) loadTxt->setText(loadingStr[static_cast<std::size_t>(firstTwo(random_))]);
        co_await engine::realSeconds(0.5);
    }
    if (gs_.session.state == GameSession::none) {
        gs_.openScreen("LoginUI");
        // Hidden on this path only; automatic sign-in starts without touching the overlay.
        setShown(false);
        co_return;
    }
    co_await engine::realSeconds(0.5);
    if (autoLogin) autoLogin();
    else engine::log::warn("preloader", "no automatic sign-in is wired in");
}

engine::Task Preloader::spin() {
    // Runs only while the overlay shows; the next show starts it again, so a
    // hidden overlay costs no wake-ups.
    for (;;) {
        co_await engine::nextFrame();  // first wait: a new overlay is not in the scene yet
        if (!visibleInHierarchy()) break;
        // Subtracts 270 per real second at any frame rate: a 0.02 s frame takes off 5.4.
        spinner_->setRotation(spinner_->rotation() - static_cast<float>(runtime_.clock.realDelta() * 270.0));
    }
    // Lets startSpinning() start a new loop at the next show.
    spinning_ = false;
}

NetworkPreLoader::NetworkPreLoader(engine::Runtime& runtime, GS& gs) : LayoutNode("NetworkPreLoader"), gs_(gs) {
    wifiIndicator = require("wifiIndicator");
    setBlocksInput(true);
    runtime.scheduler.onFrame(scope(), [this] { update(); });
}

void NetworkPreLoader::update() {
    bool lost = gs_.connection && gs_.connection->isNetworkLost();
    bool full = localScale().x >= 1.0f;
    bool zero = localScale().x <= 0.0f;
    // Acts only when scale and state disagree, so steady frames change nothing. A scale between 0
    // and 1 is neither full nor zero and is corrected either way.
    if (lost && !full) {
        setLocalScale(1.0f);
        if (wifiIndicator) wifiIndicator->setActive(true);
    } else if (!lost && !zero) {
        setLocalScale(0.0f);
        if (wifiIndicator) wifiIndicator->setActive(false);
    }
}
