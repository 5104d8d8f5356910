/*
 * Implements the scene tree: ownership runs down through children_, while parent_ is a plain back
 * pointer that insertChild and detach keep in step. Setters of drawn state do nothing when the
 * value is the same and otherwise call markChanged, which moves a global counter and the revisions
 * of the enclosing cached layers. destroy() cancels a node's work and parks it in the garbage list
 * until collectGarbage frees it. World values are worked out by walking up the parents, whereas
 * drawTree carries transform and alpha down. The counters and the list have no lock, so the tree
 * belongs to one thread.
 */
#include "engine/node.h"

#include <algorithm>
#include <deque>

#include "engine/log.h"
#include "engine/renderer.h"

namespace engine {
namespace {

std::uint64_t gChangeCount = 1;
// Moved only by markSceneChanged, while gChangeCount moves for ordinary node changes as well.
std::uint64_t gSceneRevision = 1;
// Nodes marked as cached layers: while there are none, a change walks no parents.
std::size_t gCachedLayers = 0;
std::uint64_t gNextId = 1;
// Destroyed nodes wait here until the frame is over.
// Never freed: nodes still waiting at exit must not outlive the statics
// their scopes talk to.
std::vector<std::unique_ptr<Node>>& garbage() {
    static auto* list = new std::vector<std::unique_ptr<Node>>();
    return *list;
}

}  // namespace

Node::Node(std::string name) : id_(gNextId++), name_(std::move(name)), life_(std::make_shared<int>(0)) {}

// Takes over the node's own values under a new id. Parent, children, click handler and scope are
// not copied; clone() adds the children itself, and a copy that already had a parent would be
// refused by insertChild.
Node::Node(const Node& other)
    : id_(gNextId++),
      name_(other.name_),
      active_(other.active_),
      position_(other.position_),
      rotation_(other.rotation_),
      scale_(other.scale_),
      size_(other.size_),
      pivot_(other.pivot_),
      alpha_(other.alpha_),
      interactable_(other.interactable_),
      blocksInput_(other.blocksInput_),
      clipsChildren_(other.clipsChildren_),
      cachedLayer_(other.cachedLayer_),
      life_(std::make_shared<int>(0)) {
    // Matches the decrement in the destructor, so a cloned layer is counted like one made by
    // setCachedLayer.
    if (cachedLayer_) ++gCachedLayers;
}

Node::~Node() {
    // Handles to this node expire before the children go: a child dying now
    // must not reach back into a parent whose own parts are already gone.
    life_.reset();
    // Children go first so that their work is cancelled before ours.
    children_.clear();
    if (cachedLayer_) --gCachedLayers;
    // Detached by now, or going with its parent: nothing above to tell.
    ++gChangeCount;
}

std::unique_ptr<Node> Node::cloneSelf() const { return std::unique_ptr<Node>(new Node(*this)); }

// cloneSelf is virtual, so each node of the copied subtree keeps its own type. Children are
// appended in their old order, which is also their drawing order.
std::unique_ptr<Node> Node::clone() const {
    auto copy = cloneSelf();
    for (const auto& c : children_) copy->addChild(c->clone());
    return copy;
}

std::uint64_t Node::changeCount() { return gChangeCount; }

void Node::markChanged() {
    ++gChangeCount;
    if (gCachedLayers == 0) return;
    // Starts at this node, so a cached layer also counts its own changes, and goes on to the root
    // because layers may be nested.
    for (Node* n = this; n; n = n->parent_)
        if (n->cachedLayer_) ++n->layerRevision_;
}

// Leaves the layer revisions as they are; only the two global counters move.
void Node::markSceneChanged() {
    ++gChangeCount;
    ++gSceneRevision;
}

std::uint64_t Node::sceneRevision() { return gSceneRevision; }

void Node::collectGarbage() {
    // Destructors may destroy more nodes; keep going until none are left.
    while (!garbage().empty()) {
        // The batch is taken out before its nodes die, so a destructor that calls destroy() adds
        // to the list and not to the vector being cleared. The loop then picks up those late
        // arrivals.
        auto batch = std::move(garbage());
        garbage().clear();
        batch.clear();
    }
}

std::size_t Node::pendingGarbage() { return garbage().size(); }

Node* Node::addChild(std::unique_ptr<Node> child) { return insertChild(children_.size(), std::move(child)); }

Node* Node::insertChild(std::size_t index, std::unique_ptr<Node> child) {
    if (!child) return nullptr;
    if (child->parent_) {
        log::error("scene", "addChild: '" + child->name_ + "' already has a parent");
        return nullptr;
    }
    if (child.get() == this || child->isAncestorOf(*this)) {
        log::error("scene", "addChild: '" + child->name_ + "' would contain itself");
        return nullptr;
    }
    child->parent_ = this;
    Node* raw = child.get();
    // An index past the end appends.
    index = std::min(index, children_.size());
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
    markChanged();
    return raw;
}

// Gives the caller the sole ownership, so dropping the result frees the node. Returns null when
// there is no parent to take it from.
std::unique_ptr<Node> Node::detach() {
    if (!parent_) return nullptr;
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& p) { return p.get() == this; });
    // Moved out first, so that erase removes an empty slot instead of freeing this node.
    std::unique_ptr<Node> self = std::move(*it);
    siblings.erase(it);
    parent_->markChanged();  // the old parent's layers lose what it drew
    parent_ = nullptr;
    return self;
}

bool Node::setParent(Node& newParent, bool keepWorldPosition) {
    if (&newParent == this || isAncestorOf(newParent)) {
        log::error("scene", "setParent: '" + name_ + "' cannot go under itself");
        return false;
    }
    if (!parent_) {
        log::error("scene", "setParent: '" + name_ + "' has no owner to move it from");
        return false;
    }
    // Read before detach(), while the old parents still count. Only the position is kept: rotation
    // and scale stay local and so follow the new parent.
    const Vec2 world = worldPosition();
    auto self = detach();
    newParent.addChild(std::move(self));
    if (keepWorldPosition) setWorldPosition(world);
    return true;
}

// Goes through the whole subtree at once, so handles to descendants expire now and not when the
// memory is freed.
void Node::markDestroyed() {
    destroyed_ = true;
    life_.reset();
    scope_.cancel();
    for (auto& c : children_) c->markDestroyed();
}

void Node::destroy() {
    if (destroyed_) return;
    markDestroyed();
    // Ownership passes to the list, so a node may destroy itself from its own handler and stay in
    // memory until collectGarbage.
    if (parent_) garbage().push_back(detach());
    markChanged();
    // A node without a parent is owned by whoever holds it; they free it.
}

void Node::destroyChildren() {
    while (!children_.empty()) children_.back()->destroy();
}

// Gives 0 for a node without a parent as well as for a first child.
std::size_t Node::siblingIndex() const {
    if (!parent_) return 0;
    const auto& s = parent_->children_;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i].get() == this) return i;
    return 0;
}

void Node::setSiblingIndex(std::size_t index) {
    if (!parent_) return;
    auto& s = parent_->children_;
    const std::size_t from = siblingIndex();
    // The index is the final place, counted after removal: moving A to 1 in [A, B, C] gives [B, A,
    // C]. The size is at least 1 here, since the list holds this node.
    index = std::min(index, s.size() - 1);
    if (from == index) return;
    auto self = std::move(s[from]);
    s.erase(s.begin() + static_cast<std::ptrdiff_t>(from));
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(index), std::move(self));
    markChanged();
}

void Node::makeLastChild() {
    if (parent_) setSiblingIndex(parent_->children_.size() - 1);
}

// A node does not count as its own ancestor, so callers that must rule that out test it
// separately.
bool Node::isAncestorOf(const Node& other) const {
    for (const Node* n = other.parent_; n; n = n->parent_)
        if (n == this) return true;
    return false;
}

// Takes one segment at a time. Empty segments and "." are skipped, so "a//b" equals "a/b", a
// leading slash does not jump to the root, and an empty path gives this node. Going above the root
// with ".." gives null, and among children of the same name the first wins.
Node* Node::find(std::string_view path) const {
    const Node* cur = this;
    while (cur && !path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view seg = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            cur = cur->parent_;
            continue;
        }
        const Node* next = nullptr;
        for (const auto& c : cur->children_) {
            if (c->name_ == seg) {
                next = c.get();
                break;
            }
        }
        cur = next;
    }
    return const_cast<Node*>(cur);
}

// Searches level by level, so a shallow match wins over a deeper one. The node itself is not
// tested.
Node* Node::findDescendant(std::string_view name) const {
    std::deque<const Node*> queue;
    for (const auto& c : children_) queue.push_back(c.get());
    while (!queue.empty()) {
        const Node* n = queue.front();
        queue.pop_front();
        if (n->name_ == name) return const_cast<Node*>(n);
        for (const auto& c : n->children_) queue.push_back(c.get());
    }
    return nullptr;
}

std::string Node::path() const {
    std::vector<const std::string*> names;
    for (const Node* n = this; n; n = n->parent_) names.push_back(&n->name_);
    std::string out;
    // The names were gathered from leaf to root, so they are written backwards.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += **it;
    }
    return out;
}

void Node::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    markChanged();
}

bool Node::activeInHierarchy() const {
    for (const Node* n = this; n; n = n->parent_)
        if (!n->active_) return false;
    return true;
}

// A zero scale on either axis hides the subtree, as it does in drawNode. Alpha is not looked at
// here.
bool Node::visibleInHierarchy() const {
    for (const Node* n = this; n; n = n->parent_)
        if (!n->active_ || n->scale_.x == 0.0f || n->scale_.y == 0.0f) return false;
    return true;
}

void Node::setLocalPosition(Vec2 position) {
    if (position_ == position) return;
    position_ = position;
    markChanged();
}

void Node::setRotation(float degrees) {
    if (rotation_ == degrees) return;
    rotation_ = degrees;
    markChanged();
}

void Node::setLocalScale(Vec2 scale) {
    if (scale_ == scale) return;
    scale_ = scale;
    markChanged();
}

void Node::setSize(Vec2 size) {
    // Clamped before the comparison, so a negative width on a node of zero width is no change.
    size.x = std::max(0.0f, size.x);
    size.y = std::max(0.0f, size.y);
    if (size_ == size) return;
    size_ = size;
    markChanged();
}

void Node::setPivot(Vec2 pivot) {
    if (pivot_ == pivot) return;
    pivot_ = pivot;
    markChanged();
}

Affine Node::worldTransform() const {
    Affine m = localTransform();
    // Parents multiply from the left, so a point passes through this node's transform first and
    // the root's last.
    for (const Node* n = parent_; n; n = n->parent_) m = n->localTransform() * m;
    return m;
}

Vec2 Node::worldPosition() const {
    // The position is in the parent's space, so the node's own rotation and scale play no part.
    return parent_ ? parent_->worldTransform().apply(position_) : position_;
}

void Node::setWorldPosition(Vec2 world) {
    if (!parent_) {
        setLocalPosition(world);
        return;
    }
    // A parent scaled to zero has no inverse; the node then stays where it is.
    if (auto inv = parent_->worldTransform().inverse()) setLocalPosition(inv->apply(world));
}

std::optional<Vec2> Node::worldToLocal(Vec2 world) const {
    auto inv = worldTransform().inverse();
    if (!inv) return std::nullopt;
    return inv->apply(world);
}

Rect Node::screenRect() const {
    const Affine m = worldTransform();
    const Rect r = localRect();
    // Rotation can make any corner the outermost and worldToScreen flips y, so all four are
    // measured. World corners from (-50, -25) to (50, 25) give x 310, y 615, width 100 and height
    // 50.
    const Vec2 corners[4] = {{r.x, r.y}, {r.right(), r.y}, {r.x, r.top()}, {r.right(), r.top()}};
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const Vec2& c : corners) {
        const Vec2 s = worldToScreen(m.apply(c));
        x0 = std::min(x0, s.x);
        y0 = std::min(y0, s.y);
        x1 = std::max(x1, s.x);
        y1 = std::max(y1, s.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

void Node::setAlpha(float alpha) {
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    if (alpha_ == alpha) return;
    alpha_ = alpha;
    markChanged();
}

float Node::alphaInHierarchy() const {
    float a = 1.0f;
    for (const Node* n = this; n; n = n->parent_) a *= n->alpha_;
    return a;
}

void Node::setInteractable(bool interactable) {
    if (interactable_ == interactable) return;
    interactable_ = interactable;
    markChanged();  // controls look different when disabled
}

bool Node::interactableInHierarchy() const {
    for (const Node* n = this; n; n = n->parent_)
        if (!n->interactable_) return false;
    return true;
}

// Marks no change: drawNode does not read this flag.
void Node::setBlocksInput(bool blocks) { blocksInput_ = blocks; }

void Node::setClipsChildren(bool clips) {
    if (clipsChildren_ == clips) return;
    clipsChildren_ = clips;
    markChanged();
}

void Node::setCachedLayer(bool cached) {
    if (cachedLayer_ == cached) return;
    cachedLayer_ = cached;
    // Counted before markChanged, which would otherwise skip its walk when this is the first
    // layer.
    if (cached) ++gCachedLayers;
    else --gCachedLayers;
    markChanged();
}

bool Node::sendAction(const std::string& action) {
    for (Node* n = this; n; n = n->parent_) {
        // The nearest handler takes the action and those further up do not see it. True means a
        // handler was called, not that it knew the action.
        if (n->clickHandler_) {
            auto handler = n->clickHandler_;  // the handler may replace itself or destroy n
            handler(action);
            return true;
        }
    }
    log::warn("ui", "no click handler for action '" + action + "' from " + path());
    return false;
}

namespace {

void drawNode(const Node& node, Canvas& canvas, const Affine& parentWorld, float parentAlpha) {
    if (!node.activeSelf()) return;
    const Vec2 s = node.localScale();
    if (s.x == 0.0f || s.y == 0.0f) return;
    const float alpha = parentAlpha * node.alpha();
    // Alpha multiplies down the tree, so nothing below a fully transparent node could show either.
    if (alpha <= 0.0f) return;
    const Affine world = parentWorld * node.localTransform();
    const bool layer = node.cachedLayer();
    // When beginLayer returns true the whole subtree is done. When it returns false the subtree is
    // drawn as usual and endLayer closes the layer, so no return may be added in between.
    if (layer && canvas.beginLayer(node, world, alpha)) return;  // shown from its picture
    node.draw(canvas, world, alpha);
    if (node.childCount() != 0) {
        // Pushed after the node's own draw, so the clip limits only the children. Later siblings
        // are drawn over earlier ones.
        if (node.clipsChildren()) canvas.pushClip(world, node.localRect());
        for (const auto& c : node.children()) drawNode(*c, canvas, world, alpha);
        if (node.clipsChildren()) canvas.popClip();
    }
    if (layer) canvas.endLayer(node);
}

}  // namespace

// Starts from the parents' transform and alpha, so a subtree drawn alone keeps its place and
// opacity. Clips and active flags above the root are not applied.
void drawTree(const Node& root, Canvas& canvas) {
    const Node* p = root.parent();
    drawNode(root, canvas, p ? p->worldTransform() : Affine{}, p ? p->alphaInHierarchy() : 1.0f);
}

}  // namespace engine
