#pragma once
// Toast drawn on the scene: a dark strip with a label near the bottom of the
// screen, held for kHoldSeconds of real time, then faded out and removed.
// A new toast replaces the one showing.
#include "engine/node.h"
#include "engine/runtime.h"
#include "platform/toast.h"

namespace platform {

class SceneToast : public Toast {
public:
    static constexpr double kHoldSeconds = 2.0;
    static constexpr double kFadeSeconds = 0.3;
    static constexpr const char* kNodeName = "toast";

    // `layer` is a full-screen node drawn above the screens; both must
    // outlive this object.
    SceneToast(engine::Node& layer, engine::Runtime& runtime) : layer_(layer), runtime_(runtime) {}
    void show(std::string_view text) override;

private:
    engine::Node& layer_;
    engine::Runtime& runtime_;
    engine::NodeRef<engine::Node> current_;
};

}  // namespace platform
