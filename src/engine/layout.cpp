/*
 * Builds node trees from JSON layouts. A name is resolved to a parsed file, kept in a cache, and a
 * Builder walks its entries: each becomes a node by type or by including another layout, then
 * takes the common fields, then its children and pages. Links that need the finished tree, such as
 * toggle groups, wait until the root is complete. Each included file gets its own Builder, which
 * inherits the chain of source names used for error messages and for stopping cycles. Errors
 * inside a build are thrown, and the public functions turn them into a log line and a null result.
 */
#include "engine/layout.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/assets.h"
#include "engine/dropdown.h"
#include "engine/log.h"
#include "engine/nested_scroll_view.h"
#include "engine/scale_effects.h"
#include "engine/scroll_snap.h"
#include "engine/widgets.h"

namespace engine {
namespace {

using nlohmann::json;

// Compared with the length of the source chain, which counts the outermost layout too: eight
// nested includes pass and the ninth fails.
constexpr int kMaxIncludeDepth = 8;
// Depth starts at 0 for the root of each file, so an included layout has its own allowance of
// levels.
constexpr int kMaxTreeDepth = 64;

// Thrown by Builder::fail and caught as std::exception in fromJson, after passing through the
// Builders of including files.
struct LayoutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A function-local static exists from its first use, so types can also be registered while other
// statics are being initialised.
std::map<std::string, Layouts::Factory, std::less<>>& customTypes() {
    static std::map<std::string, Layouts::Factory, std::less<>> types;
    return types;
}

std::map<std::string, json, std::less<>>& fileCache() {
    static std::map<std::string, json, std::less<>> cache;
    return cache;
}

// Maps a name such as "menu" to layouts/menu.json and parses it once. The returned pointer refers
// into the cache; a std::map does not move its entries on insertion, so an outer layout stays
// valid while its includes are added. Only good files are cached, so a failed name is tried again
// on the next call. `error` is written only on failure.
const json* parseFile(std::string_view name, std::string& error) {
    if (auto it = fileCache().find(name); it != fileCache().end()) return &it->second;
    std::string rel = "layouts/";
    rel += name;
    rel += ".json";
    if (!Assets::get().resolve(rel)) {
        error = "'" + std::string(name) + "' is not a usable layout name";
        return nullptr;
    }
    auto text = Assets::get().readText(rel);
    if (!text) {
        error = "no layout file " + rel;
        return nullptr;
    }
    // The last argument turns exceptions off; bad text gives a discarded value, tested below.
    json parsed = json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) {
        error = rel + " is not valid JSON";
        return nullptr;
    }
    if (!parsed.is_object()) {
        error = rel + ": the top level must be a node object";
        return nullptr;
    }
    return &fileCache().emplace(std::string(name), std::move(parsed)).first->second;
}

// Builds the nodes of one file. The lists of toggles and views hold plain pointers into the tree
// under construction, which owns the nodes, so a Builder is meant for a single buildRoot call.
class Builder {
public:
    explicit Builder(std::string source) { sources_.push_back(std::move(source)); }

    // Builds the tree first and links afterwards, because a toggle may name a group that appears
    // later in the file. Group paths are looked up from this file's root. Checkmarks are
    // synchronised only after all toggles have joined their groups.
    std::unique_ptr<Node> buildRoot(const json& entry) {
        auto root = build(entry, "", 0);
        for (const auto& [toggle, path] : groups_) {
            auto* group = dynamic_cast<ToggleGroup*>(root->find(path));
            if (!group) fail(toggleWhere_[toggle], "group '" + path + "' is not a ToggleGroup of this layout");
            toggle->setGroup(group);
        }
        for (Toggle* t : toggles_) t->syncCheckmark();
        // Sets the page that build chose once more, now that the whole tree is in place.
        for (ScrollView* v : views_) v->setPage(v->page(), false);
        return root;
    }

private:
    // Names the innermost source, then the place in it, as in "shop: children[2].color: unknown
    // colour 'x'". Being noreturn, it lets value-returning readers end with a call to it.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw LayoutError(sources_.back() + (where.empty() ? "" : ": " + where) + ": " + what);
    }

    // Extends the path used in messages: "children[0]" and "size" give "children[0].size", and at
    // the root just "size".
    static std::string at(const std::string& where, std::string_view key) {
        return where.empty() ? std::string(key) : where + "." + std::string(key);
    }

    // Like the other readers below, gives the fallback only when the key is absent. A key that is
    // present with the wrong type, even null or a number in quotes, fails the whole layout.
    float number(const json& e, const char* key, const std::string& where, float fallback) const {
        auto it = e.find(key);
        if (it == e.end()) return fallback;
        if (!it->is_number()) fail(at(where, key), "expected a number");
        const double v = it->get<double>();
        if (!std::isfinite(v)) fail(at(where, key), "expected a finite number");
        return static_cast<float>(v);
    }

    bool boolean(const json& e, const char* key, const std::string& where, bool fallback) const {
        auto it = e.find(key);
        if (it == e.end()) return fallback;
        if (!it->is_boolean()) fail(at(where, key), "expected true or false");
        return it->get<bool>();
    }

    std::string text(const json& e, const char* key, const std::string& where, std::string fallback = {}) const {
        auto it = e.find(key);
        if (it == e.end()) return fallback;
        if (!it->is_string()) fail(at(where, key), "expected a string");
        return it->get<std::string>();
    }

    // [x, y], or one number for both (scales).
    Vec2 vec2(const json& e, const char* key, const std::string& where, Vec2 fallback, bool allowScalar = false) const {
        auto it = e.find(key);
        if (it == e.end()) return fallback;
        // A single 0.5 becomes (0.5, 0.5), but only where the caller allows it; a position still
        // needs both parts.
        if (allowScalar && it->is_number()) {
            const float v = number(e, key, where, 0.0f);
            return {v, v};
        }
        if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
            fail(at(where, key), "expected [x, y]");
        const double x = (*it)[0].get<double>(), y = (*it)[1].get<double>();
        if (!std::isfinite(x) || !std::isfinite(y)) fail(at(where, key), "expected finite numbers");
        return {static_cast<float>(x), static_cast<float>(y)};
    }

    Color color(const json& e, const char* key, const std::string& where, Color fallback) const {
        auto it = e.find(key);
        if (it == e.end()) return fallback;
        if (it->is_string()) {
            if (auto c = Color::parse(it->get<std::string>())) return *c;
            fail(at(where, key), "unknown colour '" + it->get<std::string>() + "'");
        }
        if (it->is_array() && (it->size() == 3 || it->size() == 4)) {
            // Starts opaque, so three parts such as [255, 128, 0] keep 255 as alpha. A part
            // written as 1.0 is refused, since it is not an integer in JSON.
            std::uint8_t v[4] = {255, 255, 255, 255};
            for (std::size_t i = 0; i < it->size(); ++i) {
                if (!(*it)[i].is_number_integer() || (*it)[i].get<int>() < 0 || (*it)[i].get<int>() > 255)
                    fail(at(where, key), "colour parts are integers 0..255");
                v[i] = static_cast<std::uint8_t>((*it)[i].get<int>());
            }
            return {v[0], v[1], v[2], v[3]};
        }
        fail(at(where, key), "expected \"#rrggbb\", a colour name or [r, g, b, a]");
    }

    // The values already in `s` are the defaults, so a caller can pass in a widget's own style and
    // change only what the entry names. The colour key is a parameter because a TextInput uses
    // "color" for its image and "textColor" for its text.
    void readTextStyle(const json& e, const std::string& where, TextStyle& s, const char* colorKey) const {
        s.fontSize = number(e, "fontSize", where, s.fontSize);
        if (s.fontSize <= 0.0f || s.fontSize > 400.0f) fail(at(where, "fontSize"), "must be between 0 and 400");
        s.color = color(e, colorKey, where, s.color);
        s.bold = boolean(e, "bold", where, s.bold);
        s.wrap = boolean(e, "wrap", where, s.wrap);
        s.rich = boolean(e, "rich", where, s.rich);
        s.lineSpacing = number(e, "lineSpacing", where, s.lineSpacing);
        s.minFontSize = number(e, "minFontSize", where, s.minFontSize);
        // Checked against the size just read: fontSize 20 with minFontSize 24 fails. A minimum
        // already in `s` is held to the same rule when only fontSize is given.
        if (s.minFontSize < 0.0f || s.minFontSize > s.fontSize) fail(at(where, "minFontSize"), "must be between 0 and fontSize");
        // An absent or empty value keeps the alignment already in `s`.
        const std::string h = text(e, "align", where, "");
        if (h == "left") s.hAlign = HAlign::Left;
        else if (h == "center" || h == "centre") s.hAlign = HAlign::Center;
        else if (h == "right") s.hAlign = HAlign::Right;
        else if (!h.empty()) fail(at(where, "align"), "expected left, center or right");
        const std::string v = text(e, "valign", where, "");
        if (v == "top") s.vAlign = VAlign::Top;
        else if (v == "middle") s.vAlign = VAlign::Middle;
        else if (v == "bottom") s.vAlign = VAlign::Bottom;
        else if (!v.empty()) fail(at(where, "valign"), "expected top, middle or bottom");
    }

    void readImage(const json& e, const std::string& where, Image& img) const {
        img.setSprite(text(e, "sprite", where));
        img.setColor(color(e, "color", where, img.color()));
        img.setPreserveAspect(boolean(e, "preserveAspect", where, false));
        // A "fill" key alone is enough to ask for radial filling, so "fill": 0.25 shows a quarter
        // without naming a method; an explicit "none" wins over it.
        const std::string method = text(e, "fillMethod", where, e.contains("fill") ? "radial" : "none");
        if (method == "radial") img.setFillMethod(Image::FillMethod::Radial);
        else if (method != "none") fail(at(where, "fillMethod"), "expected radial or none");
        img.setFillAmount(number(e, "fill", where, 1.0f));
        // Needs the sprite set above. An explicit "size" still wins, because build applies the
        // common fields after this.
        if (boolean(e, "nativeSize", where, false) && !img.setNativeSize())
            fail(at(where, "sprite"), "no sprite '" + img.sprite() + "' to take the size from");
    }

    void readButton(const json& e, const std::string& where, Button& b) const {
        readImage(e, where, b);
        b.setAction(text(e, "action", where));
        // Tints are touched only when present, so the button otherwise keeps its own; the empty
        // fallback is not reached.
        if (e.contains("pressedTint")) b.setPressedTint(color(e, "pressedTint", where, {}));
        if (e.contains("disabledTint")) b.setDisabledTint(color(e, "disabledTint", where, {}));
    }

    // Creates the node and reads only the fields of its type; build adds the common fields and
    // children afterwards. A new type needs a branch here and its field names in `kKnown`, or a
    // registered factory.
    std::unique_ptr<Node> makeNode(const json& e, const std::string& type, const std::string& where) {
        if (type == "Node") return std::make_unique<Node>();
        if (type == "Image") {
            auto n = std::make_unique<Image>();
            readImage(e, where, *n);
            return n;
        }
        if (type == "Label") {
            auto n = std::make_unique<Label>();
            TextStyle s;
            readTextStyle(e, where, s, "color");
            n->setStyle(s);
            n->setText(text(e, "text", where));
            return n;
        }
        if (type == "Button") {
            auto n = std::make_unique<Button>();
            readButton(e, where, *n);
            return n;
        }
        if (type == "Toggle") {
            auto n = std::make_unique<Toggle>();
            readButton(e, where, *n);
            n->setIsOn(boolean(e, "isOn", where, false), false);
            n->setCheckmark(text(e, "checkmark", where, "check"));
            const std::string group = text(e, "group", where);
            if (!group.empty()) {
                // The group may not exist yet, so the path is kept for buildRoot, along with the
                // place to name if it turns out wrong.
                groups_.emplace_back(n.get(), group);
                toggleWhere_[n.get()] = at(where, "group");
            }
            toggles_.push_back(n.get());
            return n;
        }
        if (type == "ToggleGroup") {
            auto n = std::make_unique<ToggleGroup>();
            n->setAllowSwitchOff(boolean(e, "allowSwitchOff", where, false));
            return n;
        }
        if (type == "TextInput") {
            auto n = std::make_unique<TextInput>();
            readImage(e, where, *n);
            // Starts from the input's own style, unlike a Label, which starts from a default
            // TextStyle.
            TextStyle s = n->textStyle();
            readTextStyle(e, where, s, "textColor");
            n->setTextStyle(s);
            n->setPlaceholderColor(color(e, "placeholderColor", where, {150, 150, 150, 255}));
            n->setPlaceholder(text(e, "placeholder", where));
            const float maxLength = number(e, "maxLength", where, 0.0f);
            // The range is checked before the cast to int, which drops fractions: 12.7 becomes 12.
            if (maxLength < 0.0f || maxLength > 100000.0f) fail(at(where, "maxLength"), "must be 0 (no limit) or a positive count");
            n->setMaxLength(static_cast<int>(maxLength));
            n->setPassword(boolean(e, "password", where, false));
            const std::string content = text(e, "content", where, "text");
            if (content == "integer") n->setContent(TextInput::Content::Integer);
            else if (content != "text") fail(at(where, "content"), "expected text or integer");
            n->setText(text(e, "text", where));
            return n;
        }
        if (type == "Slider") {
            auto n = std::make_unique<Slider>();
            n->setRange(number(e, "min", where, 0.0f), number(e, "max", where, 1.0f));
            n->setWholeNumbers(boolean(e, "wholeNumbers", where, false));
            n->setValue(number(e, "value", where, 0.0f), false);
            n->setTrack(text(e, "trackSprite", where), color(e, "trackColor", where, {60, 60, 60, 255}));
            n->setFill(text(e, "fillSprite", where), color(e, "fillColor", where, {255, 176, 32, 255}));
            n->setHandle(text(e, "handleSprite", where), color(e, "handleColor", where, Color::white()),
                         number(e, "handleSize", where, 0.0f));
            return n;
        }
        if (type == "ScrollView" || type == "NestedScrollView") {
            std::unique_ptr<ScrollView> n;
            if (type == "ScrollView") n = std::make_unique<ScrollView>();
            else n = std::make_unique<NestedScrollView>();
            // Without any of these fields the view is paged and moves horizontally only.
            n->setPaged(boolean(e, "paged", where, true));
            n->setAxes(boolean(e, "horizontal", where, true), boolean(e, "vertical", where, false));
            n->setSnapDuration(number(e, "snapDuration", where, 0.25f));
            views_.push_back(n.get());
            return n;
        }
        if (type == "ScrollSanp") {
            auto n = std::make_unique<ScrollSanp>();
            // No scroll fields are read for this type; it keeps what its constructor sets, apart
            // from "page", which build reads.
            views_.push_back(n.get());
            return n;
        }
        if (type == "fishEyeView") {
            auto n = std::make_unique<fishEyeView>();
            n->downScale = number(e, "downScale", where, n->downScale);
            n->widthLimit = number(e, "widthLimit", where, n->widthLimit);
            return n;
        }
        if (type == "CustomeFish") {
            auto n = std::make_unique<CustomeFish>();
            n->centerPath = text(e, "center", where);
            n->divident = number(e, "divident", where, n->divident);
            return n;
        }
        if (type == "DropdownController") return std::make_unique<DropdownController>();
        if (type == "setupDropdownItem") return std::make_unique<setupDropdownItem>();
        if (type == "acessDropdownController") {
            auto n = std::make_unique<acessDropdownController>();
            n->controllerPath = text(e, "dropdownController", where);
            return n;
        }
        if (type == "SimpleObjectPool") {
            auto n = std::make_unique<SimpleObjectPool>();
            // The template is built at once through include, so a bad name fails the layout now
            // rather than when the pool is used. The pool holds it as a member, not as a child.
            if (const std::string cell = text(e, "poolTemplate", where); !cell.empty())
                n->poolTemplate = include(cell, at(where, "poolTemplate"));
            return n;
        }
        // Registered types come after the built-in ones, so a factory under a built-in name is not
        // reached.
        if (auto it = customTypes().find(type); it != customTypes().end()) {
            std::unique_ptr<Node> n;
            try {
                // The factory gets the raw entry. Whatever std::exception it throws is rethrown
                // with the source and place added, and a null result counts as an error too.
                n = it->second(e);
            } catch (const std::exception& ex) {
                fail(where, ex.what());
            }
            if (!n) fail(where, "the " + type + " entry was refused");
            return n;
        }
        fail(at(where, "type"), "unknown node type '" + type + "'");
    }

    // The order matters: the node is made or included, then common fields, then children and
    // pages, then the steps that depend on those. For an included layout the entry's common fields
    // override those of its root: {"layout": "card", "position": [10, 20]} moves the card but
    // keeps its size, and children listed here are added after the card's own.
    std::unique_ptr<Node> build(const json& e, const std::string& where, int depth) {
        if (!e.is_object()) fail(where, "a node entry must be an object");
        if (depth > kMaxTreeDepth) fail(where, "nodes are nested too deeply");
        std::unique_ptr<Node> node;
        if (auto inc = e.find("layout"); inc != e.end()) {
            if (!inc->is_string()) fail(at(where, "layout"), "expected a layout name");
            // The entry's type-specific fields are read only on the other branch.
            node = include(inc->get<std::string>(), where);
        } else {
            node = makeNode(e, text(e, "type", where, "Node"), where);
        }
        applyCommon(e, where, *node);
        if (auto kids = e.find("children"); kids != e.end()) {
            if (!kids->is_array()) fail(at(where, "children"), "expected an array of nodes");
            for (std::size_t i = 0; i < kids->size(); ++i)
                node->addChild(build((*kids)[i], at(where, "children[" + std::to_string(i) + "]"), depth + 1));
        }
        if (auto pages = e.find("pages"); pages != e.end()) {
            auto* view = dynamic_cast<ScrollView*>(node.get());
            if (!view) fail(at(where, "pages"), "only a ScrollView has pages");
            if (!pages->is_array()) fail(at(where, "pages"), "expected an array of nodes");
            // Pages go under the view's content node, while "children" go directly under the view.
            for (std::size_t i = 0; i < pages->size(); ++i)
                view->content()->addChild(build((*pages)[i], at(where, "pages[" + std::to_string(i) + "]"), depth + 1));
        }
        // Waits until the children are attached. An included dropdown is bound here again, after
        // this entry has added its own children.
        if (auto* dropdown = dynamic_cast<DropdownController*>(node.get())) dropdown->bind();
        if (auto* view = dynamic_cast<ScrollView*>(node.get())) {
            // Read after the pages are attached, so the page is set on a view that has them. A
            // fraction is dropped: 2.9 selects 2.
            const float page = number(e, "page", where, 0.0f);
            view->setPage(static_cast<int>(std::clamp(page, -1.0e6f, 1.0e6f)), false);  // the cast needs an int's range
        }
        return node;
    }

    // Builds another layout as a subtree. Only the chain of files being built is searched for the
    // name, so a including b including a fails, while one layout may appear any number of times
    // side by side.
    std::unique_ptr<Node> include(const std::string& name, const std::string& where) {
        if (static_cast<int>(sources_.size()) > kMaxIncludeDepth) fail(where, "layouts include each other too deeply");
        for (const auto& s : sources_)
            if (s == name) fail(where, "layout '" + name + "' includes itself");
        std::string error;
        const json* file = parseFile(name, error);
        if (!file) fail(at(where, "layout"), error);
        // An included file resolves its own toggle groups.
        Builder inner(name);
        // Puts the outer names in front: for a chain of menu and shop, an inner "card" ends up
        // with menu, shop, card. The last entry stays the current file, which is the one `fail`
        // reports.
        inner.sources_.insert(inner.sources_.begin(), sources_.begin(), sources_.end());
        return inner.buildRoot(*file);
    }

    // Each fallback is the node's present value, so absent keys leave alone what the constructor,
    // makeNode or an included layout has set.
    void applyCommon(const json& e, const std::string& where, Node& n) const {
        // One list for all built-in types, so a field of another type passes without a warning. A
        // new field that is read but not added here still works, but logs a warning on each build.
        static const std::set<std::string, std::less<>> kKnown = {
            "type", "name", "position", "size", "scale", "rotation", "pivot", "alpha", "active", "interactable",
            "blocksInput", "clip", "cachedLayer", "children", "pages", "layout", "sprite", "color", "fill", "fillMethod",
            "preserveAspect", "nativeSize", "text", "fontSize", "minFontSize", "bold", "wrap", "rich", "lineSpacing", "align",
            "valign", "action", "pressedTint", "disabledTint", "isOn", "group", "checkmark", "allowSwitchOff",
            "textColor", "placeholderColor", "placeholder", "maxLength", "password", "content", "min", "max",
            "value", "wholeNumbers", "trackSprite", "trackColor", "fillSprite", "fillColor", "handleSprite",
            "handleColor", "handleSize", "paged", "horizontal", "vertical", "snapDuration", "page", "comment",
            "downScale", "widthLimit", "center", "divident", "dropdownController", "poolTemplate"};
        // A factory may read fields of its own, so entries of registered types are not checked
        // against the list.
        const bool custom = customTypes().count(text(e, "type", where, "Node")) > 0;
        if (!custom) {
            for (auto it = e.begin(); it != e.end(); ++it)
                if (!kKnown.count(it.key()))
                    log::warn("layout", sources_.back() + ": " + at(where, it.key()) + ": unknown field ignored");
        }
        if (e.contains("name") || !e.contains("layout")) n.setName(text(e, "name", where, n.name()));
        n.setLocalPosition(vec2(e, "position", where, n.localPosition()));
        n.setSize(vec2(e, "size", where, n.size()));
        n.setLocalScale(vec2(e, "scale", where, n.localScale(), true));
        n.setRotation(number(e, "rotation", where, n.rotation()));
        n.setPivot(vec2(e, "pivot", where, n.pivot()));
        n.setAlpha(number(e, "alpha", where, n.alpha()));
        n.setActive(boolean(e, "active", where, n.activeSelf()));
        n.setInteractable(boolean(e, "interactable", where, n.interactable()));
        n.setBlocksInput(boolean(e, "blocksInput", where, n.blocksInput()));
        n.setClipsChildren(boolean(e, "clip", where, n.clipsChildren()));
        n.setCachedLayer(boolean(e, "cachedLayer", where, n.cachedLayer()));
    }

    // Chain of layouts being built, outermost first and never empty; the last is this Builder's
    // own.
    std::vector<std::string> sources_;
    std::vector<std::pair<Toggle*, std::string>> groups_;
    // Place of each "group" field, kept only for the message in buildRoot.
    std::map<Toggle*, std::string> toggleWhere_;
    std::vector<Toggle*> toggles_;
    std::vector<ScrollView*> views_;
};

}  // namespace

// The boundary where exceptions become a log line, an optional message and null. A tree that is
// half built is freed as the exception unwinds. `source` heads the include chain, so a layout
// built by name that includes itself is caught.
std::unique_ptr<Node> Layouts::fromJson(const nlohmann::json& entry, std::string_view source, std::string* error) {
    try {
        Builder b{std::string(source)};
        return b.buildRoot(entry);
    } catch (const std::exception& ex) {
        log::error("layout", ex.what());
        if (error) *error = ex.what();
        return nullptr;
    }
}

// The parsed text is used once and does not enter the file cache.
std::unique_ptr<Node> Layouts::fromText(std::string_view text, std::string_view source, std::string* error) {
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        const std::string msg = std::string(source) + " is not a JSON node object";
        log::error("layout", msg);
        if (error) *error = msg;
        return nullptr;
    }
    return fromJson(parsed, source, error);
}

// Each call makes a new tree; only the parsed JSON is shared between calls.
std::unique_ptr<Node> Layouts::build(std::string_view name) {
    std::string error;
    const json* file = parseFile(name, error);
    if (!file) {
        log::error("layout", error);
        return nullptr;
    }
    return fromJson(*file, name);
}

// The parent owns the new node and the returned pointer only refers to it. On failure the parent
// is left unchanged.
Node* Layouts::instantiate(std::string_view name, Node& parent) {
    auto node = build(name);
    return node ? parent.addChild(std::move(node)) : nullptr;
}

// Registering a name again replaces its factory.
void Layouts::registerType(std::string type, Factory factory) { customTypes()[std::move(type)] = std::move(factory); }

// Leaves the pointers from parseFile dangling, so it must not run during a build, for instance
// from a factory. Trees already built do not refer to the cache through the Builder.
void Layouts::clearCache() { fileCache().clear(); }

}  // namespace engine
