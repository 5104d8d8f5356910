/*
 * Picks the leave message by whether the player holds a seat and emits it with an empty object.
 */
#include "screens/tables/leave_request.h"

#include "core/gs.h"

namespace tables {

const char* leaveRequestCode(bool holdsSeat) { return holdsSeat ? "leaveTable" : "leaveClubRoom"; }

void sendLeaveRequest(GS& gs, bool holdsSeat) { gs.SocketHandler_OnSocketEmit(leaveRequestCode(holdsSeat), JsonValue::object()); }

}  // namespace tables
