// Rewards, level rewards, the exchange offers, the table offers and the refusals of a seat.
#include <algorithm>

#include "core/format.h"
#include "core/gs.h"
#include "core/messages/handoff.h"
#include "core/messages/messages.h"
#include "engine/log.h"
#include "net/field.h"
#include "net/secrets.h"

namespace messages {
namespace {

// Amounts in toasts: exact values in general format (500, 2.5).
std::string amountText(const JsonValue& payload, std::string_view key) {
    return formatGeneral(field::number(payload, key, 0));
}

// A table id as the server names tables: 1-64 printable ASCII characters; anything else names no table.
std::string tableIdOf(const JsonValue& data) {
    const std::string* id = data["tbid"].stringPtr();
    if (!id || id->empty()) return {};
    const bool plain = id->size() <= 64 && std::all_of(id->begin(), id->end(), [](char c) { return c > 0x20 && c < 0x7F; });
    if (!plain) {
        engine::log::warn("lobby", "a refusal's table id that is no table id was ignored: " + data["tbid"].dump());
        return {};
    }
    return *id;
}

// The server refused a seat. When the player still sits at a table it names that table, and the
// player goes back to it or leaves it; otherwise the refusal is a plain alert.
void onSeatRefused(GS& gs, const Message& m) {
    const std::string tableId = tableIdOf(m.data);
    if (tableId.empty()) return gs.showAlert(m.text);
    gs.offerTableChoice(m.text, tableId);
}

std::vector<JsonValue> elements(const JsonValue& list) {
    std::vector<JsonValue> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.at(i));
    return out;
}

}  // namespace

void registerLobby(GS& gs) {
    auto& table = gs.messages;
    table.general("dailyRewards", [&gs](const Message& m) {
        gs.dailyRewardTimer = field::floatNumber(m.data, "timer", 0);
        if (m.status != "Success") {
            gs.showToast("Wait for " + formatCountdown(gs.dailyRewardTimer));
            return;
        }
        gs.session.myProfile.takeBalances(m.data);
        gs.showToast("Reward " + amountText(m.data, "dailyRewards") + " added successfully!");
        handOver(gs.links.createNotification, "the daily-bonus reminder", "Your Daily Bonus is Ready! Click here to claim",
                 "Nice! We will remind you when your next reward is ready!", gs.dailyRewardTimer);
        gs.userDataChanged.emit();
    });
    table.general("videoSeenRewards", [&gs](const Message& m) {
        if (m.status != "Success") {
            // Refused (the day's limit, too soon, an ad the server did not see finished): its reason.
            if (!m.text.empty()) gs.showToast(m.text);
            return;
        }
        gs.session.myProfile.takeBalances(m.data);
        gs.showToast("Reward " + amountText(m.data, "videoSeenRewards") + " added successfully!");
        gs.userDataChanged.emit();
    });
    table.table("levelRewards", [&gs](const Message& m) {
        gs.levelRewardListing = elements(m.data);
        handOver(gs.links.updateLevelAndExp, "the level rewards");
    });
    table.table("diamondPurchaseChipsStore", [&gs](const Message& m) {
        if (!m.data.isArray()) {
            engine::log::warn("lobby", "exchange offers that are not a list were ignored");
            return;
        }
        handOver(gs.links.replaceDiamondsToCoinsListing, "the exchange offers", elements(m.data));
        handOver(gs.links.storeUpdateUI, "the store page");
    });
    table.table("diamondsPurchaseChips", [&gs](const Message& m) {
        gs.session.myProfile.takeBalances(m.data);
        gs.showToast(amountText(m.data, "purchase_chips") + " Coins added successfully!");
        gs.userDataChanged.emit();
    });
    table.table("buyChipsDiamond", [&gs](const Message& m) {
        // The payload is shown as the server sent it, less anything secret.
        gs.showToast("Diamonds " + net::maskSecrets(m.data).dump());
    });
    table.table("tableList", [&gs](const Message& m) { gs.tableOffers.replace(m.data); });
    for (const char* en : {"selectTableAndJoin", "createPrivateTable", "joinPrivateTable"})
        table.refusal(en, [&gs](const Message& m) { onSeatRefused(gs, m); });
}

}  // namespace messages
