/*
 * Turns JSON layouts into node trees and checks the result, both for good input and for input that
 * must be refused. A load that fails gives a null node and a log line, so the tests hold a
 * log::Capture while they load and look for the message in it. Text goes in through
 * Layouts::fromText, files through Layouts::instantiate, which adds the tree to a given parent.
 * The asset root and the layout cache are shared by the whole process, so a test that writes its
 * own files creates a ScratchAssets first and lets its destructor put the root back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/assets.h"
#include "engine/layout.h"
#include "engine/log.h"
#include "engine/widgets.h"

using namespace engine;

namespace {

// Points the asset root at a scratch folder for one test.
class ScratchAssets {
public:
    // old_ takes the current root in the initialiser list, before the body replaces it. Files left
    // by an earlier run are deleted, and the cache is cleared after the switch so that a layout
    // loaded from the old root is not served under the same name.
    explicit ScratchAssets(const std::string& name)
        : old_(Assets::get().root()), dir_(std::filesystem::path(MARIGOLD_BINARY_DIR) / "test_assets" / name) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "layouts");
        Assets::get().setRoot(dir_);
        Layouts::clearCache();
    }
    // Clears the cache again, since it may hold scratch layouts that must not reach later tests.
    // The folder itself stays on disk until a test uses the same name again.
    ~ScratchAssets() {
        Assets::get().setRoot(old_);
        Layouts::clearCache();
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before a layout is loaded from it.
    void write(const std::string& layout, const std::string& text) const {
        std::ofstream(dir_ / "layouts" / (layout + ".json")) << text;
    }

private:
    std::filesystem::path old_;
    std::filesystem::path dir_;
};

bool hasErrorOrWarning(const log::Capture& c) {
    for (const auto& l : c.lines())
        if (l.level == log::Level::Error || l.level == log::Level::Warn) return true;
    return false;
}

// The checks in BuildsEveryWidgetFromItsEntry repeat these values by hand, so a change here needs
// the same change there. Toggle "four" names its checkmark child while "two" leaves the field out,
// which covers both ways of finding it.
const char* kScreen = R"({
  "name": "LoginUI", "size": [720, 1280],
  "children": [
    { "type": "Image", "name": "bg", "sprite": "ui/panel", "color": "#ff000080", "size": [720, 1280], "blocksInput": true },
    { "type": "Node", "name": "panel0", "position": [0, 100], "scale": 0.5, "rotation": 15, "pivot": [0, 1], "alpha": 0.8,
      "children": [
        { "type": "Button", "name": "login", "action": "guest", "sprite": "ui/button", "size": [260, 88],
          "children": [ { "type": "Label", "name": "label", "text": "Play <b>now</b>", "fontSize": 30, "align": "left",
                          "valign": "bottom", "wrap": false, "color": [10, 20, 30] } ] },
        { "type": "TextInput", "name": "code", "placeholder": "Room code", "maxLength": 6, "content": "integer",
          "password": true, "text": "12ab34", "textColor": "#112233", "fontSize": 24 }
      ] },
    { "type": "ToggleGroup", "name": "seats" },
    { "type": "Toggle", "name": "two", "group": "seats", "isOn": true, "children": [ { "type": "Image", "name": "check" } ] },
    { "type": "Toggle", "name": "four", "group": "seats", "checkmark": "tick",
      "children": [ { "type": "Image", "name": "tick" } ] },
    { "type": "Slider", "name": "exp", "min": 0, "max": 100, "value": 40, "wholeNumbers": true, "interactable": false },
    { "type": "Image", "name": "timer", "fill": 0.25 },
    { "type": "ScrollView", "name": "scrollSnap", "size": [720, 900], "page": 1,
      "pages": [ { "name": "home" }, { "name": "store" }, { "name": "social", "active": false } ],
      "children": [ { "type": "Label", "name": "hint", "text": "swipe" } ] }
  ]
})";

}  // namespace

TEST(Layout, BuildsEveryWidgetFromItsEntry) {
    // Must exist before the text is parsed, or messages from the load would be missed.
    log::Capture capture;
    Node parent("screens");
    auto built = Layouts::fromText(kScreen, "LoginUI");
    ASSERT_TRUE(built);
    EXPECT_FALSE(hasErrorOrWarning(capture));
    // fromText hands over ownership; the parent takes it and gives back a plain pointer that is
    // good for as long as the parent keeps the tree.
    Node* root = parent.addChild(std::move(built));
    EXPECT_EQ(root->name(), "LoginUI");

    auto* bg = root->find<Image>("bg");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->sprite(), "ui/panel");
    // The fourth hex pair is alpha: "#ff000080" has 0x80, which is 128.
    EXPECT_EQ(bg->color(), (Color{255, 0, 0, 128}));
    EXPECT_TRUE(bg->blocksInput());

    Node* panel = root->find("panel0");
    EXPECT_EQ(panel->localPosition(), (Vec2{0, 100}));
    // A single number scales both axes, so 0.5 becomes {0.5, 0.5}.
    EXPECT_EQ(panel->localScale(), (Vec2{0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(panel->rotation(), 15);
    EXPECT_EQ(panel->pivot(), (Vec2{0, 1}));
    EXPECT_FLOAT_EQ(panel->alpha(), 0.8f);

    auto* login = root->find<Button>("panel0/login");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->action(), "guest");
    auto* label = root->find<Label>("panel0/login/label");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Play <b>now</b>");
    EXPECT_FLOAT_EQ(label->style().fontSize, 30);
    EXPECT_EQ(label->style().hAlign, HAlign::Left);
    EXPECT_EQ(label->style().vAlign, VAlign::Bottom);
    EXPECT_FALSE(label->style().wrap);
    EXPECT_EQ(label->style().color, (Color{10, 20, 30}));

    auto* code = root->find<TextInput>("panel0/code");
    ASSERT_TRUE(code);
    // Integer content drops the two letters of "12ab34", and the four digits left fit within the
    // limit of 6.
    EXPECT_EQ(code->text(), "1234");  // the entry's text obeys the input's own rules
    EXPECT_EQ(code->maxLength(), 6);
    EXPECT_TRUE(code->password());
    EXPECT_EQ(code->placeholder(), "Room code");
    EXPECT_EQ(code->textStyle().color, (Color{0x11, 0x22, 0x33}));

    auto* seats = root->find<ToggleGroup>("seats");
    auto* two = root->find<Toggle>("two");
    auto* four = root->find<Toggle>("four");
    ASSERT_TRUE(seats && two && four);
    EXPECT_EQ(two->group(), seats);
    EXPECT_EQ(seats->activeToggle(), two);
    // "two" has no checkmark field, so its child called "check" is the one shown and hidden;
    // "four" uses the child it names.
    EXPECT_TRUE(two->find("check")->activeSelf());
    EXPECT_FALSE(four->find("tick")->activeSelf());
    // Turning one toggle of the group on must turn the other off.
    four->performClick();
    EXPECT_FALSE(two->isOn());

    auto* exp = root->find<Slider>("exp");
    EXPECT_FLOAT_EQ(exp->value(), 40);
    EXPECT_FALSE(exp->interactable());
    auto* timer = root->find<Image>("timer");
    // The entry gives a fill amount and no method, and radial is what it gets.
    EXPECT_EQ(timer->fillMethod(), Image::FillMethod::Radial);
    EXPECT_FLOAT_EQ(timer->fillAmount(), 0.25f);

    auto* scroll = root->find<ScrollView>("scrollSnap");
    ASSERT_TRUE(scroll);
    // The inactive page "social" is counted too.
    EXPECT_EQ(scroll->pageCount(), 3);
    EXPECT_EQ(scroll->page(), 1);
    // Page 1 of a view 720 wide puts the content at -1 * 720.
    EXPECT_FLOAT_EQ(scroll->content()->localPosition().x, -720);
    // Entries under "pages" are placed inside the content node, while ordinary children such as
    // "hint" sit directly under the scroll view.
    EXPECT_TRUE(root->find("scrollSnap/content/store"));
    EXPECT_TRUE(root->find("scrollSnap/hint"));
}

TEST(Layout, ShippedOverlaysHaveTheNodesTheGameUses) {
    log::Capture capture;
    // No ScratchAssets here: the files come from whatever root is set when the test starts, which
    // has to be the real assets folder.
    Node parent("screens");
    Node* pre = Layouts::instantiate("Preloader", parent);
    ASSERT_TRUE(pre);
    ASSERT_TRUE(pre->find<Label>("loadTxt"));
    EXPECT_EQ(pre->find<Label>("loadTxt")->text(), "Loading ...");
    EXPECT_TRUE(pre->blocksInput());
    EXPECT_EQ(pre->localScale(), (Vec2{1, 1}));  // showing at start

    Node* net = Layouts::instantiate("NetworkPreLoader", parent);
    ASSERT_TRUE(net);
    EXPECT_EQ(net->localScale(), (Vec2{0, 0}));  // hidden at start
    ASSERT_TRUE(net->find("wifiIndicator"));
    EXPECT_FALSE(net->find("wifiIndicator")->activeSelf());

    Node* alert = Layouts::instantiate("AlertUI", parent);
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->find("Obj"));
    ASSERT_TRUE(alert->find<Label>("Obj/msg"));
    auto* ok = alert->find<Button>("Obj/okBtn");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->action(), "okay");
    EXPECT_FALSE(hasErrorOrWarning(capture));
    EXPECT_EQ(parent.childCount(), 3u);

    // Every layout file in the assets is at least a JSON node object.
    for (const auto& entry : std::filesystem::directory_iterator(Assets::get().root() / "layouts")) {
        if (entry.path().extension() != ".json") continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path());
        // With exceptions turned off, bad JSON gives a discarded value whose is_object() is false,
        // so a broken file fails the check below under its own name and the loop carries on.
        auto j = nlohmann::json::parse(in, nullptr, false);
        EXPECT_TRUE(j.is_object());
    }
}

// Each case has to return null, log the given fragment and leave the parent empty, so that a
// half-built screen is not left behind.
TEST(Layout, MalformedFilesGiveAnErrorAndAddNothing) {
    ScratchAssets scratch("malformed");
    scratch.write("loopA", R"({"children": [{"layout": "loopB"}]})");
    scratch.write("loopB", R"({"children": [{"layout": "loopA"}]})");
    std::string deep = "{}";
    // Eighty wraps around "{}" give 81 nodes inside one another, which has to be more than the
    // loader accepts.
    for (int i = 0; i < 80; ++i) deep = R"({"children": [)" + deep + "]}";
    struct Case { const char* text; const char* error; };
    // Where a message starts with a path, it names the entry at fault counting from zero:
    // children[1].color is the colour of the second child.
    const Case cases[] = {
        {"{ not json", "is not valid JSON"},
        {"[1, 2]", "the top level must be a node object"},
        {R"({"type": "Widget"})", "type: unknown node type 'Widget'"},
        {R"({"size": [1]})", "size: expected [x, y]"},
        {R"({"scale": "big"})", "scale: expected [x, y]"},
        {R"({"alpha": "half"})", "alpha: expected a number"},
        {R"({"active": 1})", "active: expected true or false"},
        {R"({"children": {}})", "children: expected an array of nodes"},
        {R"({"children": [1]})", "children[0]: a node entry must be an object"},
        {R"({"children": [{}, {"type": "Label", "color": "#zzz"}]})", "children[1].color: unknown colour '#zzz'"},
        {R"({"children": [{"type": "Label", "fontSize": -3}]})", "children[0].fontSize: must be between"},
        {R"({"type": "Label", "align": "middle"})", "align: expected left, center or right"},
        {R"({"type": "Toggle", "group": "nope"})", "group 'nope' is not a ToggleGroup"},
        {R"({"type": "TextInput", "maxLength": -1})", "maxLength"},
        {R"({"pages": [{}]})", "only a ScrollView has pages"},
        {R"({"layout": "loopA"})", "includes itself"},
        {R"({"layout": "missing"})", "no layout file layouts/missing.json"},
        {R"({"layout": "../../etc/passwd"})", "is not a usable layout name"},
        {R"({"layout": 5})", "layout: expected a layout name"},
        {R"({"type": "Image", "sprite": "none", "nativeSize": true})", "no sprite 'none'"},
    };
    Node parent("parent");
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh name for each case (bad0, bad1 and so on) keeps a cached layout from standing in
        // for the text just written.
        const std::string name = "bad" + std::to_string(i++);
        scratch.write(name, c.text);
        // Declared inside the loop so that a message from an earlier case cannot satisfy this one.
        log::Capture capture;
        EXPECT_EQ(Layouts::instantiate(name, parent), nullptr);
        EXPECT_TRUE(capture.contains(c.error)) << (capture.lines().empty() ? "" : capture.lines().back().text);
        EXPECT_EQ(parent.childCount(), 0u);
    }
    scratch.write("deep", deep);
    log::Capture capture;
    EXPECT_EQ(Layouts::instantiate("deep", parent), nullptr);
    EXPECT_TRUE(capture.contains("nested too deeply"));
    EXPECT_EQ(Layouts::instantiate("../layouts/deep", parent), nullptr);
    EXPECT_EQ(Layouts::instantiate("", parent), nullptr);
    EXPECT_EQ(parent.childCount(), 0u);
}

TEST(Layout, APageFarOutOfRangeShowsTheNearestEnd) {
    // The first element spells out std::pair and so fixes the type for the bare braces after it.
    // Pages stay as text to reach the parser exactly as written. With three pages the valid
    // indexes are 0 to 2; 3e9 is above the largest 32-bit int and 1e30 above the largest 64-bit
    // one, so the value has to be limited before it is converted to int.
    for (const auto& [page, expected] : {std::pair{"1e30", 2}, {"-1e30", 0}, {"3e9", 2}, {"7", 2}}) {
        SCOPED_TRACE(page);
        auto root = Layouts::fromText(std::string(R"({"type": "ScrollView", "pages": [{}, {}, {}], "page": )") + page + "}",
                                      "pages");
        ASSERT_TRUE(root);
        // The cast is unchecked and relies on the "ScrollView" type in the text above.
        EXPECT_EQ(static_cast<ScrollView*>(root.get())->page(), expected);
    }
}

TEST(Layout, IncludesCustomTypesAndUnknownFields) {
    ScratchAssets scratch("includes");
    scratch.write("Cell", R"({"type": "Button", "name": "cell", "action": "pick", "size": [100, 50],
        "children": [{"type": "Label", "name": "title", "text": "cell"}]})");
    // Fields beside "layout" are applied over the included file: the first cell gets a new name
    // and position but keeps its action and title. The last entry carries a misspelt field on
    // purpose.
    scratch.write("List", R"({"name": "list", "children": [
        {"layout": "Cell", "name": "first", "position": [0, 10]},
        {"layout": "Cell"},
        {"type": "Spinner", "name": "wheel", "speed": 90},
        {"type": "Node", "name": "odd", "colour": "#fff"}]})");
    class Spinner : public Node {
    public:
        using Node::Node;
        const char* typeName() const override { return "Spinner"; }
        float speed = 0;
    };
    // The factory gets the whole JSON entry, so it can read fields of its own. It captures
    // nothing, so it does not depend on this test's locals if it is called later.
    Layouts::registerType("Spinner", [](const nlohmann::json& e) {
        auto s = std::make_unique<Spinner>();
        // at() throws when the key is absent, so a missing speed stops the load just as a wrong
        // type does.
        if (!e.at("speed").is_number()) throw std::runtime_error("bad speed");
        s->speed = e.value("speed", 0.0f);
        return s;
    });
    log::Capture capture;
    Node parent("parent");
    Node* list = Layouts::instantiate("List", parent);
    ASSERT_TRUE(list);
    auto* first = list->find<Button>("first");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->action(), "pick");
    EXPECT_EQ(first->localPosition(), (Vec2{0, 10}));
    EXPECT_EQ(first->find<Label>("title")->text(), "cell");
    EXPECT_TRUE(list->find<Button>("cell"));  // keeps its own name when none is given
    auto* wheel = dynamic_cast<Spinner*>(list->find("wheel"));
    ASSERT_TRUE(wheel);
    EXPECT_FLOAT_EQ(wheel->speed, 90);
    // A typo is reported but does not stop the screen.
    EXPECT_TRUE(capture.contains("children[3].colour: unknown field ignored"));
    // The same file again comes from the cache and is a new tree.
    Node* again = Layouts::instantiate("List", parent);
    ASSERT_TRUE(again);
    // Sharing one tree would let a change in one copy show up in the other.
    EXPECT_NE(again, list);
    EXPECT_EQ(parent.childCount(), 2u);
}
