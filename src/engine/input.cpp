/*
 * Turns pointer, text and key events into calls on scene nodes. SDL events are mapped to screen
 * units and handed to the pointer and key methods. A press picks its target and drag target once,
 * and they are kept until release or cancel, wherever the pointer goes. Moves are measured from
 * the press position until the drag threshold is passed; from then on the drag target gets the
 * events and the click is lost. `down_` guards the sequence: moves and releases without a press do
 * nothing. Text and editing keys go to the focused TextInput instead.
 */
#include "engine/input.h"

#include <SDL2/SDL.h>

#include <vector>

#include "engine/widgets.h"

namespace engine {
namespace {

// Depth-first search that tries the last child first, as it is drawn on top, and the node itself
// only after its children. The point is tested in local space through the inverse transform. A
// node that does not clip still has its children searched when the point is outside its own
// rectangle.
Node* hitNode(const Node& n, Vec2 world, const Affine& parentWorld) {
    if (!n.activeSelf()) return nullptr;
    const Vec2 s = n.localScale();
    if (s.x == 0.0f || s.y == 0.0f) return nullptr;
    const Affine w = parentWorld * n.localTransform();
    const auto inv = w.inverse();
    if (!inv) return nullptr;
    const bool inside = n.localRect().contains(inv->apply(world));
    if (inside || !n.clipsChildren()) {
        const auto& kids = n.children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (Node* hit = hitNode(**it, world, w)) return hit;
    }
    if (inside && n.receivesPointer()) return const_cast<Node*>(&n);
    return nullptr;
}

// Parents come before their children, so Tab follows the order of the tree.
void collectInputs(Node& n, std::vector<TextInput*>& out) {
    if (auto* t = dynamic_cast<TextInput*>(&n)) out.push_back(t);
    for (const auto& c : n.children()) collectInputs(*c, out);
}

}  // namespace

Input::Input(Node& root) : root_(&root) {
    // Ask the platform for text events (and the on-screen keyboard) only while
    // an input has focus.
    TextInput::setFocusListener([](TextInput* focused) {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
        if (focused) SDL_StartTextInput();
        else SDL_StopTextInput();
    });
}

// The listener is static and would otherwise outlive this object.
Input::~Input() { TextInput::setFocusListener(nullptr); }

void Input::setRoot(Node& root) {
    // The old tree's nodes get their release or end of drag before the root changes.
    cancelPointer();
    root_ = &root;
}

Node* Input::hitTest(Vec2 screen) const {
    const Node* parent = root_->parent();
    return hitNode(*root_, screenToWorld(screen), parent ? parent->worldTransform() : Affine{});
}

PointerEvent Input::event(Vec2 world, Vec2 delta) const { return PointerEvent{world, pressPos_, delta}; }

void Input::pointerDown(Vec2 screen) {
    if (down_) return;  // one pointer at a time
    const Vec2 world = screenToWorld(screen);
    Node* target = hitTest(screen);
    down_ = true;
    dragging_ = false;
    pressPos_ = lastPos_ = world;
    pressed_ = target;
    dragTarget_.reset();
    for (Node* n = target; n; n = n->parent()) {
        if (n->handlesDrag()) {
            dragTarget_ = n;
            break;
        }
    }
    if (TextInput* f = TextInput::focused(); f && f != target) f->blur();
    if (Node* p = pressed_.get()) p->onPointerDown(event(world, {}));
    if (Node* d = dragTarget_.get()) d->onInitializePotentialDrag(event(world, {}));
}

void Input::pointerMove(Vec2 screen) {
    if (!down_) return;
    const Vec2 world = screenToWorld(screen);
    if (!dragging_) {
        // With the default threshold of 12, a move of (6, 8) has length 10 and is dropped, while
        // (9, 12) has length 15 and can start a drag. `lastPos_` still holds the press position
        // then, so the first onDrag carries the whole distance.
        if ((world - pressPos_).length() < dragThreshold_) return;
        Node* d = dragTarget_.get();
        if (!d) return;
        dragging_ = true;
        if (Node* p = pressed_.get()) p->onPointerUp(event(world, {}));  // no click after a drag
        d->onBeginDrag(event(world, world - pressPos_));
    }
    if (Node* d = dragTarget_.get()) d->onDrag(event(world, world - lastPos_));
    lastPos_ = world;
}

void Input::pointerUp(Vec2 screen) {
    if (!down_) return;
    const Vec2 world = screenToWorld(screen);
    // The last move runs first: a release beyond the threshold can still start a drag here instead
    // of clicking, and `lastPos_` reaches the release point, so onEndDrag gets a zero delta.
    pointerMove(screen);
    down_ = false;
    if (dragging_) {
        dragging_ = false;
        if (Node* d = dragTarget_.get()) d->onEndDrag(event(world, world - lastPos_));
    } else if (Node* p = pressed_.get()) {
        p->onPointerUp(event(world, {}));
        if (pressed_.get() == p && hitTest(screen) == p) p->onClick(event(world, {}));
    }
    pressed_.reset();
    dragTarget_.reset();
}

void Input::cancelPointer() {
    if (!down_) return;
    down_ = false;
    if (dragging_) {
        if (Node* d = dragTarget_.get()) d->onEndDrag(event(lastPos_, {}));
    } else if (Node* p = pressed_.get()) {
        p->onPointerUp(event(lastPos_, {}));
    }
    dragging_ = false;
    pressed_.reset();
    dragTarget_.reset();
}

// Plays a whole drag in one call, with press and current position equal and the scroll as the
// delta. Paged views are passed over in favour of an ancestor that scrolls freely.
void Input::scroll(Vec2 screen, Vec2 amount) {
    if (down_) return;
    for (Node* n = hitTest(screen); n; n = n->parent()) {
        auto* view = dynamic_cast<ScrollView*>(n);
        if (!view || view->paged()) continue;
        const Vec2 at = screenToWorld(screen);
        const PointerEvent e{at, at, amount};
        view->onInitializePotentialDrag(e);
        view->onBeginDrag(e);
        view->onDrag(e);
        view->onEndDrag(e);
        return;
    }
}

void Input::textInput(std::string_view utf8) {
    if (TextInput* f = TextInput::focused()) f->insertText(utf8);
}

void Input::focusNext() {
    std::vector<TextInput*> inputs;
    collectInputs(*root_, inputs);
    TextInput* current = TextInput::focused();
    std::size_t start = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i] == current) start = i + 1;
    // With three inputs and the second focused, `start` is 2, so 2 and 0 are tried and 1 is
    // skipped as the current one. With none focused the search starts at 0.
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        TextInput* t = inputs[(start + k) % inputs.size()];
        if (t != current && t->focus()) return;
    }
}

void Input::keyDown(Key key) {
    TextInput* f = TextInput::focused();
    if (!f && onKey_ && onKey_(key)) return;
    switch (key) {
    case Key::Backspace: if (f) f->backspace(); break;
    case Key::Enter: if (f) f->submit(); break;
    case Key::Tab: focusNext(); break;
    case Key::Escape:
        if (f) f->blur();
        else if (onBack_) onBack_();
        break;
    default: break;
    }
}

bool Input::handleSdlEvent(const SDL_Event& e) {
    auto map = [&](int x, int y) -> std::optional<Vec2> {
        const Vec2 p{static_cast<float>(x), static_cast<float>(y)};
        return mapping_ ? mapping_(p) : std::optional<Vec2>(p);
    };
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN: {
        if (e.button.button != SDL_BUTTON_LEFT) return false;
        auto p = map(e.button.x, e.button.y);
        // Only a press has to lie inside the layout; moves and releases outside it still count for
        // the node that was pressed.
        if (!p || p->x < 0 || p->y < 0 || p->x >= kLogicalWidth || p->y >= kLogicalHeight) return false;
        pointerDown(*p);
        return true;
    }
    case SDL_MOUSEMOTION: {
        if (!down_) return false;
        if (auto p = map(e.motion.x, e.motion.y)) pointerMove(*p);
        return true;
    }
    case SDL_MOUSEBUTTONUP: {
        if (e.button.button != SDL_BUTTON_LEFT || !down_) return false;
        // A release that the mapping rejects still has to end the press, or `down_` would block
        // the next one.
        if (auto p = map(e.button.x, e.button.y)) pointerUp(*p);
        else cancelPointer();
        return true;
    }
    case SDL_MOUSEWHEEL: {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        auto p = map(mx, my);
        if (!p) return false;
        const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        scroll(*p, Vec2{-e.wheel.preciseX, -e.wheel.preciseY} * (40.0f * flip));  // wheel up goes back up the list
        return true;
    }
    case SDL_TEXTINPUT:
        textInput(e.text.text);
        return true;
    case SDL_KEYDOWN: {
        // Digits rely on the enum order: SDLK_3 is 2 above SDLK_1 and lands on Digit3. Space and
        // digits are not turned into keys while an input has focus, as their characters arrive
        // through SDL_TEXTINPUT.
        const SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_BACKSPACE) keyDown(Key::Backspace);
        else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) keyDown(Key::Enter);
        else if (k == SDLK_TAB) keyDown(Key::Tab);
        else if (k == SDLK_ESCAPE || k == SDLK_AC_BACK) keyDown(Key::Escape);
        else if (k == SDLK_SPACE && !TextInput::focused()) keyDown(Key::Space);
        else if (k == SDLK_LEFT && !TextInput::focused()) keyDown(Key::Left);
        else if (k == SDLK_RIGHT && !TextInput::focused()) keyDown(Key::Right);
        else if (k >= SDLK_1 && k <= SDLK_4 && !TextInput::focused())
            keyDown(static_cast<Key>(static_cast<int>(Key::Digit1) + (k - SDLK_1)));
        else if (k == SDLK_v && (e.key.keysym.mod & KMOD_CTRL) && TextInput::focused()) {
            if (char* clip = SDL_GetClipboardText()) {
                textInput(clip);
                SDL_free(clip);
            }
        } else {
            return false;
        }
        return true;
    }
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) cancelPointer();
        return false;
    default:
        return false;
    }
}

}  // namespace engine
