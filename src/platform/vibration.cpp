/*
 * Writes one info line to the log per vibrate() call.
 */
#include "platform/vibration.h"

#include "engine/log.h"

namespace platform {

void LogVibration::vibrate() { engine::log::info("vibration", "vibrate"); }

}  // namespace platform
