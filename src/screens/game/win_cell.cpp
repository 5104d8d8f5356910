/*
 * Turns one JSON result row into a WinnerRow and shows it on the cell's widgets. Reading comes
 * first and fills every gap with a default, so the drawing code never looks at the JSON itself. A
 * widget the layout lacks is skipped.
 */
#include "screens/game/win_cell.h"

#include "core/format.h"
#include "engine/widgets.h"
#include "net/field.h"

namespace {

// has() alone is not enough: a key holding null is present but carries no value.
bool hasValue(const JsonValue& row, std::string_view key) { return row.has(key) && !row.get(key).isNull(); }

}  // namespace

WinnerRow WinnerRow::read(const JsonValue& row) {
    WinnerRow r;
    if (hasValue(row, "playerId")) r.playerId = field::string(row, "playerId", "");
    if (hasValue(row, "rank")) r.rank = field::integer(row, "rank", 0);
    if (hasValue(row, "name")) r.name = field::string(row, "name", "guest");
    if (hasValue(row, "wamount")) r.wamount = field::number(row, "wamount", 0);
    // Without a value the optional stays empty, which keeps "not sent" apart from a balance of 0.
    if (hasValue(row, "chips")) r.chips = field::number(row, "chips", 0);
    if (hasValue(row, "diamonds")) r.diamonds = field::number(row, "diamonds", 0);
    return r;
}

WinCell::WinCell(std::string localPlayerId) : LayoutNode("WinCell"), localPlayerId_(std::move(localPlayerId)) {
    crownObj = require<engine::Image>("crown");
    usernameTxt = require<engine::Label>("nameClip/name");
    rankText = require<engine::Label>("rank");
    winAmountTxt = require<engine::Label>("amount");
    winObj = require("win");
    lossObj = require("loss");
    panelImage = require<engine::Image>("panel");
    if (usernameTxt) usernameTxt->setRich(false);  // another player's name is shown as typed
}

void WinCell::showRow(const JsonValue& data) {
    const WinnerRow row = WinnerRow::read(data);
    const bool win = row.won();
    if (rankText) rankText->setText(std::to_string(row.rank));
    if (winObj) winObj->setActive(win);
    if (lossObj) lossObj->setActive(!win);
    if (usernameTxt) usernameTxt->setText(row.name);
    if (winAmountTxt) winAmountTxt->setText("+ " + FormatNumber(row.wamount));
    // The empty check matters when nobody is signed in: a row without an id would otherwise equal
    // the empty local id and get the local panel.
    if (panelImage && !row.playerId.empty() && row.playerId == localPlayerId_) panelImage->setSprite(localPanelSprite);
    if (crownObj) {
        // Only the ranks that have a crown picture show one.
        const bool hasSprite = row.rank >= 1 && static_cast<std::size_t>(row.rank) <= rankSprites.size();
        // Rank 1 takes entry 0. The default rank 0 and a rank 4 with three pictures both fail the
        // test above, so the index stays in range.
        if (hasSprite) crownObj->setSprite(rankSprites[static_cast<std::size_t>(row.rank - 1)]);
        // A losing row hides its crown even at rank 2, and its rank label then keeps the layout's
        // own place and style.
        crownObj->setActive(win && hasSprite);
        // On a crown the digit goes on the crown's own disc, small and white.
        if (rankText && crownObj->activeSelf()) {
            rankText->setLocalPosition(crownObj->localPosition() + engine::Vec2{0, -10});
            rankText->setColor(engine::Color::white());
            rankText->setFontSize(18);
        }
    }
}
