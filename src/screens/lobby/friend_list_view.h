#pragma once
// The cells of one friends list, kept in the list's order under a container,
// top down. A cell is filled again when its friend is still listed, made when
// new, and taken away at once when its friend is gone.
#include <string>
#include <vector>

#include "core/screen_context.h"
#include "net/json_value.h"

namespace engine {
class Node;
}
class FriendsStats;

class FriendListView {
public:
    FriendListView(ScreenContext& ctx, engine::Node* container) : ctx_(ctx), container_(container) {}

    void show(const std::vector<JsonValue>& records, bool isInGame);
    void remove(const std::string& playerId);
    void clear();
    const std::vector<FriendsStats*>& cells() const { return cells_; }

private:
    void place();

    ScreenContext& ctx_;
    engine::Node* container_;
    std::vector<FriendsStats*> cells_;
};
