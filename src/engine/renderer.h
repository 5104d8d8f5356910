#pragma once
// What draws the scene. Nodes describe themselves to a Canvas in world space
// (a transform and a rectangle in the node's own space); a Renderer walks the
// tree and owns the canvas.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/math.h"
#include "engine/rich_text.h"

namespace engine {

class Node;

// A block of text to draw. ownerId and revision let the renderer keep the
// rendered text between frames: the same pair means the same picture.
struct TextBlock {
    std::uint64_t ownerId = 0;
    std::uint64_t revision = 0;
    std::string_view text;
    const TextStyle* style = nullptr;
    float alpha = 1.0f;
};

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void fillRect(const Affine& world, const Rect& local, Color color) = 0;
    virtual void drawSprite(const Affine& world, const Rect& local, std::string_view sprite, Color tint) = 0;
    // A pie of the sprite: `amount` (0..1) of a turn, clockwise from the top.
    virtual void drawRadial(const Affine& world, const Rect& local, std::string_view sprite, Color tint, float amount) = 0;
    virtual void drawText(const Affine& world, const Rect& local, const TextBlock& text) = 0;
    // Children drawn until popClip() are cut to the rectangle's screen bounds.
    virtual void pushClip(const Affine& world, const Rect& local) = 0;
    virtual void popClip() = 0;
    // Native size of a sprite in layout units, when it can be loaded.
    virtual std::optional<Vec2> spriteSize(std::string_view sprite) = 0;
    // A cached layer (Node::cachedLayer) is met, with its world transform and
    // alpha: true when the canvas has shown the whole subtree from its own
    // picture (nothing under it is walked), false to walk it as usual, after
    // which endLayer is called.
    virtual bool beginLayer(const Node& layer, const Affine& world, float alpha) {
        (void)layer; (void)world; (void)alpha;
        return false;
    }
    virtual void endLayer(const Node& layer) { (void)layer; }
};

class Renderer {
public:
    virtual ~Renderer() = default;
    // Draws one frame of the tree under root (and shows it, for a window).
    virtual void draw(const Node& root) = 0;
    // Writes the last frame as a PNG; false when there is nothing to save.
    virtual bool saveScreenshot(const std::string& path) { (void)path; return false; }
    // Window coordinates (e.g. of a mouse event) to screen-space layout units.
    // Points in the letterbox bars fall outside 0..720 x 0..1280.
    virtual std::optional<Vec2> windowToLogical(Vec2 windowPoint) const { return windowPoint; }
    // The last frame is not final yet (pictures waiting for their exact size): draw once more.
    virtual bool wantsRedraw() const { return false; }
};

// Walks the tree in draw order: parents before children, siblings in order,
// skipping inactive nodes. Used by every renderer with its own canvas.
void drawTree(const Node& root, Canvas& canvas);

}  // namespace engine
