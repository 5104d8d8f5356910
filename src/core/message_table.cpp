#include "core/message_table.h"

#include "engine/log.h"

void MessageTable::add(Router router, std::string en, Handler handler) {
    Map& target = router == Router::General ? general_ : router == Router::Table ? table_ : refusal_;
    if (target.contains(en)) {
        engine::log::error("messages", "\"" + en + "\" already has a handler; the second one is ignored");
        return;
    }
    target.emplace(std::move(en), std::move(handler));
}

bool MessageTable::dispatch(Router router, const Message& message) const {
    const Map& handlers = map(router);
    auto found = handlers.find(std::string_view(message.en));
    if (found == handlers.end()) return false;
    found->second(message);
    return true;
}

bool MessageTable::has(Router router, std::string_view en) const { return map(router).contains(en); }
