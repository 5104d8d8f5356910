#pragma once
// Handing a message over to the screen that shows it: through the entry the
// screen filled in on GS::links, or a debug line when that screen is not built.
#include <string>
#include <utility>

#include "engine/log.h"

namespace messages {

template <class Link, class... Args>
void handOver(const Link& link, const char* what, Args&&... args) {
    if (link) link(std::forward<Args>(args)...);
    else engine::log::debug("messages", std::string("no screen takes ") + what + " yet");
}

inline bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace messages
