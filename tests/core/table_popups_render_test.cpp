// The table's pop-ups in a real drawing: the result with its rows, the chat
// panel with a bubble beside a seat, the in-game menu and the leave
// confirmation, over a plain stand-in for the table.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/sdl_renderer.h"
#include "screens/game/chat_cell.h"
#include "screens/game/chat_tooltip.h"
#include "screens/game/ludo_options_ui.h"
#include "screens/game/quit_alert_ui.h"
#include "screens/game/win_cell.h"
#include "screens/game/win_ui.h"
#include "support/pixels.h"
#include "table_popups_fixture.h"

namespace {

bool isWhite(engine::Color c) { return c.r > 235 && c.g > 235 && c.b > 235; }
bool isDark(engine::Color c) { return c.r < 110 && c.g < 80 && c.b < 60; }
// The stand-in table's colour.
bool isTable(engine::Color c) { return c.r == 20 && c.g == 90 && c.b == 60; }

struct Drawn : TablePopups {
    std::unique_ptr<engine::SdlRenderer> renderer = engine::SdlRenderer::createOffscreen();
    Drawn() {
        auto* felt = table->emplaceChild<engine::Image>("felt");
        felt->setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        felt->setColor({20, 90, 60, 255});
        felt->makeFirstChild();
    }
    SDL_Surface* draw(const char* file) {
        renderer->draw(screens);
        EXPECT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / file).string()));
        return renderer->surface();
    }
};

}  // namespace

TEST(TablePopupsRender, TheResultListsTheFinishersOverTheTable) {
    Drawn t;
    ASSERT_TRUE(t.renderer);
    WinUI* ui = WinUI::open(*t.ctx, *t.table, *JsonValue::parse(R"({"pi":[
        {"playerId":"a","rank":1,"name":"Asha","wamount":1800},
        {"playerId":"me","rank":2,"name":"Marigold_Queen","wamount":0,"chips":null},
        {"playerId":"c","rank":3,"name":"<color=red>Cy</color>","wamount":0},
        {"playerId":"d","rank":4,"name":"Dev","wamount":0}]})"));
    t.f.runtime.advance(0.6);
    SDL_Surface* s = t.draw("table-result.png");
    EXPECT_GT(testpixels::count(s, ui->titleTxt->screenRect(), isWhite), 300);  // "You Lose!"
    const auto* rows = ui->winnerListRect;
    ASSERT_EQ(rows->childCount(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        auto* row = static_cast<WinCell*>(rows->child(i));
        SCOPED_TRACE(i);
        EXPECT_GT(testpixels::count(s, row->usernameTxt->screenRect(), isDark), 150);
        EXPECT_GT(testpixels::count(s, row->winAmountTxt->screenRect(), isDark), 80);
        // Every row lies on the panel: no table shows through it.
        EXPECT_EQ(testpixels::count(s, row->screenRect(), isTable), 0);
    }
    // The name is drawn as typed, tags and all: wider than "Cy" alone would be.
    auto* tagged = static_cast<WinCell*>(rows->child(2))->usernameTxt;
    const engine::Rect r = tagged->screenRect();
    EXPECT_GT(testpixels::count(s, {r.x + 120, r.y, r.w - 120, r.h}, isDark), 60);
    // ... and cut before the amount: its "+ 0" looks like the next row's.
    auto amountInk = [&](std::size_t i) {
        const engine::Rect a = static_cast<WinCell*>(rows->child(i))->winAmountTxt->screenRect();
        return testpixels::count(s, {a.x + a.w / 2, a.y, a.w / 2, a.h}, isDark);  // where "+ 0" is drawn
    };
    EXPECT_NEAR(amountInk(2), amountInk(3), 10);
    // The winner's crown is drawn on its row.
    auto* crown = static_cast<WinCell*>(rows->child(0))->crownObj;
    ASSERT_TRUE(crown->activeSelf());
    const engine::Rect c = crown->screenRect();
    EXPECT_GT(testpixels::count(s, c, [](engine::Color p) { return p.r > 180 && p.g > 140 && p.b < 120; }), 300);
}

TEST(TablePopupsRender, TheChatPanelAndABubbleBesideASeat) {
    Drawn t;
    ASSERT_TRUE(t.renderer);
    ChatUI* ui = ChatUI::open(*t.ctx, *t.table, *t.chatBtn);
    ChatUI::showReceived(*t.ctx, *t.table, *JsonValue::parse(R"({"si":1,"message":"c-Well-played!"})"), t.seatLookup());
    ChatToolTip* emote = ChatUI::showReceived(*t.ctx, *t.table, *JsonValue::parse(R"({"si":3,"message":"e-2"})"), t.seatLookup());
    t.f.runtime.advance(0.6);
    SDL_Surface* s = t.draw("table-chat.png");
    // The panel has come up fully on screen, its cells readable.
    const engine::Rect panel = ui->panelRect->screenRect();
    EXPECT_GE(panel.y, 0);
    EXPECT_LE(panel.y + panel.h, engine::kLogicalHeight);
    for (std::size_t i = 0; i < ui->phraseGrid->childCount(); ++i) {
        auto* cell = static_cast<ChatCell*>(ui->phraseGrid->child(i));
        SCOPED_TRACE(cell->chatTxt->text());
        EXPECT_GT(testpixels::count(s, cell->chatTxt->screenRect(), isDark), 80);
        EXPECT_EQ(testpixels::count(s, cell->screenRect(), isTable), 0);
    }
    for (std::size_t i = 0; i < ui->emoteGrid->childCount(); ++i) {
        const engine::Rect e = ui->emoteGrid->child(i)->screenRect();
        EXPECT_GT(e.y + e.h, panel.y);  // inside the panel
        EXPECT_LT(e.y + e.h, panel.y + panel.h);
    }
    // The emote bubble shows its picture: colour in the middle of the bubble.
    const engine::Rect pic = emote->emoteImage->screenRect();
    EXPECT_GT(testpixels::count(s, pic, [](engine::Color p) { return !isWhite(p) && !isTable(p); }), 500);

    // The phrase bubble by itself, once the panel has gone.
    ui->closeChat();
    t.f.runtime.advance(0.6);
    ChatToolTip* phrase = t.under<ChatToolTip>(*t.table).front();
    s = t.draw("table-chat-bubble.png");
    EXPECT_GT(testpixels::count(s, phrase->chatMsg->screenRect(), isDark), 150);
}

TEST(TablePopupsRender, TheMenuAndTheLeaveConfirmation) {
    Drawn t;
    ASSERT_TRUE(t.renderer);
    auto* menuBtn = t.table->emplaceChild<engine::Button>("menuBtn", "menu");
    menuBtn->setSprite("table/button-menu");
    menuBtn->setSize({88, 88});
    menuBtn->setLocalPosition({300, 560});
    LudoOptionsUI* menu = LudoOptionsUI::open(*t.ctx, *t.table, [] { return true; });
    menu->placeUnder(*menuBtn);
    menu->toggleMenu();
    t.f.runtime.advance(0.3);
    SDL_Surface* s = t.draw("table-menu.png");
    for (auto* option : menu->optionsList) {
        const engine::Rect label = option->find("label")->screenRect();
        EXPECT_GT(testpixels::count(s, label, [](engine::Color p) { return p.r > 200 && p.g > 170; }), 60);
        const engine::Rect icon = option->find("icon")->screenRect();
        EXPECT_GT(testpixels::count(s, icon, [](engine::Color p) { return p.r > 200 && p.g > 90 && p.b < 90; }), 200);
    }
    // Hanging under the button, on screen.
    const engine::Rect panel = menu->menuPanel->screenRect(), button = menuBtn->screenRect();
    EXPECT_NEAR(panel.y, button.y + button.h, 4);
    EXPECT_GT(button.x + button.w / 2, panel.x);
    EXPECT_LT(button.x + button.w / 2, panel.x + panel.w);
    EXPECT_GE(panel.x, 0);
    EXPECT_LE(panel.x + panel.w, engine::kLogicalWidth);

    menu->toggleMenu();
    QuitAlertUI* quit = QuitAlertUI::open(*t.ctx, *t.table, [] { return true; });
    t.f.runtime.advance(0.3);
    s = t.draw("table-leave.png");
    EXPECT_GT(testpixels::count(s, quit->find("Obj/msg")->screenRect(), isDark), 300);
    EXPECT_GT(testpixels::count(s, quit->find("Obj/yesBtn/label")->screenRect(), isWhite), 100);
}
