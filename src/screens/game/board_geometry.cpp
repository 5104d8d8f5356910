#include "screens/game/board_geometry.h"

namespace board {
namespace {

// Blue's quarter; the others are turned from it.
constexpr SeatGeometry kBlue{
    {{{8, 9}, {8, 10}, {8, 11}, {8, 12}, {8, 13}, {8, 14}, {7, 14}, {6, 14}, {6, 13}, {6, 12}, {6, 11}, {6, 10}, {6, 9}}},
    {{{7, 13}, {7, 12}, {7, 11}, {7, 10}, {7, 9}, {7, 8}}},
    {{{1.5f, 10.5f}, {3.5f, 10.5f}, {1.5f, 12.5f}, {3.5f, 12.5f}}},
};

// A quarter turn clockwise on the picture, about the centre cell.
constexpr GridPoint turn(GridPoint p) { return {kGrid - 1 - p.row, p.col}; }

std::array<SeatGeometry, 4> build() {
    std::array<SeatGeometry, 4> out{kBlue, kBlue, kBlue, kBlue};
    for (int s = 1; s < 4; ++s) {
        SeatGeometry g = out[s - 1];
        for (auto& p : g.outer) p = turn(p);
        for (auto& p : g.inner) p = turn(p);
        for (auto& p : g.base) p = turn(p);
        out[s] = g;
    }
    return out;
}

}  // namespace

const std::array<SeatGeometry, 4>& seats() {
    static const std::array<SeatGeometry, 4> geometry = build();
    return geometry;
}

engine::Vec2 toBoard(GridPoint point) {
    return {(point.col + 0.5f) * kCell - kSize / 2, kSize / 2 - (point.row + 0.5f) * kCell};
}

}  // namespace board
