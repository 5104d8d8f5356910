#pragma once
// The renderer for --headless: draws nothing, but still frees the nodes that
// were destroyed during the frame, as a drawing renderer does.
#include "engine/node.h"
#include "engine/renderer.h"

namespace engine {

class NullRenderer final : public Renderer {
public:
    void draw(const Node& root) override {
        (void)root;
        Node::collectGarbage();
        ++frames_;
    }
    std::uint64_t frames() const { return frames_; }

private:
    std::uint64_t frames_ = 0;
};

}  // namespace engine
