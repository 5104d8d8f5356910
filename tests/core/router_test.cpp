/*
 * Feeds server messages into the game state and checks what the player and the server would
 * notice. Every case starts from a fresh fixture, sends one or more messages, and compares the
 * profile, settings, toasts, alerts, hand-offs and outgoing requests. The sign-in tests share one
 * reply text and edit it in place for their variants. Several tests send a second message to the
 * same fixture, and there the order matters, since the later checks rely on what the first one
 * left behind.
 */
#include <gtest/gtest.h>

#include "support/open_popup.h"
#include "router_fixture.h"

namespace {
// Tests cut pieces out of this text by searching for "tbid":"" and "isPaytm":1, so those two must
// stay spelled exactly so, without spaces.
const char* kSignIn = R"({"en":"userLogin","token":"tok-9","data":{
  "_id":"u1","userId":"dev-1","userName":"Raj","firstName":"R","lastName":"K","playerId":"P100",
  "level":3,"exp":40,"nexp":100,"pp":"pictures/P100","country":"np","chips":12345678,"diamonds":25,
  "isGameReg":1,"dailyRewardsTime":3600,"ult":"login","tbid":"",
  "config":{"av":"1","iv":"2","isPaytm":1,"privateBet":[100,500],"kyc":{}}}})";
}

TEST(SignInReply, FillsTheProfileStoresTheSessionAndOpensTheLobby) {
    RouterFixture f;
    // The connection starts as lost and the overlay is put up before the reply, so that the reply
    // has something to clear in both.
    f.connection.lost = true;
    int updates = 0;
    // The counter shows that listeners hear of the new profile once, not once for each field.
    f.gs->userDataChanged.subscribe(&f, [&] { ++updates; });
    f.preloader->show(10, "");
    f.receive(kSignIn);
    GS& gs = *f.gs;
    EXPECT_FALSE(f.connection.lost);
    EXPECT_EQ(f.connection.signIns, 1);
    EXPECT_EQ(gs.session.myProfile.userName, "Raj");
    EXPECT_EQ(gs.session.myProfile.playerId, "P100");
    EXPECT_EQ(gs.session.myProfile.country, "np");
    EXPECT_EQ(gs.session.myProfile.chips, 12345678.0);  // exact
    EXPECT_EQ(gs.session.myProfile.diamonds, 25.0);
    EXPECT_TRUE(gs.session.myProfile.isGameReg);
    EXPECT_EQ(gs.dailyRewardTimer, 3600.0);
    EXPECT_EQ(gs.session.state, GameSession::login);
    EXPECT_EQ(f.settings->getString("session", ""), "login");
    EXPECT_TRUE(gs.serverConfig.isPaytm);
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(f.preloader->isShowing());
    EXPECT_EQ(f.handOffs, (std::vector<std::string>{"push P100", "loadDashboard"}));
    // These three requests follow a sign-in that has no table to rejoin, in this order.
    EXPECT_EQ(f.sender.codes(), (std::vector<std::string>{"levelRewards", "diamondPurchaseChipsStore", "viewFriends"}));
    EXPECT_EQ(f.sender.sent[0]["data"].dump(), "{}");
    EXPECT_EQ(f.analytics.calls().back(), "checkDependencies");  // not yet available
    EXPECT_EQ(f.attribution.events().back(), "af_userLogin");
}

TEST(SignInReply, ATableToRejoinIsAskedForWithTheOverlayUp) {
    struct Case {
        const char* tbid;
        bool rejoins;
    } cases[] = {{R"("t-42")", true}, {R"("")", false}, {"null", false}};
    // An empty id and null both mean that there is no table, and the sign-in goes on to the lobby.
    for (auto& c : cases) {
        RouterFixture f;
        std::string text = kSignIn;
        // The 9 is the length of "tbid":"" with its quotes and colon, so the whole pair is swapped
        // for the case's value.
        text.replace(text.find(R"("tbid":"")"), 9, std::string(R"("tbid":)") + c.tbid);
        f.receive(text);
        ASSERT_FALSE(f.sender.sent.empty());
        if (c.rejoins) {
            EXPECT_EQ(f.sender.sent[0]["en"].text(), "RJT");
            EXPECT_EQ(f.sender.sent[0]["data"].dump(), R"({"_id":"u1","tbid":"t-42"})");
            // The overlay was not up before the message, so the reply itself raised it. The
            // dashboard is held back as well, because the player is heading for a table and not
            // for the lobby.
            EXPECT_TRUE(f.preloader->isShowing());
            EXPECT_EQ(std::count(f.handOffs.begin(), f.handOffs.end(), "loadDashboard"), 0);
        } else {
            EXPECT_EQ(f.sender.sent[0]["en"].text(), "levelRewards") << c.tbid;
            EXPECT_EQ(std::count(f.handOffs.begin(), f.handOffs.end(), "loadDashboard"), 1) << c.tbid;
        }
    }
}

TEST(SignInReply, IsIgnoredDuringMaintenanceAndNotPaytmClearsRegistration) {
    RouterFixture f;
    // The flag starts maintenance. The server's own words are stored, while the alert shows a
    // fixed text.
    f.receive(R"({"en":"updateAdminMassage","data":{"msg":"Down for a bit","MM":true}})");
    EXPECT_TRUE(f.gs->isMM);
    EXPECT_EQ(f.gs->adminMessage, "Down for a bit");
    EXPECT_EQ(f.alertTexts(), (std::vector<std::string>{"Server is in maintenance. Try again after sometime."}));
    f.connection.lost = true;
    f.receive(kSignIn);
    EXPECT_TRUE(f.connection.lost);  // not even the connection hears of it
    EXPECT_TRUE(f.gs->session.myProfile.userName.empty());
    EXPECT_TRUE(f.sender.sent.empty());

    // Ending maintenance without a text puts the default welcome back in place of the old notice,
    // and sign-ins are taken again.
    f.receive(R"({"en":"updateAdminMassage","data":{"MM":false}})");
    EXPECT_EQ(f.gs->adminMessage, "Welcome to Ludo Marigold!");
    std::string notPaytm = kSignIn;
    // The 11 covers "isPaytm":1 whole.
    notPaytm.replace(notPaytm.find(R"("isPaytm":1)"), 11, R"("isPaytm":0)");
    f.receive(notPaytm);
    // The reply still says "isGameReg":1; the configuration's 0 overrides it, while the rest of
    // the profile is filled as usual.
    EXPECT_FALSE(f.gs->session.myProfile.isGameReg);
    EXPECT_EQ(f.gs->session.myProfile.userName, "Raj");
}

TEST(ErrorReplies, ShowAnAlertAndGoNoFurther) {
    RouterFixture f;
    // A refused sign-in leads back to the login screen, and the alert carries the link from the
    // data.
    f.receive(R"({"en":"userLogin","status":"error","message":"Please download the new update.","data":{"url":"https://example.org/app"}})");
    EXPECT_EQ(f.opened, (std::vector<std::string>{"LoginUI"}));
    ASSERT_EQ(f.alertTexts().size(), 1u);
    auto* alert = openPopup<AlertUI>(f.root);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->apkUrl, "https://example.org/app");
    EXPECT_TRUE(f.gs->session.myProfile.userName.empty());

    // An error still leaves its game status and message behind, though the table list itself is
    // not read.
    f.receive(R"({"en":"tableList","status":"error","message":"Games are stopped","data":{"gameStatus":"stop"}})");
    EXPECT_EQ(f.gs->gameStatus, "stop");
    EXPECT_EQ(f.gs->gameStopMsg, "Games are stopped");
    // The first alert is still there with its link, so the lookup has to return the newer one,
    // which has none.
    EXPECT_EQ(openPopup<AlertUI>(f.root)->apkUrl, "");
    EXPECT_TRUE(f.gs->tableOffers.offers(2).empty());

    // Only the exact "error" stops a message.
    f.receive(R"({"en":"tableList","status":"Error","data":[{"_id":"a","ms":2}]})");
    // With a capital E the status is an ordinary one: the offer is stored under its "ms" of 2, and
    // the alert count stays at two.
    ASSERT_EQ(f.gs->tableOffers.offers(2).size(), 1u);
    EXPECT_EQ(f.gs->tableOffers.offers(2)[0]._id, "a");
    EXPECT_EQ(f.alertTexts().size(), 2u);
}

TEST(Routing, EveryMessageHidesTheOverlayAndIsReported) {
    RouterFixture f;
    // Completing the check makes analytics available, so events are recorded from here on.
    f.analytics.completeCheck(0);
    // The texts cover an unknown code, a missing code, missing data and a known message. Even the
    // one without a code is reported, as the bare prefix "af_".
    for (const char* text : {R"({"en":"somethingNew","data":{}})", R"({"data":{}})", R"({"en":"hb"})",
                             R"({"en":"dailyRewards","status":"Success","data":{"chips":10}})"}) {
        // The overlay is put up again for each text, since the message before it has taken it
        // down.
        f.preloader->show(10, "");
        f.receive(text);
        EXPECT_FALSE(f.preloader->isShowing()) << text;
    }
    EXPECT_EQ(f.attribution.events(),
              (std::vector<std::string>{"af_somethingNew", "af_", "af_hb", "af_dailyRewards"}));
    EXPECT_EQ(f.analytics.events().back(), "dailyRewards");
}

TEST(LobbyMessages, RewardsAndExchangesUpdateBalancesAndTellThePlayer) {
    // Balances start at 0, so a 0 in a row means that the message left it alone or set nothing.
    // Waiting times are split into hours, minutes and seconds: 3725 s is 01h:02m:05s. Hours are
    // not folded into days, so 90061 s reads 25h:01m:01s.
    struct Case {
        const char* message;
        const char* toast;
        double chips, diamonds;
    } cases[] = {
        {R"({"en":"dailyRewards","status":"Success","data":{"chips":1500,"diamonds":3,"timer":86400,"dailyRewards":500}})",
         "Reward 500 added successfully!", 1500, 3},
        {R"({"en":"dailyRewards","status":"fail","data":{"timer":3725}})", "Wait for 01h:02m:05s", 0, 0},
        {R"({"en":"dailyRewards","status":"fail","data":{"timer":90061}})", "Wait for 25h:01m:01s", 0, 0},
        {R"({"en":"videoSeenRewards","status":"Success","data":{"chips":700,"videoSeenRewards":2.5}})",
         "Reward 2.5 added successfully!", 700, 0},
        {R"({"en":"diamondsPurchaseChips","data":{"chips":9000,"diamonds":1,"purchase_chips":8000}})",
         "8000 Coins added successfully!", 9000, 1},
        {R"({"en":"eventCollectReward","data":{"gifts_chips":0,"gifts_diamonds":5,"diamonds":30}})",
         "5 gems added successfully", 0, 30},
        {R"({"en":"eventCollectReward","data":{"gifts_chips":250,"chips":1250}})", "250 coins added successfully", 1250, 0},
        {R"({"en":"buyChipsDiamond","data":{"a":1}})", R"(Diamonds {"a":1})", 0, 0},
    };
    for (auto& c : cases) {
        RouterFixture f;
        f.receive(c.message);
        ASSERT_FALSE(f.toast.shown().empty()) << c.message;
        EXPECT_EQ(f.toast.shown().back(), c.toast);
        EXPECT_EQ(f.gs->session.myProfile.chips, c.chips) << c.message;
        EXPECT_EQ(f.gs->session.myProfile.diamonds, c.diamonds) << c.message;
    }
    RouterFixture refused;
    // A refused reward must not touch the balance even though the reply names 700 chips. It stays
    // silent unless the server sends a text of its own, as the next message does.
    refused.receive(R"({"en":"videoSeenRewards","status":"fail","data":{"chips":700}})");
    EXPECT_TRUE(refused.toast.shown().empty());
    EXPECT_EQ(refused.gs->session.myProfile.chips, 0);
    refused.receive(R"({"en":"videoSeenRewards","status":"fail","message":"This video was already rewarded.","data":{}})");
    EXPECT_EQ(refused.toast.shown(), (std::vector<std::string>{"This video was already rewarded."}));
    EXPECT_EQ(refused.gs->session.myProfile.chips, 0);
    RouterFixture daily;
    daily.receive(R"({"en":"dailyRewards","status":"Success","data":{"timer":86400}})");
    // The timer is passed on as the notification's delay in seconds, so the reminder is due when
    // the next reward is.
    EXPECT_EQ(daily.handOffs.back(), "notify Your Daily Bonus is Ready! Click here to claim 86400");
    EXPECT_EQ(daily.gs->dailyRewardTimer, 86400);
}

TEST(SocialMessages, TextTestsAreExactAndCaseSensitive) {
    // Each row gives the toasts, requests and hand-off expected from one message, where empty
    // means none. Case counts: "Added Successfully" accepts a friend and fetches the list anew,
    // but "successfully" does nothing. A declined invitation needs the word alone, so
    // "Successfully done" is passed over.
    struct Case {
        const char* message;
        std::vector<std::string> toasts;
        std::vector<std::string> requests;
        std::string handOff;
    } cases[] = {
        {R"({"en":"addFriendResponse","message":"Request Decline Successfully","data":{"userName":"A"}})",
         {"Request Declined!"}, {}, ""},
        {R"({"en":"addFriendResponse","message":"Added Successfully","data":{"userName":"Asha"}})",
         {"Asha accepted your friend request!"}, {"viewFriends"}, ""},
        {R"({"en":"addFriendResponse","message":"successfully","data":{}})", {}, {}, ""},
        {R"({"en":"inviteFriendDecline","message":"Successfully","data":{"userName":"Bo"}})",
         {"Bo declined your Friendly Battle request."}, {}, ""},
        {R"({"en":"inviteFriendDecline","message":"Successfully done","data":{"userName":"Bo"}})", {}, {}, ""},
        {R"({"en":"inviteFriend","message":"Not online","data":{}})", {}, {}, ""},
        {R"({"en":"inviteFriend","message":"ok","data":{"userName":"Cy","code":"7788","tblBootedAmount":500,"playerId":"P9"}})",
         {}, {}, "invite Cy 7788 500 P9"},
        {R"({"en":"addFriend","message":"Already friends","data":{"userName":"Di"}})", {}, {}, ""},
        {R"({"en":"addFriend","message":"ok","data":{"userName":"Di","playerId":"P5"}})", {}, {},
         "friendRequest <color=yellow><noparse>Di</noparse></color>\n<size=30>sent a friend request! P5"},
    };
    for (auto& c : cases) {
        RouterFixture f;
        f.receive(c.message);
        EXPECT_EQ(f.toast.shown(), c.toasts) << c.message;
        EXPECT_EQ(f.sender.codes(), c.requests) << c.message;
        // Only the last hand-off is compared, and an empty list counts as the empty string.
        EXPECT_EQ(f.handOffs.empty() ? "" : f.handOffs.back(), c.handOff) << c.message;
    }
}

TEST(SocialMessages, FriendsListIsReplacedOnlyByANonEmptyList) {
    RouterFixture f;
    // The third entry has no "uInfo" and is skipped, which leaves two friends.
    f.receive(R"({"en":"viewFriends","data":[{"uInfo":[{"playerId":"P1","userName":"A"}]},{"uInfo":[{"playerId":"P2"}]},{"other":1}]})");
    ASSERT_EQ(f.gs->friendsList.size(), 2u);
    EXPECT_TRUE(f.gs->isFriend("P2"));
    EXPECT_FALSE(f.gs->isFriend("P3"));
    EXPECT_EQ(f.handOffs.back(), "updateFriendsListing");
    // Clearing the list first lets the final check show that neither empty reply refreshed the
    // listing.
    f.handOffs.clear();
    f.receive(R"({"en":"viewFriends","data":[]})");
    f.receive(R"({"en":"viewFriends","data":{"uInfo":[]}})");
    EXPECT_EQ(f.gs->friendsList.size(), 2u);
    EXPECT_TRUE(f.handOffs.empty());
}

TEST(AccountMessages, SignOutsClearTheRightSettings) {
    RouterFixture f;
    // Both settings are present at the start, so each sign-out can be seen to remove one and spare
    // the other.
    f.settings->setInt("Privacy", 1);
    f.settings->setString("session", "login");
    f.receive(R"({"en":"appLogout","data":{}})");
    EXPECT_FALSE(f.settings->hasKey("Privacy"));
    EXPECT_TRUE(f.settings->hasKey("session"));
    EXPECT_EQ(f.toast.shown().back(), "Logout Successfully!");
    // The second sign-out runs on what the first left: "session" is still stored, and only this
    // message removes it.
    f.receive(R"({"en":"multiLogin","data":{}})");
    EXPECT_FALSE(f.settings->hasKey("session"));
    EXPECT_EQ(f.toast.shown().back(), "You login in another device!");
    EXPECT_EQ(f.opened, (std::vector<std::string>{"LoginUI", "LoginUI"}));
}

TEST(Balances, AKeyMissingFromAReplyKeepsTheCurrentValue) {
    // Before, "paytmBlcUpdate" and "eventCollectReward" read the balances
    // unconditionally and set a missing one to 0.
    struct Case {
        const char* message;
        double chips, diamonds;
    } cases[] = {
        {R"({"en":"paytmBlcUpdate","data":{}})", 50, 7},
        {R"({"en":"paytmBlcUpdate","data":{"chips":80,"diamonds":99}})", 80, 7},  // a coin balance only
        {R"({"en":"eventCollectReward","data":{"gifts_chips":5}})", 50, 7},
        {R"({"en":"eventCollectReward","data":{"gifts_diamonds":2,"diamonds":9}})", 50, 9},
        {R"({"en":"eventCollectReward","data":{"gifts_chips":5,"chips":55}})", 55, 7},
        {R"({"en":"UC","data":{"diamonds":1}})", 50, 1},
    };
    for (auto& c : cases) {
        RouterFixture f;
        // The start values are not zero, so a missing key read as 0 would show up at once.
        f.gs->session.myProfile.chips = 50;
        f.gs->session.myProfile.diamonds = 7;
        f.receive(c.message);
        EXPECT_EQ(f.gs->session.myProfile.chips, c.chips) << c.message;
        EXPECT_EQ(f.gs->session.myProfile.diamonds, c.diamonds) << c.message;
    }
}

TEST(WalletAndCounters, BalanceUpdatesKycAndKillCounters) {
    RouterFixture f;
    f.receive(R"({"en":"paytmBlcUpdate","message":"Balance updated","data":{"chips":75}})");
    EXPECT_EQ(f.gs->session.myProfile.chips, 75);
    EXPECT_EQ(f.alertTexts(), (std::vector<std::string>{"Balance updated"}));
    bool kycOpen = true;
    f.gs->links.closeKycPopup = [&] { return std::exchange(kycOpen, false); };
    f.receive(R"({"en":"paytmKyc","data":{"hoderName":"R K","ifsc":"SBIN0001"}})");
    EXPECT_EQ(f.gs->serverConfig.hoderName, "R K");
    EXPECT_EQ(f.gs->serverConfig.ifsc, "SBIN0001");
    EXPECT_EQ(f.toast.shown().back(), "KYC Details updated successfully!");
    f.receive(R"({"en":"paytmKyc","data":{}})");
    // The toast depends on a pop-up having been closed, so the second reply adds none.
    EXPECT_EQ(f.toast.shown().size(), 1u);  // the pop-up was already closed
    // All three replies are counted, but only the true one counts as a kill; the text "False" and
    // a missing key do not.
    for (const char* m : {R"({"en":"check_kukari","data":{"IsKill":true}})", R"({"en":"check_kukari","data":{"IsKill":"False"}})",
                          R"({"en":"check_kukari","data":{}})"})
        f.receive(m);
    EXPECT_EQ(f.gs->captureProbeReplies, 3);
    EXPECT_EQ(f.gs->captureProbeKills, 1);
    f.receive(R"({"en":"levelRewards","data":[{"level":1},{"level":2}]})");
    // The listing is already stored when the hand-off is checked, so the level display has both
    // rewards to draw from.
    EXPECT_EQ(f.gs->levelRewardListing.size(), 2u);
    EXPECT_EQ(f.handOffs.back(), "updateLevelAndExp");
}
