// A seat refused because the player still sits at a table: the server names
// the table, and the player goes back to it or leaves it instead of being
// stuck in the lobby. Without a table named it stays the plain alert.
#include <gtest/gtest.h>

#include "screens/common/preloader.h"
#include "screens/lobby/dashboard_ui.h"
#include "table_fixture.h"

namespace {

// Feeds error envelopes to GS::receive and checks how the refusal reaches the player: as the
// two-button offer recorded in the fixture's alerts, or as a plain AlertUI among the children of
// screens. The fixture stands a lobby and a hidden overlay on the screen tree, and refuse() varies
// the request name and the data. Choosing a button raises the overlay and sends one request, which
// the recording sender keeps. The order matters: refuse first, then choose by offer index and
// button index.
constexpr const char* kAlreadySeated = "You are already at a table. Leave it first.";

// Both pointers are borrowed from the screens tree, which owns the nodes, so they dangle once that
// tree is destroyed and collected.
struct Refusal : TableFixture {
    DashboardUI* lobby = nullptr;
    Preloader* preloader = nullptr;
    Refusal() {
        lobby = static_cast<DashboardUI*>(screens.addChild(std::make_unique<DashboardUI>(*ctx)));
        preloader = static_cast<Preloader*>(screens.addChild(std::make_unique<Preloader>(runtime, *gs)));
        // Starting from a hidden overlay makes a later isShowing() proof that the choice raised
        // it.
        preloader->hide();
        gs->openScreen("DashboardUI");
        sender.sent.clear();  // the current event, asked for whenever the lobby opens
    }
    // Both arguments are pasted in unescaped, so data must be valid JSON by itself, quotes
    // included for a string. A failed ASSERT leaves this helper but not the calling test.
    void refuse(const std::string& en, const std::string& data) {
        auto message = JsonValue::parse(R"({"en":")" + en + R"(","status":"error","message":")" + kAlreadySeated +
                                        R"(","data":)" + data + "}");
        ASSERT_TRUE(message) << data;
        gs->receive(*message);
    }
    // Destroyed nodes can stay among the children until garbage is collected, hence the
    // isDestroyed() check.
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> out;
        for (const auto& child : screens.children())
            if (auto* a = dynamic_cast<AlertUI*>(child.get()); a && !a->isDestroyed()) out.push_back(a->msg->text());
        return out;
    }
};

}  // namespace

TEST(SeatRefusal, ATableNamedOffersRejoinOrLeaveForEveryWayToASeat) {
    for (const char* en : {"selectTableAndJoin", "createPrivateTable", "joinPrivateTable"}) {
        // Button 0 is Rejoin and button 1 is Leave, in the order of the offer's labels.
        for (int button : {0, 1}) {
            Refusal f;
            f.refuse(en, R"({"tbid":"t-42"})");
            EXPECT_TRUE(f.alertTexts().empty()) << en;
            ASSERT_EQ(f.alerts.alerts().size(), 1u) << en;
            const auto& offer = f.alerts.alerts()[0];
            EXPECT_EQ(offer.message, kAlreadySeated);
            EXPECT_EQ(offer.buttons, (std::vector<std::string>{"Rejoin", "Leave"}));
            // The refusal alone sends nothing; a request has to wait for the player's choice.
            EXPECT_TRUE(f.sender.sent.empty());

            ASSERT_TRUE(f.alerts.choose(0, button));
            EXPECT_TRUE(f.preloader->isShowing()) << en << " " << button;
            if (button == 0) {
                ASSERT_EQ(f.sender.codes(), std::vector<std::string>{"RJT"});
                // The payload pairs the player's own id with the table id taken from the refusal.
                // It is compared as text, so key order counts too.
                EXPECT_EQ(f.sender.payloads("RJT")[0].dump(), R"({"_id":"u-me","tbid":"t-42"})");
                f.table({TableFixture::seat(0, "me"), TableFixture::seat(2, "bob")}, 2);  // the server's answer
                EXPECT_TRUE(f.ui->isTableOpen()) << en;
                EXPECT_FALSE(f.lobby->isShown()) << en;
            } else {
                ASSERT_EQ(f.sender.codes(), std::vector<std::string>{"leaveTable"});
                // Leaving sends an empty object: the table id from the refusal is not passed on.
                EXPECT_EQ(f.sender.payloads("leaveTable")[0].dump(), "{}");
            }
        }
    }
}

TEST(SeatRefusal, TheLeaveEchoInTheLobbyOnlyTakesTheOverlayAway) {
    Refusal f;
    f.refuse("selectTableAndJoin", R"({"tbid":"t-42"})");
    ASSERT_TRUE(f.alerts.choose(0, 1));
    std::vector<std::string> opened;
    // The handler writes to a local vector that dies before the fixture does, so it is
    // unsubscribed by the same key below.
    f.gs->screenOpened.subscribe(&opened, [&](const std::string& name) { opened.push_back(name); });
    f.receive("leaveTable", R"({"uid":"u-me"})");
    // A full second passes so that a screen change on a delay would be caught as well.
    f.runtime.advance(1.0);
    f.gs->screenOpened.unsubscribeAll(&opened);
    EXPECT_FALSE(f.preloader->isShowing());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(f.lobby->isShown());
    EXPECT_EQ(f.gs->currentGameState, UIState::Dashboard);
    EXPECT_FALSE(f.ui->isTableOpen());
    EXPECT_TRUE(f.alertTexts().empty());
    // The one entry is the offer already answered; a second would mean the echo had raised
    // another.
    EXPECT_EQ(f.alerts.alerts().size(), 1u);
    EXPECT_EQ(f.sender.codes(), std::vector<std::string>{"leaveTable"});
}

TEST(SeatRefusal, WithoutAUsableTableIdItIsThePlainAlert) {
    // Covers a missing id, null data, an empty id, wrong types, an id with a space and an overlong
    // one.
    for (const char* data : {R"({})", R"(null)", R"({"tbid":""})", R"({"tbid":null})", R"({"tbid":42})",
                             R"({"tbid":["t-42"]})", R"({"tbid":"t 42"})",
                             R"({"tbid":"0123456789012345678901234567890123456789012345678901234567890123x"})"}) {
        Refusal f;
        f.refuse("selectTableAndJoin", data);
        EXPECT_EQ(f.alertTexts(), std::vector<std::string>{kAlreadySeated}) << data;
        EXPECT_TRUE(f.alerts.alerts().empty()) << data;
        EXPECT_TRUE(f.sender.sent.empty()) << data;
    }
    // Another request's refusal never offers a table, whatever it carries.
    Refusal f;
    f.refuse("dailyRewards", R"({"tbid":"t-42"})");
    EXPECT_EQ(f.alertTexts(), std::vector<std::string>{kAlreadySeated});
    EXPECT_TRUE(f.alerts.alerts().empty());
}

TEST(SeatRefusal, AnAnswerAfterTheAppStateIsGoneSendsNothing) {
    Refusal f;
    f.refuse("joinPrivateTable", R"({"tbid":"t-42"})");
    // The screens were built on the GS object, so they are destroyed and collected before it is
    // reset.
    f.screens.destroyChildren();
    engine::Node::collectGarbage();
    f.gs.reset();
    // The offer outlives GS, so its callback still runs and has to notice that the state is gone.
    EXPECT_TRUE(f.alerts.choose(0, 0));
    EXPECT_TRUE(f.sender.sent.empty());
}
