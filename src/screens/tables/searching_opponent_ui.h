#pragma once
// SearchingOpponentUI: the overlay for the wait between being seated and the
// start of the game. It shows one group of seat slots for the table size,
// lights a slot (with the player's name) for each seated player, shows the
// room code of a private table, and its cancel button leaves the table.
//
// The table screen drives it:
//   auto* search = SearchingOpponentUI::open(ctx, tableScreen, maxPlayer, roomCode, [&] { return holdsSeat(); });
//   search->showSeated(seated);   // after "GT" and each "JT"
//   ui->removeSoon();                       // countdown started, or the leave reply came
// Actions: "cancel".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/popup_node.h"
#include "core/screen_context.h"

namespace engine {
class Button;
class Label;
}  // namespace engine

class SearchingOpponentUI : public core::PopupNode {
public:
    static constexpr double kRemoveSeconds = 0.5;

    // One seated player, in arrival order.
    struct Seated {
        std::string name;
        bool isLocal = false;
    };


    // Creates the overlay under `parent` (the table screen), scales it in and shows the table size and room code.
    // `holdsSeat` answers, at cancel time, whether the signed-in player holds a seat (the leave rule).
    static SearchingOpponentUI* open(ScreenContext& ctx, engine::Node& parent, std::int32_t maxPlayer,
                                     const std::string& roomCode, std::function<bool()> holdsSeat = {});
    // removeSoon() on the live overlay, if there is one.

    explicit SearchingOpponentUI(ScreenContext& ctx);

    // Remembers the table size, then shows its group, the own slot and the room code.
    void showSearching(std::int32_t maxPlayer, const std::string& roomCode);
    void showSeated(std::int32_t maxPlayer, const std::string& roomCode);
    // Lights slots 0 .. n-1 of the table size's group for n seated players: slot 0 the
    // local player, the others in arrival order. Slots are only ever lit here, never put out.
    void showSeated(const std::vector<Seated>& seated);
    // "cancel": "Cancelling", the button off, the loading overlay and the leave request.
    void onButton(const std::string& str);
    // Removes the overlay half a second (game time) later.
    void removeSoon();
    void close() { destroyNow(); }

    std::function<bool()> holdsSeat;
    engine::Button* cancelBtn = nullptr;
    engine::Label* cancelCaption = nullptr;
    engine::Node* twoPlayerGO = nullptr;
    engine::Node* threePlayerGO = nullptr;
    engine::Node* fourPlayerGO = nullptr;
    std::vector<engine::Node*> twoPlayersObjects, threePlayersObjects, fourPlayersObjects;
    std::int32_t maxPlayer = 0;
    engine::Node* privateTableGO = nullptr;
    engine::Label* privateTableText = nullptr;

private:
    std::vector<engine::Node*>* slotsFor(std::int32_t size);

    ScreenContext& ctx_;
    bool removing_ = false;
};
