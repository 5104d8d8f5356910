/*
 * Sorts a received offer list into one list per seat count and keeps a selected index beside each.
 * Both arrays share the position that slot() gives, so a list and its index stay paired.
 * Replacing, stepping and selecting end by emitting changed, even if the values stayed the same,
 * while the readers compute their answer from the current state.
 */
#include "core/lobby/table_offers.h"

#include "core/format.h"
#include "engine/log.h"
#include "net/field.h"
#include "net/secrets.h"

TableDetail::TableDetail(const JsonValue& offer)
    : _id(field::string(offer, "_id", "")),
      tblBootedAmount(field::number(offer, "tblBootedAmount", 0)),
      ms(field::number(offer, "ms", 0)) {}

namespace lobby {

// The result is 0, 1 or 2 for any input, so it can index both three-element arrays unchecked.
std::size_t TableOffers::slot(int seats) {
    if (seats <= kFewestSeats) return 0;
    return seats == 3 ? 1 : 2;
}

void TableOffers::replace(const JsonValue& list) {
    if (!list.isArray()) {
        engine::log::warn("lobby", "a table list that is not an array was ignored: " + net::maskSecrets(list).dump());
        return;
    }
    for (auto& offers : lists_) offers.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const JsonValue offer = list[i];
        const int seats = field::integer(offer, "ms", 0);
        if (seats >= kFewestSeats && seats <= kMostSeats) lists_[slot(seats)].emplace_back(offer);
    }
    // Index 4 goes back to 0 when the new list has 3 offers and stays when it has 5. An empty list
    // also gets 0, which selected() answers with nullptr.
    for (std::size_t s = 0; s < lists_.size(); ++s)
        if (indices_[s] < 0 || static_cast<std::size_t>(indices_[s]) >= lists_[s].size()) indices_[s] = 0;
    changed.emit();
}

const TableDetail* TableOffers::selected(int seats) const {
    const auto& list = offers(seats);
    const std::int32_t at = index(seats);
    return at >= 0 && static_cast<std::size_t>(at) < list.size() ? &list[static_cast<std::size_t>(at)] : nullptr;
}

std::string TableOffers::stakeLabel(int seats) const {
    const TableDetail* offer = selected(seats);
    return offer ? FormatNumber(offer->tblBootedAmount) + " <sprite=1>" : kNoOffer;
}

void TableOffers::step(int seats, bool increase) {
    const auto& list = offers(seats);
    std::int32_t& at = indices_[slot(seats)];
    if (!list.empty()) {
        const auto last = static_cast<std::int32_t>(list.size()) - 1;
        // With three offers, up from 2 gives 3 and wraps to 0; down from 0 gives -1 and wraps to
        // 2.
        at += increase ? 1 : -1;
        if (at < 0) at = last;
        else if (at > last) at = 0;
    }
    changed.emit();
}

void TableOffers::select(int seats, std::int32_t index) {
    const auto& list = offers(seats);
    indices_[slot(seats)] = index >= 0 && static_cast<std::size_t>(index) < list.size() ? index : 0;
    changed.emit();
}

void TableOffers::selectFirstOffers() {
    indices_.fill(0);
    changed.emit();
}

}  // namespace lobby
