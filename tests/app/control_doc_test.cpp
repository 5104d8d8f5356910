// docs/control.md is what bots and tests are written against: every key a
// snapshot carries must be named in its Snapshot section.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/dropdown.h"
#include "engine/scroll_snap.h"
#include "engine/snapshot.h"
#include "engine/widgets.h"

namespace {

// Cuts the text from the Snapshot heading up to the next heading of the same level. Deeper
// headings stay inside, because "\n## " does not match "\n### ". A file that can't be opened reads
// as empty text and so gives an empty result, just like a missing heading.
std::string snapshotSection() {
    std::ifstream in(std::string(MARIGOLD_SOURCE_DIR) + "/docs/control.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    const auto start = doc.find("## Snapshot");
    if (start == std::string::npos) return {};
    const auto end = doc.find("\n## ", start + 1);
    return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Gathers the key names of a node and of its descendants. Only "children" is followed, so keys
// inside other nested objects are not collected.
void collectKeys(const nlohmann::json& node, std::set<std::string>& keys) {
    for (auto it = node.begin(); it != node.end(); ++it) keys.insert(it.key());
    if (node.contains("children"))
        for (const auto& child : node["children"]) collectKeys(child, keys);
}

}  // namespace

// Builds a tree with many kinds of widget, some set away from their defaults, and looks up every
// key of its snapshot in the doc. A new widget type is covered only once it is added here.
TEST(ControlDoc, EverySnapshotKeyOfEveryWidgetIsDocumented) {
    engine::Node root("root");
    auto* image = root.emplaceChild<engine::Image>("image");
    image->setSprite("ui/panel");
    image->setFillMethod(engine::Image::FillMethod::Radial);
    root.emplaceChild<engine::Label>("label", "text");
    root.emplaceChild<engine::Button>("button", "action");
    auto* group = root.emplaceChild<engine::ToggleGroup>("group");
    group->emplaceChild<engine::Toggle>("toggle");
    root.emplaceChild<engine::TextInput>("input")->setPassword(true);
    root.emplaceChild<engine::Slider>("slider");
    root.emplaceChild<engine::ScrollView>("scroll");
    root.emplaceChild<engine::NestedScrollView>("nested");
    root.emplaceChild<engine::ScrollSanp>("pager");
    root.emplaceChild<engine::DropdownController>("dropdown");
    root.emplaceChild<engine::SimpleObjectPool>("pool");

    std::set<std::string> keys;
    collectKeys(engine::snapshot(root), keys);
    const std::string doc = snapshotSection();
    ASSERT_FALSE(doc.empty()) << "docs/control.md has no Snapshot section";
    // The backticks are part of the search: a key that merely occurs as a word in the prose does
    // not count as documented.
    for (const auto& key : keys) EXPECT_NE(doc.find("`" + key + "`"), std::string::npos) << "undocumented: " << key;
    // Names the doc once used and the snapshot never carried.
    for (const char* gone : {"`x`", "`w`", "`h`", "`on`"}) EXPECT_EQ(doc.find(gone), std::string::npos) << gone;
}
