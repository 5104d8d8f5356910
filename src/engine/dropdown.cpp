/*
 * Builds a dropdown list out of scene nodes, with cells drawn from a pool. addDropdownItem takes a
 * cell from the pool, records the entry and places the cell in the list. A click on a cell climbs
 * the tree to the nearest acessDropdownController, which leads to the DropdownController; its
 * setLabel then updates the label, closes the list and tells the change handler. The controller
 * and the cells look up their child nodes once, on first use, and keep plain pointers to them.
 * Entry ids are indexes into dropdownItems, which ties a cell to its data.
 */
#include "engine/dropdown.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/widgets.h"

namespace engine {
namespace {
constexpr std::string_view kTag = "dropdown";
}

// ---------------------------------------------------------------- pool

PooledObject::PooledObject() : Node(kName) { setSize({0.0f, 0.0f}); }

SimpleObjectPool::SimpleObjectPool(std::string name) : Node(std::move(name)) {}

// The template is cloned, since each pool owns its own. The parked list starts empty, because its
// references point to objects parked in the other pool.
SimpleObjectPool::SimpleObjectPool(const SimpleObjectPool& other)
    : Node(other), poolTemplate(other.poolTemplate ? other.poolTemplate->clone() : nullptr) {}

// An object is recognised by its PooledObject child, so one without that marker yields null.
SimpleObjectPool* SimpleObjectPool::poolOf(const Node& object) {
    auto* marker = object.find<PooledObject>(PooledObject::kName);
    return marker ? marker->pool.get() : nullptr;
}

std::unique_ptr<Node> SimpleObjectPool::makeInstance() {
    if (!poolTemplate) {
        log::error(kTag, path() + ": the pool has no template to copy");
        return nullptr;
    }
    auto object = poolTemplate->clone();
    // The marker is added to the copy, not to the template, and lets returnObject tell this pool's
    // objects from others.
    object->emplaceChild<PooledObject>()->pool = this;
    return object;
}

// Parked objects are tried from the back of the list, and references that have gone null are
// dropped on the way. detach() hands ownership to the caller, who has to put the object into a
// tree or return it.
std::unique_ptr<Node> SimpleObjectPool::getObject() {
    while (!inactiveInstances.empty()) {
        Node* parked = inactiveInstances.back().get();
        inactiveInstances.pop_back();
        if (!parked) continue;  // destroyed while parked
        auto object = parked->detach();
        if (!object) continue;
        object->setActive(true);
        return object;
    }
    auto object = makeInstance();
    if (object) object->setActive(true);
    return object;
}

void SimpleObjectPool::returnObject(Node& object) {
    // Tested before the pool check, because that branch destroys the object.
    if (&object == this || object.isAncestorOf(*this)) {
        // Destroying it would take the pool along.
        log::error(kTag, object.name() + " holds the pool it was returned to; left where it is");
        return;
    }
    if (poolOf(object) != this) {
        log::warn(kTag, object.name() + " was returned to a pool it wasn't spawned from! Destroying.");
        object.destroy();
        return;
    }
    // A second entry for the same object would let getObject find it again after it had been
    // handed out.
    const bool parked = std::any_of(inactiveInstances.begin(), inactiveInstances.end(),
                                    [&](const NodeRef<Node>& ref) { return ref.get() == &object; });
    if (parked) {
        log::debug(kTag, object.name() + " is already parked in its pool");
        return;
    }
    object.setParent(*this);
    object.setActive(false);
    inactiveInstances.emplace_back(&object);
}

void SimpleObjectPool::writeSnapshot(nlohmann::json& out) const {
    // Counts live references only, since entries of destroyed objects stay in the list until
    // getObject reaches them.
    out["parked"] = std::count_if(inactiveInstances.begin(), inactiveInstances.end(),
                                  [](const NodeRef<Node>& ref) { return static_cast<bool>(ref); });
}

// ---------------------------------------------------------------- access

acessDropdownController::acessDropdownController(std::string name) : Node(std::move(name)) {}

// Only the path is copied, so the copy looks up a controller from its own place in the tree.
acessDropdownController::acessDropdownController(const acessDropdownController& other)
    : Node(other), controllerPath(other.controllerPath) {}

DropdownController* acessDropdownController::controller() {
    // A successful lookup is kept. While none has succeeded, each call tries the path again.
    if (!dropdownController && !controllerPath.empty())
        if (auto* c = find<DropdownController>(controllerPath)) dropdownController = c;
    return dropdownController.get();
}

// ---------------------------------------------------------------- cell

setupDropdownItem::setupDropdownItem(std::string name) : Node(std::move(name)) {}

// The part pointers and bound_ are left at their defaults: the other cell's pointers lead to its
// own children, so the copy has to find its own.
setupDropdownItem::setupDropdownItem(const setupDropdownItem& other) : Node(other), itemID(other.itemID) {}

void setupDropdownItem::bind() {
    if (bound_) return;
    // Set before the lookup, so there is one attempt; parts added later are not picked up.
    bound_ = true;
    button = find<Button>("button");
    itemText = find<Label>("itemText");
    background = find<Image>("background");
    if (button) button->setOnClick([this] { dropdownItemClicked(); });
    else log::warn(kTag, path() + ": the cell has no button");
}

// Everything a previous entry may have set is written again, so a reused cell shows nothing of its
// old entry.
void setupDropdownItem::setup(int id, const std::string& text, Color backgroundColour, Color textColour) {
    bind();
    itemID = id;
    if (itemText) {
        itemText->setText(text);
        itemText->setColor(textColour);
    }
    if (background) background->setColor(backgroundColour);
    setLocalScale(1.0f);
}

void setupDropdownItem::dropdownItemClicked() {
    log::debug(kTag, std::to_string(itemID));
    acessDropdownController* access = nullptr;
    // Stops at the nearest access node, even if that one has no controller; nodes further up are
    // not tried.
    for (Node* n = this; n && !access; n = n->parent()) access = dynamic_cast<acessDropdownController*>(n);
    DropdownController* controller = access ? access->controller() : nullptr;
    if (!controller) {
        log::warn(kTag, path() + ": item " + std::to_string(itemID) + " was clicked, but no dropdown controller " +
                            (access ? "is set on " + access->path() : "is above it"));
        return;
    }
    controller->dropdownItemClicked(itemID);
}

// ---------------------------------------------------------------- controller

DropdownController::DropdownController(std::string name) : Node(std::move(name)) {}

// The copy starts without entries, current choice, handler or bound parts, and binds to its own
// children on first use.
DropdownController::DropdownController(const DropdownController& other) : Node(other) {}

bool DropdownController::bind() {
    // Later calls repeat the result from the parts found the first time. The label does not affect
    // it, and setLabel tests for the label separately.
    if (bound_) return dropDown && content && itemObjectPool;
    bound_ = true;
    dropdownLabel = find<Button>("label");
    dropDown = find("list");
    content = find("list/content");
    // Without a "content" child the cells go straight into the list panel.
    if (!content) content = dropDown;
    itemObjectPool = find<SimpleObjectPool>("pool");
    if (dropdownLabel) dropdownLabel->setOnClick([this] { dropdownClicked(); });
    if (!dropdownLabel || !dropDown || !itemObjectPool)
        log::error(kTag, path() + ": a dropdown needs a \"label\" button, a \"list\" and a \"pool\"");
    return dropDown && content && itemObjectPool;
}

void DropdownController::addDropdownItem(const std::string& text, Color backgroundColour, Color textColour) {
    if (!bind()) return;
    auto object = itemObjectPool->getObject();
    auto* cell = dynamic_cast<setupDropdownItem*>(object.get());
    if (!cell) {
        log::error(kTag, path() + ": the pool gave no dropdown cell; \"" + text + "\" was not added");
        // returnObject works on a node in the tree, so the object is first given to the pool as a
        // child, which also takes over its ownership.
        if (object) itemObjectPool->returnObject(*itemObjectPool->addChild(std::move(object)));
        return;
    }
    // Taken before the entry is appended, so the id equals its index: the first entry gets 0.
    const int id = static_cast<int>(dropdownItems.size());
    dropdownItems.emplace_back(id, text, backgroundColour, textColour);
    cell->setName("item" + std::to_string(id));  // a path of its own for each cell (control clicks, logs)
    content->addChild(std::move(object));
    cell->setup(id, text, backgroundColour, textColour);
    // Cells stack down from the top of the list, in entry order.
    const float height = cell->size().y;
    // The 0.5 moves the first cell down by half its height. With the top at 100 and a height of
    // 30, the cells get y 85, 55 and 25.
    cell->setLocalPosition({0.0f, content->localRect().top() - height * (0.5f + static_cast<float>(id))});
}

void DropdownController::dropdownClicked() {
    if (!bind()) return;
    dropDown->setActive(!dropDown->activeSelf());
}

// Does not bind, so it reports closed until the parts have been looked up.
bool DropdownController::isOpen() const { return dropDown && dropDown->activeSelf(); }

bool DropdownController::setLabel(int id) {
    // The result is not needed: the choice is recorded and announced even when parts are missing,
    // and each part is tested before use.
    bind();
    if (id < 0 || static_cast<std::size_t>(id) >= dropdownItems.size()) {
        log::warn(kTag, path() + ": no entry " + std::to_string(id) + " to choose, it has " +
                            std::to_string(dropdownItems.size()));
        return false;
    }
    const DropdownItem& item = dropdownItems[static_cast<std::size_t>(id)];
    currentLabel = item;
    if (dropdownLabel) {
        dropdownLabel->setColor(item.backgroundColor);
        if (auto* text = dropdownLabel->find<Label>("text")) {
            text->setText(item.itemText);
            text->setColor(item.textColor);
        }
    }
    if (dropDown) dropDown->setActive(false);
    markChanged();
    if (onChanged_) {
        // The handler is called through a copy, so one that calls setOnChanged does not destroy
        // the function that is running. By then the choice is stored and the list is closed.
        auto fn = onChanged_;
        fn(item);
    }
    return true;
}

void DropdownController::writeSnapshot(nlohmann::json& out) const {
    out["open"] = isOpen();
    out["items"] = dropdownItems.size();
    // Written as JSON null until a choice has been made.
    out["current"] = currentLabel ? nlohmann::json(currentLabel->itemText) : nlohmann::json();
}

}  // namespace engine
