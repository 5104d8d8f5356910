// Sign-in, sign-out and the server's account pushes.
#include "core/gs.h"
#include "core/messages/handoff.h"
#include "core/messages/messages.h"
#include "engine/settings.h"
#include "net/field.h"
#include "platform/device_id.h"

namespace messages {
namespace {

void onSignInReply(GS& gs, const Message& message) {
    if (gs.isMM) return;  // maintenance: the sign-in does not complete
    const JsonValue& payload = message.data;
    if (gs.connection) gs.connection->onSignedIn();
    // The server hands out the device's secret once; later sign-ins prove the account with it.
    if (auto secret = payload["deviceSecret"].string(); secret && !secret->empty())
        gs.services().deviceId.setSecret(*secret);
    gs.serverConfig = Config(payload["config"]);
    gs.session.myProfile.fillFromSignIn(payload);
    gs.dailyRewardTimer = field::floatNumber(payload, "dailyRewardsTime", 0);
    gs.session.state = parseGameSession(field::string(payload, "ult", "login"));
    // What is stored is a name the next start reads back as the same session.
    gs.services().settings.setString("session", gameSessionName(gs.session.state));
    if (!gs.serverConfig.isPaytm) gs.session.myProfile.isGameReg = false;
    gs.loginToken = field::string(message.envelope, "token", "");
    handOver(gs.links.setExternalPushId, "the push id", gs.session.myProfile.playerId);
    gs.session.myProfile.takeBalances(payload);
    gs.services().settings.save();
    gs.userDataChanged.emit();
    // A JSON null "tbid" means no table, as an absent or empty one does.
    const std::string tableId = payload["tbid"].isNull() ? std::string() : field::string(payload, "tbid", "");
    if (!tableId.empty()) {
        gs.rejoinTable(tableId);
    } else {
        handOver(gs.links.loadDashboard, "the lobby");
    }
    gs.requestLevelRewards();
    gs.requestExchangeOffers();
    gs.requestFriends();
}

}  // namespace

void registerAccount(GS& gs) {
    auto& table = gs.messages;
    table.general("userLogin", [&gs](const Message& m) { onSignInReply(gs, m); });
    table.general("updateAdminMassage", [&gs](const Message& m) {
        gs.adminMessage = field::string(m.data, "msg", "Welcome to Ludo Marigold!");
        gs.isMM = field::boolean(m.data, "MM", false);
        if (gs.isMM) gs.showAlert("Server is in maintenance. Try again after sometime.");
    });
    table.table("multiLogin", [&gs](const Message&) {
        gs.showToast("You login in another device!");
        gs.services().settings.deleteAll();
        gs.openScreen("LoginUI");
    });
    table.table("appLogout", [&gs](const Message&) {
        gs.showToast("Logout Successfully!");
        gs.services().settings.deleteKey("Privacy");
        gs.openScreen("LoginUI");
    });
}

}  // namespace messages
