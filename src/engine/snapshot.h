#pragma once
// The scene as JSON, for the headless control protocol and for tests.
//
// Each entry: "name", "type", "active" (its own flag), "visible" (active and
// not collapsed by a zero scale up the tree), "pos" and "size" (local),
// "scale", "alpha", "rect" (screen bounds [x, y, w, h]), the widget's own
// fields (label "text"; input "text" masked for passwords, "focused"; toggle
// "isOn"; button "action" and "interactable"; scroll "page"; slider "value")
// and "children" when it has any.
#include <nlohmann/json.hpp>
#include <string_view>

#include "engine/node.h"

namespace engine {

nlohmann::json snapshot(const Node& root);

// The topmost (last drawn) button with that action that can be clicked now:
// visible and interactable all the way up. Null when there is none.
Node* findByAction(Node& root, std::string_view action);

}  // namespace engine
