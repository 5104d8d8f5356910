#pragma once
// The cells of one friends list, kept in the list's order under a container,
// top down. A cell is filled again when its friend is still listed, made when
// new, and taken away at once when its friend is gone. Made on a scroll view,
// the cells go under its content, which grows to hold them all (at least the
// view's height), so that the list scrolls.
#include <string>
#include <vector>

#include "core/screen_context.h"
#include "net/json_value.h"

namespace engine {
class Node;
class ScrollView;
}
class FriendsStats;

class FriendListView {
public:
    FriendListView(ScreenContext& ctx, engine::Node* container) : ctx_(ctx), container_(container) {}
    FriendListView(ScreenContext& ctx, engine::ScrollView* list);

    void show(const std::vector<JsonValue>& records, bool isInGame);
    void remove(const std::string& playerId);
    void clear();
    const std::vector<FriendsStats*>& cells() const { return cells_; }

private:
    void place();

    ScreenContext& ctx_;
    engine::Node* container_;
    engine::ScrollView* list_ = nullptr;
    std::vector<FriendsStats*> cells_;
};
