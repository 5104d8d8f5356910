#pragma once
// The newest pop-up of type T below `root` that is still open: not closing,
// not destroyed; null when there is none. What the screens used to keep in a
// static, found the way a player sees it.
#include "engine/node.h"

template <class T>
T* openPopup(const engine::Node& root) {
    T* found = nullptr;
    for (const auto& child : root.children()) {
        if (child->isDestroyed()) continue;
        if (auto* t = dynamic_cast<T*>(child.get()); t && !t->closing()) found = t;
        if (T* below = openPopup<T>(*child)) found = below;
    }
    return found;
}
