// One short-number format for every amount: the lobby's balance and a seat
// panel's chips read the same for the same amount.
#include <gtest/gtest.h>

#include "core/format.h"
#include "screens/lobby/dashboard_ui.h"
#include "table_fixture.h"

TEST(AmountFormat, TheLobbyAndTheSeatPanelShowAnAmountAlike) {
    for (double amount : {5080.0, 1500.0, 12345.0, 999999.0, 1234567.0, 640.0}) {
        TableFixture f;
        auto* lobby = static_cast<DashboardUI*>(f.screens.addChild(std::make_unique<DashboardUI>(*f.ctx)));
        f.gs->session.myProfile.chips = amount;
        f.gs->userDataChanged.emit();
        f.table({TableFixture::seat(0, "me", "", amount), TableFixture::seat(2, "bob", "", amount)}, 2, 0);
        const std::string shown = FormatNumber(amount);
        EXPECT_EQ(lobby->usercoinTxt->text(), shown + " <sprite=1>") << amount;
        for (int seat : {0, 2}) {
            const LPlayer* view = f.ui->seatOf(seat);
            ASSERT_TRUE(view && view->seatPanel) << seat;
            EXPECT_EQ(view->seatPanel->playerChips->text(), shown) << amount << " at seat " << seat;
        }
    }
    EXPECT_EQ(FormatNumber(5080), "5.08K");
}
