#pragma once
// The lobby's friends list as the friend screens read it: the records in
// order and the two notifications about them. The lobby owns all three.
#include <string>
#include <vector>

#include "engine/signal.h"
#include "net/json_value.h"

struct FriendsFeed {
    const std::vector<JsonValue>& records;
    engine::Signal<>& changed;                     // friendListUpdateAction
    engine::Signal<const std::string&>& removed;  // removeFriendAction, with the friend's player id
};
