// The two message routers of GS and every message that is not about the game
// table: sign-in, account, lobby, social, event and wallet.
#include <cmath>

#include "core/format.h"
#include "core/gs.h"
#include "core/preloader.h"
#include "engine/log.h"
#include "net/kq_utility.h"

namespace {

constexpr const char* kTag = "router";
using K = KQUtility;

// Amounts in toasts: 64-bit values in general format (500, 2.5).
std::string amountText(const JsonValue& payload, std::string_view key) {
    // A missing amount reads as 0, so the toast still has a number in it.
    return formatGeneral(K::DOUBLE_ParseAndGetValue(payload, key, 0));
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Calls a screen's link if one is set; otherwise it writes a debug line and the message is
// dropped, not queued for a screen that appears later. `what` is used only for that line.
template <class F, class... Args>
void handOver(const F& link, const char* what, Args&&... args) {
    if (link) link(std::forward<Args>(args)...);
    else engine::log::debug(kTag, std::string("no screen takes ") + what + " yet");
}

}  // namespace

// Entry point for a server message. It reads the code "en", then takes one of three paths: an
// error status ends in an alert here, a code known to routeGeneral is finished there, and the rest
// goes to LudoResponse, which gets only the "data" part.
void GS::SocketHandler_OnSocketResponse(const JsonValue& message) {
    const std::string en = K::STRING_ParseAndGetValue(message, "en", "");
    // Done before any branch so that error replies also release the screen. It must stay ahead of
    // routing, because onSignInReply can put the preloader up again for a table rejoin, and hiding
    // it later would undo that.
    if (Preloader::Inst) Preloader::Inst->DisablePreloader();
    const std::string text = K::STRING_ParseAndGetValue(message, "message", "");
    const JsonValue payload = message["data"];
    LogEvent_Analytics(en);
    // Only the exact text "error" is caught here. Other values pass through, and the branches that
    // care, such as the reward ones, test for "Success" themselves.
    if (message.has("status") && K::STRING_ParseAndGetValue(message, "status", "") == "error") {
        // Stays empty for every failure except a refused sign-in, whose payload may carry a link
        // for the alert.
        std::string url;
        if (en == "userLogin") {
            OpenScreenUI("LoginUI");
            url = K::STRING_ParseAndGetValue(payload, "url", "");
        } else if (en == "tableList") {
            // A refused table list is remembered as well as shown: the status and the message text
            // stay in these two fields after the alert.
            gameStatus = K::STRING_ParseAndGetValue(payload, "gameStatus", "");
            gameStopMsg = text;
        }
        ShowAlert(text, url);
        return;
    }
    // The order matters for codes both routers might know: the first one to accept a code ends the
    // routing.
    if (routeGeneral(en, message, payload, text)) return;
    LudoResponse(en, payload);
}

// Returns true when the code is one of its own, even if the branch then did nothing, as with
// "videoSeenRewards" without "Success". False means only that the code is unknown here, which
// sends the message on to LudoResponse.
bool GS::routeGeneral(const std::string& en, const JsonValue& message, const JsonValue& payload,
                      const std::string& text) {
    const std::string status = K::STRING_ParseAndGetValue(message, "status", "");
    if (en == "userLogin") {
        onSignInReply(message, payload);
    } else if (en == "addFriendResponse") {
        // The outcome is read from the wording of the message, case-sensitively. "Request Decline"
        // also matches "Request Declined"; a text with neither phrase is accepted silently.
        if (contains(text, "Request Decline")) {
            ShowToastMsg("Request Declined!");
        } else if (contains(text, "Successfully")) {
            ShowToastMsg(K::STRING_ParseAndGetValue(payload, "userName", "") + " accepted your friend request!");
            // Asks the server for the list again; friendsList changes only when the "viewFriends"
            // reply reaches LudoResponse.
            ViewFriends();
        }
    } else if (en == "dailyRewards") {
        if (status == "Success") {
            // Balances are taken before OnUpdateUserData() below, so that call runs with the new
            // amounts. The timer is likewise read before it is passed to the reminder.
            myProfile.takeBalances(payload);
            dailyRewardTimer = K::FLOAT_ParseAndGetValue(payload, "timer", 0);
            ShowToastMsg("Reward " + amountText(payload, "dailyRewards") + " added successfully!");
            handOver(links.createNotification, "the daily-bonus reminder",
                     "Your Daily Bonus is Ready! Click here to claim",
                     "Nice! We will remind you when your next reward is ready!", dailyRewardTimer);
            OnUpdateUserData();
        } else {
            // Any status other than "Success" lands here; the timer in the reply is the wait shown
            // in the toast.
            dailyRewardTimer = K::FLOAT_ParseAndGetValue(payload, "timer", 0);
            ShowToastMsg("Wait for " + formatCountdown(dailyRewardTimer));
        }
    } else if (en == "videoSeenRewards") {
        if (status == "Success") {
            myProfile.takeBalances(payload);
            ShowToastMsg("Reward " + amountText(payload, "videoSeenRewards") + " added successfully!");
            OnUpdateUserData();
        }
    } else if (en == "inviteFriend") {
        // A text containing "Not" means there is no invitation to show.
        if (!contains(text, "Not"))
            InviteFriendForPrivate(K::STRING_ParseAndGetValue(payload, "userName", ""),
                                   K::STRING_ParseAndGetValue(payload, "code", ""),
                                   K::DOUBLE_ParseAndGetValue(payload, "tblBootedAmount", 0),
                                   K::STRING_ParseAndGetValue(payload, "playerId", ""));
    } else if (en == "inviteFriendDecline") {
        // Here the whole text must equal "Successfully"; a longer sentence that contains the word
        // shows no toast.
        if (text == "Successfully")
            ShowToastMsg(K::STRING_ParseAndGetValue(payload, "userName", "") + " declined your Friendly Battle request.");
    } else if (en == "addFriend") {
        if (!contains(text, "Already"))
            handOver(links.showFriendRequest, "a friend request",
                     "<color=yellow>" + K::STRING_ParseAndGetValue(payload, "userName", "") +
                         "</color>\n<size=30>sent a friend request!",
                     K::STRING_ParseAndGetValue(payload, "playerId", ""));
    } else if (en == "paytmBlcUpdate") {
        myProfile.chips = K::DOUBLE_ParseAndGetValue(payload, "chips", 0);
        OnUpdateUserData();
        ShowAlert(text);
    } else if (en == "paytmKyc") {
        _config.readKyc(payload);
        // The toast needs both a set link and a true result from it. The KYC data above is stored
        // in either case.
        if (links.closeKycPopup && links.closeKycPopup()) ShowToastMsg("KYC Details updated successfully!");
    } else if (en == "paytmWithDrawReq") {
        // nothing beyond the common steps
    } else if (en == "getCurrentEvent") {
        handOver(links.eventInit, "the current event", message);
    } else if (en == "buyEventDiamonds") {
        handOver(links.eventEnterFromDiamonds, "an event entry", message);
    } else if (en == "eventCollectReward") {
        // The sign of gifts_chips picks both the amount and its unit. With gifts_chips 500 the
        // toast reads "500 coins added successfully"; with gifts_chips 0 and gifts_diamonds 20 it
        // reads "20 gems added successfully".
        double gifts = K::DOUBLE_ParseAndGetValue(payload, "gifts_chips", 0);
        std::string amount = amountText(payload, gifts > 0 ? "gifts_chips" : "gifts_diamonds");
        // These fields are overwritten with the values in the reply, not increased by the gift.
        myProfile.chips = K::DOUBLE_ParseAndGetValue(payload, "chips", 0);
        myProfile.diamonds = K::DOUBLE_ParseAndGetValue(payload, "diamonds", 0);
        OnUpdateUserData();
        ShowToastMsg(amount + (gifts > 0 ? " coins added successfully" : " gems added successfully"));
        handOver(links.eventCollectReward, "an event reward");
        handOver(links.destroyLargeEventPopup, "the large event pop-up");
    } else if (en == "updateAdminMassage") {
        adminMessage = K::STRING_ParseAndGetValue(payload, "msg", "Welcome to Ludo KQ Game!");
        // While this flag is true onSignInReply returns at once; a later message of this kind
        // without a true "MM" clears it.
        isMM = K::BOOL_ParseAndGetValue(payload, "MM", false);
        if (isMM) ShowAlert("Server is in maintenance. Try again after sometime.");
    } else if (en == "check_kukari") {
        // Each reply adds one entry to this list and one to exactly one of the two lists below,
        // chosen by "IsKill", with a missing flag counted as not killed. The list lengths are the
        // counts; the stored 1 carries nothing more.
        killresponseList.push_back(1);
        (K::BOOL_ParseAndGetValue(payload, "IsKill", false) ? killCountList : killNonCountList).push_back(1);
    } else {
        return false;
    }
    return true;
}

// Completes a successful sign-in: it takes over the token, configuration, profile and session,
// then either rejoins the table the player was at or opens the lobby. The steps build on each
// other, so configuration and profile must be filled before the code below reads them.
void GS::onSignInReply(const JsonValue& message, const JsonValue& payload) {
    if (isMM) return;  // maintenance: the sign-in does not complete
    isSocketDisconnect = onceTry = isReloginCalled = false;
    _tmpToken = K::STRING_ParseAndGetValue(message, "token", "");
    // Replaces the whole configuration; the isPaytm test further down must see this new one.
    _config = Config(payload["config"]);
    myProfile.fillFromSignIn(payload);
    dailyRewardTimer = K::FLOAT_ParseAndGetValue(payload, "dailyRewardsTime", 0);
    const std::string ult = K::STRING_ParseAndGetValue(payload, "ult", "login");
    session = parseGameSession(ult);
    // What is stored is a name the next start reads back as the same session.
    services_.settings.setString("session", gameSessionName(session));
    if (!_config.isPaytm) myProfile.isGameReg = false;
    handOver(links.setExternalPushId, "the push id", myProfile.playerId);
    myProfile.takeBalances(payload);
    // Comes after setString() so that the session name is part of what is saved.
    services_.settings.save();
    OnUpdateUserData();
    // A JSON null "tbid" means no table, as an absent or empty one does.
    const JsonValue tbid = payload["tbid"];
    const std::string tableId = tbid.isNull() ? std::string() : K::STRING_ParseAndGetValue(payload, "tbid", "");
    if (!tableId.empty()) {
        // With a table to return to, the lobby is not loaded; the preloader covers the screen
        // while the "RJT" request is under way.
        if (Preloader::Inst) Preloader::Inst->EnablePreloader(10, "");
        JsonValue rejoin = JsonValue::object();
        rejoin.set("_id", JsonValue(myProfile._id));
        rejoin.set("tbid", JsonValue(tableId));
        SocketHandler_OnSocketEmit("RJT", rejoin);
    } else {
        handOver(links.loadDashboard, "the lobby");
    }
    // These three requests go out on both paths, rejoin or lobby. Their replies arrive later as
    // separate messages and are handled in LudoResponse.
    LevelRewardsListing();
    DiamondsForCoinsListing();
    ViewFriends();
}

// Handles the codes routeGeneral did not accept, mostly by passing the payload to a screen's link.
// Loops over `data` need no type check, since size() is 0 for anything but an array.
void GS::LudoResponse(const std::string& en, const JsonValue& data) {
    if (en == "viewFriends") {
        // Returning before clear() keeps the previous friends when the reply has no entries.
        if (!data.isArray() || data.size() == 0) return;
        friendsList.clear();
        for (std::size_t i = 0; i < data.size(); ++i) {
            // The profile is the first element of the "uInfo" array. A missing key gives null,
            // which fails the isArray() test below.
            JsonValue info = data.at(i)["uInfo"];
            // An entry without profile data is skipped rather than listed as an empty friend.
            if (info.isArray() && info.size() > 0) friendsList.push_back(info.at(0));
            else engine::log::warn(kTag, "a friend entry without \"uInfo\" was skipped");
        }
        // The screen gets the reply as received, not friendsList, so entries skipped above are
        // still in what it sees.
        handOver(links.updateFriendsListing, "the friends list", data);
    } else if (en == "UserLoginStatus") {
        handOver(links.findAndUpdateFriendsListing, "a friend's status", data);
    } else if (en == "removeFriend") {
        handOver(links.removeFriend, "a removed friend", K::STRING_ParseAndGetValue(data, "playerId", ""));
    } else if (en == "viewProfile") {
        handOver(links.showProfile, "a profile", data);
    } else if (en == "levelRewards") {
        // Cleared first, so a repeated reply replaces the rewards and does not add them twice.
        levelRewardListing.clear();
        for (std::size_t i = 0; i < data.size(); ++i) levelRewardListing.push_back(data.at(i));
        handOver(links.updateLevelAndExp, "the level rewards");
    } else if (en == "diamondPurchaseChipsStore") {
        std::vector<JsonValue> offers;
        for (std::size_t i = 0; i < data.size(); ++i) offers.push_back(data.at(i));
        // The local list is moved into the link, so it must not be used after this line.
        handOver(links.replaceDiamondsToCoinsListing, "the exchange offers", std::move(offers));
        handOver(links.storeUpdateUI, "the store page");
    } else if (en == "diamondsPurchaseChips") {
        myProfile.takeBalances(data);
        ShowToastMsg(amountText(data, "purchase_chips") + " Coins added successfully!");
        OnUpdateUserData();
    } else if (en == "buyChipsDiamond") {
        ShowToastMsg("Diamonds " + data.dump());
    } else if (en == "tableList") {
        handOver(links.playTableUpdate, "the table list", data);
    } else if (en == "multiLogin") {
        ShowToastMsg("You login in another device!");
        // Removes every stored setting, including the "session" name written at sign-in, whereas
        // "appLogout" below removes only the "Privacy" key.
        services_.settings.deleteAll();
        OpenScreenUI("LoginUI");
    } else if (en == "appLogout") {
        ShowToastMsg("Logout Successfully!");
        services_.settings.deleteKey("Privacy");
        OpenScreenUI("LoginUI");
    }
    // Table codes join here with the table; anything else is ignored.
}

// Sends a request with an empty object as its data; the answer comes back under the same code. The
// next two work the same way.
void GS::ViewFriends() { SocketHandler_OnSocketEmit("viewFriends", JsonValue::object()); }
void GS::LevelRewardsListing() { SocketHandler_OnSocketEmit("levelRewards", JsonValue::object()); }
void GS::DiamondsForCoinsListing() { SocketHandler_OnSocketEmit("diamondPurchaseChipsStore", JsonValue::object()); }

// Scans the list built from the last "viewFriends" reply that had entries. string() gives nothing
// for other kinds, so an entry whose "playerId" is a JSON number never matches.
bool GS::isYourFriend(const std::string& playerId) const {
    for (const auto& friendInfo : friendsList) {
        auto id = friendInfo["playerId"].string();
        if (id && *id == playerId) return true;
    }
    return false;
}

void GS::InviteFriendForPrivate(const std::string& name, const std::string& code, double stake,
                                const std::string& playerId) {
    handOver(links.showInvitation, "an invitation", name, code, stake, playerId);
}
