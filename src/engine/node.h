#pragma once
// The scene graph: a tree of named nodes. Sibling order is draw order (later
// siblings are drawn on top); the node's position is that of its pivot, in
// its parent's space (see math.h for the axes). A node's alpha and
// interactable flag act on the whole group below it.
//
// Destroying a node detaches it at once, cancels the work bound to its Scope
// (and to every Scope below it) and expires its NodeRefs; the memory is freed
// by collectGarbage(), once per frame, so a click handler may destroy the
// pop-up whose button it is running for.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/scope.h"

namespace engine {

class Canvas;

// Positions are in world space; delta is the movement since the last event
// (for a begin-drag, since the press).
struct PointerEvent {
    Vec2 position;
    Vec2 pressPosition;
    Vec2 delta;
};

// A weak handle: get() is null once the node is destroyed.
template <class T>
class NodeRef {
public:
    NodeRef() = default;
    NodeRef(T* node);  // NOLINT(google-explicit-constructor): a handle is made from a pointer freely
    T* get() const { return life_.expired() ? nullptr : node_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() { node_ = nullptr; life_.reset(); }

private:
    T* node_ = nullptr;
    std::weak_ptr<const void> life_;
};

class Node {
public:
    using ClickHandler = std::function<void(const std::string& action)>;

    explicit Node(std::string name = {});
    virtual ~Node();
    Node& operator=(const Node&) = delete;

    // The type's name as layouts and snapshots write it ("Node", "Label", ...).
    virtual const char* typeName() const { return "Node"; }
    // Unique for the process; never reused.
    std::uint64_t id() const { return id_; }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // ---- tree ----
    Node* parent() const { return parent_; }
    std::size_t childCount() const { return children_.size(); }
    Node* child(std::size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    // Appends (drawn on top of the existing children); returns the child.
    Node* addChild(std::unique_ptr<Node> child);
    Node* insertChild(std::size_t index, std::unique_ptr<Node> child);
    template <class T, class... Args>
    T* emplaceChild(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        addChild(std::move(owned));
        return raw;
    }
    // Takes the node out of its parent and hands it to the caller.
    std::unique_ptr<Node> detach();
    // Moves the node under another parent, appended last; optionally keeping
    // where it is on screen. Refused when newParent is inside this node.
    bool setParent(Node& newParent, bool keepWorldPosition = false);
    void destroy();
    void destroyChildren();
    bool isDestroyed() const { return destroyed_; }
    std::size_t siblingIndex() const;
    void setSiblingIndex(std::size_t index);
    void makeFirstChild() { setSiblingIndex(0); }
    void makeLastChild();
    bool isAncestorOf(const Node& other) const;

    // "a/b/c": child "a", its child "b", ...; ".." is the parent. The first
    // child of a name wins.
    Node* find(std::string_view path) const;
    template <class T>
    T* find(std::string_view path) const { return dynamic_cast<T*>(find(path)); }
    // The first node of that name anywhere below, nearest levels first.
    Node* findDescendant(std::string_view name) const;
    template <class T>
    T* findDescendant(std::string_view name) const { return dynamic_cast<T*>(findDescendant(name)); }
    // Names from the root down, for log lines.
    std::string path() const;

    // ---- visibility and transform ----
    bool activeSelf() const { return active_; }
    void setActive(bool active);
    bool activeInHierarchy() const;
    // Active and not collapsed by a zero scale anywhere up the tree.
    bool visibleInHierarchy() const;

    Vec2 localPosition() const { return position_; }
    void setLocalPosition(Vec2 position);
    float rotation() const { return rotation_; }  // degrees, counter-clockwise
    void setRotation(float degrees);
    Vec2 localScale() const { return scale_; }
    void setLocalScale(Vec2 scale);
    void setLocalScale(float scale) { setLocalScale(Vec2{scale, scale}); }
    Vec2 size() const { return size_; }
    void setSize(Vec2 size);
    // (0,0) bottom-left, (0.5,0.5) centre (default), (1,1) top-right.
    Vec2 pivot() const { return pivot_; }
    void setPivot(Vec2 pivot);

    // The node's rectangle in its own space (the pivot is the origin).
    Rect localRect() const { return {-pivot_.x * size_.x, -pivot_.y * size_.y, size_.x, size_.y}; }
    Affine localTransform() const { return Affine::trs(position_, rotation_, scale_); }
    Affine worldTransform() const;
    Vec2 worldPosition() const;
    void setWorldPosition(Vec2 world);
    Vec2 localToWorld(Vec2 local) const { return worldTransform().apply(local); }
    std::optional<Vec2> worldToLocal(Vec2 world) const;
    // Bounds on screen (top-left origin, y down) in layout units.
    Rect screenRect() const;

    // ---- group ----
    float alpha() const { return alpha_; }
    void setAlpha(float alpha);
    float alphaInHierarchy() const;
    bool interactable() const { return interactable_; }
    void setInteractable(bool interactable);
    bool interactableInHierarchy() const;
    // A blocking node takes the pointer where it is, even with no control there.
    bool blocksInput() const { return blocksInput_; }
    void setBlocksInput(bool blocks);
    // Children are cut to this node's rectangle when drawn and hit-tested.
    bool clipsChildren() const { return clipsChildren_; }
    void setClipsChildren(bool clips);
    // A cached layer is drawn once into a picture of the whole screen and then
    // copied from it, until anything below it changes (its position, size,
    // picture, colour, alpha, visibility, text, children). A renderer that
    // cannot keep such a picture, or a layer that does not hide everything
    // under it with an opaque picture, is drawn as usual.
    bool cachedLayer() const { return cachedLayer_; }
    void setCachedLayer(bool cached);
    // Bumped by every change in the subtree of a cached layer.
    std::uint64_t layerRevision() const { return layerRevision_; }

    // ---- lifetime ----
    Scope& scope() { return scope_; }
    std::weak_ptr<const void> lifeToken() const { return life_; }

    // ---- clicks ----
    // A screen's handler; controls below send their action names to the
    // nearest node (themselves or an ancestor) that has one.
    void setClickHandler(ClickHandler handler) { clickHandler_ = std::move(handler); }
    bool hasClickHandler() const { return static_cast<bool>(clickHandler_); }
    bool sendAction(const std::string& action);

    // ---- input hooks (called by engine::Input) ----
    virtual bool receivesPointer() const { return blocksInput_; }
    virtual bool handlesDrag() const { return false; }
    virtual void onPointerDown(const PointerEvent& e) { (void)e; }
    virtual void onPointerUp(const PointerEvent& e) { (void)e; }
    virtual void onClick(const PointerEvent& e) { (void)e; }
    virtual void onInitializePotentialDrag(const PointerEvent& e) { (void)e; }
    virtual void onBeginDrag(const PointerEvent& e) { (void)e; }
    virtual void onDrag(const PointerEvent& e) { (void)e; }
    virtual void onEndDrag(const PointerEvent& e) { (void)e; }
    // A click without a pointer (control protocol); false when the node is
    // not a control or cannot be used now.
    virtual bool performClick() { return false; }

    // ---- drawing and state ----
    virtual void draw(Canvas& canvas, const Affine& world, float alpha) const {
        (void)canvas; (void)world; (void)alpha;
    }
    // Adds the widget's own fields to its snapshot entry.
    virtual void writeSnapshot(nlohmann::json& out) const { (void)out; }
    // A deep copy of the subtree: properties only, no handlers or callbacks.
    std::unique_ptr<Node> clone() const;

    // Bumped by every visible change, so a frame loop can skip drawing.
    static std::uint64_t changeCount();
    // This node looks different now: counted, and told to the cached layers above it.
    void markChanged();
    // A change that belongs to no node (a picture replaced under its name):
    // every cached layer is drawn again.
    static void markSceneChanged();
    static std::uint64_t sceneRevision();
    // Frees the nodes destroyed since the last call.
    static void collectGarbage();
    static std::size_t pendingGarbage();

protected:
    // Copies the properties of `other`, not its place in a tree (for clone()).
    Node(const Node& other);
    virtual std::unique_ptr<Node> cloneSelf() const;

private:
    void markDestroyed();

    std::uint64_t id_;
    std::string name_;
    Node* parent_ = nullptr;
    std::vector<std::unique_ptr<Node>> children_;
    bool active_ = true;
    bool destroyed_ = false;
    Vec2 position_{};
    float rotation_ = 0.0f;
    Vec2 scale_{1.0f, 1.0f};
    Vec2 size_{100.0f, 100.0f};
    Vec2 pivot_{0.5f, 0.5f};
    float alpha_ = 1.0f;
    bool interactable_ = true;
    bool blocksInput_ = false;
    bool clipsChildren_ = false;
    bool cachedLayer_ = false;
    std::uint64_t layerRevision_ = 0;
    ClickHandler clickHandler_;
    std::shared_ptr<int> life_;
    Scope scope_;
};

template <class T>
NodeRef<T>::NodeRef(T* node) : node_(node) {
    if (node && !node->isDestroyed()) life_ = node->lifeToken();
}

}  // namespace engine
