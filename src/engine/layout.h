#pragma once
// Screens and pop-ups from JSON layout files (assets/layouts/<name>.json; the
// format is in docs/layouts.md). A bad file gives an error log line and no
// node: nothing is added to the parent.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/node.h"

namespace engine {

class Layouts {
public:
    // Builds the layout and appends it under parent; returns its root, or
    // null when the file is missing or malformed.
    static Node* instantiate(std::string_view name, Node& parent);
    // The same, not attached to anything.
    static std::unique_ptr<Node> build(std::string_view name);
    // From a parsed entry or from text; `source` names it in error messages,
    // and the first error is written to *error when given.
    static std::unique_ptr<Node> fromJson(const nlohmann::json& entry, std::string_view source, std::string* error = nullptr);
    static std::unique_ptr<Node> fromText(std::string_view text, std::string_view source, std::string* error = nullptr);

    // A node type of another module. The factory makes the node from its
    // entry (reading its own fields) and the common fields are applied after;
    // it throws std::runtime_error (or returns null) for a bad entry.
    using Factory = std::function<std::unique_ptr<Node>(const nlohmann::json& entry)>;
    static void registerType(std::string type, Factory factory);

    // Parsed files are kept; this forgets them (after assets change).
    static void clearCache();
};

}  // namespace engine
