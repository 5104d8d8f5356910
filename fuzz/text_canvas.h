#pragma once
// A canvas that draws nothing but lays out every label's rich text with
// fixed-width metrics, once per label revision as the real renderer does, so
// texts from files and messages go through the tag parser and line breaker.
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "engine/renderer.h"
#include "engine/rich_text.h"
#include "fuzz_support.h"

namespace fuzz {

class FixedMetrics final : public engine::rich::FontMetrics {
public:
    float measure(std::string_view utf8, float size, bool bold) const override {
        return static_cast<float>(engine::rich::codepointCount(utf8)) * size * (bold ? 0.6f : 0.5f);
    }
    float lineHeight(float size, bool) const override { return size * 1.2f; }
    float ascent(float size, bool) const override { return size * 0.9f; }
};

class TextCanvas final : public engine::Canvas {
public:
    void fillRect(const engine::Affine&, const engine::Rect&, engine::Color) override {}
    void drawSprite(const engine::Affine&, const engine::Rect&, std::string_view, engine::Color) override {}
    void drawRadial(const engine::Affine&, const engine::Rect&, std::string_view, engine::Color, float amount) override {
        check(amount >= 0.0f && amount <= 1.0f, "a radial fill outside 0..1");
    }
    void drawText(const engine::Affine&, const engine::Rect& local, const engine::TextBlock& text) override {
        check(text.style != nullptr, "a text block without a style");
        // Each label's latest revision, as the renderer keeps its latest layout.
        auto [it, added] = laidOut_.try_emplace(text.ownerId, text.revision);
        if (!added && it->second == text.revision) return;
        it->second = text.revision;
        auto laid = engine::rich::layout(text.text, *text.style, {local.w, local.h}, metrics_);
        check(laid.lines >= 0, "a text laid out on a negative number of lines");
    }
    void pushClip(const engine::Affine&, const engine::Rect&) override { ++depth_; }
    void popClip() override {
        check(depth_ > 0, "a clip popped that was never pushed");
        --depth_;
    }
    std::optional<engine::Vec2> spriteSize(std::string_view) override { return engine::Vec2{64, 64}; }
    int depth() const { return depth_; }

private:
    FixedMetrics metrics_;
    std::unordered_map<std::uint64_t, std::uint64_t> laidOut_;  // label -> revision laid out
    int depth_ = 0;
};

}  // namespace fuzz
