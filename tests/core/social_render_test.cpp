// The friends screens in a real drawing: the friends page with its cells,
// the friends list over the table with the room code, and a profile.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/sdl_renderer.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "screens/lobby/dashboard_ui.h"
#include "screens/lobby/friends_listing.h"
#include "screens/lobby/friends_stats.h"
#include "screens/lobby/profile_ui.h"
#include "support/open_popup.h"
#include "support/pixels.h"

namespace {

// Dark brown text on the light panels.
int countDark(SDL_Surface* s, engine::Rect r) {
    // All three channels are capped, so brown such as (80, 50, 30) counts and the light panel
    // behind it does not.
    return testpixels::count(s, r, [](engine::Color c) { return c.r < 100 && c.g < 70 && c.b < 50; });
}
// The bar is close to pure white in every channel, so the blended edges of letters are mostly left
// out.
int countWhite(SDL_Surface* s, engine::Rect r) {
    return testpixels::count(s, r, [](engine::Color c) { return c.r > 235 && c.g > 235 && c.b > 235; });
}
// The status badges: green online, orange at a table, grey offline.
int countGreen(SDL_Surface* s, engine::Rect r) {
    // Green has to be high while red and blue stay low. A grey, with its channels about equal,
    // cannot pass, so an offline badge counts as zero.
    return testpixels::count(s, r, [](engine::Color c) { return c.g > 150 && c.r < 90 && c.b < 120; });
}
// The upper limit on green keeps yellow and white out: (240, 150, 40) passes, (240, 220, 40) does
// not.
int countOrange(SDL_Surface* s, engine::Rect r) {
    return testpixels::count(s, r, [](engine::Color c) { return c.r > 220 && c.g > 120 && c.g < 190 && c.b < 70; });
}

// Widgets and the runtime keep separate clocks, so both are stepped by the same sixtieth of a
// second. 30 frames make half a second, enough for the pop-ups here to settle or leave.
void frames(GSFixture& f, int n) {
    for (int i = 0; i < n; ++i) {
        engine::tickWidgets(1.0f / 60);
        f.runtime.frame(1.0 / 60);
    }
}

}  // namespace

TEST(SocialRender, TheFriendsPageTheTablesFriendsListAndAProfile) {
    GSFixture f;
    GS& gs = f.make();
    RecordingSender sender;
    gs.requestSender = &sender;
    gs.session.myProfile.playerId = "me";
    engine::Node screens("screens");
    screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    ScreenContext ctx{f.runtime, gs, f.browser, f.http, f.toast, nullptr, screens};
    auto* ui = static_cast<DashboardUI*>(screens.addChild(std::make_unique<DashboardUI>(ctx)));
    gs.openScreen("DashboardUI");
    // The friends arrive before the page opens, so it has data to build from. The isOnline values
    // 1, 2 and 0 give the three badge states in cell order, and the second name carries markup on
    // purpose.
    gs.routeMessage(*JsonValue::parse(R"({"en":"viewFriends","data":[
        {"uInfo":[{"playerId":"a","userName":"Marigold_Queen","isOnline":1,"tbid":""}]},
        {"uInfo":[{"playerId":"b","userName":"<b>Bob</b>","isOnline":2,"tbid":"T1"}]},
        {"uInfo":[{"playerId":"c","userName":"Cid","isOnline":0,"tbid":null}]}]})"));
    ui->onButton("social");
    frames(f, 40);

    auto renderer = engine::SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    renderer->draw(screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "social-page.png").string()));
    const auto& cells = ui->socialUI->friendsStatsList.cells();
    // Fatal, because the checks below index the cells directly.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_GT(countWhite(renderer->surface(), cells[0]->nameText->screenRect()), 150);
    EXPECT_GT(countWhite(renderer->surface(), cells[1]->nameText->screenRect()), 150);  // the tags show as typed
    EXPECT_GT(countGreen(renderer->surface(), cells[0]->onlineStatusImg->screenRect()), 100);
    EXPECT_GT(countOrange(renderer->surface(), cells[1]->onlineStatusImg->screenRect()), 100);
    // Exactly zero is fair here, since no shade of grey meets the green test.
    EXPECT_EQ(countGreen(renderer->surface(), cells[2]->onlineStatusImg->screenRect()), 0);

    L_TableDetail detail;
    detail._id = "T9";
    detail.ms = 4;
    // The profile id matches the userId of the seat below, so the one seat laid is the player's
    // own.
    gs.session.myProfile._id = "u-me";
    table::SeatRecord me;
    me.si = 0;
    me.userId = "u-me";
    // The room code passed in here is the text looked for in the drawn list.
    gs.table.lay(detail, "482913", {me});
    // With a table laid, this button opens the friends list as a pop-up of its own, apart from the
    // social page drawn above.
    ui->onButton("viewFriends");
    frames(f, 30);
    auto* list = openPopup<FriendsListing>(screens);
    ASSERT_TRUE(list);
    renderer->draw(screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "social-friends-list.png").string()));
    // This orange is redder than the badge's: its green lies between 60 and 120, where countOrange
    // wants more than 120, so it needs its own test.
    EXPECT_GT(testpixels::count(renderer->surface(), list->roomCodeText->screenRect(),
                                [](engine::Color c) { return c.r > 180 && c.g > 60 && c.g < 120 && c.b < 60; }),
              100);  // the room code, in orange
    // The first friend is online with an empty table id, so the cell offers an invitation.
    EXPECT_TRUE(list->friendsStatsList.cells()[0]->inviteButton->activeSelf());
    // The list is closed and given half a second to leave, so it does not cover the profile in the
    // next drawing.
    list->onButton("close");
    frames(f, 30);

    // Set before the profile arrives: the single entry goes with level 0 and puts the 40 exp
    // against an end of 100.
    gs.levelRewardListing = {*JsonValue::parse(R"({"endExp":100})")};
    // The message itself opens the profile; no button is pressed.
    gs.routeMessage(*JsonValue::parse(R"({"en":"viewProfile","status":"Success","data":{"playerId":"a",
        "name":"Marigold_Queen","isOnline":1,"level":0,"exp":40,"totalGames":9,"totalWinGames":7,"totalLoseGames":2}})"));
    frames(f, 30);
    auto* profile = openPopup<ProfileUI>(screens);
    ASSERT_TRUE(profile);
    renderer->draw(screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "social-profile.png").string()));
    EXPECT_GT(countDark(renderer->surface(), profile->playerNameText->screenRect()), 150);
    // The bar is far lower than for the name because 9 games make a much shorter text than
    // Marigold_Queen.
    EXPECT_GT(countDark(renderer->surface(), profile->gamesPlayerdText->screenRect()), 30);
    EXPECT_GT(countWhite(renderer->surface(), profile->removeFriendBtn->screenRect()), 100);  // its caption

    // ctx is declared after screens and would be destroyed before it, so the tree is emptied while
    // the context the lobby was built with still exists.
    screens.destroyChildren();
    engine::Node::collectGarbage();
}
