#pragma once
// The board's squares as scene nodes, built once under the table's turning
// group: the 52 outer squares (shared by every colour), each colour's home
// column and base slots, and per seat the path its tokens walk.
#include <array>
#include <vector>

#include "core/ludo_board.h"

namespace engine {
class Node;
}

struct TableBoard {
    std::array<engine::Node*, ludo::kTrackSquares> track{};
    std::array<std::array<engine::Node*, 6>, ludo::kSeats> columns{};  // five column squares, then home
    std::array<std::array<engine::Node*, ludo::kTokens>, ludo::kSeats> baseSlots{};
    // Per seat: the 57 squares of positions 0-56.
    std::array<std::vector<engine::Node*>, ludo::kSeats> paths;

    // Builds the squares under `tableRotate` (drawn plainly when the board picture is missing).
    static TableBoard build(engine::Node& tableRotate);
};
