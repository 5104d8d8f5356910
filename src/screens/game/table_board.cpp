/*
 * Creates a node for every square of the board and strings the same nodes together into one
 * walking path per seat. Squares come first, placed from the seat geometry, and the paths then
 * only point at them, so a track square is one node however many seats walk over it. The nodes
 * belong to the "squares" group; the returned struct holds plain pointers that are valid only
 * while that group lives.
 */
#include "screens/game/table_board.h"

#include <string>

#include "engine/node.h"
#include "engine/widgets.h"
#include "screens/game/board_geometry.h"
#include "screens/game/table_art.h"

namespace {
constexpr const char* kColourNames[4] = {"Blue", "Yellow", "Red", "Green"};
}

TableBoard TableBoard::build(engine::Node& tableRotate) {
    TableBoard b;
    // The board picture alone decides how every square is made: bare nodes over the picture, or
    // coloured images without it. Size and position are the same in both cases.
    const bool art = table_art::hasArt("table/board-0");
    const auto& colours = table_art::kSeatColours;
    auto* squares = tableRotate.emplaceChild<engine::Node>("squares");
    squares->setSize({board::kSize, board::kSize});
    // Without the board picture the squares draw themselves.
    auto square = [&](const std::string& name, board::GridPoint at, engine::Color colour) -> engine::Node* {
        engine::Node* node;
        if (art) {
            node = squares->emplaceChild<engine::Node>(name);
        } else {
            auto* img = squares->emplaceChild<engine::Image>(name);
            img->setColor(colour);
            node = img;
        }
        node->setSize({board::kCell - 2, board::kCell - 2});
        node->setLocalPosition(board::toBoard(at));
        return node;
    };
    const auto& seats = board::seats();
    if (!art) {
        // The four yards as coloured blocks of six by six cells.
        for (int s = 0; s < 4; ++s) {
            // The yard is centred on the midpoint between base slots 0 and 3, so those two must
            // stay diagonal to each other in the geometry.
            const auto c = board::toBoard(seats[s].base[0]);
            const auto d = board::toBoard(seats[s].base[3]);
            auto* yard = squares->emplaceChild<engine::Image>(std::string("yard") + kColourNames[s]);
            yard->setColor(colours[s]);
            yard->setSize({6 * board::kCell - 4, 6 * board::kCell - 4});
            yard->setLocalPosition({(c.x + d.x) / 2, (c.y + d.y) / 2});
        }
    }
    for (int s = 0; s < 4; ++s) {
        for (int i = 0; i < 13; ++i) {
            // Of a seat's 13 outer squares, number 8 is its start, in the seat's colour, and
            // number 3 is a grey safe square. For seat 2 the start is track index 13 * 2 + 8 = 34.
            const bool start = i == 8, safe = i == 8 || i == 3;
            const engine::Color c = start ? colours[s] : safe ? engine::Color{200, 200, 200, 255} : engine::Color::white();
            b.track[13 * s + i] = square("t" + std::to_string(13 * s + i), seats[s].outer[i], c);
        }
        for (int j = 0; j < 6; ++j)
            b.columns[s][j] = square(std::string("c") + kColourNames[s] + std::to_string(j), seats[s].inner[j], colours[s]);
        for (int k = 0; k < 4; ++k)
            b.baseSlots[s][k] =
                square(std::string("b") + kColourNames[s] + std::to_string(k), seats[s].base[k], engine::Color::white());
    }
    for (int s = 0; s < 4; ++s) {
        // Squares are pushed in position order from 0, so paths[s][p] is the square of position p.
        // Base is not in the path; home is the sixth column node, index 5.
        for (int p = 0; p <= ludo::kHome; ++p) {
            const ludo::Square sq = ludo::squareOf(s, p);
            switch (sq.kind) {
                case ludo::Square::Kind::Track: b.paths[s].push_back(b.track[sq.index]); break;
                case ludo::Square::Kind::Column: b.paths[s].push_back(b.columns[s][sq.index]); break;
                case ludo::Square::Kind::Home: b.paths[s].push_back(b.columns[s][5]); break;
                case ludo::Square::Kind::Base: break;
            }
        }
    }
    return b;
}
