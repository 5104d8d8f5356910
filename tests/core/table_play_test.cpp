// Playing at the table: turns, the dice, picking and moving tokens,
// captures, the timer ring and its lock, the start countdown and rejoining.
// Every timing runs on the hand-driven clock.
#include <gtest/gtest.h>

#include <cmath>

#include "support/open_popup.h"
#include "engine/log.h"
#include "platform/share.h"
#include "platform/vibration.h"
#include "table_fixture.h"

namespace {

using T = TableFixture;

// Blue (local) against Red; Blue's turn starts.
struct Game : T {
    explicit Game(const std::string& blue = "[-1,-1,-1,-1]", const std::string& red = "[-1,-1,-1,-1]") {
        table({seat(0, "me", blue), seat(2, "bob", red)});
        turn(0);
    }
};

TEST(TablePlay, ATurnHandsTheDiceToTheSeatAfterOneSecond) {
    T f;
    platform::RecordingVibration vibration;
    f.ctx->vibration = &vibration;
    f.table({T::seat(0, "me"), T::seat(2, "bob")});
    f.receive("UTS", R"({"nt":0,"turnTime":20})");
    EXPECT_FALSE(f.myTurn());
    f.runtime.advance(0.9);
    EXPECT_FALSE(f.myTurn());
    f.runtime.advance(0.15);
    EXPECT_TRUE(f.myTurn());
    EXPECT_EQ(f.turnColour(), UserType::Blue);
    EXPECT_TRUE(f.turn().canRoll());
    EXPECT_TRUE(f.ui->dice->button.interactable());
    EXPECT_NE(f.ui->diceIndicatorObj->localScale().x, 0.0f);
    EXPECT_EQ(vibration.count(), 1);
    EXPECT_EQ(f.played(GS::kClipTurn), 1);
    // The dice sits at the turn's seat panel.
    const auto at = f.ui->dice->button.worldPosition();
    const auto ref = f.ui->seatOf(0)->seatPanel->getDicePosition();
    EXPECT_NEAR(at.x, ref.x, 0.01);
    EXPECT_NEAR(at.y, ref.y, 0.01);

    f.turn(2);
    EXPECT_FALSE(f.myTurn());
    EXPECT_FALSE(f.ui->dice->button.interactable());
    EXPECT_EQ(vibration.count(), 1);  // only for the local player's turn
}

TEST(TablePlay, ANewerTurnCancelsTheOneStillWaiting) {
    T f;
    f.table({T::seat(0, "me"), T::seat(2, "bob")});
    f.receive("UTS", R"({"nt":0,"turnTime":20})");
    f.runtime.advance(0.5);
    f.receive("UTS", R"({"nt":2,"turnTime":20})");
    f.runtime.advance(0.6);  // the first one's second is over: it must not hand the dice to Blue
    EXPECT_EQ(f.turnColour(), UserType::Red);
    EXPECT_FALSE(f.myTurn());
    EXPECT_FALSE(f.ui->dice->button.interactable());
    f.runtime.advance(0.5);
    EXPECT_EQ(f.turnColour(), UserType::Red);
    EXPECT_FALSE(f.myTurn());
}

TEST(TablePlay, TheGameOverLeavesNoTurnPendingForTheNextGame) {
    T f;
    f.table({T::seat(0, "me"), T::seat(2, "bob")});
    f.receive("UTS", R"({"nt":0,"turnTime":20})");
    f.runtime.advance(0.5);
    f.receive("userWinner", R"({"pi":[]})");  // the table is laid out again, all in base
    f.runtime.advance(1.0);
    EXPECT_FALSE(f.myTurn());
    EXPECT_EQ(f.turnColour(), UserType::None);
    EXPECT_FALSE(f.turn().canRoll());
}

TEST(TablePlay, ATapOnTheDiceSendsRCOnlyWhenTheDiceIsFree) {
    enum class Before { Nothing, TokenMoving, Rolling, AlreadyAsked, OthersTurn, LastTenth };
    const Before cases[] = {Before::Nothing, Before::TokenMoving, Before::Rolling, Before::AlreadyAsked,
                            Before::OthersTurn, Before::LastTenth};
    for (Before before : cases) {
        Game f("[5,-1,-1,-1]");
        switch (before) {
            case Before::Nothing: break;
            case Before::TokenMoving: f.gs->table.turn().setAnimating(true); break;
            case Before::Rolling: f.receive("AD", "{}"); break;
            case Before::AlreadyAsked: f.ui->onButton("dice"); break;
            case Before::OthersTurn: f.turn(2); break;
            case Before::LastTenth: f.runtime.advance(18.1); break;
        }
        const auto before_ = f.sent("RC").size();
        f.ui->onButton("dice");
        SCOPED_TRACE(static_cast<int>(before));
        EXPECT_EQ(f.sent("RC").size() - before_, before == Before::Nothing ? 1u : 0u);
    }
}

TEST(TablePlay, TheDiceOffersTheTokensThatMayMove) {
    struct Case {
        const char* blue;
        int dice;
        std::vector<bool> hints;  // per token, before any move by itself
        int movesByItself;        // the token that moves without a tap, or -1
    };
    const Case cases[] = {
        {"[-1,-1,-1,-1]", 6, {true, true, true, true}, -1},
        {"[7,-1,-1,-1]", 6, {true, true, true, true}, -1},
        {"[7,-1,-1,-1]", 3, {true, false, false, false}, 0},
        {"[53,10,-1,-1]", 4, {false, true, false, false}, 1},
        {"[-1,-1,-1,-1]", 3, {false, false, false, false}, -1},
        {"[50,51,56,-1]", 6, {true, false, false, true}, -1},
        {"[7,12,-1,-1]", 2, {true, true, false, false}, -1},
    };
    for (const auto& c : cases) {
        Game f(c.blue);
        SCOPED_TRACE(std::string(c.blue) + " dice " + std::to_string(c.dice));
        f.ui->onButton("dice");
        f.roll(c.dice);
        const auto moves = f.sent("MUK");
        if (c.movesByItself < 0) {
            EXPECT_TRUE(moves.empty());
            for (int t = 0; t < 4; ++t) EXPECT_EQ(f.pin(0, t)->hintShown(), c.hints[t]) << t;
        } else {
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0]["kukari"].integer(), c.movesByItself);
            EXPECT_EQ(moves[0]["wk"].boolean(), false);
            EXPECT_FALSE(moves[0].has("okukari"));
            EXPECT_TRUE(f.turn().animating());
            EXPECT_FALSE(f.myTurn());
        }
    }
}

TEST(TablePlay, AnOpponentsQuickRollIsNeverOfferedToTheLocalPlayer) {
    // Before, the local player's turn flag stayed up through the next turn's
    // one-second wait: an opponent rolling within it offered the local player
    // tokens, and the pick moved a token the server never moved.
    Game f;  // every token in base
    f.ui->onButton("dice");
    f.roll(3);  // nothing can move: no move is sent, the turn just passes
    f.runtime.advance(1.0, 0.02);
    const std::size_t sentBefore = f.sent("MUK").size();
    f.receive("UTS", R"({"nt":2,"turnTime":20})");
    f.runtime.advance(0.2, 0.02);
    f.roll(6);  // the opponent rolls at once
    EXPECT_FALSE(f.myTurn());
    for (int t = 0; t < 4; ++t) EXPECT_FALSE(f.pin(0, t)->hintShown()) << t;
    f.ui->onButton("dice");
    f.runtime.advance(1.0, 0.02);
    EXPECT_EQ(f.sent("MUK").size(), sentBefore);
    EXPECT_EQ(f.sent("RC").size(), 1u);
}

TEST(TablePlay, AnAutomaticRollShowsTheValueAndOffersNothing) {
    Game f("[7,-1,-1,-1]");
    f.roll(3, true);
    EXPECT_EQ(f.ui->dice->steps, 3);
    EXPECT_TRUE(f.gs->table.autoPlay());
    EXPECT_TRUE(f.sent("MUK").empty());
    EXPECT_FALSE(f.pin(0, 0)->hintShown());
}

TEST(TablePlay, TUTStopsARollAndShowsTheIdleFace) {
    Game f;
    f.receive("AD", "{}");
    f.runtime.advance(0.3);
    EXPECT_GE(f.ui->dice->rollFrame, 0);
    EXPECT_TRUE(f.rolling());
    f.receive("TUT", R"({"si":0,"TCount":1})");
    EXPECT_FALSE(f.rolling());
    EXPECT_EQ(f.ui->dice->rollFrame, -1);
    EXPECT_EQ(f.ui->dice->steps, -1);
    f.runtime.advance(0.3);
    EXPECT_EQ(f.ui->dice->rollFrame, -1);
}

TEST(TablePlay, APickIsRefusedWhileMovingRollingOrAfterTheMove) {
    Game f("[7,12,-1,-1]");
    f.ui->onButton("dice");
    f.roll(2);
    ASSERT_TRUE(f.pin(0, 1)->hintShown());
    f.receive("AD", "{}");  // rolling
    EXPECT_FALSE(f.pin(0, 1)->onTapped());
    f.receive("RD", R"({"dv":2})");
    f.runtime.advance(DiceScript::kMinRollSeconds + 0.02);
    f.gs->table.turn().setAnimating(true);
    EXPECT_FALSE(f.pin(0, 1)->onTapped());
    f.gs->table.turn().setAnimating(false);
    EXPECT_TRUE(f.pin(0, 1)->performClick());
    EXPECT_FALSE(f.pin(0, 0)->performClick());  // the move is made: the turn's input is over
    ASSERT_EQ(f.sent("MUK").size(), 1u);
    EXPECT_EQ(f.sent("MUK")[0]["kukari"].integer(), 1);
}

TEST(TablePlay, AMoveTakesOneStepTimeASquareAndEndsOnItsSquare) {
    Game f("[10,20,-1,-1]");
    f.roll(5);
    f.pin(0, 0)->performClick();
    EXPECT_EQ(f.pin(0, 0)->tokenInfo.position, 15);  // the number changes at the start
    f.runtime.advance(5 * PinCell::kOneMoveTime - 0.03);
    EXPECT_TRUE(f.turn().animating());
    EXPECT_EQ(f.pin(0, 0)->sourceRect, f.square(0, 10));  // the square when it ends
    f.runtime.advance(0.06);
    EXPECT_FALSE(f.turn().animating());
    EXPECT_EQ(f.pin(0, 0)->sourceRect, f.square(0, 15));
    const auto at = f.pin(0, 0)->worldPosition(), square = f.square(0, 15)->worldPosition();
    EXPECT_NEAR(at.x, square.x, 0.5);
    EXPECT_NEAR(at.y, square.y, 0.5);
}

TEST(TablePlay, HomeAndOvershoot) {
    Game f("[50,51,-1,-1]");
    f.ui->onButton("dice");
    f.roll(6);
    EXPECT_FALSE(f.pin(0, 1)->hintShown());  // 51 + 6 goes past home
    EXPECT_FALSE(f.ui->pick(1));
    EXPECT_TRUE(f.pin(0, 0)->performClick());
    EXPECT_EQ(f.positions(0)[0], 56);
    f.runtime.advance(6 * PinCell::kOneMoveTime + 0.05);
    EXPECT_EQ(f.pin(0, 0)->tokenInfo.position, 56);
    EXPECT_EQ(f.pin(0, 0)->sourceRect, f.square(0, 56));
    EXPECT_EQ(f.played(LPlayUI::kClipStep), 6);
    EXPECT_EQ(f.played(LPlayUI::kClipHome), 1);
}

TEST(TablePlay, ACaptureSendsTheVictimWhichWalksBackThenJumpsHome) {
    // Red's position 1 is Blue's 27: Blue at 24 with a 3 lands on a lone Red token.
    Game f("[24,-1,-1,-1]", "[1,-1,-1,-1]");
    ASSERT_EQ(f.square(0, 27), f.square(2, 1));
    f.ui->onButton("dice");
    f.roll(3);
    const auto moves = f.sent("MUK");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["wk"].boolean(), true);
    EXPECT_EQ(moves[0]["okukari"].integer(), 0);
    EXPECT_EQ(moves[0]["osi"].integer(), 2);
    PinCell* victim = f.pin(2, 0);
    const double walk = 3 * PinCell::kOneMoveTime, back = (1 + 1) * PinCell::kKillStepTime, home = PinCell::kKillHomeTime;
    f.runtime.advance(walk + 0.01);
    EXPECT_EQ(victim->tokenInfo.position, -1);
    EXPECT_EQ(victim->sourceRect, f.ui->seatViews[2]->homePositions[0]);
    f.runtime.advance(back + home - 0.03);
    EXPECT_TRUE(f.turn().animating());
    f.runtime.advance(0.05);
    EXPECT_FALSE(f.turn().animating());
    EXPECT_EQ(f.played(LPlayUI::kClipCapture), 1);
    EXPECT_EQ(f.played(LPlayUI::kClipHome), 0);
    const auto at = victim->worldPosition(), slot = victim->sourceRect->worldPosition();
    EXPECT_NEAR(at.x, slot.x, 0.5);
    EXPECT_NEAR(at.y, slot.y, 0.5);
}

TEST(TablePlay, APlayerLeavingMidMoveNeverLeavesTheTableLocked) {
    // The mover's player leaves while it walks.
    {
        Game f("[5,-1,-1,-1]", "[3,-1,-1,-1]");
        f.turn(2);
        f.roll(4);
        f.receive("MUK", R"({"si":2,"kukari":0})");
        ASSERT_TRUE(f.turn().animating());
        f.receive("leaveTable", R"({"uid":"u-bob"})");
        EXPECT_FALSE(f.turn().animating());
    }
    // The victim's player leaves while it walks back: the capture still ends.
    {
        Game f("[24,-1,-1,-1]", "[1,-1,-1,-1]");
        f.ui->onButton("dice");
        f.roll(3);
        f.runtime.advance(3 * PinCell::kOneMoveTime + 0.06);
        ASSERT_TRUE(f.turn().animating());
        f.receive("leaveTable", R"({"uid":"u-bob"})");
        f.runtime.advance(1.0);
        EXPECT_FALSE(f.turn().animating());
        EXPECT_EQ(f.positions(0)[0], 27);
    }
}

TEST(TablePlay, AMoveArrivingMidAnimationEndsTheRunningOneFirst) {
    // The server paces its turns by its own clock, so the next move of a token can
    // arrive before this client has finished animating the last one.
    struct Case {
        const char* what;
        double after;  // seconds into Blue's capture of Red (24 + 3 onto Red's 1)
        int seat, token, dice;
        int blueEnd, redEnd;
    };
    const double walk = 3 * PinCell::kOneMoveTime;
    const Case cases[] = {
        {"the capturer again, before it lands", walk / 2, 0, 0, 2, 29, -1},
        {"the capturer again, while the victim walks back", walk + 0.06, 0, 0, 2, 29, -1},
        {"the victim out of base, while it walks back", walk + 0.06, 2, 0, 6, 27, 0},
        {"the capturer again, once all is still", 2.0, 0, 0, 2, 29, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game f("[24,-1,-1,-1]", "[1,-1,-1,-1]");
        f.ui->onButton("dice");
        f.roll(3);
        ASSERT_EQ(f.sent("MUK").size(), 1u);
        f.runtime.advance(c.after);
        // The next turn, its roll and its move all arrive at once: the move does not wait for the roll's frames.
        f.receive("UTS", R"({"nt":)" + std::to_string(c.seat) + R"(,"turnTime":20})");
        f.receive("AD", "{}");
        f.receive("RD", R"({"dv":)" + std::to_string(c.dice) + R"(,"auto":true})");
        f.receive("MUK", R"({"si":)" + std::to_string(c.seat) + R"(,"kukari":)" + std::to_string(c.token) +
                             R"(,"auto":true})");
        f.runtime.advance(2.0);
        EXPECT_FALSE(f.turn().animating());
        EXPECT_EQ(f.positions(0)[0], c.blueEnd);
        EXPECT_EQ(f.positions(2)[0], c.redEnd);
        for (int seat : {0, 2}) {
            PinCell* token = f.pin(seat, 0);
            const int at = seat == 0 ? c.blueEnd : c.redEnd;
            EXPECT_EQ(token->sourceRect, f.square(seat, at));
            const auto here = token->worldPosition(), square = token->sourceRect->worldPosition();
            EXPECT_NEAR(here.x, square.x, 0.5);
            EXPECT_NEAR(here.y, square.y, 0.5);
        }
    }
}

TEST(TablePlay, ATokenCapturedWhileItIsStillWalkingGoesHome) {
    // Red walks 1 -> 3 (Blue's 29); Blue's 24 + 5 lands there before Red's walk is over. The victim is
    // found from the positions, not from where Red's token is drawn at that moment.
    for (double into : {0.5 * PinCell::kOneMoveTime, 1.5 * PinCell::kOneMoveTime}) {
        SCOPED_TRACE(into);
        Game g("[24,-1,-1,-1]", "[1,-1,-1,-1]");
        ASSERT_EQ(g.square(0, 29), g.square(2, 3));
        g.turn(2);
        g.roll(2);
        g.receive("MUK", R"({"si":2,"kukari":0})");
        g.runtime.advance(into);
        ASSERT_TRUE(g.turn().animating());
        g.receive("UTS", R"({"nt":0,"turnTime":20})");
        g.receive("AD", "{}");
        g.receive("RD", R"({"dv":5,"auto":true})");
        g.receive("MUK", R"({"si":0,"kukari":0,"auto":true})");
        g.runtime.advance(3.0);
        EXPECT_FALSE(g.turn().animating());
        EXPECT_EQ(g.positions(0)[0], 29);
        EXPECT_EQ(g.positions(2)[0], -1);
        PinCell* victim = g.pin(2, 0);
        EXPECT_EQ(victim->sourceRect, g.ui->seatViews[2]->homePositions[0]);
        const auto at = victim->worldPosition(), slot = victim->sourceRect->worldPosition();
        EXPECT_NEAR(at.x, slot.x, 0.5);
        EXPECT_NEAR(at.y, slot.y, 0.5);
    }
}

TEST(TablePlay, AVictimWhosePlayerLeavesBeforeTheCaptureLandsEndsTheMove) {
    Game f("[24,-1,-1,-1]", "[1,-1,-1,-1]");
    f.ui->onButton("dice");
    f.roll(3);
    f.runtime.advance(PinCell::kOneMoveTime);
    f.receive("leaveTable", R"({"uid":"u-bob"})");
    engine::Node::collectGarbage();
    f.runtime.advance(1.0);
    EXPECT_FALSE(f.turn().animating());
    EXPECT_EQ(f.positions(0)[0], 27);
    EXPECT_EQ(f.played(LPlayUI::kClipCapture), 0);
}

TEST(TablePlay, SafeSquaresTwoOpponentsAndLeavingBaseNeverCapture) {
    struct Case {
        const char* blue;
        const char* red;
        int dice;
        int token;
    };
    // Blue 13 is Red's 39 (a safe square); Red's 1 and 1 are two tokens on Blue's 27;
    // Red's 18 is Blue's start square, entered with a 6 from base.
    const Case cases[] = {
        {"[10,-1,-1,-1]", "[39,-1,-1,-1]", 3, 0},
        {"[24,-1,-1,-1]", "[1,1,-1,-1]", 3, 0},
        {"[-1,-1,-1,-1]", "[24,-1,-1,-1]", 6, 0},
    };
    for (const auto& c : cases) {
        Game f(c.blue, c.red);
        SCOPED_TRACE(std::string(c.blue) + " vs " + c.red);
        f.ui->onButton("dice");
        f.roll(c.dice);
        f.pin(0, c.token)->performClick();
        ASSERT_EQ(f.sent("MUK").size(), 1u);
        EXPECT_EQ(f.sent("MUK")[0]["wk"].boolean(), false);
        f.runtime.advance(1.0);
        EXPECT_EQ(f.positions(2)[0], JsonValue::parse(c.red)->at(0).integer());
    }
}

TEST(TablePlay, TokensSharingASquareAreLaidOutSideBySide) {
    Game f("[24,-1,-1,-1]", "[1,1,-1,-1]");
    f.roll(3);
    f.pin(0, 0)->performClick();
    f.runtime.advance(1.0);
    engine::Node* square = f.square(0, 27);
    std::vector<float> xs, widths;
    for (auto* pin : f.ui->allPin())
        if (pin->sourceRect == square) {
            xs.push_back(pin->pinImg->localPosition().x);
            widths.push_back(pin->pinImg->size().x);
        }
    ASSERT_EQ(xs.size(), 3u);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{-8, 0, 8}));
    EXPECT_EQ(widths, (std::vector<float>{16, 16, 16}));
}

TEST(TablePlay, MUKReplaysOthersAndAutomaticMovesButNotTheLocalPick) {
    // An opponent's move is replayed with the dice value last shown.
    {
        Game f("[5,-1,-1,-1]", "[3,-1,-1,-1]");
        f.turn(2);
        f.roll(4);
        f.receive("MUK", R"({"si":2,"kukari":0})");
        EXPECT_EQ(f.positions(2)[0], 7);
        EXPECT_TRUE(f.sent("MUK").empty());
    }
    // The echo of the local player's own pick is not animated again.
    {
        Game f("[5,-1,-1,-1]");
        f.roll(4);
        f.runtime.advance(1.0);
        ASSERT_EQ(f.positions(0)[0], 9);
        f.receive("MUK", R"({"si":0,"kukari":0})");
        f.runtime.advance(1.0);
        EXPECT_EQ(f.positions(0)[0], 9);
    }
    // The server moves for the local player: animated, and confirmed with exactly what it sent.
    {
        Game f("[5,12,-1,-1]");
        f.roll(4, true);
        f.receive("MUK", R"({"si":0,"kukari":1,"auto":true,"x":"kept"})");
        EXPECT_EQ(f.positions(0)[1], 16);
        EXPECT_FALSE(f.myTurn());
        ASSERT_EQ(f.sent("MUK").size(), 1u);
        EXPECT_EQ(f.sent("MUK")[0], *JsonValue::parse(R"({"si":0,"kukari":1,"auto":true,"x":"kept"})"));
    }
}

TEST(TablePlay, TheRingShowsTheTurnLeftAndLocksTheLastTenth) {
    T f;
    f.table({T::seat(0, "me", "[7,12,-1,-1]"), T::seat(2, "bob")});
    auto* ring = f.ui->seatOf(0)->seatPanel->timerImg;
    auto* other = f.ui->seatOf(2)->seatPanel->timerImg;
    f.turn(0, 20);
    EXPECT_NEAR(ring->fillAmount(), 1.0, 0.01);
    f.turn(0, 10);
    EXPECT_NEAR(ring->fillAmount(), 0.5, 0.01);
    EXPECT_EQ(other->fillAmount(), 0.0f);
    EXPECT_TRUE(f.turn().canRoll());
    f.runtime.advance(7.4);  // 87 %
    EXPECT_TRUE(f.turn().canRoll());
    f.ui->onButton("dice");
    f.roll(2);  // its frames take the turn to 89 %
    ASSERT_TRUE(f.pin(0, 0)->hintShown());
    f.runtime.advance(0.2);  // beyond 90 %: no roll, no pick
    EXPECT_FALSE(f.turn().canRoll());
    EXPECT_FALSE(f.pin(0, 0)->hintShown());
    EXPECT_FALSE(f.pin(0, 0)->onTapped());
    f.runtime.advance(2.0);
    EXPECT_EQ(ring->fillAmount(), 0.0f);
    EXPECT_FALSE(f.ui->seatOf(0)->ringRunning);
    EXPECT_TRUE(f.sent("MUK").empty());
}

TEST(TablePlay, ATableWithoutATurnLengthRunsTheRingOnTheTurnTime) {
    for (double full : {0.0, -5.0}) {
        T f;
        f.table({T::seat(0, "me"), T::seat(2, "bob")}, 4, 100, full);
        auto* ring = f.ui->seatOf(2)->seatPanel->timerImg;
        f.turn(2, 10);
        EXPECT_TRUE(std::isfinite(ring->fillAmount()));
        EXPECT_NEAR(ring->fillAmount(), 1.0 - 0.02 / 10, 0.01);
        f.runtime.advance(5.0);
        EXPECT_NEAR(ring->fillAmount(), 0.5, 0.01);
    }
    T f;
    f.table({T::seat(0, "me"), T::seat(2, "bob")}, 4, 100, 0);
    f.turn(2, 0);  // nothing to go on: one second
    EXPECT_TRUE(std::isfinite(f.ui->seatOf(2)->seatPanel->timerImg->fillAmount()));
}

// The ring steps when its edge has moved a pixel (1 / (pi * 112) of a turn),
// on a grid of twentieths of a second, not every frame: between steps the
// scene stays as it is, so nothing is drawn.
TEST(TablePlay, TheRingStepsOnlyAsOftenAsItsPixelsChange) {
    T f;
    f.table({T::seat(0, "me"), T::seat(2, "bob")});
    auto* ring = f.ui->seatOf(2)->seatPanel->timerImg;
    f.turn(2, 20);
    f.runtime.advance(0.5);  // what the turn's start set going settles
    int changes = 0, redraws = 0;
    float last = ring->fillAmount();
    for (int frame = 0; frame < 120; ++frame) {
        const auto before = engine::Node::changeCount();
        f.runtime.frame(1.0 / 60);
        if (ring->fillAmount() != last) ++changes;
        if (engine::Node::changeCount() != before) ++redraws;
        last = ring->fillAmount();
    }
    // 17.6 steps a second, each on the nearest twentieth of a second (shared with the turn hint).
    EXPECT_GE(changes, 20);
    EXPECT_LE(changes, 2 * 20 + 1);
    EXPECT_EQ(redraws, changes);
    EXPECT_NEAR(ring->fillAmount(), 1.0 - 2.5 / 20, 0.01);  // still on time
    f.runtime.advance(18.0);
    EXPECT_EQ(ring->fillAmount(), 0.0f);
    EXPECT_FALSE(f.ui->seatOf(2)->ringRunning);
}

TEST(TablePlay, TimeInTheBackgroundCountsAgainstTheTurn) {
    T f;
    auto clock = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    f.ui->now = [&clock] { return clock; };
    f.table({T::seat(0, "me"), T::seat(2, "bob")});
    auto* ring = f.ui->seatOf(2)->seatPanel->timerImg;
    f.turn(2, 20);
    const float before = ring->fillAmount();
    f.gs->onPause(true);
    clock += std::chrono::seconds(5);  // the frames stood still meanwhile
    f.gs->onPause(false);
    f.runtime.advance(1.0 / 60);
    EXPECT_NEAR(before - ring->fillAmount(), 0.25, 0.01);

    // Frames that ran while in the background are not counted twice.
    const float mid = ring->fillAmount();
    f.gs->onPause(true);
    clock += std::chrono::seconds(2);
    f.runtime.advance(2.0);
    f.gs->onPause(false);
    f.runtime.advance(1.0 / 60);
    EXPECT_NEAR(mid - ring->fillAmount(), 0.1, 0.01);
}

TEST(TablePlay, TheClockTicksThroughTheLocalPlayersTurnOnly) {
    Game f;  // Blue's (the local player's) turn is running
    EXPECT_EQ(f.audio.loop(), LPlayUI::kClipTick);
    EXPECT_FALSE(f.audio.loopMuted());
    EXPECT_FLOAT_EQ(f.audio.loopPitch(), LPlayUI::kTickPitchHurried);  // most of the turn is left
    f.roll(3);  // the other sounds play beside it
    EXPECT_EQ(f.audio.loop(), LPlayUI::kClipTick);

    f.turn(2);  // an opponent's turn: silent
    EXPECT_TRUE(f.audio.loopMuted());
    EXPECT_FLOAT_EQ(f.audio.loopPitch(), LPlayUI::kTickPitch);

    f.turn(0);
    EXPECT_FALSE(f.audio.loopMuted());
    f.gs->isSound = false;  // switched off in the settings
    f.runtime.advance(0.05);
    EXPECT_TRUE(f.audio.loopMuted());
    f.gs->isSound = true;
    f.runtime.advance(0.05);
    EXPECT_FALSE(f.audio.loopMuted());
    f.runtime.advance(25);  // the ring runs out
    EXPECT_TRUE(f.audio.loopMuted());

    f.turn(0);
    f.receive("userWinner", R"({"users":[]})");
    EXPECT_TRUE(f.audio.loopMuted());
    f.gs->openScreen("DashboardUI");
    EXPECT_EQ(f.audio.loop(), -1);
}

TEST(TablePlay, TheStartCountdownCountsDownAndANewOneReplacesIt) {
    T f;
    f.table({T::seat(0, "me"), T::seat(2, "bob")}, 4, 100, 20, R"(,"tst":"RoundTimerStarted","Timer":3)");
    auto* panel = f.ui->waitingLbl->parent();
    EXPECT_EQ(f.ui->waitingLbl->text(), "Game Starting in 7");
    EXPECT_FALSE(f.ui->ludoBackBtn->interactable());
    f.runtime.advance(1.01);
    EXPECT_EQ(f.ui->waitingLbl->text(), "Game Starting in 6");
    f.receive("RTS", R"({"rts":4})");
    EXPECT_EQ(f.ui->waitingLbl->text(), "Game Starting in 4");
    f.runtime.advance(3.0);
    EXPECT_EQ(f.ui->waitingLbl->text(), "Game Starting in 1");
    EXPECT_NE(panel->localScale().x, 0.0f);
    f.runtime.advance(1.0);
    EXPECT_EQ(panel->localScale().x, 0.0f);
    f.runtime.advance(1.5);  // the replaced countdown, one second behind, shows nothing more
    EXPECT_EQ(f.ui->waitingLbl->text(), "Game Starting in 1");
    EXPECT_EQ(panel->localScale().x, 0.0f);

    T g;
    g.table({T::seat(0, "me"), T::seat(2, "bob")}, 4, 100, 20, R"(,"tst":"RoundTimerStarted","Timer":10)");
    EXPECT_EQ(g.ui->waitingLbl->parent()->localScale().x, 0.0f);
}

TEST(TablePlay, RejoiningARunningGameShowsARollAlreadyMade) {
    T f;
    f.table({T::seat(0, "me", "[-1,-1,-1,-1]", 900, R"(,"MCount":1,"dv":6)"), T::seat(2, "bob", "[4,-1,-1,-1]")}, 4,
            100, 20, R"(,"tst":"RoundStarted","Timer":12,"tos":0,"pv":200)");
    EXPECT_EQ(f.ui->ludoTablePotTxt->text(), "200");
    EXPECT_EQ(f.ui->waitingLbl->parent()->localScale().x, 0.0f);
    EXPECT_TRUE(f.myTurn());
    EXPECT_EQ(f.ui->dice->steps, 6);
    EXPECT_FALSE(f.ui->dice->button.interactable());
    EXPECT_TRUE(f.turn().rollMade());
    EXPECT_FALSE(f.turn().canRoll());  // Space/Enter roll only when this holds
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(f.pin(0, t)->hintShown()) << t;
    EXPECT_NEAR(f.ui->seatOf(0)->seatPanel->timerImg->fillAmount(), 12.0 / 20, 0.01);
    EXPECT_TRUE(f.pin(0, 2)->performClick());
    EXPECT_EQ(f.sent("MUK").size(), 1u);
    EXPECT_TRUE(f.sent("RC").empty());
}

TEST(TablePlay, ATurnWhosePositionsDisagreeIsReportedAndTheConnectionDropped) {
    struct Case {
        const char* dvp;
        bool agrees;
    };
    // A multiset: each token takes one matching entry; entries read as whole numbers (numeric text too),
    // capped at home; extra entries are ignored.
    const Case cases[] = {{"[0,0,-1,5]", true},       {"[5,-1,0,0]", true},        {"[0,-1,-1,5]", false},
                          {"[0,0,-1,6]", false},      {"[5,0,-1,0,40]", true},     {R"(["0","0","-1"," 5 "])", true},
                          {"[0,0,-1]", false},        {"[0,-3,0,0]", false}};
    for (const auto& c : cases) {
        T f;
        f.table({T::seat(0, "me", "[0,0,-1,5]"), T::seat(2, "bob")});
        engine::log::Capture log;
        f.receive("UTS", std::string(R"({"nt":0,"turnTime":20,"dvp":)") + c.dvp + "}");
        f.runtime.advance(1.1);
        SCOPED_TRACE(c.dvp);
        EXPECT_EQ(f.myTurn(), c.agrees);
        EXPECT_EQ(f.drops, c.agrees ? 0 : 1);
        const auto reports = f.sent("errorOnTurn");
        if (c.agrees) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0], *JsonValue::parse("[0,0,-1,5]"));
            EXPECT_TRUE(log.contains("Pins : [0,0,-1,5]"));
        }
    }
    // A "dvp" that is no list is not checked, and the turn runs.
    T f;
    f.table({T::seat(0, "me", "[0,0,-1,5]"), T::seat(2, "bob")});
    engine::log::Capture log;
    f.receive("UTS", R"({"nt":0,"turnTime":20,"dvp":"0,0,0,0"})");
    f.runtime.advance(1.1);
    EXPECT_TRUE(f.myTurn());
    EXPECT_TRUE(f.sent("errorOnTurn").empty());
    EXPECT_TRUE(log.contains("is not checked"));
}

TEST(TablePlay, KeysRollPickAndLeave) {
    Game f("[7,12,-1,-1]");
    int quitAlerts = 0;
    bool popupOpen = false;
    f.ui->hooks.openQuitAlert = [&] { ++quitAlerts; };
    f.ui->hooks.closeTopPopup = [&] {
        const bool was = popupOpen;
        popupOpen = false;
        return was;
    };
    EXPECT_TRUE(f.ui->onKey(LPlayUI::Key::Roll));
    EXPECT_EQ(f.sent("RC").size(), 1u);
    EXPECT_FALSE(f.ui->onKey(LPlayUI::Key::Roll));  // asked already
    f.roll(2);
    EXPECT_FALSE(f.ui->onKey(LPlayUI::Key::Pick3));  // only two tokens are offered
    EXPECT_TRUE(f.ui->onKey(LPlayUI::Key::Pick2));
    ASSERT_EQ(f.sent("MUK").size(), 1u);
    EXPECT_EQ(f.sent("MUK")[0]["kukari"].integer(), 1);
    popupOpen = true;
    EXPECT_TRUE(f.ui->onKey(LPlayUI::Key::Back));
    EXPECT_EQ(quitAlerts, 0);
    EXPECT_TRUE(f.ui->onKey(LPlayUI::Key::Back));
    EXPECT_EQ(quitAlerts, 1);
}

TEST(TablePlay, APrivateTableShowsItsCodeUntilTheStartAndSharesIt) {
    T f;
    platform::RecordingShare share;
    f.ctx->share = &share;
    f.gs->config.storeUrl = "http://store/app";
    f.table({T::seat(0, "me")}, 2, 100, 20, R"(,"privateTableCode":"4242")");
    EXPECT_NE(f.ui->privateTableCodeGO->localScale().x, 0.0f);
    EXPECT_EQ(f.ui->ludoPrivateCodeTxt->text(), "4242");
    f.ui->onButton("sharecode");
    ASSERT_EQ(share.shared().size(), 1u);
    EXPECT_EQ(share.shared()[0],
              "I want to play Ludo with you!\nPlease install from Android:\nhttp://store/app\nStart game and go to "
              "Private Online Multiplayer mode and enter Room code 4242.Believe me this is an awesome game!");
    f.receive("JT", T::seat(2, "bob"));
    f.receive("RTS", R"({"rts":3})");
    EXPECT_EQ(f.ui->privateTableCodeGO->localScale().x, 0.0f);
}

TEST(TablePlay, TheBackControlLeavesByTheLeaveRule) {
    T f;
    f.table({T::seat(0, "me"), T::seat(2, "bob")});
    f.ui->onButton("back");  // no confirmation wired: leaves at once
    EXPECT_EQ(f.sender.codes().back(), "leaveTable");
    T g;
    g.table({T::seat(1, "ann"), T::seat(2, "bob")});
    g.ui->onButton("back");
    EXPECT_EQ(g.sender.codes().back(), "leaveClubRoom");
}

}  // namespace

TEST(TablePlay, ARejoinWithTheTurnAllButOverOffersNothingToMove) {
    // 12 s left of 20 leaves time to pick; 1 s is inside the locked last tenth, where the server moves.
    struct Case {
        double left;
        const char* blue;
        bool hints;
        std::size_t moves;  // a single token on the board moves by itself when there is time
    };
    const Case cases[] = {
        {12.0, "[7,12,-1,-1]", true, 0}, {12.0, "[7,-1,-1,-1]", false, 1},
        {1.0, "[7,12,-1,-1]", false, 0},  {1.0, "[7,-1,-1,-1]", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " " + c.blue);
        T f;
        f.table({T::seat(0, "me", c.blue, 900, R"(,"MCount":1,"dv":3)"), T::seat(2, "bob")}, 4, 100, 20,
                R"(,"tst":"RoundStarted","Timer":)" + std::to_string(c.left) + R"(,"tos":0,"pv":200)");
        EXPECT_EQ(f.ui->dice->steps, 3);
        EXPECT_EQ(f.pin(0, 0)->hintShown(), c.hints);
        EXPECT_EQ(f.sent("MUK").size(), c.moves);
        if (c.left > 2.0) continue;
        // The server's automatic move is the one move of the turn.
        f.runtime.advance(1.0);
        f.receive("MUK", R"({"si":0,"kukari":0,"auto":true})");
        f.runtime.advance(2.0);
        EXPECT_EQ(f.positions(0)[0], 10);
    }
}

TEST(TablePlay, OneMoveATurnAndTheServersCountsWhenTheyCross) {
    struct Case {
        const char* what;
        const char* reply;  // the server's move of Blue after Blue picked token 0 (7 + 3)
        int blueToken0, blueToken1;
        bool resync;
    };
    const Case cases[] = {
        {"the server confirms the pick", R"({"si":0,"kukari":0})", 10, 20, false},
        {"the turn ran out and the server chose the same token", R"({"si":0,"kukari":0,"auto":true})", 10, 20, false},
        {"the turn ran out and the server chose another token", R"({"si":0,"kukari":1,"auto":true})", 10, 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game f("[7,20,-1,-1]");
        f.ui->onButton("dice");
        f.roll(3);
        ASSERT_TRUE(f.pin(0, 0)->performClick());
        f.receive("MUK", c.reply);
        f.runtime.advance(2.0);
        // No second move: what the server holds comes back whole when the two differ.
        EXPECT_EQ(f.positions(0)[0], c.blueToken0);
        EXPECT_EQ(f.positions(0)[1], c.blueToken1);
        ASSERT_EQ(f.sent("RJT").size(), c.resync ? 1u : 0u);
        if (c.resync) {
            EXPECT_EQ(f.sent("RJT")[0]["tbid"].string(), f.gs->table.detail()._id);
        }
    }
    // A move of the local seat that this client did not make (the pick crossed a reconnection) is played.
    Game f("[7,20,-1,-1]");
    f.roll(3);
    f.receive("MUK", R"({"si":0,"kukari":1})");
    f.runtime.advance(2.0);
    EXPECT_EQ(f.positions(0)[1], 23);
}

TEST(TablePlay, ARollIsSeenWholeBeforeItsFaceForEverySeat) {
    const double whole = DiceScript::kMinRollSeconds;
    for (int seat : {0, 2}) {
        SCOPED_TRACE(seat);
        Game f("[7,12,-1,-1]", "[7,-1,-1,-1]");
        if (seat == 2) f.turn(2);
        else f.ui->onButton("dice");
        // The server's answer comes at once, with the start of the roll.
        f.receive("AD", "{}");
        f.receive("RD", R"({"dv":4})");
        EXPECT_EQ(f.ui->dice->steps, -1);
        EXPECT_TRUE(f.rolling());
        EXPECT_FALSE(f.pin(0, 0)->hintShown());
        f.runtime.advance(whole - 0.05);
        EXPECT_EQ(f.ui->dice->steps, -1);
        EXPECT_NE(f.ui->dice->rollFrame, -1);  // a roll frame, not a face
        f.runtime.advance(0.07);
        EXPECT_EQ(f.ui->dice->steps, 4);
        EXPECT_FALSE(f.rolling());
        EXPECT_EQ(f.pin(0, 0)->hintShown(), seat == 0);
    }
    // A move arriving during the roll goes by the roll's value at once.
    Game f("[-1,-1,-1,-1]", "[7,-1,-1,-1]");
    f.turn(2);
    f.receive("AD", "{}");
    f.receive("RD", R"({"dv":5})");
    f.receive("MUK", R"({"si":2,"kukari":0})");
    EXPECT_EQ(f.ui->dice->steps, 5);
    f.runtime.advance(2.0);
    EXPECT_EQ(f.positions(2)[0], 12);
    // A new table starts with the idle face, not the last table's value.
    f.table({T::seat(0, "me"), T::seat(2, "bob")});
    EXPECT_EQ(f.ui->dice->steps, -1);
}

TEST(TablePlay, TurnsPlayedByTheServerShowOnTheSeatUntilItPlaysItself) {
    Game f("[7,-1,-1,-1]", "[7,-1,-1,-1]");
    LSubPlayer& red = *f.ui->seatOf(2)->seatPanel;
    LSubPlayer& blue = *f.ui->seatOf(0)->seatPanel;
    EXPECT_FALSE(red.autoTxt->activeSelf());
    f.turn(2);
    f.receive("AD", "{}");
    f.receive("RD", R"({"si":2,"dv":2,"auto":true,"autoTurns":1,"maxAutoTurns":5})");
    EXPECT_TRUE(red.autoTxt->activeSelf());
    EXPECT_EQ(red.autoTxt->text(), "Auto");
    f.receive("MUK", R"({"si":2,"kukari":0,"auto":true,"autoTurns":2,"maxAutoTurns":5})");
    EXPECT_EQ(red.autoTxt->text(), "Auto: 3 left");
    EXPECT_TRUE(f.toast.shown().empty());  // another seat's: no warning to the local player
    // Red rolls itself again: the mark goes.
    f.receive("RD", R"({"si":2,"dv":2})");
    EXPECT_FALSE(red.autoTxt->activeSelf());
    // The local player is warned from the second one on.
    f.receive("RD", R"({"si":0,"dv":2,"auto":true,"autoTurns":1,"maxAutoTurns":5})");
    EXPECT_TRUE(f.toast.shown().empty());
    f.receive("RD", R"({"si":0,"dv":2,"auto":true,"autoTurns":4,"maxAutoTurns":5})");
    EXPECT_EQ(blue.autoTxt->text(), "Auto: 1 left");
    ASSERT_EQ(f.toast.shown().size(), 1u);
    EXPECT_EQ(f.toast.shown()[0], "Your turn was played for you. 1 more and you leave the table.");
    // Counts that make no sense are not shown; the roll itself still is.
    engine::log::Capture log;
    f.receive("RD", R"({"si":2,"dv":3,"auto":true,"autoTurns":9,"maxAutoTurns":5})");
    EXPECT_FALSE(red.autoTxt->activeSelf());
    EXPECT_EQ(f.ui->dice->steps, 3);
    EXPECT_TRUE(log.contains("not a count within its limit"));
    // Removal for them: the lobby and a message that says why.
    std::vector<std::string> opened;
    f.gs->screenOpened.subscribe(&opened, [&](const std::string& name) { opened.push_back(name); });
    f.receive("leaveTable", R"({"uid":"u-me","reason":"autoTurns"})");
    f.gs->screenOpened.unsubscribeAll(&opened);
    EXPECT_EQ(opened, std::vector<std::string>{"DashboardUI"});
    ASSERT_NE(openPopup<AlertUI>(f.screens), nullptr);
    EXPECT_EQ(openPopup<AlertUI>(f.screens)->msg->text(),
              "You were removed from the table: 5 turns in a row were played for you. Your stake stays in the pot.");
}
