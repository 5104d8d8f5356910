#pragma once
// Pointer and keyboard input for the scene.
//
// The pointer goes to the topmost node under it that takes the pointer
// (controls, and panels marked as blocking), found in reverse draw order;
// inactive and zero-scale nodes and content cut off by a clipping parent are
// skipped. A click is a press and a release on the same node without a drag
// in between. Moving further than the drag threshold starts a drag on the
// nearest node (the pressed one or an ancestor) that handles drags.
//
// Keyboard text, backspace, enter and tab go to the focused TextInput.
// Positions are in screen space (720x1280, top-left origin); the SDL entry
// point maps window coordinates through the renderer's letterbox.
#include <SDL2/SDL_events.h>

#include <functional>
#include <optional>
#include <string_view>

#include "engine/math.h"
#include "engine/node.h"

namespace engine {

class Input {
public:
    enum class Key { Backspace, Enter, Tab, Escape, Space, Digit1, Digit2, Digit3, Digit4, Left, Right };

    explicit Input(Node& root);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    void setRoot(Node& root);

    void pointerDown(Vec2 screen);
    void pointerMove(Vec2 screen);
    void pointerUp(Vec2 screen);
    // Ends a press without a click (the window lost focus, ...).
    void cancelPointer();
    bool pointerIsDown() const { return down_; }

    // A wheel or trackpad scroll at a screen point, in layout units (positive
    // y moves the content up, as dragging it up would). Goes to the freely
    // scrolling view under the point.
    void scroll(Vec2 screen, Vec2 amount);

    void textInput(std::string_view utf8);
    void keyDown(Key key);
    // Escape or the Android back key.
    void setOnBack(std::function<void()> fn) { onBack_ = std::move(fn); }
    // Keys that no focused text input takes go here first; true when used (Escape then skips onBack).
    void setOnKey(std::function<bool(Key)> fn) { onKey_ = std::move(fn); }

    // Handles mouse, text and key events; true when the event was used.
    bool handleSdlEvent(const SDL_Event& event);
    // Window coordinates to screen-space layout units (the renderer's letterbox).
    void setWindowMapping(std::function<std::optional<Vec2>(Vec2)> fn) { mapping_ = std::move(fn); }

    // The node that would take the pointer at a screen point.
    Node* hitTest(Vec2 screen) const;
    void setDragThreshold(float units) { dragThreshold_ = units; }

private:
    PointerEvent event(Vec2 world, Vec2 delta) const;
    void focusNext();

    Node* root_;
    bool down_ = false;
    bool dragging_ = false;
    NodeRef<Node> pressed_;
    NodeRef<Node> dragTarget_;
    Vec2 pressPos_{};
    Vec2 lastPos_{};
    float dragThreshold_ = 12.0f;
    std::function<void()> onBack_;
    std::function<bool(Key)> onKey_;
    std::function<std::optional<Vec2>(Vec2)> mapping_;
};

}  // namespace engine
