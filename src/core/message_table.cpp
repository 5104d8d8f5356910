/*
 * Keeps one map entry per event code, which two separate registrations can fill in either order
 * and a lookup reads back.
 */
#include "core/message_table.h"

#include "engine/log.h"

namespace {
void refuseSecond(const std::string& en) {
    engine::log::error("messages", "\"" + en + "\" already has a handler; the second one is ignored");
}
}  // namespace

void MessageTable::add(Router router, std::string en, Handler handler) {
    Entry& entry = entries_[en];
    if (entry.handler) return refuseSecond(en);
    // Set only here: an entry made by refusal() alone keeps the default General router.
    entry.router = router;
    entry.handler = std::move(handler);
}

void MessageTable::refusal(std::string en, Handler handler) {
    Entry& entry = entries_[en];
    if (entry.refused) return refuseSecond(en);
    entry.refused = std::move(handler);
}

const MessageTable::Entry* MessageTable::find(std::string_view en) const {
    auto found = entries_.find(en);
    return found == entries_.end() ? nullptr : &found->second;
}
