// The table's messages: what "GT" and "JT" seat, what is refused whole, and
// what is dropped when no table is open.
#include <gtest/gtest.h>

#include "engine/log.h"
#include "screens/tables/searching_opponent_ui.h"
#include "table_fixture.h"

namespace {

using T = TableFixture;

// The first seat object is the local player's, since the fixture's profile id is "me"; two of the
// four entries carry no seat index and count as empty seats. The test compares panels with the
// anchors in world coordinates, because the board turns while the anchors belong to the screen's
// layout.
TEST(TableMessages, GTSeatsOnlyTheFilledSeatsAndTurnsTheBoardForTheLocalColour) {
    T f;
    f.table({T::seat(2, "me"), R"({})", T::seat(0, "bob"), R"({"name":"empty"})"});
    ASSERT_EQ(f.gs->table.seatedCount(), 2);
    EXPECT_EQ(f.gs->currentGameState, UIState::LudoPlay);
    EXPECT_TRUE(f.ui->isTableOpen());
    EXPECT_EQ(f.gs->table.detail()._id, "t1");
    EXPECT_FALSE(f.gs->table.isInEvent());
    // Four tokens for each of the two filled seats; the empty ones get none.
    EXPECT_EQ(f.ui->allPin().size(), 8u);
    // Red sits bottom-left: the board turns half round, the picture stays upright.
    EXPECT_FLOAT_EQ(f.ui->tableRotate->rotation(), 180.0f);
    EXPECT_FLOAT_EQ(f.ui->boardImg->rotation(), -180.0f);
    // Red at anchor 0, Green 1, Blue 2, Yellow 3; the first two on the left half.
    for (int seat = 0; seat < 4; ++seat) {
        // The local seat goes to anchor 0 and the others follow in seat order: with seat 2 local,
        // seat 3 gives 1, seat 0 gives 2 and seat 1 gives 3. The + 4 is needed because % keeps the
        // sign in C++, so seat 1 would otherwise give -1.
        const int anchor = (seat - 2 + 4) % 4;
        auto& panel = f.ui->seatViews[seat]->seatPanel->panel;
        EXPECT_NEAR(panel.worldPosition().x, f.ui->seatAnchors[anchor]->worldPosition().x, 0.01) << seat;
        EXPECT_NEAR(panel.worldPosition().y, f.ui->seatAnchors[anchor]->worldPosition().y, 0.01) << seat;
        EXPECT_EQ(f.ui->seatViews[seat]->seatPanel->onLeft, anchor < 2) << seat;
    }
    // Red's start square lies at the bottom-left quarter of the screen.
    const engine::Vec2 start = f.square(2, 0)->worldPosition();
    // The origin lies at the centre of the screen with y upwards, so bottom-left means that both
    // values are negative.
    EXPECT_LT(start.x, 0);
    EXPECT_LT(start.y, 0);
}

// The zero has to hold at both ends: the table message marks the table as an event, and a later
// "CBV" that lists both seats must leave their 1000 chips and the pot alone.
TEST(TableMessages, AStakeOfZeroHidesThePotAndCollectsNothing) {
    T f;
    f.table({T::seat(0, "me"), T::seat(1, "bob")}, 2, 0);
    EXPECT_TRUE(f.gs->table.isInEvent());
    // The pot is hidden by its scale, so an active flag would not tell.
    EXPECT_EQ(f.ui->ludoTablePotGO->localScale().x, 0.0f);
    f.receive("CBV", R"({"qId":"q","bv":0,"s":[0,1]})");
    EXPECT_EQ(f.ui->potValue, 0);
    EXPECT_EQ(f.ui->seatOf(0)->playerData.userchips, 1000);
}

TEST(TableMessages, JTSeatsANewcomerOnceAndOneSeatedPlayerShowsTheSearchText) {
    T f;
    f.table({T::seat(0, "me")}, 2);
    EXPECT_EQ(f.ui->waitingLbl->text(), "Searching for a player..");
    // A two-seat table offers invites only at screen position 2, across the board.
    auto invites = [&] {
        // The buttons are read by screen position, counted from the local player at 0, and not by
        // seat number.
        std::vector<bool> out;
        for (auto* b : f.ui->inviteBtns) out.push_back(b->activeSelf());
        return out;
    };
    EXPECT_EQ(invites(), (std::vector<bool>{false, false, true, false}));
    f.receive("JT", T::seat(2, "bob"));
    f.receive("JT", T::seat(2, "eve"));  // the seat is taken: nothing changes
    ASSERT_EQ(f.gs->table.seatedCount(), 2);
    EXPECT_EQ(f.ui->seatOf(2)->playerData.userName, "Name bob");
    EXPECT_EQ(f.ui->allPin().size(), 8u);
    EXPECT_EQ(invites(), (std::vector<bool>{false, false, false, false}));
    T g;
    // The local player sits at seat 1 here, so a mix-up of seat and screen position would show:
    // position 0 is his own, and 1 and 2 are free.
    g.table({T::seat(1, "me")}, 3);  // three seats: none at position 3
    EXPECT_EQ(std::vector<bool>({g.ui->inviteBtns[0]->activeSelf(), g.ui->inviteBtns[1]->activeSelf(),
                                 g.ui->inviteBtns[2]->activeSelf(), g.ui->inviteBtns[3]->activeSelf()}),
              (std::vector<bool>{false, true, true, false}));
}

TEST(TableMessages, TheSearchOverlayWaitsForPlayersUntilTheCountdown) {
    struct Calls {
        int opened = 0, updated = 0, closed = 0;
    };
    auto watch = [](T& f, Calls& calls) {
        f.ui->hooks.openSearching = [&calls] { ++calls.opened; };
        f.ui->hooks.updateSearching = [&calls] { ++calls.updated; };
        f.ui->hooks.closeSearching = [&calls] { ++calls.closed; };
    };
    T f;
    Calls calls;
    // The hooks must be in place before "GT" arrives, because that message is what opens the
    // overlay.
    watch(f, calls);
    f.table({T::seat(0, "me")}, 2);
    EXPECT_EQ(calls.opened, 1);
    // Laying the table may already have updated the overlay, so the newcomer's update is measured
    // from this count.
    const int updates = calls.updated;
    f.receive("JT", T::seat(2, "bob"));
    EXPECT_GT(calls.updated, updates);
    EXPECT_EQ(calls.closed, 0);
    // The newcomer alone did not close the overlay, although the two-seat table was then full; the
    // countdown does.
    f.receive("RTS", R"({"rts":5})");
    EXPECT_GE(calls.closed, 1);

    T full;
    Calls none;
    watch(full, none);
    // Both seats are filled from the start, so there is nobody to search for and the overlay must
    // not open at all.
    full.table({T::seat(0, "me"), T::seat(2, "bob")}, 2);
    EXPECT_EQ(none.opened, 0);
}

TEST(TableMessages, DvpPlacesTokensOnceAndALaterRelayStartsThemInBase) {
    T f;
    // The list gives a position for each token: -1 is base, 0 the start square and 56 home. A
    // value above 56 is cut, while one below -1 refuses the whole message, as the test of bad
    // values shows.
    f.table({T::seat(0, "me", "[0,5,56,-1]"), T::seat(2, "bob", "[60,0,0,0]")});
    EXPECT_EQ(f.positions(0), (std::vector<int>{0, 5, 56, -1}));
    EXPECT_EQ(f.positions(2), (std::vector<int>{56, 0, 0, 0}));  // above home is cut to home
    const auto& blue = *f.ui->seatViews[0];
    // movePositions counts from the start square at index 0, whereas the movePath used by the
    // fixture's square() has one entry before it, hence the + 1 there and none here.
    EXPECT_EQ(f.pin(0, 0)->sourceRect, blue.movePositions[0]);  // its start square
    // Square 0 of the next quarter: Yellow's quarter starts where Blue's position 5 is.
    EXPECT_EQ(f.pin(0, 1)->sourceRect, blue.movePositions[5]);
    // Both paths run over the same ring of 52 squares, and seat 1 starts 13 squares after seat 0.
    // Its position 44 is therefore 13 + 44 = 57 on Blue's count, and 57 - 52 = 5.
    EXPECT_EQ(blue.movePositions[5], f.ui->seatViews[1]->movePositions[44]);
    EXPECT_EQ(f.pin(0, 2)->sourceRect, blue.movePositions[56]);
    EXPECT_EQ(f.pin(0, 3)->sourceRect, blue.homePositions[3]);
    // Laid again, the table shows the model's board as it is; a new game starts every token in base.
    const auto before = f.positions(0);
    f.ui->startTable();
    EXPECT_EQ(f.positions(0), before);
    EXPECT_EQ(f.pin(0, 2)->sourceRect, blue.movePositions[56]);
    // The countdown goes through the model's new game, which puts tokens back even from home; the
    // "dvp" of the first message must not be applied a second time.
    f.receive("RTS", R"({"rts":10})");
    EXPECT_EQ(f.positions(0), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(f.positions(2), (std::vector<int>{-1, -1, -1, -1}));
}

TEST(TableMessages, ABadValueRefusesTheWholeMessageWithOneLogLine) {
    struct Case {
        const char* en;
        const char* data;
    };
    // Each message has a value that cannot be taken: out of range, of the wrong type or length, or
    // naming a seat where nobody sits. Seats and tokens run from 0 to 3, a dice value is a whole
    // number from 1 to 6, and a position is never below -1. The last "GT" has a valid seat list
    // and fails on its "dv" alone, so it shows that the list is not applied before the rest has
    // been checked.
    const Case cases[] = {
        {"JT", R"({"_id":"u-x","playerId":"x","si":4})"},
        {"JT", R"({"_id":"u-x","playerId":"x","si":-1})"},
        {"JT", R"({"_id":"u-x","playerId":"x","si":1,"dvp":[0,-2,0,0]})"},
        {"JT", R"({"_id":"u-x","playerId":"x","si":1,"dvp":[0,0,0]})"},
        {"MUK", R"({"si":5,"kukari":0,"auto":true})"},
        {"MUK", R"({"si":2,"kukari":4,"auto":true})"},
        {"MUK", R"({"si":2,"kukari":-1,"auto":true})"},
        {"MUK", R"({"si":1,"kukari":0,"auto":true})"},  // nobody sits at seat 1: no token to move
        {"UTS", R"({"nt":7,"turnTime":20})"},
        {"tableChat", R"({"si":9,"message":"c-Hello"})"},
        {"CBV", R"({"s":[0,7]})"},
        {"RD", R"({"dv":7})"},
        {"RD", R"({"dv":0,"auto":true})"},
        {"RD", R"({"dv":2.5})"},
        {"RD", R"({"dv":"six"})"},
        {"MUK", R"({"si":"2x","kukari":0,"auto":true})"},
        {"GT", R"({"_id":"t2","ms":4,"pi":[{"_id":"u-me","playerId":"me","si":4}]})"},
        {"GT", R"({"_id":"t2","ms":4,"pi":[{"_id":"u-me","playerId":"me","si":0,"dvp":[0,0,-5,0]}]})"},
        {"GT", R"({"_id":"t2","ms":4,"tst":"RoundStarted","tos":0,"Timer":5,
                   "pi":[{"_id":"u-me","playerId":"me","si":0,"MCount":1,"dv":9}]})"},
    };
    for (const auto& c : cases) {
        // Each case gets its own table, so that a change let through by one message cannot be
        // covered or caused by another.
        T f;
        f.table({T::seat(0, "me", "[3,-1,-1,-1]"), T::seat(2, "bob", "[7,-1,-1,-1]")});
        // Starts the flag at false, so that a message which is refused only after changing it
        // would be noticed below.
        f.gs->table.setAutoPlay(false);
        // Opening the table may have sent requests of its own; only those after this point count.
        const auto sentBefore = f.sender.sent.size();
        engine::log::Capture log;
        f.receive(c.en, c.data);
        // Gives anything that a refused message might have put off, such as the one-second wait of
        // a turn, time to show itself.
        f.runtime.advance(2.0);
        SCOPED_TRACE(std::string(c.en) + " " + c.data);
        int refusals = 0;
        // Exactly one line is wanted: none would hide the refusal, and two would mean that it was
        // reported at two levels.
        for (const auto& line : log.lines())
            if (line.text.find("refused") != std::string::npos) ++refusals;
        EXPECT_EQ(refusals, 1);
        EXPECT_EQ(f.sender.sent.size(), sentBefore);
        // The refused "GT" messages carry the id "t2", so "t1" here proves that the old table was
        // not replaced, even in part.
        EXPECT_EQ(f.gs->table.detail()._id, "t1");
        EXPECT_EQ(f.gs->table.seatedCount(), 2);
        EXPECT_EQ(f.positions(0), (std::vector<int>{3, -1, -1, -1}));
        EXPECT_EQ(f.positions(2), (std::vector<int>{7, -1, -1, -1}));
        // The dice holds -1 while no value is known, so a refused "RD" must leave it there.
        EXPECT_EQ(f.ui->dice->steps, -1);
        EXPECT_FALSE(f.gs->table.autoPlay());
        EXPECT_FALSE(f.turn().animating());
        // No turn has been started on this table, so a seat here could only come from the refused
        // "UTS".
        EXPECT_EQ(f.turnColour(), UserType::None);
        EXPECT_EQ(f.ui->potValue, 0);
    }
}

TEST(TableMessages, AMessageAfterLeavingIsDroppedWithADebugLine) {
    T f;
    f.table({T::seat(0, "me"), T::seat(2, "bob", "[4,-1,-1,-1]")});
    // With a value known, the move below would be complete: only the closed table stands in its
    // way.
    f.receive("RD", R"({"dv":3})");
    f.gs->openScreen("DashboardUI");
    // The line is written at debug level, so debug output has to be on before the message comes
    // in.
    engine::log::setDebug(true);
    engine::log::Capture log;
    f.receive("MUK", R"({"si":2,"kukari":0,"auto":true})");
    // The setting belongs to the whole process and would otherwise carry over into the tests that
    // run after this one.
    engine::log::setDebug(false);
    EXPECT_TRUE(log.contains("dropped"));
    EXPECT_TRUE(f.sent("MUK").empty());
    EXPECT_FALSE(f.turn().animating());
    // Had the move been made, the 3 rolled before would have brought the token from 4 to 7.
    EXPECT_EQ(f.positions(2)[0], 4);
}

TEST(TableMessages, CBVTakesTheStakeFromEachListedSeatIntoThePotAtOnce) {
    T f;
    f.table({T::seat(0, "me", "", 1000), T::seat(2, "bob", "", 500)}, 4, 100);
    // A seat number written as text, like "2", counts as a number; entries that cannot be read are
    // passed over without refusing the message.
    f.receive("CBV", R"({"qId":"q","bv":100,"s":[0,"2","x",null,3]})");  // "x" and null are skipped, seat 3 is empty
    EXPECT_EQ(f.ui->seatOf(0)->playerData.userchips, 900);
    EXPECT_EQ(f.ui->seatOf(2)->playerData.userchips, 400);
    EXPECT_EQ(f.ui->seatOf(0)->seatPanel->playerChips->text(), "900");
    EXPECT_EQ(f.ui->seatOf(2)->seatPanel->playerChips->text(), "400");
    // The pot grows by the seats that really paid: 2 * 100 = 200, although three of the entries
    // name a seat.
    EXPECT_EQ(f.ui->ludoTablePotTxt->text(), "200<sprite=1>");
    int flying = 0;
    for (const auto& child : f.ui->children())
        if (child->name() == "collectChip" && !child->isDestroyed()) ++flying;
    EXPECT_EQ(flying, 2);
    // Chips and pot were checked before the clock moved, so the flight is only for show: the
    // numbers do not wait for it.
    f.runtime.advance(1.05);
    flying = 0;
    for (const auto& child : f.ui->children())
        if (child->name() == "collectChip" && !child->isDestroyed()) ++flying;
    EXPECT_EQ(flying, 0);
}

TEST(TableMessages, PanelsShowTrimmedPlainNamesAndABadgeForBots) {
    T f;
    f.table({T::seat(0, "me"), R"({"_id":"u-b","playerId":"b","si":1,"name":"<color=red>Robo</color>x","isBot":true})",
             R"({"_id":"u-c","playerId":"c","si":2,"name":"ABCDEFGHIJKLMNO"})",
             R"({"_id":"u-d","playerId":"d","si":3,"name":"ABCDEFGHIJKLMN"})"});
    auto* bot = f.ui->seatOf(1)->seatPanel.get();
    EXPECT_TRUE(bot->robotBadge->activeSelf());
    EXPECT_FALSE(f.ui->seatOf(0)->seatPanel->robotBadge->activeSelf());
    // The name is drawn without markup, so tags typed into it appear as letters and cannot colour
    // the panel.
    EXPECT_FALSE(bot->playerName->style().rich);
    // Names of up to 14 letters stay whole. This one has 15 and is cut to its first 13 plus two
    // dots, while the 14 letters of seat 3 just fit.
    EXPECT_EQ(f.ui->seatOf(2)->seatPanel->playerName->text(), "ABCDEFGHIJKLM..");
    EXPECT_EQ(f.ui->seatOf(3)->seatPanel->playerName->text(), "ABCDEFGHIJKLMN");
}

TEST(TableMessages, FacebookPlayersGetTheirPictureAndNobodyKeepsAnotherPlayersFace) {
    const std::string picture =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="#2a9d50"/></svg>)";
    const std::string fb = R"(,"isFacebook":true)";
    T f;
    f.table({T::seat(0, "me"), T::seat(2, "10203040", "", 1000, fb)});
    LSubPlayer& red = *f.ui->seatOf(2)->seatPanel;
    EXPECT_EQ(f.ui->seatOf(0)->seatPanel->pictureSprite(), LSubPlayer::kDefaultPicture);
    ASSERT_EQ(f.social.pictureCalls().size(), 1u);  // the device player needs no fetch
    // The picture is asked for by playerId, not by the "_id" with its "u-" in front; "leaveTable"
    // below goes by the latter.
    EXPECT_EQ(f.social.pictureCalls()[0].userId, "10203040");
    EXPECT_EQ(f.social.pictureCalls()[0].width, 256);
    EXPECT_EQ(red.pictureSprite(), LSubPlayer::kDefaultPicture);  // until it arrives
    ASSERT_TRUE(f.social.answerPicture({"", picture}));
    const std::string fetched = red.pictureSprite();
    EXPECT_NE(fetched, LSubPlayer::kDefaultPicture);
    EXPECT_EQ(red.rightProfileImg->sprite(), fetched);

    // The same player seated again keeps the picture without asking again.
    f.receive("JT", T::seat(2, "10203040", "", 900, fb));
    EXPECT_EQ(f.social.pictureCalls().size(), 1u);
    EXPECT_EQ(red.pictureSprite(), fetched);

    // Another player in the seat: the default at once, and an error leaves it.
    f.receive("leaveTable", R"({"uid":"u-10203040"})");
    f.receive("JT", T::seat(2, "555", "", 900, fb));
    EXPECT_EQ(red.pictureSprite(), LSubPlayer::kDefaultPicture);
    engine::log::Capture log;
    // The first field is the error text and the second the picture's data; here the fetch fails.
    ASSERT_TRUE(f.social.answerPicture({"no such user", ""}));
    EXPECT_TRUE(log.contains("Error FB Profile"));
    EXPECT_EQ(red.pictureSprite(), LSubPlayer::kDefaultPicture);

    // A picture that is not one, or one still on its way when the seat empties.
    f.receive("leaveTable", R"({"uid":"u-555"})");
    f.receive("JT", T::seat(2, "666", "", 900, fb));
    ASSERT_TRUE(f.social.answerPicture({"", "not a picture"}));
    EXPECT_EQ(red.pictureSprite(), LSubPlayer::kDefaultPicture);
    f.receive("leaveTable", R"({"uid":"u-666"})");
    f.receive("JT", T::seat(2, "777", "", 900, fb));
    f.receive("leaveTable", R"({"uid":"u-777"})");
    // Bob is no Facebook player and starts no fetch of his own, so an answer accepted below could
    // only belong to the player who left.
    f.receive("JT", T::seat(2, "bob"));
    EXPECT_FALSE(f.social.answerPicture({"", picture}));  // abandoned with its player
    EXPECT_EQ(red.pictureSprite(), LSubPlayer::kDefaultPicture);
}

TEST(TableMessages, LeavingPlayersAndFinishers) {
    T f;
    f.table({T::seat(0, "me"), T::seat(2, "bob")});
    f.receive("leaveTable", R"({"uid":"u-bob"})");
    // back() on an empty list is undefined, so the test has to stop here if no toast was shown.
    ASSERT_FALSE(f.toast.shown().empty());
    EXPECT_EQ(f.toast.shown().back(), "Name bob left the board!");
    EXPECT_TRUE(f.positions(2).empty());
    EXPECT_EQ(f.ui->seatOf(2), nullptr);
    EXPECT_EQ(f.gs->table.seatedCount(), 1);

    // The message names the local player, so its balance goes into the profile as well as his rank
    // onto the panel.
    f.receive("userTmpWinner", R"({"user":[{"playerId":"me","chips":4321}],"rank":1})");
    EXPECT_EQ(f.gs->session.myProfile.chips, 4321);
    EXPECT_TRUE(f.ui->seatOf(0)->crownGO->activeSelf());
    EXPECT_EQ(f.ui->seatOf(0)->crownTxt->text(), "1");
    // The finisher keeps his seat and tokens, with his rank, until the next game.
    EXPECT_EQ(f.gs->table.seat(0)->rank, 1);
    EXPECT_EQ(f.gs->table.seatedCount(), 1);
    f.receive("userTmpWinner", R"({"user":[{"playerId":"bob2"}],"rank":1})");  // nobody of that id
    EXPECT_EQ(f.toast.shown().back(), "No user found!");

    std::vector<std::string> opened;
    f.gs->screenOpened.subscribe(&opened, [&](const std::string& name) { opened.push_back(name); });
    // Remembers the count, since toasts from the steps above are already in the list.
    const auto toasts = f.toast.shown().size();
    f.receive("leaveTable", R"({"uid":"u-me"})");
    EXPECT_EQ(opened, std::vector<std::string>{"DashboardUI"});
    EXPECT_FALSE(f.ui->isTableOpen());
    EXPECT_EQ(f.toast.shown().size(), toasts);  // no "left the board!" for oneself
}

}  // namespace

TEST(TableMessages, EveryPopUpOfATableClosesWhenItEndsIsLaidAnewOrIsLeft) {
    struct Case {
        const char* what;
        const char* en;
        const char* data;
    };
    const Case cases[] = {
        {"the game ends", "userWinner", R"({"pi":[{"playerId":"me","rank":1,"wamount":90}]})"},
        {"the table is laid from the server's state", "GT", R"({"_id":"t1","ms":2,"tblBootedAmount":100,"pi":[]})"},
        {"the next game counts down", "RTS", R"({"rts":10})"},
        {"the player is unseated", "leaveTable", R"({"uid":"u-me","reason":"notBack"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        T f;
        f.table({T::seat(0, "me"), T::seat(2, "bob")});
        int closed = 0;
        // Set only after the table is open, so that pop-ups closed while it was being laid do not
        // count for the message under test.
        f.ui->hooks.closeAllPopups = [&] { ++closed; };
        f.receive(c.en, c.data);
        // A message may reach the closing by more than one way, so at least one call is asked for,
        // not exactly one.
        EXPECT_GE(closed, 1);
    }
}

TEST(TableMessages, TheStakeIsAtRiskFromItsCollectionToTheResult) {
    T f;
    f.table({T::seat(0, "me"), T::seat(2, "bob")});
    EXPECT_FALSE(f.ui->stakeAtRisk());
    f.receive("CBV", R"({"qId":"q","bv":100,"s":[0,2]})");
    EXPECT_TRUE(f.ui->stakeAtRisk());
    f.receive("userWinner", R"({"pi":[{"playerId":"me","rank":1,"wamount":180}]})");
    EXPECT_FALSE(f.ui->stakeAtRisk());
    // A game without a stake risks nothing.
    T e;
    // The stake is the fourth argument of a table whose third is its number of seats: two seats,
    // stake 0. The "CBV" still lists both, so the amount decides and not the message.
    e.table({T::seat(0, "me"), T::seat(2, "bob")}, 2, 0);
    e.receive("CBV", R"({"qId":"q","bv":0,"s":[0,2]})");
    EXPECT_FALSE(e.ui->stakeAtRisk());
}

TEST(TableMessages, OtherPlayersShowTheirPictureFromTheImageServer) {
    const std::string picture =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="#2a9d50"/></svg>)";
    T f;
    // The request expected below is the first of these entries followed directly by the seat's
    // "pp".
    f.gs->config.uploadImagePaths = {"http://127.0.0.1:9/", "http://dev.invalid/", "http://live.invalid/"};
    const auto before = f.http.calls().size();
    f.table({T::seat(0, "me"), T::seat(2, "bob", "", 1000, R"(,"pp":"pictures/bob")")});
    LSubPlayer& red = *f.ui->seatOf(2)->seatPanel;
    ASSERT_EQ(f.http.calls().size(), before + 1);
    EXPECT_EQ(f.http.calls().back().request.url, "http://127.0.0.1:9/pictures/bob");
    EXPECT_EQ(red.pictureSprite(), LSubPlayer::kDefaultPicture);  // until it arrives
    // The answer goes to the request by its id, and the fake delivers it at once, so the panel can
    // be checked on the next line.
    ASSERT_TRUE(f.http.respond(f.http.calls().back().id, {200, picture, ""}));
    EXPECT_NE(red.pictureSprite(), LSubPlayer::kDefaultPicture);
    // A chips update of the same player asks for nothing again.
    f.receive("CBV", R"({"qId":"q","bv":100,"s":[2]})");
    EXPECT_EQ(f.http.calls().size(), before + 1);
    // A failed download, a path that is not a plain one, and a seat without a picture keep the default.
    f.receive("leaveTable", R"({"uid":"u-bob"})");
    f.receive("JT", T::seat(2, "cy", "", 1000, R"(,"pp":"pictures/cy")"));
    // One capture serves both of the following cases, so the lines are told apart by their text.
    engine::log::Capture log;
    ASSERT_TRUE(f.http.respond(f.http.calls().back().id, {404, "", ""}));
    EXPECT_EQ(red.pictureSprite(), LSubPlayer::kDefaultPicture);
    EXPECT_TRUE(log.contains("did not download"));
    f.receive("leaveTable", R"({"uid":"u-cy"})");
    // A path that climbs out of its folder is not plain: it is logged and the default picture
    // stays.
    f.receive("JT", T::seat(2, "dee", "", 1000, R"(,"pp":"../admin")"));
    EXPECT_TRUE(log.contains("not a plain path"));
    f.receive("leaveTable", R"({"uid":"u-dee"})");
    // Counted afresh, because the downloads for bob and cy are already in the list.
    const auto calls = f.http.calls().size();
    f.receive("JT", T::seat(2, "eve"));
    EXPECT_EQ(f.http.calls().size(), calls);
    EXPECT_EQ(red.pictureSprite(), LSubPlayer::kDefaultPicture);
}

TEST(TableMessages, EachStakeClinksIntoThePotWhileSoundIsOn) {
    for (bool sound : {true, false}) {
        SCOPED_TRACE(sound);
        T f;
        f.gs->isSound = sound;
        f.table({T::seat(0, "me"), T::seat(2, "bob")});
        f.receive("CBV", R"({"qId":"q","bv":100,"s":[0,2]})");
        // The clip is played for each seat that pays, so two seats give two clinks and not one for
        // the whole message.
        EXPECT_EQ(f.played(LPlayUI::kClipChips), sound ? 2 : 0);
    }
}

TEST(TablePlayIndicator, TheTurnHintPulsesByAFactorUpToItsPingPongSpeed) {
    // The factor rises from 0 to 0.3 at one unit a second and falls back: the hint never reaches the second colour.
    T f;
    f.table({T::seat(0, "me"), T::seat(2, "bob")});
    // Besides starting the turn, this lets its wait pass, so the hint is already pulsing when the
    // sampling begins.
    f.turn(0);
    auto* hint = f.ui->turnIndicator;
    ASSERT_NE(hint, nullptr);
    std::uint8_t lowestBlue = 255;
    // Sixty steps of 0.01 make 0.6 seconds: 0.3 up and 0.3 down, one whole pulse, so the peak is
    // met wherever the sampling starts.
    for (int i = 0; i < 60; ++i) {
        f.runtime.advance(0.01);
        lowestBlue = std::min(lowestBlue, hint->color().b);
    }
    // White (255) towards 90 at most 0.3 of the way: 255 - 0.3 * 165 = 205.5.
    EXPECT_GE(lowestBlue, 205);
    // The upper bound proves that the hint does pulse: 215 is about 0.24 of the way, so the factor
    // has to come close to its 0.3.
    EXPECT_LT(lowestBlue, 215);

    // It moves in twentieths of a second: the frames between draw nothing new.
    int changes = 0;
    // One second in frames of a sixtieth. Twenty steps fit into it, with one more allowed at the
    // edge; the lower bound leaves room for steps that round to the same colour, as near a turning
    // point.
    for (int i = 0; i < 60; ++i) {
        const auto before = hint->color();
        f.runtime.frame(1.0 / 60);
        if (hint->color().b != before.b || hint->color().a != before.a) ++changes;
    }
    EXPECT_GE(changes, 15);
    EXPECT_LE(changes, 21);
}

TEST(TableMessages, TheResultShowsEachSeatsBalanceAfterThePayout) {
    T f;
    f.table({T::seat(0, "me", "", 4900), T::seat(2, "bob", "", 9900)});
    // Bob's row has no usable balance and a stranger sits nowhere: those panels stay as they were.
    f.receive("userWinner", R"({"pi":[{"playerId":"me","rank":1,"wamount":180,"chips":5080},
        {"playerId":"bob","rank":2,"wamount":0,"chips":null},{"playerId":"eve","rank":3,"chips":7}]})");
    EXPECT_EQ(f.gs->table.seat(0)->chips, 5080);
    // Thousands are shortened on the panel, 5080 / 1000 = 5.08, while the model above keeps the
    // exact number.
    EXPECT_EQ(f.ui->seatOf(0)->seatPanel->playerChips->text(), "5.08K");
    EXPECT_EQ(f.gs->table.seat(2)->chips, 9900);
    EXPECT_EQ(f.ui->seatOf(2)->seatPanel->playerChips->text(), "9.9K");
}
