// The game table's messages.
#include "core/gs.h"
#include "core/messages/messages.h"
#include "net/kq_utility.h"

namespace messages {

void registerTable(GS& gs) {
    auto& table = gs.messages;
    // The answer to a capture probe; only tallied.
    table.general("check_kukari", [&gs](const Message& m) {
        gs.killresponseList.push_back(1);
        (KQUtility::BOOL_ParseAndGetValue(m.data, "IsKill", false) ? gs.killCountList : gs.killNonCountList).push_back(1);
    });
    // A balance changed outside a reply.
    table.table("UC", [&gs](const Message& m) {
        gs.myProfile.takeBalances(m.data);
        GS::OnUpdateUserData();
    });
}

}  // namespace messages
