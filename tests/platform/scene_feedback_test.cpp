/*
 * Builds toasts and alerts as nodes under a bare "overlay" layer and finds them again by path,
 * such as "toast/text". Toasts move on when rt.advance() is called, so a test can stop at a chosen
 * moment of the fade. Alerts are answered by clicking their buttons, and the callbacks note the
 * button's index. Each test ends with collectGarbage(), after its last look at removed nodes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "platform/scene_alert_dialog.h"
#include "platform/scene_toast.h"

using engine::Node;

TEST(SceneToast, ShowsNearTheBottomThenFadesOutAndGoes) {
    engine::Runtime rt;
    Node layer("overlay");
    platform::SceneToast toast(layer, rt);
    toast.show("Copied to clipboard");
    auto* label = layer.find<engine::Label>("toast/text");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Copied to clipboard");
    Node* strip = layer.find("toast");
    EXPECT_LT(strip->localPosition().y, -engine::kLogicalHeight / 4);

    // The steps add up to 1.9, 2.15 and 2.35 seconds: still opaque, partly faded, gone. A change
    // to the toast's showing or fading time has to keep to these marks or move them.
    rt.advance(1.9);
    EXPECT_FLOAT_EQ(strip->alpha(), 1.0f);
    rt.advance(0.25);
    EXPECT_LT(strip->alpha(), 1.0f);
    EXPECT_GT(strip->alpha(), 0.0f);
    rt.advance(0.2);
    EXPECT_EQ(layer.find("toast"), nullptr);
    Node::collectGarbage();
}

TEST(SceneToast, FollowsRealTimeAndANewToastReplacesTheOld) {
    engine::Runtime rt;
    Node layer("overlay");
    platform::SceneToast toast(layer, rt);
    rt.clock.setTimeScale(0.0);  // a paused game still lets toasts go
    toast.show("first");
    rt.advance(1.0);
    toast.show("second <b>raw</b>");
    EXPECT_EQ(layer.childCount(), 1u);
    EXPECT_EQ(layer.find<engine::Label>("toast/text")->text(), "second <b>raw</b>");
    // The clock now stands at 2.5 seconds: the first toast would have ended by 2.35, while the
    // second, shown at 1.0, is 1.5 seconds old. One more second makes it 2.5 and it goes.
    rt.advance(1.5);
    ASSERT_NE(layer.find("toast"), nullptr) << "the old toast's timer must not remove the new one";
    rt.advance(1.0);
    EXPECT_EQ(layer.childCount(), 0u);
    Node::collectGarbage();
}

TEST(SceneAlertDialog, APressedButtonRemovesTheAlertAndAnswersOnce) {
    Node layer("overlay");
    std::vector<std::string> screenActions;
    // Stands in for the screen below: an alert action passed on up the tree would land in this
    // list.
    layer.setClickHandler([&](const std::string& a) { screenActions.push_back(a); });
    platform::SceneAlertDialog dialogs(layer);
    std::vector<int> chosen;
    dialogs.show("Update", "Please download the new update.", {"Later", "Update"},
                 [&](int b) { chosen.push_back(b); });
    // An empty button list still gives one button, "OK". Adding 10 tells this alert's answers
    // apart: its button 0 is noted as 10.
    dialogs.show("Second", "on top", {}, [&](int b) { chosen.push_back(10 + b); });
    ASSERT_EQ(layer.childCount(), 2u);
    EXPECT_TRUE(layer.child(0)->blocksInput());
    EXPECT_EQ(layer.find<engine::Label>("alert/panel/message")->text(), "Please download the new update.");
    EXPECT_EQ(layer.child(1)->find<engine::Label>("panel/button0/label")->text(), "OK");

    auto* update = layer.child(0)->find<engine::Button>("panel/button1");
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->performClick());
    EXPECT_EQ(chosen, (std::vector<int>{1}));
    EXPECT_EQ(layer.childCount(), 1u);
    EXPECT_TRUE(screenActions.empty()) << "alert buttons must not reach the screen";

    // The pointer is still usable because removed nodes stay in memory until collectGarbage(),
    // which has not run yet.
    update->sendAction("button0");  // a late click on the removed alert
    EXPECT_EQ(chosen, (std::vector<int>{1}));
    EXPECT_TRUE(layer.child(0)->find<engine::Button>("panel/button0")->performClick());
    EXPECT_EQ(chosen, (std::vector<int>{1, 10}));
    EXPECT_EQ(layer.childCount(), 0u);
    Node::collectGarbage();
}
