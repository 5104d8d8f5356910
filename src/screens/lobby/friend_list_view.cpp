/*
 * Matches the cells of a friends list to new records by player id and lays them out again. show()
 * gathers reused and new cells in a fresh vector, destroys those left over, and swaps the vectors;
 * show() and remove() both end in place(), which derives the positions from the order in cells_.
 * The nodes live under the container and cells_ only points at them, so a destroyed cell has to
 * leave cells_ as well.
 */
#include "screens/lobby/friend_list_view.h"

#include <algorithm>

#include "engine/widgets.h"
#include "net/field.h"
#include "screens/lobby/friends_stats.h"

FriendListView::FriendListView(ScreenContext& ctx, engine::ScrollView* list)
    : ctx_(ctx), container_(list ? list->content() : nullptr), list_(list) {}

void FriendListView::show(const std::vector<JsonValue>& records, bool isInGame) {
    if (!container_) return;
    std::vector<FriendsStats*> next;
    for (const auto& record : records) {
        const std::string id = field::string(record, "playerId", "");
        auto it = std::find_if(cells_.begin(), cells_.end(), [&](FriendsStats* c) { return c && c->playerId == id; });
        FriendsStats* cell = nullptr;
        if (it != cells_.end()) {
            // The emptied slot keeps the cell out of the sweep below; a second record with the
            // same id then gets its own cell.
            cell = *it;
            *it = nullptr;
        } else {
            cell = container_->emplaceChild<FriendsStats>(ctx_);
            cell->setName("friend_" + id);
        }
        cell->init(record, isInGame);
        next.push_back(cell);
    }
    // Friends no longer listed go with their cells.
    for (auto* stale : cells_)
        if (stale) stale->destroy();
    cells_ = std::move(next);
    place();
}

void FriendListView::remove(const std::string& playerId) {
    auto gone = std::remove_if(cells_.begin(), cells_.end(), [&](FriendsStats* c) {
        if (c->playerId != playerId) return false;
        c->destroy();
        return true;
    });
    cells_.erase(gone, cells_.end());
    place();
}

void FriendListView::clear() {
    for (auto* cell : cells_) cell->destroy();
    cells_.clear();
}

void FriendListView::place() {
    if (!container_) return;
    if (list_) {
        const engine::Vec2 view = list_->size();
        list_->setContentSize({view.x, std::max(view.y, FriendsStats::kHeight * static_cast<float>(cells_.size()))});
    }
    // Offsets run from the container's middle to each cell's middle: at a height of 600, top is
    // 300 and the cells sit at 248, 144, 40.
    const float top = container_->size().y * 0.5f;
    for (std::size_t i = 0; i < cells_.size(); ++i)
        cells_[i]->setLocalPosition({0.0f, top - FriendsStats::kHeight * (static_cast<float>(i) + 0.5f)});
}
