// A seat panel's own controls: another player's panel asks for his profile
// or a friendship, the local player's own panel asks for nothing, and a free
// seat's invite control opens the friends list.
#include <gtest/gtest.h>

#include "engine/widgets.h"
#include "table_fixture.h"

TEST(SeatPanels, OnlyAnotherPlayersPanelAsksForAProfileOrAFriendship) {
    TableFixture f;
    f.gs->friendsList = {*JsonValue::parse(R"({"playerId":"pal"})")};
    f.table({TableFixture::seat(0, "me"), TableFixture::seat(1, "other"), TableFixture::seat(2, "pal"),
             TableFixture::seat(3, "bot", "", 1000, R"(,"isBot":true)")});
    f.gs->openScreen("LPlayUI");
    f.runtime.frame(0.5);
    auto panel = [&](const char* colour) { return f.ui->find(std::string("seats/sub_") + colour); };
    struct Case { const char* colour; bool profile, add; };
    const Case cases[] = {{"Blue", false, false}, {"Yellow", true, true}, {"Red", true, false}, {"Green", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(panel(c.colour)->find("viewProfileBtn")->activeSelf(), c.profile);
        EXPECT_EQ(panel(c.colour)->find("addFriendBtn")->activeSelf(), c.add);
    }

    // Even when its control is shown and pressed, the local player's own panel sends nothing.
    f.sender.sent.clear();
    panel("Blue")->find("viewProfileBtn")->setActive(true);
    EXPECT_TRUE(panel("Blue")->find<engine::Button>("viewProfileBtn")->performClick());
    EXPECT_TRUE(f.sender.sent.empty());

    panel("Yellow")->find<engine::Button>("viewProfileBtn")->performClick();
    panel("Yellow")->find<engine::Button>("addFriendBtn")->performClick();
    EXPECT_EQ(f.sender.codes(), (std::vector<std::string>{"viewProfile", "addFriend"}));
    EXPECT_EQ(f.sender.sent[0]["data"].dump(), R"({"playerId":"other"})");
    EXPECT_EQ(f.sender.sent[1]["data"].dump(), R"({"playerId":"other"})");
    EXPECT_EQ(f.toast.shown().back(), "Friend Request Sent!");
    EXPECT_FALSE(panel("Yellow")->find("addFriendBtn")->activeSelf());  // asked once

    bool opened = false;
    f.ui->hooks.openFriendsList = [&] { opened = true; };
    f.ui->onButton("viewFriends");
    EXPECT_TRUE(opened);
}
