#pragma once
// LPlayer: the view of one seat (one per colour): its record, its panel, its
// tokens, its crown and its turn ring.
#include <memory>
#include <string>
#include <vector>

#include "core/ludo_board.h"
#include "core/table/table_model.h"
#include "engine/scheduler.h"
#include "engine/task.h"
#include "screens/game/lsub_player.h"

namespace engine {
class Label;
class Node;
}  // namespace engine

class TableScreen;
class PinCell;



class LPlayer {
public:
    LPlayer(TableScreen& table, UserType colour);

    TableScreen& table;
    UserType userType;
    LUDOPlayerData playerData;
    std::vector<engine::Node*> homePositions;  // the four base slots
    std::vector<engine::Node*> movePositions;  // the 57 squares of this colour's path
    std::unique_ptr<LSubPlayer> seatPanel;
    std::vector<PinCell*> playerPins;
    engine::Node* crownGO = nullptr;
    engine::Label* crownTxt = nullptr;
    engine::Node* ringGlow = nullptr;  // the ring's glow while this seat's timer runs

    // Turn timer.
    bool ringRunning = false;
    double progress = 0;
    double awaySeconds = 0;
    double ringTurn = 1;       // the turn's length in seconds
    double ringUpdatedAt = 0;  // real time of the ring's last step
    engine::TaskHandle timerTask;

    bool isLocalUser() const;
    void showSeat(const table::SeatRecord& seat);
    void clearSeat();
    void showCrown(bool shown, int rank);
    void onLudoTimer(const std::string& userId, double seconds);
    void startRing(double seconds);
    void stopRing();
    // Time spent in the background, counted against the running turn.
    void addAwayTime(double seconds);

private:
    engine::Task runRing(double seconds);
    // One step of the running ring; false once the turn has run out.
    bool advanceRing();
    void setRingFill(double fill);
};

