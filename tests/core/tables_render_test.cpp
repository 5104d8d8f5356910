// The table-selection screens in a real drawing: the public screen shows its
// stake and ticks the chosen seat count; the others are drawn for a look.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/sdl_renderer.h"
#include "engine/widgets.h"
#include "screens/tables/join_table_ui.h"
#include "screens/tables/ludo_selection.h"
#include "screens/tables/online_table_selection.h"
#include "screens/tables/private_table_ui.h"
#include "screens/tables/searching_opponent_ui.h"
#include "support/pixels.h"
#include "tables_fixture.h"

namespace {

// Dark brown text on the light wells.
int countText(SDL_Surface* s, engine::Rect r) {
    // All three limits must hold, which keeps out the light wells and the gold, both high in red.
    return testpixels::count(s, r, [](engine::Color c) { return c.r < 120 && c.g < 60 && c.b < 30; });
}
// The gold of a chosen seat-count button (the others are a paler cream).
int countChosen(SDL_Surface* s, engine::Rect r) {
    // A pale cream is high in all three channels, so the blue limit is what tells the gold from
    // it.
    return testpixels::count(s, r, [](engine::Color c) { return c.r > 240 && c.g > 185 && c.b < 160; });
}

// Adds an offscreen renderer and fixed data to the lobby. The renderer can come back null, so each
// test asserts it before the first draw.
struct Drawn : TablesFixture {
    std::unique_ptr<engine::SdlRenderer> renderer = engine::SdlRenderer::createOffscreen();
    Drawn() {
        gs().session.myProfile.userName = "Marigold_Queen";
        gs().session.myProfile.chips = 12345;
        gs().serverConfig.privateBetList = {100, 500, 2500};
        // One offer for each seat count from two to four, each with its own stake.
        offers(R"([{"_id":"a","ms":2,"tblBootedAmount":500},{"_id":"b","ms":3,"tblBootedAmount":2500},
                   {"_id":"c","ms":4,"tblBootedAmount":1000000}])");
        // The profile was written directly, so the change is announced by hand for whatever
        // listens to it.
        gs().userDataChanged.emit();
    }
    // Draws the whole screens tree, saves the picture and returns the renderer's own surface for
    // counting pixels. The check is an EXPECT because a fatal gtest assertion cannot stand in a
    // function that returns a value.
    SDL_Surface* draw(const char* file) {
        renderer->draw(screens);
        EXPECT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / file).string()));
        return renderer->surface();
    }
};

}  // namespace

TEST(TablesRender, ThePublicScreenShowsTheStakeAndTicksTheSeatCount) {
    Drawn d;
    ASSERT_TRUE(d.renderer);
    d.lobby->onButton("online");
    OnlineTableSelection* ui = d.shown<OnlineTableSelection>();
    ui->chooseSeats(1);
    // Lets the opening animation end, so that the pixel counts meet full colours.
    d.advance(0.5);
    SDL_Surface* s = d.draw("tables-online.png");
    EXPECT_GT(countText(s, ui->betAmountTxt->screenRect()), 120);
    auto* two = ui->find("Obj/players/players0");
    auto* three = ui->find("Obj/players/players1");
    EXPECT_GT(countChosen(s, three->screenRect()), 3000);
    EXPECT_LT(countChosen(s, two->screenRect()), 1200);  // only the edges of its border

    // No offer: the dash is drawn, still dark text.
    d.offers("[]");
    s = d.draw("tables-online-empty.png");
    // A dash covers far fewer pixels than a stake, hence the lower limit.
    EXPECT_GT(countText(s, ui->betAmountTxt->screenRect()), 20);
}

TEST(TablesRender, ThePrivateScreensAndTheSearchOverlayAreDrawn) {
    Drawn d;
    ASSERT_TRUE(d.renderer);
    d.lobby->onButton("private");
    d.advance(0.4);
    d.draw("tables-private.png");
    d.shown<PrivateTableUI>()->onButton("create");
    d.advance(0.5);
    d.shown<LudoSelection>()->onStakeArrow("plus");
    d.shown<LudoSelection>()->chooseSeats(2);
    d.shown<LudoSelection>()->chooseColour(2);
    SDL_Surface* s = d.draw("tables-create.png");
    // One plus gives 500, and seat button 2 means four seats, so the label being counted reads
    // 2000.
    EXPECT_GT(countText(s, d.shown<LudoSelection>()->winAmountTxt->screenRect()), 60);
    // Closed and waited out, so that it does not lie in the join picture.
    d.shown<LudoSelection>()->closeUI();
    d.advance(0.4);

    d.lobby->onButton("private");
    d.advance(0.4);
    d.shown<PrivateTableUI>()->onButton("join");
    d.advance(0.4);
    d.shown<JoinTableUI>()->joinTableField->setText("0042");
    d.draw("tables-join.png");
    d.shown<JoinTableUI>()->close();

    // This table stands outside the screens tree, so draw() would miss it; it is drawn and saved
    // directly below.
    engine::Node table("LPlayUI");
    table.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    auto* search = SearchingOpponentUI::open(*d.ctx, table, 4, "735100");
    search->showSeated({{"Marigold_Queen", true}, {"<b>Asha</b>", false}, {"Ravi", false}});
    d.advance(0.4);
    d.renderer->draw(table);
    ASSERT_TRUE(d.renderer->saveScreenshot((testpixels::screenshotDir() / "tables-search.png").string()));
    auto* code = search->privateTableText;
    EXPECT_GT(countText(d.renderer->surface(), code->screenRect()), 150);
    // The overlay is closed and collected while its parent `table` and the context it was opened
    // with still exist.
    search->close();
    engine::Node::collectGarbage();
}
