#pragma once
// The loading overlay: covers the screen while a request is under way and
// during start-up. Shown is full size, hidden is zero size.
#include <array>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "core/layout_node.h"
#include "core/loading_overlay.h"
#include "engine/runtime.h"

class GS;

namespace engine {
class Label;
class Node;
}  // namespace engine

// It is GS::loadingOverlay while it lives.
class Preloader : public core::LayoutNode, public LoadingOverlay {
public:
    Preloader(engine::Runtime& runtime, GS& gs);
    ~Preloader() override;

    void show(double seconds, const std::string& text) override;
    void hide() override;
    bool isShowing() const override;

    // Starts the start-up flow (once): wait for the connection, then the sign-in screen or automatic sign-in.
    void activate();
    // The automatic sign-in the start-up flow starts when a sign-in was completed before.
    std::function<void()> autoLogin;

    engine::Label* loadTxt = nullptr;
    const std::array<std::string, 5> loadingStr{"Loading ...", "Connecting to server", "Get active players",
                                                "Retriving active board.", "Retriving active tables."};

private:
    engine::Task startUpFlow();
    engine::Task spin();
    void startSpinning();
    void setShown(bool shown);

    engine::Runtime& runtime_;
    GS& gs_;
    engine::Node* spinner_ = nullptr;
    bool spinning_ = false;
    engine::Scope hideScope_;  // the pending hide
    std::mt19937 random_{std::random_device{}()};
    bool activated_ = false;
};

// The network-lost overlay, shown while GS's connection is being re-established.
class NetworkPreLoader : public core::LayoutNode {
public:
    NetworkPreLoader(engine::Runtime& runtime, GS& gs);
    engine::Node* wifiIndicator = nullptr;

private:
    void update();
    GS& gs_;
};
