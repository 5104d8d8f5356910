#pragma once
// The lobby's public table offers ("tableList"): one list per seat count (2,
// 3, 4) and the offer selected in each. The lobby's stake arrows and the
// public-table screen step the same selection, so both show one stake.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/signal.h"
#include "net/json_value.h"

// One public table offer, from one element of "tableList".
struct TableDetail {
    std::string _id;
    double tblBootedAmount = 0;  // stake per seat in coins
    double ms = 0;               // number of seats
    std::int32_t modeType = 4;

    TableDetail() = default;
    explicit TableDetail(const JsonValue& offer);
};

namespace lobby {

// The stake label of a seat count without offers.
inline constexpr const char* kNoOffer = "\u2014";

class TableOffers {
public:
    static constexpr int kFewestSeats = 2;
    static constexpr int kMostSeats = 4;

    // Takes a "tableList" payload: the offers split by "ms" in their order (other seat
    // counts are dropped). A selection still inside its new list is kept, any other goes
    // to the first offer. A payload that is not an array is logged and changes nothing.
    void replace(const JsonValue& list);

    // The offers and the selected index of a seat count (2, 3 or 4; others read as 4).
    const std::vector<TableDetail>& offers(int seats) const { return lists_[slot(seats)]; }
    std::int32_t index(int seats) const { return indices_[slot(seats)]; }
    // The selected offer, or nullptr when the seat count has none.
    const TableDetail* selected(int seats) const;
    // The selected stake with the coin sign, or kNoOffer.
    std::string stakeLabel(int seats) const;

    // The next (or previous) offer, wrapping around at both ends; an empty list steps nowhere.
    void step(int seats, bool increase);
    // Selects an offer by index (an index outside the list selects its first offer).
    void select(int seats, std::int32_t index);
    // Every seat count back to its first offer.
    void selectFirstOffers();

    // The lists or a selection changed.
    engine::Signal<> changed;

private:
    static std::size_t slot(int seats);

    std::array<std::vector<TableDetail>, 3> lists_;
    std::array<std::int32_t, 3> indices_{};
};

}  // namespace lobby
