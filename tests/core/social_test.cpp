// Friends: the status rule and profile statistics, the lobby's friends page,
// the friends list with its invitations, the friend-request, invitation and
// profile pop-ups, and the pending invitation of a tapped notification. The
// messages go in as the server sends them; the requests come out recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/back_key.h"
#include "core/notification_manager.h"
#include "core/social/friends.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/nested_scroll_view.h"
#include "engine/scroll_snap.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "platform/event_stream.h"
#include "platform/notifications.h"
#include "platform/share.h"
#include "platform/social_login.h"
#include "screens/lobby/dashboard_ui.h"
#include "screens/lobby/friend_request_ui.h"
#include "screens/lobby/friends_listing.h"
#include "screens/lobby/friends_stats.h"
#include "screens/lobby/invite_friend_ui.h"
#include "screens/lobby/profile_ui.h"
#include "screens/lobby/social_ui.h"
#include "support/open_popup.h"

namespace {

// A message that does not parse fails the test but does not stop it: the text goes into the
// failure output and an empty value is handed on, so callers need no check of their own.
JsonValue parse(const std::string& text) {
    auto v = JsonValue::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : JsonValue();
}

// The whole client in miniature: a game state, a lobby under a root node, and recorders where
// requests and shares would leave. Tests build it as a local variable, so a loop that constructs
// one per case starts with empty records. The root node owns the lobby and the pop-ups hung on it;
// the pointers kept here and in the tests own nothing.
struct Social {
    GSFixture f;
    RecordingSender sender;
    platform::RecordingShare share;
    engine::Node screens{"screens"};
    std::unique_ptr<ScreenContext> ctx;
    DashboardUI* lobby = nullptr;

    // The order matters. The game state must exist before the context that refers to it, and the
    // sender and the parent of the pop-ups are set before the lobby is built and opened. Clearing
    // the records comes last, so a test sees just the requests it causes.
    Social() {
        GS& gs = f.make();
        gs.requestSender = &sender;
        gs.alertParent = &screens;
        // The player carries two different ids, "me" and "u-me". Seat records need both, and
        // profiles are matched against the first, so the values differ to show up any mix-up.
        gs.session.myProfile.playerId = "me";
        gs.session.myProfile._id = "u-me";
        gs.config.storeUrl = "http://127.0.0.1:3210/store";
        screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        ctx = std::make_unique<ScreenContext>(ScreenContext{f.runtime, gs, f.browser, f.http, f.toast, nullptr, screens});
        ctx->share = &share;
        lobby = static_cast<DashboardUI*>(screens.addChild(std::make_unique<DashboardUI>(*ctx)));
        gs.openScreen("DashboardUI");
        sender.sent.clear();  // the current event, asked for whenever the lobby opens
    }
    // The nodes go first, while the context, the sender and the game state they refer to are still
    // alive. Destroying marks them and the collection then releases them, so nothing is left over
    // for the next test.
    ~Social() {
        screens.destroyChildren();
        engine::Node::collectGarbage();
    }
    GS& gs() { return *f.gs; }
    void receive(const std::string& text) { gs().routeMessage(parse(text)); }
    // Runs whole frames until the asked time is covered, so the time simulated can be longer: 1.0
    // s in steps of 0.3 s is four frames, 1.2 s. The small tolerance keeps rounding in the sum
    // from adding a frame when the step divides the time evenly.
    void advance(double seconds, double step = 1.0 / 60.0) {
        for (double t = 0; t < seconds - 1e-9; t += step) f.runtime.frame(step);
    }
    // Friends as "viewFriends" carries them: id, name, isOnline, tbid (JSON text).
    void friends(const std::vector<std::tuple<std::string, std::string, int, std::string>>& list) {
        // The parts are pasted in without escaping, so ids and names must hold no quotes or
        // backslashes. The last part is raw JSON, which lets a caller choose between an empty
        // string, written "\"\"", a table id, written "\"T7\"", and a bare null.
        std::string data = "[";
        for (const auto& [id, name, online, tbid] : list) {
            if (data.size() > 1) data += ",";
            data += R"({"uInfo":[{"playerId":")" + id + R"(","userName":")" + name + R"(","isOnline":)" +
                    std::to_string(online) + R"(,"tbid":)" + tbid + "}]}";
        }
        receive(R"({"en":"viewFriends","data":)" + data + "]}");
    }
    // With seated false the table keeps its code but has no seat for the player, which is the
    // state after leaving. Both ids of the session go into the seat, so the player is found
    // whichever of them is compared.
    void sitAtPrivateTable(const std::string& code, bool seated = true) {
        L_TableDetail detail;
        detail._id = "T1";
        detail.ms = 4;
        table::SeatRecord me;
        me.si = 0;
        me.userId = "u-me";
        me.playerId = "me";
        gs().table.lay(detail, code, seated ? std::vector<table::SeatRecord>{me} : std::vector<table::SeatRecord>{});
    }
    // The vector is a copy of plain pointers. A test that keeps it can still look at a removed
    // cell until the nodes are collected, but not after that.
    std::vector<FriendsStats*> pageCells() { return lobby->socialUI->friendsStatsList.cells(); }
    std::vector<std::string> sentCodes() { return sender.codes(); }
};

std::vector<std::string> idsOf(const std::vector<FriendsStats*>& cells) {
    std::vector<std::string> out;
    for (auto* c : cells) out.push_back(c->playerId);
    return out;
}

}  // namespace

// ---------------------------------------------------------------- the rules

TEST(FriendStatus, TableNamedWinsThenIsOnlineWithinRangeElseOffline) {
    struct Case { const char* record; social::Status status; };
    // A non-empty table id decides first, even with isOnline 0. An empty or null id falls through
    // to isOnline, where 1 and 2 have a meaning. Numbers on either side of the range, text and a
    // missing field all end as offline instead of failing.
    const Case cases[] = {
        {R"({"isOnline":1,"tbid":""})", social::Online},
        {R"({"isOnline":1,"tbid":null})", social::Online},  // null: not at a table
        {R"({"isOnline":0,"tbid":"T9"})", social::AtTable},
        {R"({"isOnline":2})", social::AtTable},
        {R"({"isOnline":3})", social::Offline},
        {R"({"isOnline":-1})", social::Offline},
        {R"({"isOnline":"x"})", social::Offline},
        {R"({})", social::Offline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(social::statusOf(parse(c.record)), c.status);
    }
}

TEST(ProfileStats, NoGamesShowDashesElseAnIntegerPercentage) {
    struct Case { std::int64_t played, won, lost; float value, max; const char *wonText, *playedText, *percent; };
    // The percentage is cut, not rounded: 7 of 9 is 77.8 and shows as 77%. With no games, or a
    // negative count, there is nothing to divide by, so the slider stands at 0.5 of 1 and both
    // counts read 0, even in the row that says 2 were won.
    const Case cases[] = {
        {0, 0, 0, 0.5f, 1, "0", "0", "-"},
        {-3, 2, 1, 0.5f, 1, "0", "0", "-"},
        {9, 7, 2, 7, 9, "7", "9", "77%"},
        {3, 1, 5, 1, 3, "1", "3", "33%"},  // lost as sent
        {4, 4, 0, 4, 4, "4", "4", "100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.played);
        const auto s = social::gameStats(c.played, c.won, c.lost);
        // Exact comparison of floats is fine here, since small whole numbers and 0.5 are
        // represented exactly.
        EXPECT_EQ(s.sliderValue, c.value);
        EXPECT_EQ(s.sliderMax, c.max);
        EXPECT_EQ(s.won, c.wonText);
        EXPECT_EQ(s.played, c.playedText);
        EXPECT_EQ(s.percentage, c.percent);
    }
    // The lost count is passed through and not worked out as played minus won, which would give 2
    // here.
    EXPECT_EQ(social::gameStats(3, 1, 5).lost, "5");
}

TEST(FriendTexts, OtherPlayersWordsShowAsTyped) {
    // The name tries three ways out of being shown literally: tags of its own, a backslash
    // followed by n that must not become a line break, and a closing noparse tag that would end a
    // simple wrapper early and let the bold tag after it take effect.
    const std::string name = "<color=red>Eve</color>\\n</noparse><b>";
    for (const std::string& markup : {social::friendRequestText(name), social::invitationText(name)}) {
        SCOPED_TRACE(markup);
        // The markup is resolved as the label would do it. The name must come through unchanged,
        // which fails if one of its tags is consumed or its backslash sequence is converted.
        const std::string shown = engine::rich::plainText(markup);
        EXPECT_NE(shown.find(name), std::string::npos);
    }
    EXPECT_EQ(engine::rich::plainText(social::friendRequestText("Di")), "Di\nsent a friend request!");
    EXPECT_EQ(social::installShareText("S"),
              "I want to play Ludo with you!\nPlease install from Android:\nS\n.Believe me this is an awesome game!");
    EXPECT_EQ(social::roomCodeShareText("S", "123456"),
              "I want to play Ludo with you!\nPlease install from Android:\nS\nStart game and go to Private Online "
              "Multiplayer mode and enter Room code 123456.Believe me this is an awesome game!");
}

TEST(RoomCode, OnlyADecimalIntegerIsACode) {
    EXPECT_EQ(social::roomCodeNumber("482913"), 482913);
    // Parsing has to use up the whole text: leading blanks, trailing letters, hex and fractions
    // are all refused. The eleven nines are digits throughout but exceed a 32-bit integer, so they
    // are refused for their size and not cut down to some other code.
    for (const char* bad : {"", "12a", "1 2", "0x10", "99999999999", " 12", "1.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(social::roomCodeNumber(bad));
    }
}

// ---------------------------------------------------------------- the friends page

TEST(SocialPage, ListsFriendsWithTheirStatusAndDropsARemovedOneAtOnce) {
    Social s;
    EXPECT_TRUE(s.lobby->socialUI->noFriendsFoundGO->activeSelf());
    // The three rows separate the inputs of the status: Bob is at a table although isOnline is 0,
    // and Cid's 7 is outside the known range and counts as offline. Bob's name has tags to show
    // that the cell does not interpret them.
    s.friends({{"a", "Ann", 1, "\"\""}, {"b", "<b>Bob</b>", 0, "\"T7\""}, {"c", "Cid", 7, "null"}});
    auto cells = s.pageCells();
    ASSERT_EQ(idsOf(cells), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(s.lobby->socialUI->noFriendsFoundGO->activeSelf());
    EXPECT_EQ(cells[0]->onlineStatusImg->sprite(), "social/status_online");
    EXPECT_EQ(cells[1]->onlineStatusImg->sprite(), "social/status_table");
    EXPECT_EQ(cells[2]->onlineStatusImg->sprite(), "social/status_offline");
    EXPECT_EQ(cells[1]->nameText->text(), "<b>Bob</b>");
    EXPECT_FALSE(cells[1]->nameText->style().rich);
    for (auto* c : cells) EXPECT_FALSE(c->inviteButton->activeSelf());  // the page never invites

    // An empty reply changes nothing.
    s.receive(R"({"en":"viewFriends","data":[]})");
    // An empty reply is therefore no way to clear the page; friends leave it through the removal
    // message below.
    EXPECT_EQ(s.pageCells().size(), 3u);

    s.receive(R"({"en":"removeFriend","status":"Success","data":{"playerId":"b"}})");
    EXPECT_EQ(idsOf(s.pageCells()), (std::vector<std::string>{"a", "c"}));
    // The vector taken before the removal still points at Bob's cell. It can be read because a
    // destroyed node stays in memory until the collection runs.
    EXPECT_TRUE(cells[1]->isDestroyed());

    // A status push re-fills the same cells.
    s.receive(R"({"en":"UserLoginStatus","data":{"playerId":"a","isOnline":2,"tbid":"T3"}})");
    // The same pointer proves that the cell was updated in place. State kept in a cell, such as a
    // running wait or a picture request, would be lost if a push rebuilt it.
    EXPECT_EQ(s.pageCells()[0], cells[0]);
    EXPECT_EQ(cells[0]->onlineStatusImg->sprite(), "social/status_table");
    s.receive(R"({"en":"UserLoginStatus","data":{"playerId":"a","isOnline":1,"tbid":null}})");
    EXPECT_EQ(cells[0]->onlineStatusImg->sprite(), "social/status_online");

    s.lobby->socialUI->page.find<engine::Button>("card/share")->performClick();
    EXPECT_EQ(s.share.shared(), std::vector<std::string>{social::installShareText("http://127.0.0.1:3210/store")});
}

TEST(SocialPage, ALongListScrollsUpAndDownWhileASidewaysDragMovesThePager) {
    Social s;
    std::vector<std::tuple<std::string, std::string, int, std::string>> twelve;
    for (int i = 0; i < 12; ++i) twelve.emplace_back("p" + std::to_string(i), "Friend " + std::to_string(i), 1, "\"\"");
    s.friends(twelve);
    // The lobby has to be on the friends page, number 3 in the table below, and the slide to it
    // must have ended before positions are measured.
    s.lobby->onButton("social");
    s.advance(0.6);
    engine::NestedScrollView* list = s.lobby->socialUI->transformObject;
    ASSERT_TRUE(list);
    engine::Node* rows = list->content();
    ASSERT_EQ(s.pageCells().size(), 12u);
    EXPECT_EQ(s.pageCells()[0]->parent(), rows);
    EXPECT_FLOAT_EQ(rows->size().y, 12 * FriendsStats::kHeight);
    EXPECT_GT(rows->size().y, list->size().y);
    // Positions are measured from centre to centre with y up, so content taller than the view
    // hangs down by half the difference. With a view of 600 and rows of 1000, the top position is
    // -200 and the whole way down is 400, which is the end value used further on.
    const float atTop = (list->size().y - rows->size().y) * 0.5f;  // the first friend at the list's top
    EXPECT_FLOAT_EQ(rows->localPosition().y, atTop);
    // The rows fill the list's width, centred on it, not shifted aside by the content's growing.
    EXPECT_FLOAT_EQ(rows->localPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(s.pageCells()[0]->worldPosition().x, list->worldPosition().x);

    engine::Input input(s.screens);
    const engine::Vec2 at = engine::worldToScreen(list->worldPosition());
    const float end = -atTop * 2.0f;  // scrolled to the last friend
    struct Case {
        engine::Vec2 drag;  // on the screen, y down
        float scrolled;
        int page;
    };
    // The cases build on one another: the list is not put back between them. The first leaves it
    // at 300, the second asks for 1000 in all and stops at the end, the third comes back 200 from
    // there, and the last must leave that position alone. The small second component in each drag
    // checks that the main direction decides who gets it.
    const Case cases[] = {
        {{10, -300}, 300, 3},    // up: further down the list
        {{-10, -700}, end, 3},   // not past the last friend
        {{10, 200}, end - 200, 3},
        {{-300, 8}, end - 200, 4},  // sideways: the next page, the list stays
    };
    for (const auto& c : cases) {
        input.pointerDown(at);
        // The finger travels in five equal moves and is lifted where the last one ended, so the
        // release adds no distance. The time afterwards lets the pager finish snapping to a page.
        for (int i = 1; i <= 5; ++i) input.pointerMove(at + c.drag * (static_cast<float>(i) / 5.0f));
        input.pointerUp(at + c.drag);
        s.advance(0.6);
        EXPECT_FLOAT_EQ(rows->localPosition().y - atTop, c.scrolled) << c.drag.x << "," << c.drag.y;
        EXPECT_EQ(s.lobby->currentPage(), c.page) << c.drag.x << "," << c.drag.y;
        // Pages lie side by side, 720 units apart, and the panel moves left to show them: page 3
        // is at -2160 and page 4 at -2880. A list drag that leaked into the pager would leave the
        // panel off these values.
        EXPECT_FLOAT_EQ(s.lobby->scrollSnap->scrollPanel()->localPosition().x, -720.0f * static_cast<float>(c.page));
    }

    // A list shorter than the view fills it from the top again.
    s.friends({{"a", "Ann", 1, "\"\""}});
    // The content is kept at least as tall as the view. With equal heights the top position works
    // out to 0, so the old scroll offset must be dropped too, or the single friend would be out of
    // place.
    EXPECT_FLOAT_EQ(rows->size().y, list->size().y);
    EXPECT_FLOAT_EQ(rows->localPosition().y, 0);
}

TEST(SocialPage, CellActionsAskForTheProfileAndTheRemoval) {
    Social s;
    s.friends({{"a", "Ann", 1, "\"\""}});
    FriendsStats* cell = s.pageCells().at(0);
    cell->find<engine::Button>("profileImg")->performClick();
    cell->find<engine::Button>("removeButton")->performClick();
    EXPECT_EQ(s.sentCodes(), (std::vector<std::string>{"viewProfile", "removeFriend"}));
    EXPECT_EQ(s.sender.payloads("viewProfile")[0].dump(), R"({"playerId":"a"})");
    EXPECT_EQ(s.sender.payloads("removeFriend")[0].dump(), R"({"playerId":"a"})");
}

TEST(SocialPage, AFacebookFriendsPictureIsAskedOncePerCell) {
    Social s;
    platform::RecordingSocialLogin facebook;
    s.ctx->socialLogin = &facebook;
    // Written out by hand because the friends helper has no field for isFacebook.
    const std::string list =
        R"({"en":"viewFriends","data":[{"uInfo":[{"playerId":"fb1","userName":"F","isFacebook":true,"isOnline":1}]}]})";
    s.receive(list);
    s.receive(R"({"en":"UserLoginStatus","data":{"playerId":"fb1","isOnline":2,"tbid":"T1"}})");
    s.receive(list);
    ASSERT_EQ(facebook.pictureCalls().size(), 1u);  // a refresh while the answer is on its way asks nothing
    EXPECT_EQ(facebook.pictureCalls()[0].userId, "fb1");
    // The request stays open until this call, which is what blocked the two refreshes before it.
    // An error as the answer must lift the block, or the cell would stay without a picture for
    // good.
    facebook.pictureCalls()[0].done(platform::PictureResult{"unreachable", {}});
    s.receive(list);
    EXPECT_EQ(facebook.pictureCalls().size(), 2u);  // after a failure the next refresh asks again
}

// ---------------------------------------------------------------- the friends list over the table

TEST(FriendsList, InvitesOnceEveryNineSecondsFromACellAndOnlyFreeFriends) {
    Social s;
    // The table comes first, since the list takes its room code from there and offers invitations
    // only while the player has a seat.
    s.sitAtPrivateTable("482913");
    s.friends({{"a", "Ann", 1, "\"\""}, {"b", "Bob", 1, "\"T2\""}});
    s.lobby->onButton("viewFriends");
    auto* list = openPopup<FriendsListing>(s.screens);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->roomCodeText->text(), "482913");
    auto cells = list->friendsStatsList.cells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_FALSE(cells[1]->inviteButton->activeSelf());  // at a table already
    ASSERT_TRUE(cells[0]->inviteButton->activeSelf());

    s.advance(0.4);  // opened
    cells[0]->inviteButton->performClick();
    // The first click switches the button off, so the second is refused by the button itself and
    // no request is made.
    EXPECT_FALSE(cells[0]->inviteButton->performClick());
    EXPECT_EQ(s.sender.payloads("inviteFriend").size(), 1u);
    // The code travels as text here, as the table holds it. Joining by a code sends it as a number
    // instead.
    EXPECT_EQ(s.sender.payloads("inviteFriend")[0].dump(), R"({"playerId":"a","code":"482913"})");
    // A refresh of the list keeps the wait.
    s.receive(R"({"en":"UserLoginStatus","data":{"playerId":"a","isOnline":1,"tbid":null}})");
    // Ann is still free after this push, so working out the button afresh would show it as usable.
    // The wait has to win over the status.
    EXPECT_FALSE(cells[0]->inviteButton->interactable());
    // No frame has run since the click, so the wait is counted from here: 8.9 s is just short of
    // the nine seconds and 9.1 s just past them.
    s.advance(8.9);
    EXPECT_FALSE(cells[0]->inviteButton->interactable());
    s.advance(0.2);
    EXPECT_TRUE(cells[0]->inviteButton->performClick());
    EXPECT_EQ(s.sender.payloads("inviteFriend").size(), 2u);

    list->find<engine::Button>("Obj/shareBtn")->performClick();
    EXPECT_EQ(s.share.shared().back(), social::roomCodeShareText("http://127.0.0.1:3210/store", "482913"));
}

TEST(FriendsList, IsReusedWhileOpenClosesOnANewGameAndItsWaitsGoWithIt) {
    Social s;
    s.sitAtPrivateTable("111222");
    s.friends({{"a", "Ann", 1, "\"\""}});
    s.lobby->onButton("viewFriends");
    auto* list = openPopup<FriendsListing>(s.screens);
    s.lobby->onButton("viewFriends");
    // A second press while the list is open must bring back the same object and not stack another
    // list over it.
    EXPECT_EQ(openPopup<FriendsListing>(s.screens), list);
    s.advance(0.4);
    list->friendsStatsList.cells()[0]->inviteButton->performClick();

    // A removed friend's cell goes at once, and the no-friends text shows.
    s.receive(R"({"en":"removeFriend","status":"Success","data":{"playerId":"a"}})");
    EXPECT_TRUE(list->friendsStatsList.cells().empty());
    EXPECT_TRUE(list->noFriendsGO->activeSelf());

    // "RTS": a new game on the table closes the list; the pending re-enable dies with its cell.
    s.gs().routeTableMessage("RTS", parse(R"({"rts":5})"));
    EXPECT_FALSE(openPopup<FriendsListing>(s.screens));
    // Ten seconds go past the nine-second wait started above. A timer that outlived its cell would
    // fire in this stretch and touch a destroyed button.
    s.advance(10);
    engine::Node::collectGarbage();
    // After the collection the lobby's reference must read as empty. If it still held the old
    // list, the next press would try to reuse a dead one instead of opening another.
    EXPECT_FALSE(s.lobby->socialUI->tempfriendsListing);
    s.lobby->onButton("viewFriends");
    EXPECT_NE(openPopup<FriendsListing>(s.screens), nullptr);
}

TEST(FriendsList, WithoutAPrivateTableOffersNoInvite) {
    for (bool left : {false, true}) {
        SCOPED_TRACE(left ? "a table left" : "no table");
        Social s;
        if (left) s.sitAtPrivateTable("482913", false);  // its code is still known, the seat is gone
        s.friends({{"a", "Ann", 1, "\"\""}});
        s.lobby->onButton("viewFriends");
        auto* list = openPopup<FriendsListing>(s.screens);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->roomCodeText->text(), "");
        EXPECT_FALSE(list->friendsStatsList.cells()[0]->inviteButton->activeSelf());
        s.advance(0.4);
        // Calls the method directly, past the hidden button, so the refusal is shown to be in the
        // method as well and not just in what the cell displays.
        list->friendsStatsList.cells()[0]->inviteFriendOnPrivateTable();
        EXPECT_TRUE(s.sender.payloads("inviteFriend").empty());
    }
}

// ---------------------------------------------------------------- friend requests

TEST(FriendRequest, ShowsTheNameAsTypedAnswersAndGoesAfterNineSecondsSilently) {
    Social s;
    s.receive(R"({"en":"addFriend","message":"sent a friend request!","data":{"userName":"<size=90>Eve","playerId":"e"}})");
    auto* request = openPopup<FriendRequestUI>(s.screens);
    ASSERT_TRUE(request);
    // The name is wrapped so that its size tag is shown as text, while the size tag after the line
    // break belongs to the pop-up and does take effect.
    EXPECT_EQ(request->msg->text(), "<color=yellow><noparse><size=90>Eve</noparse></color>\n<size=30>sent a friend request!");
    s.advance(0.02);
    EXPECT_FLOAT_EQ(request->Obj->localScale().x, 1.0f);  // opened in 0.01 s
    // It takes touches on its own panel only: a game under it goes on.
    EXPECT_EQ(request->size().x, 620.0f);
    EXPECT_EQ(request->size().y, 360.0f);
    s.advance(9.1);
    EXPECT_FALSE(openPopup<FriendRequestUI>(s.screens));
    // Running out of time is not a refusal: no answer goes to the server, unlike the "no" button
    // below.
    EXPECT_TRUE(s.sender.sent.empty());

    struct Case { const char* action; std::vector<std::string> sent; const char* accept; };
    // Accepting also asks for the friends again, so that the new one appears. An action the pop-up
    // does not know sends nothing at all.
    const Case cases[] = {{"yes", {"addFriendResponse", "viewFriends"}, "yes"},
                          {"no", {"addFriendResponse"}, "no"},
                          {"elsewhere", {}, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        s.sender.sent.clear();
        s.receive(R"({"en":"addFriend","message":"sent a friend request!","data":{"userName":"Eve","playerId":"e"}})");
        auto* open = openPopup<FriendRequestUI>(s.screens);
        ASSERT_TRUE(open);
        open->onButton(c.action);
        EXPECT_EQ(s.sentCodes(), c.sent);
        // With no answer expected the list of payloads is empty, and taking its first element
        // would be out of bounds.
        if (c.accept) {
            EXPECT_EQ(s.sender.payloads("addFriendResponse")[0].dump(),
                      std::string(R"({"playerId":"e","accept":")") + c.accept + "\"}");
        }
        s.advance(10);  // its own close passed long ago: nothing more goes out
        EXPECT_EQ(s.sentCodes(), c.sent);
    }
}

// ---------------------------------------------------------------- invitations

TEST(Invitation, CountsDownToZeroAndClosesWithoutAnswering) {
    Social s;
    s.receive(R"({"en":"inviteFriend","message":"invited you to play","data":{"userName":"Ann","code":"482913","tblBootedAmount":1500,"playerId":"a"}})");
    auto* invite = openPopup<InviteFriendUI>(s.screens);
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->amount->text(), "1.5K<sprite=1>");
    EXPECT_EQ(engine::rich::plainText(invite->msg->text()), "Ann\ninvited you to play");
    EXPECT_EQ(invite->countDownTimerText->text(), "9");
    s.advance(1.5);
    // The label shows whole seconds cut down, so 7.5 reads as 7.
    EXPECT_EQ(invite->countDownTimerText->text(), "7");  // 7.5 s left
    s.advance(7.4);
    // 8.9 s have passed by now and 0.1 s is left. The first frame of 0.3 s takes the remainder to
    // -0.2, which would be cut down to -1 without a lower limit.
    s.advance(1.0, 0.3);  // long frames overshoot; the label still stops at 0
    EXPECT_EQ(invite->countDownTimerText->text(), "0");
    s.advance(0.5);
    EXPECT_FALSE(openPopup<InviteFriendUI>(s.screens));
    EXPECT_TRUE(s.sender.sent.empty());
}

TEST(Invitation, AcceptJoinsByTheCodeDeclineAnswersAndABadCodeIsRefused) {
    struct Case { const char* code; const char* action; std::vector<std::string> sent; const char* payload; const char* toast; };
    // Accepting turns the text into a number and sends that; a code that is not a number gives a
    // toast and no request. Declining tells the inviter by id, while the close button says
    // nothing. A null pointer in a row means that no payload or no toast is expected.
    const Case cases[] = {
        {"482913", "accept", {"joinPrivateTable"}, R"({"privateTableCode":482913})", nullptr},
        {"48x913", "accept", {}, nullptr, "Please enter a valid code!"},
        {"482913", "decline", {"inviteFriendDecline"}, R"({"playerId":"a"})", nullptr},
        {"482913", "closeBtn", {}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.action);
        Social s;
        s.gs().inviteFriendToPrivateTable("Ann", c.code, 500, "a");
        auto* invite = openPopup<InviteFriendUI>(s.screens);
        ASSERT_TRUE(invite);
        invite->onButton(c.action);
        EXPECT_EQ(s.sentCodes(), c.sent);
        if (c.payload) {
            EXPECT_EQ(s.sender.sent.at(0)["data"].dump(), c.payload);
        }
        EXPECT_EQ(s.f.toast.shown(), c.toast ? std::vector<std::string>{c.toast} : std::vector<std::string>{});
        // Checked after every action, so the pop-up also goes when the code was refused and does
        // not wait for another try.
        EXPECT_FALSE(openPopup<InviteFriendUI>(s.screens));
    }
}

TEST(FriendPopups, EscClosesEachWithoutAnAnswer) {
    Social s;
    s.gs().inviteFriendToPrivateTable("Ann", "1", 5, "a");
    s.receive(R"({"en":"addFriend","message":"m","data":{"userName":"Eve","playerId":"e"}})");
    s.receive(R"({"en":"viewProfile","status":"Success","data":{"playerId":"z"}})");
    s.advance(0.4);
    // No frame runs between the presses, so a pop-up that has begun to close must not take the
    // next one. Three pop-ups need exactly three presses, and a true result means that the press
    // was used.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(core::pressBack(s.screens));
    EXPECT_FALSE(openPopup<ProfileUI>(s.screens));
    EXPECT_FALSE(openPopup<FriendRequestUI>(s.screens));
    EXPECT_FALSE(openPopup<InviteFriendUI>(s.screens));
    EXPECT_TRUE(s.sender.sent.empty());
}

// ---------------------------------------------------------------- profiles

TEST(Profile, FillsLevelStatsAndTheButtonThatFitsThePlayer) {
    struct Case { const char* id; bool add, remove; };
    // The player's own profile offers neither button, a friend's offers removal, and a stranger's
    // offers adding. What makes "a" a friend is the list received first; the profile message
    // itself does not say so.
    const Case cases[] = {{"me", false, false}, {"a", false, true}, {"z", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Social s;
        // Levels count from 0 in the message and from 1 on the screen. Level 0 picks the first
        // entry, so 40 experience reads as 40/100 and the label says 1.
        s.gs().levelRewardListing = {parse(R"({"endExp":100})"), parse(R"({"endExp":250})")};
        s.friends({{"a", "Ann", 1, "\"\""}});
        s.receive(std::string(R"({"en":"viewProfile","status":"Success","data":{"playerId":")") + c.id +
                  R"(","name":"<i>N","isOnline":1,"tbid":"","level":0,"exp":40,"totalGames":9,"totalWinGames":7,"totalLoseGames":2}})");
        auto* p = openPopup<ProfileUI>(s.screens);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->playerNameText->text(), "<i>N");
        EXPECT_EQ(p->levelNumberText->text(), "1");
        EXPECT_EQ(p->expText->text(), "40/100");
        EXPECT_EQ(p->levelSlider->value(), 40.0f);
        EXPECT_EQ(p->winPercentageText->text(), "77%");
        EXPECT_EQ(p->onlineStatusImage->sprite(), "social/status_online");
        EXPECT_EQ(p->addFriendBtn->activeSelf(), c.add);
        EXPECT_EQ(p->addFriendBtn->interactable(), c.add);
        EXPECT_EQ(p->removeFriendBtn->activeSelf(), c.remove);
    }
}

TEST(Profile, AddSendsOnceAndARemovalElsewhereSwitchesToAdd) {
    Social s;
    s.friends({{"a", "Ann", 1, "\"\""}, {"b", "Bob", 1, "\"\""}});
    s.receive(R"({"en":"viewProfile","status":"Success","data":{"playerId":"z","name":"Zed","level":9}})");
    auto* stranger = openPopup<ProfileUI>(s.screens);
    s.receive(R"({"en":"viewProfile","status":"Success","data":{"playerId":"a","name":"Ann"}})");
    // The second profile opens over the first and does not replace it, so both stay usable, and
    // the lookup returns the newer one.
    auto* friendProfile = openPopup<ProfileUI>(s.screens);
    ASSERT_TRUE(stranger && friendProfile && stranger != friendProfile);
    EXPECT_EQ(stranger->expText->text(), "0/0");  // beyond the level table: the bar shows full

    stranger->onButton("add");
    EXPECT_EQ(s.sender.payloads("addFriend").at(0).dump(), R"({"playerId":"z"})");
    // The toast appears on the press, without waiting for a reply. The button stays visible but
    // switched off, which stops a second request from the same profile.
    EXPECT_EQ(s.f.toast.shown(), std::vector<std::string>{"Friend Request Sent!"});
    EXPECT_TRUE(stranger->addFriendBtn->activeSelf());
    EXPECT_FALSE(stranger->addFriendBtn->interactable());

    friendProfile->onButton("remove");
    // Switched off while the removal is on its way. It is the server's message, not the press,
    // that swaps the buttons.
    EXPECT_FALSE(friendProfile->removeFriendBtn->interactable());
    s.receive(R"({"en":"removeFriend","status":"Success","data":{"playerId":"a"}})");
    EXPECT_TRUE(friendProfile->addFriendBtn->activeSelf());
    EXPECT_TRUE(friendProfile->addFriendBtn->interactable());
    EXPECT_FALSE(friendProfile->removeFriendBtn->activeSelf());

    // The list follows: a friend's status changes the open profile.
    s.receive(R"({"en":"viewProfile","status":"Success","data":{"playerId":"b","name":"Bob","isOnline":1}})");
    auto* bob = openPopup<ProfileUI>(s.screens);
    s.receive(R"({"en":"UserLoginStatus","data":{"playerId":"b","isOnline":2,"tbid":"T5"}})");
    EXPECT_EQ(bob->onlineStatusImage->sprite(), "social/status_table");
    bob->onButton("okay");
    EXPECT_TRUE(bob->closing());
    s.advance(0.4);
    // Once Bob's pop-up is gone the friend's profile underneath is found again, which shows that
    // closing one leaves the others open.
    EXPECT_EQ(openPopup<ProfileUI>(s.screens), friendProfile);
    s.receive(R"({"en":"UserLoginStatus","data":{"playerId":"b","isOnline":1,"tbid":null}})");  // closed: not told
}

// ---------------------------------------------------------------- notifications

struct Notified : Social {
    platform::RecordingNotifications notifications;
    platform::RecordingEventStream stream;
    std::unique_ptr<NotificationManager> manager;
    Notified() {
        // The base ends in a slash, and the request addresses expected below have a single slash
        // at the join. A change in how they are put together shows up here.
        gs().config.serverUrls = {"http://127.0.0.1:3210/"};
        manager = std::make_unique<NotificationManager>(gs(), f.http, notifications, stream);
    }
    // The manager refers to the game state, the HTTP recorder, the notifications and the stream,
    // so it is released before any of them.
    ~Notified() { manager.reset(); }
    // Requests are numbered from 0 in the order they were made, answered or not. Asking for one
    // that has not been made throws and fails the test.
    const platform::HttpRequest& request(std::size_t i) { return f.http.calls().at(i).request; }
    // The assertion ends this helper and not the test that called it, so after an unexpected reply
    // the test goes on and later checks fail too.
    void reply(int status, const std::string& body) { ASSERT_TRUE(f.http.respondNext({status, body, {}})); }
};

TEST(PendingInvitation, ATapStoresItAndTheLobbyShowsItOnceWhenWhole) {
    struct Case { const char* data; bool shows; };
    const Case cases[] = {
        {R"({"code":"482913","coins":"500","players":"a","username":"Ann"})", true},
        {R"({"code":"482913","coins":"500","players":"a"})", false},  // no name
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        Notified s;
        // Leftovers from an earlier invitation fill all the fields. A tap must overwrite them as a
        // whole: if it merged, the nameless row would borrow the old "4" and be shown, and so
        // would the row without data.
        s.gs().pendingInvitation = {"1", "2", "3", "4"};
        s.gs().openScreen("LPlayUI");  // away from the lobby: kept for later
        s.gs().currentGameState = UIState::LudoPlay;
        s.sitAtPrivateTable("111111");
        s.notifications.tap({"Friendly Battle", "Ann invited you to play Ludo!", c.data});
        EXPECT_EQ(s.gs().table.privateTableCode(), "111111");  // the table's own code stays
        EXPECT_FALSE(openPopup<InviteFriendUI>(s.screens));
        s.gs().openScreen("DashboardUI");
        auto* invite = openPopup<InviteFriendUI>(s.screens);
        EXPECT_EQ(invite != nullptr, c.shows);
        if (!c.shows) continue;
        EXPECT_EQ(invite->code, "482913");
        EXPECT_EQ(invite->playerID, "a");
        // Showing it blanks three of the fields and leaves the code. What remains is incomplete,
        // like the nameless row above, so the next visit to the lobby has nothing to show.
        const PendingInvitation& left = s.gs().pendingInvitation;
        EXPECT_EQ(left.code, "482913");
        EXPECT_TRUE(left.coins.empty() && left.playerId.empty() && left.username.empty());
        invite->onButton("closeBtn");
        s.gs().openScreen("LPlayUI");
        s.gs().currentGameState = UIState::LudoPlay;
        s.gs().openScreen("DashboardUI");
        EXPECT_FALSE(openPopup<InviteFriendUI>(s.screens));  // once
    }
}

TEST(PendingInvitation, ATapInTheLobbyShowsItAtOnce) {
    Notified s;
    // The title and text of the notification play no part, only its data does. A stake that cannot
    // be read becomes 0 and does not count as a missing field.
    s.notifications.tap({"", "", R"({"code":"1","coins":"x","players":"a","username":"Ann"})"});
    auto* invite = openPopup<InviteFriendUI>(s.screens);
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->amount->text(), "0<sprite=1>");  // a stake that is not a number
}

TEST(PushService, RegistersTiesTheDeviceToThePlayerAndListens) {
    Notified s;
    s.gs().loginToken = "login-token";
    // One call starts a chain in which each step waits for the reply before it: register the
    // device, tie it to the player with the token just received, then open the stream with the
    // same token. Nothing is shown when all goes well.
    s.manager->setExternalPushId("me");
    EXPECT_EQ(s.request(0).url, "http://127.0.0.1:3210/push/devices");
    s.reply(201, R"({"id":"dev-1","token":"secret-1"})");
    EXPECT_EQ(s.request(1).url, "http://127.0.0.1:3210/push/devices/dev-1/external-id");
    EXPECT_EQ(s.request(1).bearer, "secret-1");
    EXPECT_EQ(s.request(1).body, R"({"externalUserId":"me","loginToken":"login-token"})");
    s.reply(200, R"({"push":{"success":true}})");
    EXPECT_TRUE(s.f.toast.shown().empty());
    ASSERT_EQ(s.stream.opened(), std::vector<std::string>{"http://127.0.0.1:3210/push/devices/dev-1/stream"});
    EXPECT_EQ(s.stream.bearer(), "secret-1");
    EXPECT_EQ(s.manager->pushUserId, "dev-1");

    // A notification on the stream shows on the desktop, and with extra data as the toast.
    s.stream.emit({"notification", "n1", R"({"id":"n1","title":"Friendly Battle","body":"Ann invited you","data":{"code":"1"}})"});
    s.stream.emit({"notification", "n2", R"({"id":"n2","title":"Daily Bonus","body":"Ready","data":null})"});
    s.stream.emit({"notification", "n3", "not json"});
    ASSERT_EQ(s.notifications.shown().size(), 2u);
    EXPECT_EQ(s.notifications.shown()[0], (platform::Notice{"Friendly Battle", "Ann invited you", R"({"code":"1"})"}));
    EXPECT_EQ(s.f.toast.shown(),
              std::vector<std::string>{"[HandleNotificationReceived] message Ann invited you, additionalData: {\"code\":\"1\"}"});

    // The next sign-in keeps the registration.
    s.manager->setExternalPushId("me");
    // The third request goes straight to the tie. Registering again would give this device a
    // second id.
    EXPECT_EQ(s.request(2).url, "http://127.0.0.1:3210/push/devices/dev-1/external-id");
}

TEST(PushService, FailuresShowTheirTexts) {
    {
        Notified s;
        s.manager->setExternalPushId("me");
        // The registration itself fails here. The player gets the same text as when the tie is
        // refused in the next block.
        s.reply(500, "");
        EXPECT_EQ(s.f.toast.shown(), std::vector<std::string>{"Failed External ID"});
    }
    {
        Notified s;
        s.manager->setExternalPushId("me");
        s.reply(201, R"({"id":"dev-1","token":"secret-1"})");
        s.reply(403, R"({"errors":["This sign-in is not that player's."]})");
        EXPECT_EQ(s.f.toast.shown(), std::vector<std::string>{"Failed External ID"});
        // A stream must not open for a device whose tie to the player was refused, even though the
        // registration before it succeeded.
        EXPECT_TRUE(s.stream.opened().empty());
    }
    {
        // A registration the service forgot is made again, once.
        Notified s;
        // With a stored id and token the first request is the tie. Its 401 leads to a registration
        // and then to a second tie, which is why three replies are needed, and the new id has to
        // replace the stored one.
        s.f.settings->setString(NotificationManager::kDeviceIdKey, "old");
        s.f.settings->setString(NotificationManager::kTokenKey, "old-secret");
        s.manager->setExternalPushId("me");
        s.reply(401, R"({"errors":["ERROR: Device is not registered."]})");
        EXPECT_EQ(s.request(1).url, "http://127.0.0.1:3210/push/devices");
        s.reply(201, R"({"id":"dev-2","token":"secret-2"})");
        s.reply(200, R"({"push":{"success":true}})");
        EXPECT_TRUE(s.f.toast.shown().empty());
        EXPECT_EQ(s.f.settings->getString(NotificationManager::kDeviceIdKey), "dev-2");
    }
}

TEST(PushService, TheReminderIsPostedForThisDeviceInUtc) {
    // The number is 20:45:30 UTC on that day. Taking an hour off and passing a delay of 3600 s
    // must give it back, with no shift for the local time zone.
    EXPECT_EQ(NotificationManager::deliveryTime(1245098730 - 3600, 3600), "Monday, 15 June 2009 20:45:30");
    {
        Notified s;
        s.manager->createNotification("Your Daily Bonus is Ready! Click here to claim", "Nice!", 3600);
        EXPECT_EQ(s.f.toast.shown(), std::vector<std::string>{"ERROR: Device is not registered."});
        // Without a stored registration the call ends at once with a text, before any request is
        // made.
        EXPECT_TRUE(s.f.http.calls().empty());
    }
    Notified s;
    s.f.settings->setString(NotificationManager::kDeviceIdKey, "dev-1");
    s.f.settings->setString(NotificationManager::kTokenKey, "secret-1");
    // The clock is replaced so that the delivery time in the request below is a fixed text.
    s.manager->now = [] { return std::time_t{1245098730 - 3600}; };
    s.manager->createNotification("Your Daily Bonus is Ready! Click here to claim", "Nice!", 3600);
    // The service is asked about the device first, and the reminder is posted after a good reply.
    // That is why a reminder takes two replies here.
    EXPECT_EQ(s.request(0).url, "http://127.0.0.1:3210/push/devices/dev-1");
    s.reply(200, R"({"id":"dev-1","externalUserId":"me","pending":0})");
    EXPECT_EQ(s.request(1).url, "http://127.0.0.1:3210/push/notifications");
    EXPECT_EQ(s.request(1).body,
              R"({"contents":{"en":"Your Daily Bonus is Ready! Click here to claim"},"include_player_ids":["dev-1"],"send_after":"Monday, 15 June 2009 20:45:30"})");
    s.reply(200, R"({"id":"n1","recipients":1})");
    s.manager->createNotification("T", "Nice!", 60);
    s.reply(200, "{}");
    s.reply(400, R"({"errors":["contents.en is required"]})");
    // The second argument is the toast for success. It was passed twice but appears once, since
    // the second post failed, and the service's answer is shown as received.
    EXPECT_EQ(s.f.toast.shown(), (std::vector<std::string>{"Nice!", "Notification failed to post:\n{\"errors\":[\"contents.en is required\"]}"}));
    s.manager->createNotification("T", "Nice!", 60);
    // Refused at the first step, so no post follows, and the text is the same as for a device that
    // was not registered at all.
    s.reply(401, R"({"errors":["ERROR: Device is not registered."]})");
    EXPECT_EQ(s.f.toast.shown().back(), "ERROR: Device is not registered.");
}
