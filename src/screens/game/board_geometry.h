#pragma once
// Where the squares of the board are drawn: cell centres on the board
// picture's 15 x 15 grid of 46 px, per seat, in the order the seat walks
// them. Seat 0 (Blue) holds the bottom-left quarter; each next seat is the
// previous one turned a quarter clockwise on the picture (Yellow top-left,
// Red top-right, Green bottom-right), as the table art draws them.
#include <array>

#include "engine/math.h"

namespace board {

constexpr float kCell = 46.0f;
constexpr int kGrid = 15;
constexpr float kSize = kCell * kGrid;  // 690

// A point on the grid, in cells from the top-left; cell (c, r) has its centre at (c + 0.5, r + 0.5).
struct GridPoint {
    float col = 0, row = 0;
};

struct SeatGeometry {
    std::array<GridPoint, 13> outer;  // this colour's quarter of the outer track, in walking order
    std::array<GridPoint, 6> inner;   // the home column's five squares, then home
    std::array<GridPoint, 4> base;    // the four base slots
};

const std::array<SeatGeometry, 4>& seats();

// A grid point on the board node (centre origin, y up).
engine::Vec2 toBoard(GridPoint point);

}  // namespace board
