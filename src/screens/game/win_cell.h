#pragma once
// WinCell: one row of the result pop-up: the finisher's crown for ranks 1-3,
// name, rank, the amount won and a win or loss mark. The signed-in player's
// row is drawn on its own panel.
#include <optional>
#include <string>
#include <vector>

#include "core/layout_node.h"
#include "net/json_value.h"

namespace engine {
class Image;
class Label;
}  // namespace engine

// One element of "userWinner"'s `pi`. A null where a number or a text is
// expected reads as if the key were absent.
struct WinnerRow {
    std::string playerId;
    std::int32_t rank = 0;
    std::string name = "guest";
    double wamount = 0;               // 0 or less is a loss
    std::optional<double> chips;      // the player's balances after the game, when sent
    std::optional<double> diamonds;

    bool won() const { return wamount > 0; }
    static WinnerRow read(const JsonValue& row);
};

class WinCell : public core::LayoutNode {
public:
    explicit WinCell(std::string localPlayerId);

    void showRow(const JsonValue& row);

    engine::Image* crownObj = nullptr;
    engine::Label* usernameTxt = nullptr;
    engine::Label* rankText = nullptr;
    engine::Label* winAmountTxt = nullptr;
    engine::Node* winObj = nullptr;
    engine::Node* lossObj = nullptr;
    engine::Image* panelImage = nullptr;
    std::string localPanelSprite = "table/result-row-local";
    // Entry rank - 1 for each rank that has a crown.
    std::vector<std::string> rankSprites = {"table/crown-1", "table/crown-2", "table/crown-3"};

private:
    std::string localPlayerId_;
};
