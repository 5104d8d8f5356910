#pragma once
// PinCell: one token on the board. It only shows and animates: where a token
// stands and where it goes come from the table model (GS::table); a move
// arrives as a plain ludo::Move. A tap on an offered token is handed to the
// table screen as the local player's pick.
#include <vector>

#include "core/ludo_board.h"
#include "engine/node.h"

namespace engine {
class Image;
}

class TableScreen;

// Where a token may stand: its base slot, then the 57 squares of its seat's path.
struct PIN {
    int pinNumber = 0;  // 0-3
    UserType pinType = UserType::None;
    int seatIndex = -1;
    int position = ludo::kBase;  // where the token is shown: -1 in base ... 56 home
    std::vector<engine::Node*> movePath;
    // The node of a position number.
    engine::Node* square(int at) const { return movePath[static_cast<std::size_t>(at + 1)]; }
};

class PinCell : public engine::Node {
public:
    static constexpr float kOneMoveTime = 0.12f;
    static constexpr float kKillStepTime = 0.05f;
    static constexpr float kKillHomeTime = 0.4f;
    static constexpr float kPulseTime = 0.1f;

    PinCell(TableScreen& table, PIN pin);

    PIN tokenInfo;
    engine::Image* pinImg = nullptr;
    engine::Node* pinIndicatorObj = nullptr;
    engine::Node* sourceRect = nullptr;  // the square it stands on (or walks to)
    float oneMoveTime = kOneMoveTime;

    bool receivesPointer() const override { return true; }
    void onClick(const engine::PointerEvent& e) override;
    bool performClick() override;
    void writeSnapshot(nlohmann::json& out) const override;

    // A tap: the local player's pick, when this token is offered.
    bool onTapped();
    // Walks the move (this token is its mover); `victim`, when the move captures, walks back to base.
    void animate(const ludo::Move& move, PinCell* victim);
    bool isMoving() const { return moving_; }
    // Ends a running move at once where it ends.
    void settleRunningMove();
    // Stands on a position at once, laid out alone.
    void placeAt(int position);
    void setHint(bool shown);
    bool hintShown() const;
    void setLayout(float x, float width);
    // The token this one sends back, while it walks.
    PinCell* walkingVictim() const { return walkingVictim_.get(); }

private:
    void walk(std::size_t index);
    void arrive();
    void walkBack(PinCell& victim, std::size_t index);
    void sendHome(PinCell& victim);
    void stepGlow(engine::Vec2 at);
    void lift();
    engine::Vec2 pointOf(engine::Node* square) const;

    TableScreen& table_;
    engine::Image* fill_ = nullptr;  // the colour inside the outline when the art is missing
    MoveType result_ = MoveType::Normal;
    std::vector<engine::Vec2> _movePath, _killPath;
    engine::NodeRef<PinCell> victim_;         // the token a capture sends back, until it does
    engine::NodeRef<PinCell> walkingVictim_;  // the token this one sends back, while it walks
    bool moving_ = false;
};
