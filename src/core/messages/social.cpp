// Friends, friend requests, invitations and profiles.
#include "core/gs.h"
#include "core/messages/handoff.h"
#include "core/messages/messages.h"
#include "net/field.h"

namespace messages {
namespace {
}

void registerSocial(GS& gs) {
    auto& table = gs.messages;
    table.general("addFriendResponse", [&gs](const Message& m) {
        // The outcome is read from the wording of the message, case-sensitively. A decline is
        // tested first, and a text with neither phrase does nothing.
        if (contains(m.text, "Request Decline")) {
            gs.showToast("Request Declined!");
        } else if (contains(m.text, "Successfully")) {
            gs.showToast(field::string(m.data, "userName", "") + " accepted your friend request!");
            // The new friend is not added here; the list is requested again instead.
            gs.requestFriends();
        }
    });
    table.general("inviteFriend", [&gs](const Message& m) {
        // Matches inside longer words too: a text with "Nothing" also ends here.
        if (contains(m.text, "Not")) return;
        gs.inviteFriendToPrivateTable(field::string(m.data, "userName", ""),
                                  field::string(m.data, "code", ""),
                                  field::number(m.data, "tblBootedAmount", 0),
                                  field::string(m.data, "playerId", ""));
    });
    table.general("inviteFriendDecline", [&gs](const Message& m) {
        // The whole text must match, unlike the searches above: "Successfully sent" would show
        // nothing.
        if (m.text == "Successfully")
            gs.showToast(field::string(m.data, "userName", "") + " declined your Friendly Battle request.");
    });
    table.general("addFriend", [&gs](const Message& m) {
        if (contains(m.text, "Already")) return;
        handOver(gs.links.showFriendRequest, "a friend request",
                 social::friendRequestText(field::string(m.data, "userName", "")),
                 field::string(m.data, "playerId", ""));
    });
    table.table("viewFriends", [&gs](const Message& m) {
        const JsonValue& list = m.data;
        // Checked before the clear, so a payload that is empty or no list leaves friendsList and
        // the screen as they were.
        if (!list.isArray() || list.size() == 0) return;
        gs.friendsList.clear();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const JsonValue& info = list.at(i)["uInfo"];
            // An entry without profile data is skipped rather than listed as an empty friend.
            if (info.isArray() && info.size() > 0) gs.friendsList.push_back(info.at(0));
            else engine::log::warn("messages", "a friend entry without \"uInfo\" was skipped");
        }
        // The screen gets the list as received, skipped entries included, so positions can differ
        // from friendsList: if the second of three entries is skipped, the third is at 2 here and
        // at 1 there.
        handOver(gs.links.updateFriendsListing, "the friends list", list);
    });
    table.table("UserLoginStatus", [&gs](const Message& m) {
        handOver(gs.links.findAndUpdateFriendsListing, "a friend's status", m.data);
    });
    // Only the id is handed over; friendsList is not changed here.
    table.table("removeFriend", [&gs](const Message& m) {
        handOver(gs.links.removeFriend, "a removed friend", field::string(m.data, "playerId", ""));
    });
    table.table("viewProfile", [&gs](const Message& m) { handOver(gs.links.showProfile, "a profile", m.data); });
}

}  // namespace messages
