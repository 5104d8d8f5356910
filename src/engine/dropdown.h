#pragma once
// A small dropdown list built from ordinary controls:
//
//   DropdownController       a label button that shows the current choice and
//                            opens or closes the list panel; one cell per entry
//   setupDropdownItem        one cell: its button, text and background
//   acessDropdownController  above the cells: tells them their controller
//   SimpleObjectPool         keeps hidden cells for reuse, last in first out
//   PooledObject             the marker on every object a pool made
//
// The controller's parts are found by their paths below it when it is first
// used: "label" (a Button with a child Label "text"), "list" (the panel),
// "list/content" (where cells go) and "pool". Entries are added by the
// screen that uses the dropdown.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/node.h"

namespace engine {

class Button;
class Image;
class Label;

struct DropdownItem {
    DropdownItem() = default;
    DropdownItem(int id, std::string text, Color background, Color textColour)
        : itemID(id), itemText(std::move(text)), backgroundColor(background), textColor(textColour) {}

    int itemID = 0;  // position in the list, from 0
    std::string itemText;
    Color backgroundColor = Color::white();
    Color textColor = Color::black();
};

class SimpleObjectPool;

// A marker child on every object a pool made; `pool` is that pool.
class PooledObject : public Node {
public:
    static constexpr const char* kName = "PooledObject";
    PooledObject();
    const char* typeName() const override { return "PooledObject"; }
    NodeRef<SimpleObjectPool> pool;

protected:
    // A copy of a pooled object belongs to no pool.
    PooledObject(const PooledObject& other) : Node(other) {}
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new PooledObject(*this)); }
};

class SimpleObjectPool : public Node {
public:
    explicit SimpleObjectPool(std::string name = {});
    const char* typeName() const override { return "SimpleObjectPool"; }

    // The object copied for every new instance (a layout's "poolTemplate" names the layout it is built from).
    std::unique_ptr<Node> poolTemplate;
    // Parked objects, the most recent last; they are hidden children of the pool.
    std::vector<NodeRef<Node>> inactiveInstances;

    // The most recently parked object, or a new copy of the template; detached and shown.
    // Null (and a log line) when there is no template.
    std::unique_ptr<Node> getObject();
    // Parks an object this pool made; any other object is destroyed with a log line.
    void returnObject(Node& object);
    // The pool that made an object, if any.
    static SimpleObjectPool* poolOf(const Node& object);

    void writeSnapshot(nlohmann::json& out) const override;

protected:
    SimpleObjectPool(const SimpleObjectPool& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new SimpleObjectPool(*this)); }

private:
    std::unique_ptr<Node> makeInstance();
};

class DropdownController;

class acessDropdownController : public Node {
public:
    explicit acessDropdownController(std::string name = {});
    const char* typeName() const override { return "acessDropdownController"; }

    NodeRef<DropdownController> dropdownController;
    // Set in a layout: the controller's path from this node.
    std::string controllerPath;

    DropdownController* controller();

protected:
    acessDropdownController(const acessDropdownController& other);
    std::unique_ptr<Node> cloneSelf() const override {
        return std::unique_ptr<Node>(new acessDropdownController(*this));
    }
};

class setupDropdownItem : public Node {
public:
    explicit setupDropdownItem(std::string name = {});
    const char* typeName() const override { return "setupDropdownItem"; }

    // Its parts, the children "button", "itemText" and "background".
    Button* button = nullptr;
    Label* itemText = nullptr;
    Image* background = nullptr;
    int itemID = 0;

    // Fills the cell and sets its scale back to 1.
    void setup(int id, const std::string& text, Color backgroundColour, Color textColour);
    // The cell's button: tells the nearest acessDropdownController's controller.
    void dropdownItemClicked();

protected:
    setupDropdownItem(const setupDropdownItem& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new setupDropdownItem(*this)); }

private:
    void bind();
    bool bound_ = false;
};

class DropdownController : public Node {
public:
    explicit DropdownController(std::string name = {});
    const char* typeName() const override { return "DropdownController"; }

    Button* dropdownLabel = nullptr;
    Node* dropDown = nullptr;
    SimpleObjectPool* itemObjectPool = nullptr;
    Node* content = nullptr;
    std::vector<DropdownItem> dropdownItems;
    std::optional<DropdownItem> currentLabel;

    // Appends an entry and its cell.
    void addDropdownItem(const std::string& text, Color backgroundColour, Color textColour);
    // Opens the list when hidden, closes it when shown.
    void dropdownClicked();
    void dropdownItemClicked(int id) { setLabel(id); }
    // Makes entry `id` the current choice and closes the list; an id that names no entry is logged and ignored.
    bool setLabel(int id);
    std::optional<DropdownItem> getCurrentLabelItem() const { return currentLabel; }
    bool isOpen() const;

    // Told after every choice.
    void setOnChanged(std::function<void(const DropdownItem&)> fn) { onChanged_ = std::move(fn); }

    // Finds the parts and wires the label, once; a layout does it when built,
    // any first use otherwise. False (and a log line) when a part is missing.
    bool bind();

    void writeSnapshot(nlohmann::json& out) const override;

protected:
    DropdownController(const DropdownController& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new DropdownController(*this)); }

private:
    bool bound_ = false;
    std::function<void(const DropdownItem&)> onChanged_;
};

}  // namespace engine
