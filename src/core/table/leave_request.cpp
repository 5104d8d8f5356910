/*
 * Chooses the leave code from whether a seat is held, and sends it.
 */
#include "core/table/leave_request.h"

#include "core/gs.h"

namespace table {

const char* leaveRequestCode(bool holdsSeat) { return holdsSeat ? "leaveTable" : "leaveClubRoom"; }

void sendLeaveRequest(GS& gs, bool holdsSeat) { gs.request(leaveRequestCode(holdsSeat), JsonValue::object()); }

}  // namespace table
