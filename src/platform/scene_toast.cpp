#include "platform/scene_toast.h"

#include "engine/widgets.h"

namespace platform {

void SceneToast::show(std::string_view text) {
    if (auto* old = current_.get()) old->destroy();

    // A rounded pill low on the screen, where a phone shows its toasts.
    auto* strip = layer_.emplaceChild<engine::Image>(kNodeName);
    strip->setSprite("ui/toast");
    strip->setSize({560.0f, 76.0f});
    strip->setLocalPosition({0.0f, -engine::kLogicalHeight / 2 + 100.0f});
    auto* label = strip->emplaceChild<engine::Label>("text", std::string(text));
    label->setSize({520.0f, 70.0f});
    label->setFontSize(25.0f);
    label->setRich(false);  // shown as given, like a native toast
    current_ = strip;

    engine::NodeRef<engine::Node> ref = strip;
    runtime_.scheduler.invoke(strip->scope(), kHoldSeconds, [&tweens = runtime_.tweens, ref] {
        if (!ref) return;
        tweens.value(
            ref->scope(), 1.0, 0.0, kFadeSeconds, engine::Ease::Linear,
            [ref](double a) { if (ref) ref->setAlpha(static_cast<float>(a)); },
            [ref] { if (ref) ref->destroy(); }, engine::TimeBase::Real);
    }, engine::TimeBase::Real);
}

}  // namespace platform
