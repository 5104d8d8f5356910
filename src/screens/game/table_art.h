#pragma once
// Small helpers the table's views share: the art when this build has it, a
// plain colour otherwise, and "hidden" as scale 0.
#include <string>

#include "engine/assets.h"
#include "engine/node.h"
#include "engine/widgets.h"

namespace table_art {

inline bool hasArt(const std::string& sprite) { return engine::Assets::get().spritePath(sprite).has_value(); }

// The sprite when the art has it; otherwise the plain colour stands in.
inline void paint(engine::Image* image, const std::string& sprite, engine::Color fallback) {
    if (!image) return;
    if (hasArt(sprite)) {
        image->setSprite(sprite);
    } else {
        image->setSprite({});
        image->setColor(fallback);
    }
}

inline void show(engine::Node* node, bool shown) {
    if (node) node->setLocalScale(shown ? 1.0f : 0.0f);
}
inline bool shown(const engine::Node* node) { return node && node->localScale().x != 0.0f; }

constexpr engine::Color kSeatColours[4] = {{31, 111, 214, 255}, {246, 195, 28, 255}, {207, 59, 46, 255}, {60, 191, 138, 255}};

}  // namespace table_art
