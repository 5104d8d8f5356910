// The lobby's offer model: one wrap-around rule for every stepper.
#include <gtest/gtest.h>

#include "core/lobby/table_offers.h"

TEST(TableOffers, StepWrapsAtBothEndsAndAnEmptyListStepsNowhere) {
    lobby::TableOffers offers;
    int changes = 0;
    // Subscribed before replace() so that the notification for the new list is counted too.
    offers.changed.subscribe(&changes, [&] { ++changes; });
    offers.replace(*JsonValue::parse(R"([{"_id":"a","ms":2,"tblBootedAmount":100},{"_id":"b","ms":2,"tblBootedAmount":200},
        {"_id":"c","ms":2,"tblBootedAmount":300},{"_id":"solo","ms":4,"tblBootedAmount":50}])"));
    struct Case {
        int seats;
        bool increase;
        std::int32_t index;
        const char* label;
    };
    // The cases share one model, so their order matters: for 2 seats the index goes 0 -> 2 -> 0 ->
    // 1. Four seats have a single offer, which wraps onto itself; 3 seats have none and show a
    // dash.
    for (const Case c : {Case{2, false, 2, "300 <sprite=1>"}, Case{2, true, 0, "100 <sprite=1>"},
                         Case{2, true, 1, "200 <sprite=1>"}, Case{4, true, 0, "50 <sprite=1>"},
                         Case{4, false, 0, "50 <sprite=1>"}, Case{3, true, 0, "\u2014"}, Case{3, false, 0, "\u2014"}}) {
        offers.step(c.seats, c.increase);
        EXPECT_EQ(offers.index(c.seats), c.index) << c.seats << " " << c.increase;
        EXPECT_EQ(offers.stakeLabel(c.seats), c.label) << c.seats << " " << c.increase;
    }
    EXPECT_EQ(offers.selected(3), nullptr);
    EXPECT_EQ(offers.index(2), 1);  // other seat counts keep theirs
    // One from replace() and one from each of the seven steps, even those that leave the index at
    // 0.
    EXPECT_EQ(changes, 8);

    offers.select(2, 7);  // outside the list: its first offer
    EXPECT_EQ(offers.index(2), 0);
    // Wraps from 0 back to 2, so that selectFirstOffers() has something to reset.
    offers.step(2, false);
    offers.selectFirstOffers();
    EXPECT_EQ(offers.index(2), 0);
}
