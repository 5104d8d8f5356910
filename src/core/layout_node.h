#pragma once
// A controller that is itself the root node of its layout: it takes over the
// layout root's properties and children, so the controller lives and dies
// with its nodes, and the nodes are found by name under it.
#include <string_view>

#include "engine/node.h"

namespace core {

class LayoutNode : public engine::Node {
public:
    // Builds the layout `layoutName` into this node; `loaded()` tells whether it was found.
    explicit LayoutNode(std::string_view layoutName);
    bool loaded() const { return loaded_; }

    // Esc (the back key) while this screen or pop-up is the topmost one (core/back_key.h); true
    // when used. By default it presses the first usable "close" control of the layout, if any.
    virtual bool onBack();

    // The node at `path` below this one, or null with an error line naming the layout.
    template <class T = engine::Node>
    T* require(std::string_view path) const {
        auto* node = dynamic_cast<T*>(find(path));
        if (!node) missing(path);
        return node;
    }

private:
    void missing(std::string_view path) const;
    bool loaded_ = false;
};

}  // namespace core
