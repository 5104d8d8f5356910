#pragma once
// The request that takes the player away from a table or its waiting room.
#include <string>

class GS;

namespace table {

// "leaveTable" while the signed-in player holds a seat at the table, else "leaveClubRoom".
const char* leaveRequestCode(bool holdsSeat);
// Sends the leave request with an empty object.
void sendLeaveRequest(GS& gs, bool holdsSeat);

}  // namespace table
