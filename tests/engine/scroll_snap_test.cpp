// The snap pager, nested scroll views and the scale effects, on the
// hand-driven clock of a Runtime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/log.h"
#include "engine/nested_scroll_view.h"
#include "engine/runtime.h"
#include "engine/scale_effects.h"
#include "engine/scroll_snap.h"

using namespace engine;

namespace {

struct Pager {
    Runtime runtime;
    Node root{"root"};
    ScrollSanp* snap = nullptr;
    std::vector<int> announced;

    explicit Pager(const std::vector<float>& panelX) {
        root.setSize({kLogicalWidth, kLogicalHeight});
        snap = root.emplaceChild<ScrollSanp>("pager");
        snap->setSize({720, 990});
        for (std::size_t i = 0; i < panelX.size(); ++i) {
            Node* panel = snap->scrollPanel()->emplaceChild<Node>("panel" + std::to_string(i));
            panel->setLocalPosition({panelX[i], 0});
            panel->setSize({720, 990});
        }
        snap->setTweens(&runtime.tweens);
        ScrollSanp::onSelectSubMenu().subscribe(this, [this](int index) {
            if (ScrollSanp::sender() == snap) announced.push_back(index);
        });
    }
    ~Pager() { ScrollSanp::onSelectSubMenu().unsubscribeAll(this); }
    float x() const { return snap->scrollPanel()->localPosition().x; }
    void settle() { runtime.advance(ScrollSanp::kGlideSeconds + 0.05); }
};

}  // namespace

TEST(ScrollSanp, MeasuresTheDistanceOnceTruncatedAndGlidesToThePanel) {
    struct Case {
        std::vector<float> panels;
        int index;
        std::int32_t distance;
        float restX;
    };
    const Case cases[] = {
        {{0, 250.7f, 501.4f}, 2, 250, -500},
        {{0, 720, 1440, 2160, 2880}, 4, 720, -2880},
        {{300, 0}, 1, 300, -300},  // the distance is absolute
        {{0, 99.99f}, 1, 99, -99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        Pager p(c.panels);
        p.snap->initMainSnap();
        EXPECT_EQ(p.snap->bttnDistance, c.distance);
        EXPECT_EQ(p.announced, (std::vector<int>{0}));
        p.settle();

        // Moving the panels afterwards changes nothing until the next measurement.
        p.snap->panels()[1]->setLocalPosition({5000, 0});
        ASSERT_TRUE(p.snap->directOptionSelect(c.index));
        EXPECT_EQ(p.announced, (std::vector<int>{0, c.index}));  // announced before the glide moves
        EXPECT_EQ(p.x(), 0.0f);
        p.runtime.advance(0.1);
        EXPECT_TRUE(p.snap->gliding());
        EXPECT_LT(p.x(), 0.0f);
        EXPECT_GT(p.x(), c.restX);
        // Out-expo: most of the way after a fifth of the time.
        EXPECT_LT(p.x(), c.restX * 0.6f);
        p.runtime.advance(0.4 - 1e-6);
        EXPECT_TRUE(p.snap->gliding());
        p.runtime.advance(1.0 / 60);
        EXPECT_FALSE(p.snap->gliding());
        EXPECT_FLOAT_EQ(p.x(), c.restX);
        EXPECT_EQ(p.snap->selected(), c.index);
    }
}

TEST(ScrollSanp, TheSamePanelGlidesAgainAndANewChoiceTakesOverFromWhereTheStripIs) {
    Pager p({0, 250.7f, 501.4f});
    p.snap->initMainSnap();
    p.settle();
    p.snap->directOptionSelect(1);
    p.settle();
    ASSERT_FLOAT_EQ(p.x(), -250);

    // The shown panel: announced again, a glide of its own to the same place.
    p.snap->directOptionSelect(1);
    EXPECT_EQ(p.announced, (std::vector<int>{0, 1, 1}));
    EXPECT_TRUE(p.snap->gliding());
    p.runtime.advance(0.25);
    EXPECT_TRUE(p.snap->gliding());
    EXPECT_FLOAT_EQ(p.x(), -250);
    p.settle();

    // Towards 2, then back to 0 mid-way: the first glide is cancelled, the second starts where the strip is.
    p.snap->directOptionSelect(2);
    p.runtime.advance(0.1);
    const float midway = p.x();
    ASSERT_LT(midway, -250);
    ASSERT_GT(midway, -500);
    p.snap->directOptionSelect(0);
    EXPECT_EQ(p.runtime.tweens.count(), 1u);
    float last = midway;
    for (int frame = 0; frame < 40; ++frame) {
        p.runtime.frame(1.0 / 60);
        EXPECT_GE(p.x(), last) << "frame " << frame;  // only ever towards 0: no glide left pulling to 2
        last = p.x();
    }
    EXPECT_FLOAT_EQ(p.x(), 0);
    EXPECT_EQ(p.announced.back(), 0);

    // The scroll view's paging calls mean the same choices.
    p.snap->setPage(1);
    EXPECT_TRUE(p.snap->animating());
    EXPECT_EQ(p.snap->page(), 1);
    EXPECT_EQ(p.announced.back(), 1);
    p.snap->setPage(0, false);
    EXPECT_FALSE(p.snap->animating());
    EXPECT_FLOAT_EQ(p.x(), 0);

    // A jump cancels a glide as well.
    p.snap->directOptionSelect(2);
    p.runtime.advance(0.1);
    p.snap->jumpTo(1);
    EXPECT_FALSE(p.snap->gliding());
    p.settle();
    EXPECT_FLOAT_EQ(p.x(), -250);
}

TEST(ScrollSanp, BadPanelsAndIndexesAreLoggedAndChangeNothing) {
    struct Case {
        std::vector<float> panels;
        int index;
        const char* log;
    };
    const Case cases[] = {
        {{}, 0, "needs at least two panels, it has 0"},
        {{0}, 1, "needs at least two panels, it has 1"},
        {{0, 250}, 2, "no panel 2 to choose, it has 2"},
        {{0, 250}, -1, "no panel -1 to choose, it has 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        log::Capture capture;
        Pager p(c.panels);
        p.snap->initMainSnap();
        p.settle();
        const auto before = p.announced;
        const float x = p.x();
        EXPECT_FALSE(p.snap->directOptionSelect(c.index));
        EXPECT_FALSE(p.snap->jumpTo(c.index));
        p.settle();
        EXPECT_TRUE(capture.contains(c.log));
        EXPECT_EQ(p.announced, before);
        EXPECT_EQ(p.x(), x);
    }
    // One panel still shows, at rest.
    Pager one({40});
    one.snap->initMainSnap();
    EXPECT_EQ(one.snap->bttnDistance, 0);
    EXPECT_EQ(one.snap->selected(), 0);
}

TEST(ScrollSanp, TheClickSoundPlaysBeforeTheChoiceAndNoTweensMeansAJump) {
    Pager p({0, 720, 1440});
    std::vector<std::string> order;
    p.snap->setClickSound([&] { order.push_back("click"); });
    ScrollSanp::onSelectSubMenu().subscribe(&order, [&](int i) { order.push_back("select " + std::to_string(i)); });
    p.snap->initMainSnap();
    p.snap->onScrollValueUpdate(2);
    ScrollSanp::onSelectSubMenu().unsubscribeAll(&order);
    EXPECT_EQ(order, (std::vector<std::string>{"select 0", "click", "select 2"}));

    p.snap->setTweens(nullptr);
    p.snap->directOptionSelect(1);
    EXPECT_FLOAT_EQ(p.x(), -720);
}

TEST(NestedScrollView, ADragGoesOutOnlyWhenItRunsAcrossTheViewsOwnDirection) {
    struct Case {
        bool horizontal, vertical;
        Vec2 delta;
        bool out;
    };
    const Case cases[] = {
        {false, true, {30, 10}, true},    // a vertical list gives away a horizontal drag
        {false, true, {10, 30}, false},
        {false, true, {20, -20}, false},  // the exact diagonal stays inside
        {true, false, {10, 30}, true},    // a horizontal row gives away a vertical drag
        {true, false, {-30, 10}, false},
        {true, false, {-20, 20}, false},
        {true, true, {30, 0}, false},     // a view scrolling both ways keeps every drag
        {true, true, {0, 30}, false},
        {false, false, {30, 10}, true},
        {false, false, {15, 15}, false},
    };
    NestedScrollView view;
    for (const auto& c : cases) {
        view.setAxes(c.horizontal, c.vertical);
        EXPECT_EQ(view.givesAway(c.delta), c.out)
            << c.horizontal << c.vertical << " (" << c.delta.x << ", " << c.delta.y << ")";
    }
}

TEST(NestedScrollView, AHorizontalSwipeOnAVerticalListMovesThePagerAndTheNextDragIsJudgedAfresh) {
    Pager p({0, 720, 1440});
    p.snap->layoutPages();
    std::vector<NestedScrollView*> lists;
    for (std::size_t i = 0; i < p.snap->scrollPanel()->childCount(); ++i) {
        auto* list = p.snap->scrollPanel()->child(i)->emplaceChild<NestedScrollView>("list");
        list->setSize({720, 990});
        list->setPaged(false);
        list->setAxes(false, true);
        list->content()->setSize({720, 3000});  // taller than the view: it scrolls
        list->content()->setLocalPosition({0, -1005});  // its top at the view's top
        lists.push_back(list);
    }
    p.snap->initMainSnap();
    p.settle();
    Input input(p.root);
    const Vec2 mid{360, 640};
    auto drag = [&](Vec2 by) {
        input.pointerDown(mid);
        for (int i = 1; i <= 4; ++i) input.pointerMove(mid + by * (static_cast<float>(i) / 4.0f));
    };
    const Vec2 listAtRest = lists[0]->content()->localPosition();

    // Mostly horizontal: the pager follows the finger, the list stays.
    drag({-300, 40});
    EXPECT_TRUE(lists[0]->routeToParent);
    EXPECT_FLOAT_EQ(p.x(), -300);
    EXPECT_EQ(lists[0]->content()->localPosition(), listAtRest);
    input.pointerUp(mid + Vec2{-300, 40});
    EXPECT_FALSE(lists[0]->routeToParent);
    EXPECT_EQ(p.announced.back(), 1);
    p.settle();
    EXPECT_FLOAT_EQ(p.x(), -720);

    // Mostly vertical, on the list of panel 1: the list scrolls, the pager does not.
    const Vec2 before = lists[1]->content()->localPosition();
    drag({40, -300});
    EXPECT_FALSE(lists[1]->routeToParent);
    input.pointerUp(mid + Vec2{40, -300});
    EXPECT_FLOAT_EQ(p.x(), -720);
    EXPECT_GT(lists[1]->content()->localPosition().y, before.y);  // dragged up: the rows move up

    // A short flick to the right turns back one panel; a little one snaps back.
    drag({-60, 0});
    input.pointerUp(mid + Vec2{-60, 0});
    p.settle();
    EXPECT_FLOAT_EQ(p.x(), -720);
    drag({150, 0});
    input.pointerUp(mid + Vec2{150, 0});
    p.settle();
    EXPECT_FLOAT_EQ(p.x(), 0);
    EXPECT_EQ(p.snap->selected(), 0);
}

TEST(ScaleEffects, ItemsShrinkWithTheirDistance) {
    Node root("root");
    struct EyeCase {
        float widthLimit, x, scale;
    };
    const EyeCase eyes[] = {
        {70, 0, 1.0f}, {70, 35, 0.8f}, {70, -70, 0.6f}, {70, 500, 0.6f},
        {0, 0, 1.0f}, {0, 10, 0.6f},  // no width: a step at the centre
    };
    for (const auto& c : eyes) {
        log::Capture capture;
        auto* eye = root.emplaceChild<fishEyeView>("eye");
        eye->widthLimit = c.widthLimit;
        eye->setLocalPosition({c.x, 25});
        tickWidgets(1.0f / 60);
        EXPECT_NEAR(eye->localScale().x, c.scale, 1e-5) << c.widthLimit << " " << c.x;
        EXPECT_EQ(eye->localScale().x, eye->localScale().y);
        EXPECT_EQ(capture.contains("widthLimit 0.000000 is not positive"), c.widthLimit == 0);
        eye->destroy();
    }

    Node* centre = root.emplaceChild<Node>("centre");
    centre->setLocalPosition({100, 100});
    struct FishCase {
        float divident;
        Vec2 at;
        float scale;
    };
    const FishCase fish[] = {
        {128, {100, 100}, 1.0f}, {128, {100, 164}, 0.85f}, {128, {228, 100}, 0.7f}, {128, {400, 400}, 0.7f},
        {-5, {100, 100}, 1.0f},  {-5, {101, 100}, 0.7f},
    };
    for (const auto& c : fish) {
        log::Capture capture;
        auto* item = root.emplaceChild<CustomeFish>("fish");
        item->centerPath = "../centre";
        item->divident = c.divident;
        item->setLocalPosition(c.at);
        tickWidgets(1.0f / 60);
        EXPECT_NEAR(item->localScale().x, c.scale, 1e-5) << c.divident << " " << c.at.x << "," << c.at.y;
        EXPECT_EQ(capture.contains("is not positive"), c.divident <= 0);
        item->destroy();
    }

    // Without its centre an item keeps its scale, said once.
    log::Capture capture;
    auto* lost = root.emplaceChild<CustomeFish>("lost");
    lost->setLocalScale(0.9f);
    tickWidgets(1.0f / 60);
    tickWidgets(1.0f / 60);
    EXPECT_EQ(lost->localScale().x, 0.9f);
    EXPECT_EQ(capture.lines().size(), 1u);
    root.destroyChildren();
    Node::collectGarbage();
}
