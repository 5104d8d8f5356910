// The current event: entry and rewards.
#include "core/format.h"
#include "core/gs.h"
#include "core/messages/handoff.h"
#include "core/messages/messages.h"
#include "net/field.h"

namespace messages {
namespace {
}

void registerEvents(GS& gs) {
    auto& table = gs.messages;
    table.general("getCurrentEvent", [&gs](const Message& m) {
        // The link gets the whole envelope here, not only its data.
        handOver(gs.links.eventInit, "the current event", m.envelope);
    });
    table.general("buyEventDiamonds", [&gs](const Message& m) {
        handOver(gs.links.eventEnterFromDiamonds, "an event entry", m.envelope);
    });
    table.general("eventCollectReward", [&gs](const Message& m) {
        // Coins win when both amounts are above zero: gifts_chips 500 with gifts_diamonds 5 toasts
        // "500 coins added successfully". With gifts_chips zero or absent the gems amount is
        // shown, 0 if that is absent too.
        const bool coins = field::number(m.data, "gifts_chips", 0) > 0;
        const std::string amount = formatGeneral(field::number(m.data, coins ? "gifts_chips" : "gifts_diamonds", 0));
        // Balances are taken before the signal, so its listeners read the new ones.
        gs.session.myProfile.takeBalances(m.data);
        gs.userDataChanged.emit();
        gs.showToast(amount + (coins ? " coins added successfully" : " gems added successfully"));
        handOver(gs.links.eventCollectReward, "an event reward");
        handOver(gs.links.destroyLargeEventPopup, "the large event pop-up");
    });
}

}  // namespace messages
