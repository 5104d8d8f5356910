#pragma once
// The loading overlay: covers the screen while a request is under way and
// during start-up. Shown is full size, hidden is zero size.
#include <array>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "core/layout_node.h"
#include "engine/runtime.h"

namespace engine {
class Label;
class Node;
}  // namespace engine

class Preloader : public core::LayoutNode {
public:
    static Preloader* Inst;
    static constexpr double kForever = std::numeric_limits<double>::infinity();

    explicit Preloader(engine::Runtime& runtime);
    ~Preloader() override;

    // Shows the overlay with `text` ("Loading ..." when empty) and hides it
    // `seconds` of game time after this latest show (never for kForever).
    void EnablePreloader(double seconds, const std::string& text);
    // Hides the overlay and cancels the pending hide.
    void DisablePreloader();
    bool isShowing() const;

    // Starts the start-up flow (once): wait for the connection, then the sign-in screen or automatic sign-in.
    void Activate();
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
    engine::Node* spinner_ = nullptr;
    bool spinning_ = false;
    engine::Scope hideScope_;  // the pending hide
    std::mt19937 random_{std::random_device{}()};
    bool activated_ = false;
};

// The network-lost overlay, shown while the connection is being re-established.
class NetworkPreLoader : public core::LayoutNode {
public:
    explicit NetworkPreLoader(engine::Runtime& runtime);
    engine::Node* wifiIndicator = nullptr;

private:
    void update();
};
