#pragma once
// Where the message handlers hand over to screens. Each screen controller
// fills in its own entries when it is created and clears them when it goes;
// an entry nobody filled in is skipped with a debug line.
#include <functional>
#include <string>
#include <vector>

#include "net/json_value.h"

struct ScreenLinks {
    // Sign-in screen.
    std::function<void()> loadDashboard;
    std::function<void()> autoLogin;
    // Lobby.
    std::function<void(const JsonValue& payload)> updateFriendsListing;
    std::function<void(const JsonValue& payload)> findAndUpdateFriendsListing;
    std::function<void(const std::string& playerId)> removeFriend;
    std::function<void()> updateLevelAndExp;
    std::function<void(std::vector<JsonValue> offers)> replaceDiamondsToCoinsListing;
    // The server seated the player ("GT"): the table screen opens, the lobby's table pop-ups close.
    std::function<void()> loadLudoPlay;
    // Store page.
    std::function<void()> storeUpdateUI;
    // Player profile pop-up.
    std::function<void(const JsonValue& payload)> showProfile;
    // KYC pop-up: closes it and answers whether it was open.
    std::function<bool()> closeKycPopup;
    // Events page.
    std::function<void(const JsonValue& message)> eventInit;
    std::function<void(const JsonValue& message)> eventEnterFromDiamonds;
    std::function<void()> eventCollectReward;
    std::function<void()> destroyLargeEventPopup;
    // Invitations and friend requests.
    std::function<void(const std::string& name, const std::string& code, double stake, const std::string& playerId)>
        showInvitation;
    std::function<void(const std::string& label, const std::string& playerId)> showFriendRequest;
    // A new game on the same table ("RTS"): the in-table friends list closes.
    std::function<void()> closeFriendsListing;
    // Notifications.
    std::function<void(const std::string& playerId)> setExternalPushId;
    std::function<void(const std::string& title, const std::string& text, double seconds)> createNotification;
    // A tapped notification left an invitation: the lobby shows it now if it is showing.
    std::function<void()> showPendingInvitation;
};
