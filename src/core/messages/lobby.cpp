// Rewards, level rewards, the exchange offers and the table offers.
#include "core/format.h"
#include "core/gs.h"
#include "core/messages/handoff.h"
#include "core/messages/messages.h"
#include "net/kq_utility.h"
#include "net/secrets.h"

namespace messages {
namespace {

using K = KQUtility;

// Amounts in toasts: exact values in general format (500, 2.5).
std::string amountText(const JsonValue& payload, std::string_view key) {
    return formatGeneral(K::DOUBLE_ParseAndGetValue(payload, key, 0));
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
        gs.dailyRewardTimer = K::FLOAT_ParseAndGetValue(m.data, "timer", 0);
        if (m.status != "Success") {
            gs.ShowToastMsg("Wait for " + formatCountdown(gs.dailyRewardTimer));
            return;
        }
        gs.myProfile.takeBalances(m.data);
        gs.ShowToastMsg("Reward " + amountText(m.data, "dailyRewards") + " added successfully!");
        handOver(gs.links.createNotification, "the daily-bonus reminder", "Your Daily Bonus is Ready! Click here to claim",
                 "Nice! We will remind you when your next reward is ready!", gs.dailyRewardTimer);
        GS::OnUpdateUserData();
    });
    table.general("videoSeenRewards", [&gs](const Message& m) {
        if (m.status != "Success") return;
        gs.myProfile.takeBalances(m.data);
        gs.ShowToastMsg("Reward " + amountText(m.data, "videoSeenRewards") + " added successfully!");
        GS::OnUpdateUserData();
    });
    table.table("levelRewards", [&gs](const Message& m) {
        gs.levelRewardListing = elements(m.data);
        handOver(gs.links.updateLevelAndExp, "the level rewards");
    });
    table.table("diamondPurchaseChipsStore", [&gs](const Message& m) {
        handOver(gs.links.replaceDiamondsToCoinsListing, "the exchange offers", elements(m.data));
        handOver(gs.links.storeUpdateUI, "the store page");
    });
    table.table("diamondsPurchaseChips", [&gs](const Message& m) {
        gs.myProfile.takeBalances(m.data);
        gs.ShowToastMsg(amountText(m.data, "purchase_chips") + " Coins added successfully!");
        GS::OnUpdateUserData();
    });
    table.table("buyChipsDiamond", [&gs](const Message& m) {
        // The payload is shown as the server sent it, less anything secret.
        gs.ShowToastMsg("Diamonds " + net::maskSecrets(m.data).dump());
    });
    table.table("tableList", [&gs](const Message& m) { handOver(gs.links.playTableUpdate, "the table list", m.data); });
}

}  // namespace messages
