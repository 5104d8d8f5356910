/*
 * Steps tweens on scene nodes through a Runtime and checks where they end, that completion
 * callbacks run, and that destroying a node drops its tween without the callback.
 */
#include <gtest/gtest.h>

#include "engine/node.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"

using namespace engine;

TEST(NodeTween, PopUpScaleOvershootsThenSettlesAndAlphaFades) {
    Runtime rt;
    Node root("root");
    Node* panel = root.emplaceChild<Node>("Obj");
    panel->setLocalScale(0.0f);
    bool opened = false;
    tweenScale(rt.tweens, *panel, {1, 1}, 0.3, Ease::OutBack, [&] { opened = true; });
    tweenAlpha(rt.tweens, root, 0.0f, 0.3, Ease::Linear);
    float peak = 0;
    for (int i = 0; i < 18; ++i) {  // 0.3 s at 60 frames a second
        rt.frame(1.0 / 60);
        // The largest scale is kept from every frame because the final value, exactly 1, would not
        // show that the easing went past it.
        peak = std::max(peak, panel->localScale().x);
    }
    EXPECT_TRUE(opened);
    EXPECT_GT(peak, 1.05f);
    EXPECT_FLOAT_EQ(panel->localScale().x, 1.0f);
    EXPECT_FLOAT_EQ(root.alpha(), 0.0f);
}

TEST(NodeTween, DestroyingTheNodeStopsItsTweens) {
    Runtime rt;
    Node root("root");
    Node* moving = root.emplaceChild<Node>("moving");
    bool done = false;
    tweenPosition(rt.tweens, *moving, {100, 0}, 1.0, Ease::Linear, [&] { done = true; });
    rt.advance(0.5);
    EXPECT_NEAR(moving->localPosition().x, 50, 2);
    moving->destroy();
    EXPECT_EQ(rt.tweens.count(), 0u);
    // Another second takes the clock to 1.5, past the tween's end at 1.0, so a surviving tween
    // would have set the flag.
    rt.advance(1);
    Node::collectGarbage();
    EXPECT_FALSE(done);
}
