// Esc away from the table: the topmost lobby pop-up (or sign-in panel) closes
// as its close control would, one per press, and nothing under a modal
// overlay moves.
#include <gtest/gtest.h>

#include <functional>

#include "support/open_popup.h"
#include "core/alert_ui.h"
#include "core/back_key.h"
#include "login_fixture.h"
#include "screens/lobby/contact_ui.h"
#include "screens/lobby/setting_ui.h"
#include "screens/login/change_password_ui.h"
#include "screens/tables/join_table_ui.h"
#include "screens/tables/ludo_selection.h"
#include "screens/tables/online_table_selection.h"
#include "screens/tables/private_table_ui.h"
#include "tables_fixture.h"

namespace {

// Pop-ups that are still there and not on their way out, anywhere under `node`.
int openPopups(const engine::Node& node) {
    int n = 0;
    for (const auto& child : node.children()) {
        if (child->isDestroyed()) continue;
        if (auto* screen = dynamic_cast<const core::LayoutNode*>(child.get()); screen && screen->interactable()) ++n;
        n += openPopups(*child);
    }
    return n;
}

}  // namespace

TEST(BackKey, EscClosesEachLobbyPopUpAsItsCloseControlWould) {
    struct Case {
        const char* name;
        std::function<void(TablesFixture&)> open;
    };
    const Case cases[] = {
        {"SettingUI", [](TablesFixture& t) { t.lobby->onButton("setting"); }},
        {"PrivateTableUI", [](TablesFixture& t) { t.lobby->onButton("private"); }},
        {"OnlineTableSelection", [](TablesFixture& t) { t.lobby->onButton("online"); }},
        {"LudoSelection", [](TablesFixture& t) { LudoSelection::open(*t.ctx, *t.lobby); }},
        {"JoinTableUI", [](TablesFixture& t) { JoinTableUI::open(*t.ctx, *t.lobby); }},
        {"ChangePasswordUI", [](TablesFixture& t) { ChangePasswordUI::open(*t.ctx, *t.lobby); }},
        {"ContactUI", [](TablesFixture& t) { ContactUI::open(*t.ctx, *t.lobby); }},
        {"AlertUI", [](TablesFixture& t) { t.gs().showAlert("Something went wrong."); }},
    };
    for (const auto& c : cases) {
        TablesFixture t;
        const int lobbyScreens = openPopups(t.screens);
        c.open(t);
        t.advance(0.35);  // opened and settled
        ASSERT_EQ(openPopups(t.screens), lobbyScreens + 1) << c.name;
        const auto sounds = t.sounds();
        EXPECT_TRUE(core::pressBack(t.screens)) << c.name;
        EXPECT_EQ(t.sounds(), sounds + 1) << c.name << ": the close control's click";
        t.advance(0.35);
        EXPECT_EQ(openPopups(t.screens), lobbyScreens) << c.name;
        EXPECT_TRUE(t.sender.sent.empty()) << c.name;
        EXPECT_TRUE(t.lobby->isShown()) << c.name;
        // With nothing left to close the lobby keeps the key.
        EXPECT_FALSE(core::pressBack(t.screens)) << c.name;
    }
}

TEST(BackKey, OnePressClosesOnlyTheTopmostAndTheLoadingOverlayKeepsTheKey) {
    TablesFixture t;
    t.lobby->onButton("online");
    t.gs().showAlert("No table available!");
    t.advance(0.35);
    EXPECT_TRUE(core::pressBack(t.screens));
    t.advance(0.35);
    EXPECT_EQ(openPopup<AlertUI>(t.screens), nullptr);
    EXPECT_NE(t.shown<OnlineTableSelection>(), nullptr);  // still there under the alert

    t.preloader->show(10, "");
    EXPECT_FALSE(core::pressBack(t.screens));  // a request is under way: nothing under the overlay moves
    t.advance(0.35);
    EXPECT_NE(t.shown<OnlineTableSelection>(), nullptr);

    t.preloader->hide();
    EXPECT_TRUE(core::pressBack(t.screens));
    t.advance(0.35);
    EXPECT_EQ(t.shown<OnlineTableSelection>(), nullptr);
}

TEST(BackKey, TheSignInScreensPanelsGoBackToTheFirst) {
    LoginFixture f;
    f.gs->openScreen("LoginUI");
    f.runtime.advance(0.6);
    for (const char* show : {"show-register", "show-forgot"}) {
        f.login->onButton(show);
        ASSERT_FALSE(f.login->subObjects[0]->activeSelf()) << show;
        EXPECT_TRUE(core::pressBack(f.root)) << show;
        EXPECT_TRUE(f.login->subObjects[0]->activeSelf()) << show;
        EXPECT_FALSE(f.login->subObjects[1]->activeSelf() || f.login->subObjects[2]->activeSelf()) << show;
    }
    EXPECT_FALSE(core::pressBack(f.root));  // the first panel has nothing to go back to

    // A pop-up over the sign-in screen goes first.
    f.login->onButton("show-register");
    ChangePasswordUI::open(*f.ctx, f.root);
    f.runtime.advance(0.35);
    EXPECT_TRUE(core::pressBack(f.root));
    EXPECT_EQ(openPopup<ChangePasswordUI>(f.root), nullptr);
    EXPECT_TRUE(f.login->subObjects[1]->activeSelf());
}
