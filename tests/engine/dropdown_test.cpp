// The dropdown list: its controller, its cells and the pool they come from.
#include <gtest/gtest.h>

#include <memory>

#include "engine/dropdown.h"
#include "engine/layout.h"
#include "engine/log.h"
#include "engine/widgets.h"

using namespace engine;

namespace {

// The list starts inactive, so the dropdown begins closed. The child names matter: the controller
// needs "label", "list" and "pool" before it adds an entry.
constexpr const char* kDropdown = R"({"type": "DropdownController", "name": "volume", "children": [
    {"type": "Button", "name": "label", "children": [{"type": "Label", "name": "text"}]},
    {"type": "acessDropdownController", "name": "list", "dropdownController": "..", "active": false,
     "children": [{"name": "content"}]},
    {"type": "SimpleObjectPool", "name": "pool"}]})";

// The scale of 0.5 is there to be noticed: a cell that comes out at scale 1 shows that adding an
// entry resets it.
constexpr const char* kCell = R"({"type": "setupDropdownItem", "name": "cell", "scale": 0.5, "children": [
    {"type": "Image", "name": "background"},
    {"type": "Label", "name": "itemText"},
    {"type": "Button", "name": "button"}]})";

// Builds a working dropdown under its own root. The raw pointers stay valid only as long as that
// root keeps its children.
struct Dropdown {
    Node root{"root"};
    DropdownController* controller = nullptr;
    SimpleObjectPool* pool = nullptr;

    Dropdown() {
        // The cast is unchecked, so the outermost type in kDropdown has to stay
        // DropdownController.
        controller = static_cast<DropdownController*>(root.addChild(Layouts::fromText(kDropdown, "dropdown")));
        pool = controller->find<SimpleObjectPool>("pool");
        // Must be set before the first entry is added, because a pool without a template hands out
        // null.
        pool->poolTemplate = Layouts::fromText(kCell, "cell");
    }
    ~Dropdown() {
        // Destroyed nodes can still be read until garbage is collected, so the collection here is
        // what ends the fixture's nodes.
        root.destroyChildren();
        Node::collectGarbage();
    }
    setupDropdownItem* cell(std::size_t i) {
        // Cells sit under "content" in the order they were added, so index and item id agree.
        // Another node type there gives null.
        return dynamic_cast<setupDropdownItem*>(controller->find("list/content")->child(i));
    }
};

}  // namespace

TEST(Dropdown, TheLabelOpensAndClosesTheListAndAChoiceRecoloursItAndCloses) {
    Dropdown d;
    EXPECT_FALSE(d.controller->getCurrentLabelItem());
    auto* label = d.controller->find<Button>("label");
    ASSERT_TRUE(label->performClick());
    EXPECT_TRUE(d.controller->isOpen());
    label->performClick();
    EXPECT_FALSE(d.controller->isOpen());

    const Color reds[] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    const char* texts[] = {"Low", "Medium", "High"};
    for (int i = 0; i < 3; ++i) d.controller->addDropdownItem(texts[i], reds[i], Color::white());
    ASSERT_EQ(d.controller->dropdownItems.size(), 3u);
    auto* third = d.cell(2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->itemID, 2);
    EXPECT_EQ(third->itemText->text(), "High");
    EXPECT_EQ(third->background->color(), reds[2]);
    EXPECT_EQ(third->localScale(), (Vec2{1, 1}));  // the template's half scale is reset

    std::vector<int> chosen;
    d.controller->setOnChanged([&](const DropdownItem& item) { chosen.push_back(item.itemID); });
    label->performClick();
    // One click on the cell goes through to the controller, which records the choice, calls the
    // callback once, copies the cell's text and colours to the label and closes the list.
    ASSERT_TRUE(third->button->performClick());
    const auto current = d.controller->getCurrentLabelItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->itemID, 2);
    EXPECT_EQ(chosen, (std::vector<int>{2}));
    EXPECT_EQ(label->color(), reds[2]);
    EXPECT_EQ(label->find<Label>("text")->text(), "High");
    EXPECT_EQ(label->find<Label>("text")->style().color, Color::white());
    EXPECT_FALSE(d.controller->isOpen());

    // An id that names no entry changes nothing.
    log::Capture capture;
    // Three entries have ids 0 to 2, so 3 is the first one past the end.
    EXPECT_FALSE(d.controller->setLabel(3));
    EXPECT_EQ(d.controller->getCurrentLabelItem()->itemID, 2);
    EXPECT_TRUE(capture.contains("no entry 3 to choose, it has 3"));
}

TEST(Dropdown, ACellWithoutAControllerSaysSoAndDoesNothing) {
    log::Capture capture;
    Node root("root");
    auto* orphan = static_cast<setupDropdownItem*>(root.addChild(Layouts::fromText(kCell, "cell")));
    orphan->setup(0, "Loud", Color::black(), Color::white());
    // The click itself still counts as performed; only the choice behind it is dropped, with a log
    // line.
    EXPECT_TRUE(orphan->button->performClick());
    EXPECT_TRUE(capture.contains("no dropdown controller is above it"));

    // Here a list node is above the cell, but its own controller was never set, so the message
    // differs and names that node's path.
    auto* access = root.emplaceChild<acessDropdownController>("access");
    auto* inside = static_cast<setupDropdownItem*>(access->addChild(Layouts::fromText(kCell, "cell")));
    inside->setup(4, "Quiet", Color::black(), Color::white());
    inside->button->performClick();
    EXPECT_TRUE(capture.contains("item 4 was clicked, but no dropdown controller is set on root/access"));

    // A dropdown missing its parts adds nothing.
    auto* bare = root.emplaceChild<DropdownController>("bare");
    bare->addDropdownItem("x", Color::white(), Color::black());
    bare->dropdownClicked();
    EXPECT_TRUE(bare->dropdownItems.empty());
    EXPECT_TRUE(capture.contains("a dropdown needs a \"label\" button, a \"list\" and a \"pool\""));
    root.destroyChildren();
    Node::collectGarbage();
}

TEST(SimpleObjectPool, ReusesLastInFirstOutAndDestroysAForeignObject) {
    Node root("root");
    auto* pool = root.emplaceChild<SimpleObjectPool>("pool");
    auto* other = root.emplaceChild<SimpleObjectPool>("other");
    for (auto* p : {pool, other}) p->poolTemplate = std::make_unique<Node>("thing");
    Node* shelf = root.emplaceChild<Node>("shelf");

    // The pool hands over ownership and the shelf takes it; the raw pointers are kept to compare
    // identities later.
    Node* a = shelf->addChild(pool->getObject());
    Node* b = shelf->addChild(pool->getObject());
    Node* c = shelf->addChild(pool->getObject());
    EXPECT_EQ(SimpleObjectPool::poolOf(*a), pool);
    pool->returnObject(*a);
    pool->returnObject(*b);
    pool->returnObject(*b);  // twice: parked once
    EXPECT_EQ(b->parent(), pool);
    EXPECT_FALSE(b->activeSelf());
    EXPECT_EQ(pool->inactiveInstances.size(), 2u);

    // Returned as a, then b, so b comes out first and a second. The third call finds nothing
    // parked and makes a new object, since c is still on the shelf.
    auto first = pool->getObject();
    auto second = pool->getObject();
    auto third = pool->getObject();
    EXPECT_EQ(first.get(), b);
    EXPECT_EQ(second.get(), a);
    EXPECT_NE(third.get(), c);
    // Parking switched the object off and put it under the pool; taking it out undoes both.
    EXPECT_TRUE(first->activeSelf());
    EXPECT_EQ(first->parent(), nullptr);

    struct Case {
        const char* what;
        Node* object;
    };
    // Three kinds of stranger: one from another pool, one from no pool, and a clone of an object
    // that this pool did make.
    Node* fromOther = shelf->addChild(other->getObject());
    fromOther->setName("fromOther");
    Node* plain = shelf->emplaceChild<Node>("plain");
    Node* copy = shelf->addChild(c->clone());  // a copy belongs to no pool
    copy->setName("copy");
    const Case foreign[] = {{"fromOther", fromOther}, {"plain", plain}, {"copy", copy}};
    for (const auto& f : foreign) {
        // A fresh capture for each case, so a message from an earlier one cannot satisfy the
        // check.
        log::Capture capture;
        pool->returnObject(*f.object);
        EXPECT_TRUE(f.object->isDestroyed()) << f.what;
        EXPECT_TRUE(capture.contains(std::string(f.what) + " was returned to a pool it wasn't spawned from! Destroying."));
    }
    // The two parked objects were taken out above, so an empty list shows that no stranger was
    // kept.
    EXPECT_TRUE(pool->inactiveInstances.empty());
    {
        log::Capture capture;
        // The root is foreign too, but destroying it would take the pool along, so it is refused
        // with a message instead.
        pool->returnObject(root);  // what holds the pool is not destroyed with it
        EXPECT_FALSE(root.isDestroyed());
        EXPECT_FALSE(pool->isDestroyed());
        EXPECT_TRUE(capture.contains("root holds the pool it was returned to"));
    }

    log::Capture capture;
    SimpleObjectPool empty("empty");
    EXPECT_EQ(empty.getObject(), nullptr);
    EXPECT_TRUE(capture.contains("the pool has no template to copy"));
    root.destroyChildren();
    Node::collectGarbage();
}
