/*
 * Builds small node trees in memory and checks lookup, order, transforms, inherited flags,
 * destruction, cloning and the routing of button actions. A parent owns its children, and
 * emplaceChild returns plain pointers into the tree. Destruction has two steps: destroy() takes a
 * node out of the tree at once, and Node::collectGarbage() frees the memory later, which is why
 * some tests still use a node after destroying it. The garbage list and the change count belong to
 * the class and not to one tree, so tests compare them with a value read beforehand.
 */
#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/node.h"
#include "engine/widgets.h"

using namespace engine;

namespace {

// Records which owners were cancelled, as the scheduler and tweens would.
class RecordingSink : public CancelSink {
public:
    void cancelOwner(const void* key) override { cancelled.push_back(key); }
    std::vector<const void*> cancelled;
};

// Rotation goes through floating-point sine and cosine, so positions are compared within a
// thousandth and not exactly.
void expectNear(Vec2 a, Vec2 b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
}

}  // namespace

TEST(Node, FindByPathAndName) {
    Node root("root");
    Node* panel0 = root.emplaceChild<Node>("panel0");
    Node* login = panel0->emplaceChild<Node>("login");
    Node* panel1 = root.emplaceChild<Node>("panel1");
    Node* deep = panel1->emplaceChild<Node>("box")->emplaceChild<Node>("login");
    panel1->emplaceChild<Node>("dup");
    // Index 0 is "box", so index 1 is the first "dup"; a second one is added further down.
    Node* firstDup = panel1->child(1);

    EXPECT_EQ(root.find("panel0/login"), login);
    // Empty parts of a path, from a doubled or trailing slash, are skipped.
    EXPECT_EQ(root.find("panel0//login/"), login);
    EXPECT_EQ(root.find("panel0/../panel1/box/login"), deep);
    EXPECT_EQ(login->find(".."), panel0);
    EXPECT_EQ(root.find(""), &root);
    EXPECT_EQ(root.find("panel0/nothing"), nullptr);
    EXPECT_EQ(root.find("nothing/login"), nullptr);
    // The root has no parent, so ".." leads nowhere and the result is null.
    EXPECT_EQ(root.find("../x"), nullptr);
    panel1->emplaceChild<Node>("dup");
    EXPECT_EQ(root.find("panel1/dup"), firstDup);  // the first of a name wins
    // Nearest levels first.
    EXPECT_EQ(root.findDescendant("login"), login);
    // The search stays below the node it starts from, so it finds the login inside "box" and not
    // the one in panel0.
    EXPECT_EQ(panel1->findDescendant("login"), deep);
    EXPECT_EQ(deep->path(), "root/panel1/box/login");
    EXPECT_EQ(root.find<Label>("panel0/login"), nullptr);  // wrong type
}

TEST(Node, SiblingOrderAndReparenting) {
    Node root("root");
    Node* a = root.emplaceChild<Node>("a");
    Node* b = root.emplaceChild<Node>("b");
    Node* c = root.emplaceChild<Node>("c");
    auto names = [&] {
        std::string s;
        for (const auto& n : root.children()) s += n->name();
        return s;
    };
    a->makeLastChild();
    EXPECT_EQ(names(), "bca");
    a->makeFirstChild();
    EXPECT_EQ(names(), "abc");
    // The index is the place after the move: c goes from last to 1 and pushes b to 2.
    c->setSiblingIndex(1);
    EXPECT_EQ(names(), "acb");
    EXPECT_EQ(b->siblingIndex(), 2u);

    // A node cannot be put inside itself.
    log::Capture capture;
    Node* inner = a->emplaceChild<Node>("inner");
    // A refused move returns false and leaves the tree as it was; accepting it would create a
    // cycle of ownership.
    EXPECT_FALSE(a->setParent(*inner));
    EXPECT_EQ(inner->parent(), a);

    // Moving keeps the on-screen position when asked to.
    a->setLocalPosition({100, 0});
    b->setLocalPosition({-50, 20});
    b->setLocalScale(2.0f);
    inner->setLocalPosition({10, 10});
    const Vec2 world = inner->worldPosition();
    // inner is at (110, 10) in the world. Under b, which sits at (-50, 20) with scale 2, its local
    // position has to become ((110 + 50) / 2, (10 - 20) / 2) = (80, -5) to stay there.
    ASSERT_TRUE(inner->setParent(*b, true));
    EXPECT_EQ(inner->parent(), b);
    expectNear(inner->worldPosition(), world);
    // detach() gives ownership to the caller, so c lives in this variable until addChild takes it
    // back.
    auto owned = c->detach();
    EXPECT_EQ(owned.get(), c);
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(names(), "ab");
    EXPECT_EQ(root.addChild(std::move(owned)), c);
}

TEST(Node, TransformsWithPivotRotationAndScale) {
    Node root("root");
    Node* parent = root.emplaceChild<Node>("parent");
    parent->setLocalPosition({100, 50});
    parent->setRotation(90);  // counter-clockwise
    parent->setLocalScale({2, 2});
    Node* child = parent->emplaceChild<Node>("child");
    child->setLocalPosition({10, 0});
    // Scale comes first, then rotation, then the offset: (10, 0) becomes (20, 0), then (0, 20),
    // then (100, 70).
    expectNear(child->worldPosition(), {100, 70});  // +x turned to +y, doubled
    child->setWorldPosition({0, 0});
    expectNear(child->worldPosition(), {0, 0});
    expectNear(*child->worldToLocal(child->worldPosition()), {0, 0});

    Node box("box");
    box.setSize({100, 40});
    // The rectangle is relative to the pivot, which starts at the centre: -0.5 * 100 and -0.5 *
    // 40.
    EXPECT_EQ(box.localRect(), (Rect{-50, -20, 100, 40}));
    box.setPivot({0, 1});  // top-left
    EXPECT_EQ(box.localRect(), (Rect{0, -40, 100, 40}));
    // Screen space: top-left origin, y down.
    box.setLocalPosition({-360, 640});
    // World space has its origin in the middle of the 720 by 1280 layout with y up, so (-360, 640)
    // is the top-left corner of the screen.
    EXPECT_EQ(box.screenRect(), (Rect{0, 0, 100, 40}));

    box.setLocalScale(0.0f);
    // A scale of zero cannot be inverted, so there is no local point to return.
    EXPECT_FALSE(box.worldToLocal({0, 0}).has_value());
}

TEST(Node, GroupFlagsActOnTheWholeSubtree) {
    Node root("root");
    Node* group = root.emplaceChild<Node>("group");
    Node* leaf = group->emplaceChild<Node>("leaf");
    group->setAlpha(0.5f);
    leaf->setAlpha(0.5f);
    // Alpha multiplies down the tree: 0.5 * 0.5.
    EXPECT_FLOAT_EQ(leaf->alphaInHierarchy(), 0.25f);
    group->setAlpha(7.0f);
    EXPECT_FLOAT_EQ(group->alpha(), 1.0f);  // clamped

    EXPECT_TRUE(leaf->interactableInHierarchy());
    group->setInteractable(false);
    EXPECT_FALSE(leaf->interactableInHierarchy());
    // The node's own flag is untouched, so enabling the group again brings the leaf back as it
    // was.
    EXPECT_TRUE(leaf->interactable());

    group->setActive(false);
    EXPECT_TRUE(leaf->activeSelf());
    EXPECT_FALSE(leaf->activeInHierarchy());
    group->setActive(true);
    // Zero on one axis is enough to hide the subtree, yet it still counts as active.
    group->setLocalScale({1, 0});  // "hidden" is scale 0
    EXPECT_TRUE(leaf->activeInHierarchy());
    EXPECT_FALSE(leaf->visibleInHierarchy());
}

TEST(Node, DestroyCancelsWorkExpiresRefsAndFreesLater) {
    Node root("root");
    Node* popup = root.emplaceChild<Node>("popup");
    Node* inner = popup->emplaceChild<Node>("inner");
    auto sink = std::make_shared<RecordingSink>();
    popup->scope().addSink(sink);
    inner->scope().addSink(sink);
    // Keys are saved first, as the sink reports owners by key alone.
    const void* popupKey = popup->scope().key();
    const void* innerKey = inner->scope().key();
    NodeRef<Node> popupRef = popup;
    NodeRef<Node> innerRef = inner;
    const std::size_t before = Node::pendingGarbage();

    popup->destroy();
    EXPECT_EQ(root.childCount(), 0u);
    EXPECT_FALSE(popupRef);
    EXPECT_FALSE(innerRef);  // the subtree goes with it
    EXPECT_TRUE(inner->isDestroyed());  // memory is still there until collected
    EXPECT_NE(std::find(sink->cancelled.begin(), sink->cancelled.end(), popupKey), sink->cancelled.end());
    EXPECT_NE(std::find(sink->cancelled.begin(), sink->cancelled.end(), innerKey), sink->cancelled.end());
    // The popup goes in as one item with its child inside it, so the count rises by one and not
    // two.
    EXPECT_EQ(Node::pendingGarbage(), before + 1);
    popup->destroy();  // twice is harmless
    EXPECT_EQ(Node::pendingGarbage(), before + 1);
    Node::collectGarbage();
    // Collecting empties the whole list, including anything earlier tests left, so this is 0 and
    // not the earlier count.
    EXPECT_EQ(Node::pendingGarbage(), 0u);

    // A handler may destroy the pop-up whose button called it.
    Node* dialog = root.emplaceChild<Node>("dialog");
    auto* ok = dialog->emplaceChild<Button>("ok", "okay");
    std::vector<std::string> seen;
    dialog->setClickHandler([&](const std::string& action) {
        seen.push_back(action);
        dialog->destroy();
    });
    // The handler destroys the dialog while the button's own click is still running. That works
    // because the memory outlives the call, and the click still reports true.
    EXPECT_TRUE(ok->performClick());
    EXPECT_EQ(seen, std::vector<std::string>{"okay"});
    EXPECT_FALSE(ok->performClick());  // gone
    root.destroyChildren();
    Node::collectGarbage();
    EXPECT_EQ(root.childCount(), 0u);
}

TEST(Node, ChangeCountMovesOnlyOnVisibleChanges) {
    Node root("root");
    Node* n = root.emplaceChild<Node>("n");
    auto* label = root.emplaceChild<Label>("label", "x");
    auto bumped = [](auto&& fn) {
        const auto before = Node::changeCount();
        fn();
        // Tests for a difference and not a step of one, as one call may raise the count more than
        // once.
        return Node::changeCount() != before;
    };
    EXPECT_TRUE(bumped([&] { n->setLocalPosition({1, 2}); }));
    EXPECT_FALSE(bumped([&] { n->setLocalPosition({1, 2}); }));
    EXPECT_TRUE(bumped([&] { n->setAlpha(0.3f); }));
    EXPECT_FALSE(bumped([&] { n->setAlpha(0.3f); }));
    EXPECT_TRUE(bumped([&] { n->setLocalScale(0.0f); }));
    EXPECT_TRUE(bumped([&] { n->setActive(false); }));
    // A name is not drawn, so changing it needs no new frame.
    EXPECT_FALSE(bumped([&] { n->setName("renamed"); }));
    EXPECT_TRUE(bumped([&] { label->setText("y"); }));
    EXPECT_FALSE(bumped([&] { label->setText("y"); }));
    EXPECT_FALSE(bumped([&] { n->makeFirstChild(); }));  // already first
    // Sibling order is drawing order, so a real move counts as a visible change.
    EXPECT_TRUE(bumped([&] { label->makeFirstChild(); }));
    // Counts even though n is already inactive and scaled to zero by the lines above.
    EXPECT_TRUE(bumped([&] { n->destroy(); }));
}

TEST(Node, CloneCopiesPropertiesNotHandlers) {
    Node root("root");
    auto* cell = root.emplaceChild<Image>("cell");
    cell->setSprite("ui/panel");
    cell->setLocalPosition({5, 6});
    cell->setAlpha(0.5f);
    cell->setClickHandler([](const std::string&) {});
    auto* button = cell->emplaceChild<Button>("buy", "buy");
    int clicks = 0;
    button->setOnClick([&] { ++clicks; });
    cell->emplaceChild<Label>("price", "100<sprite=1>");

    auto copy = cell->clone();
    ASSERT_TRUE(copy);
    auto* img = dynamic_cast<Image*>(copy.get());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->sprite(), "ui/panel");
    EXPECT_EQ(img->localPosition(), (Vec2{5, 6}));
    EXPECT_FLOAT_EQ(img->alpha(), 0.5f);
    EXPECT_FALSE(img->hasClickHandler());
    EXPECT_NE(img->id(), cell->id());
    ASSERT_TRUE(copy->find<Label>("price"));
    EXPECT_EQ(copy->find<Label>("price")->text(), "100<sprite=1>");
    auto* copiedButton = copy->find<Button>("buy");
    ASSERT_TRUE(copiedButton);
    EXPECT_EQ(copiedButton->action(), "buy");
    // A clone comes back without a parent, so it is attached here to let its action reach the
    // handler set on the root.
    root.addChild(std::move(copy));
    root.setClickHandler([](const std::string&) {});
    copiedButton->performClick();
    // The counter belongs to the original button's handler; it would read 1 if cloning had copied
    // that handler.
    EXPECT_EQ(clicks, 0);
}

TEST(Node, ActionsGoToTheNearestHandler) {
    Node root("root");
    Node* screen = root.emplaceChild<Node>("screen");
    Node* popup = screen->emplaceChild<Node>("popup");
    auto* inPopup = popup->emplaceChild<Button>("close", "close");
    auto* onScreen = screen->emplaceChild<Button>("play", "play");
    std::vector<std::string> screenGot, popupGot;
    screen->setClickHandler([&](const std::string& a) { screenGot.push_back(a); });
    popup->setClickHandler([&](const std::string& a) { popupGot.push_back(a); });
    inPopup->performClick();
    onScreen->performClick();
    // The search goes up from the button and stops at the first node with a handler, so the screen
    // does not hear the pop-up's "close".
    EXPECT_EQ(popupGot, std::vector<std::string>{"close"});
    EXPECT_EQ(screenGot, std::vector<std::string>{"play"});

    log::Capture capture;
    Node lonely("lonely");
    auto* orphan = lonely.emplaceChild<Button>("b", "nowhere");
    // A click with nobody to handle it still returns true; the log line is what shows the action
    // went nowhere.
    EXPECT_TRUE(orphan->performClick());
    EXPECT_TRUE(capture.contains("no click handler for action 'nowhere'"));
}
