#pragma once
// Esc (the back key) outside the table: the topmost screen or pop-up that
// shows takes it, as a press on its own close control would. A shown screen
// that blocks touches and has no use for the key keeps it from what lies
// under it (the loading overlay, the lobby itself).
namespace engine {
class Node;
}

namespace core {

// Offers the key to the screens and pop-ups under `layer`, topmost first; true when one used it.
bool pressBack(engine::Node& layer);

}  // namespace core
