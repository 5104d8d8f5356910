/*
 * Implements the interface widgets: their setters store state and mark the node changed, draw()
 * puts that state on a canvas, and writeSnapshot() adds it to the scene's JSON. A click goes
 * through activate() to fire(), with toggles consulting their group on the way. A scroll view's
 * drag ends in a snap that tickWidgets() moves on once per call. The focused input, its listener
 * and the list of snapping views are shared by the whole process. User callbacks are copied before
 * they are called, since a callback may replace itself.
 */
#include "engine/widgets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/assets.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/scale_effects.h"

namespace engine {
namespace {

nlohmann::json colorJson(Color c) { return c.hex(); }

// Scroll views whose snap animation is running.
std::vector<NodeRef<ScrollView>>& animatingViews() {
    // Holds node references rather than plain pointers, so a view destroyed in mid-animation reads
    // as null in tickWidgets().
    static std::vector<NodeRef<ScrollView>> list;
    return list;
}

NodeRef<TextInput>& focusRef() {
    static NodeRef<TextInput> ref;
    return ref;
}

std::function<void(TextInput*)>& focusListener() {
    static std::function<void(TextInput*)> fn;
    return fn;
}

}  // namespace

// ---------------------------------------------------------------- Image

Image::Image(std::string name) : Node(std::move(name)) {}

void Image::setSprite(std::string sprite) {
    if (sprite_ == sprite) return;
    sprite_ = std::move(sprite);
    markChanged();
}

void Image::setColor(Color color) {
    if (color_ == color) return;
    color_ = color;
    markChanged();
}

void Image::setFillMethod(FillMethod method) {
    if (fillMethod_ == method) return;
    fillMethod_ = method;
    markChanged();
}

void Image::setFillAmount(float amount) {
    // Values outside 0 to 1 are clamped and non-finite ones become 0, so draw() can compare the
    // amount without further checks.
    amount = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
    if (fillAmount_ == amount) return;
    fillAmount_ = amount;
    markChanged();
}

void Image::setPreserveAspect(bool keep) {
    if (preserveAspect_ == keep) return;
    preserveAspect_ = keep;
    markChanged();
}

// Returns false and leaves the size alone when there is no sprite or its size is not known.
bool Image::setNativeSize() {
    if (sprite_.empty()) return false;
    auto s = Assets::get().spriteSize(sprite_);
    if (!s) return false;
    setSize(*s);
    return true;
}

void Image::draw(Canvas& canvas, const Affine& world, float alpha) const {
    drawWithTint(canvas, world, alpha, Color::white());
}

void Image::drawWithTint(Canvas& canvas, const Affine& world, float alpha, Color tint) const {
    const Color c = color_.multiply(tint).withAlpha(alpha);
    if (c.a == 0) return;
    Rect r = localRect();
    if (preserveAspect_ && !sprite_.empty()) {
        if (auto s = canvas.spriteSize(sprite_); s && s->x > 0 && s->y > 0 && r.w > 0 && r.h > 0) {
            // The smaller ratio makes the whole sprite fit, and the rest is split evenly on both
            // sides. A 50x50 sprite in a 200x100 box gets k = min(4, 2) = 2, so it is drawn at
            // 100x100 with 50 units free left and right.
            const float k = std::min(r.w / s->x, r.h / s->y);
            const Vec2 fit{s->x * k, s->y * k};
            r = {r.x + (r.w - fit.x) * 0.5f, r.y + (r.h - fit.y) * 0.5f, fit.x, fit.y};
        }
    }
    // A full radial image takes the ordinary path below, and one filled to 0 draws nothing.
    if (fillMethod_ == FillMethod::Radial && fillAmount_ < 1.0f) {
        if (fillAmount_ > 0.0f) canvas.drawRadial(world, r, sprite_, c, fillAmount_);
        return;
    }
    if (sprite_.empty()) canvas.fillRect(world, r, c);
    else canvas.drawSprite(world, r, sprite_, c);
}

void Image::writeSnapshot(nlohmann::json& out) const {
    if (!sprite_.empty()) out["sprite"] = sprite_;
    out["color"] = colorJson(color_);
    if (fillMethod_ == FillMethod::Radial) out["fill"] = fillAmount_;
}

// ---------------------------------------------------------------- Label

Label::Label(std::string name, std::string text) : Node(std::move(name)), text_(std::move(text)) {
    setSize({200.0f, 50.0f});  // a text box's usual default
}

void Label::changed() {
    // The revision goes out with the text block in draw(), so a change of text or style can be
    // told from a plain redraw.
    ++revision_;
    markChanged();
}

void Label::setText(std::string text) {
    if (text_ == text) return;
    text_ = std::move(text);
    changed();
}

void Label::setStyle(const TextStyle& style) {
    if (style_ == style) return;
    style_ = style;
    changed();
}

void Label::setColor(Color color) {
    // This and the following style setters edit a copy and pass it to setStyle(), where the
    // comparison keeps an unchanged value from raising the revision.
    TextStyle s = style_;
    s.color = color;
    setStyle(s);
}

void Label::setFontSize(float size) {
    TextStyle s = style_;
    s.fontSize = size;
    setStyle(s);
}

void Label::setBold(bool bold) {
    TextStyle s = style_;
    s.bold = bold;
    setStyle(s);
}

void Label::setAlignment(HAlign h, VAlign v) {
    TextStyle s = style_;
    s.hAlign = h;
    s.vAlign = v;
    setStyle(s);
}

void Label::setWrap(bool wrap) {
    TextStyle s = style_;
    s.wrap = wrap;
    setStyle(s);
}

void Label::setRich(bool rich) {
    TextStyle s = style_;
    s.rich = rich;
    setStyle(s);
}

void Label::draw(Canvas& canvas, const Affine& world, float alpha) const {
    if (text_.empty()) return;
    TextBlock block;
    block.ownerId = id();
    // The box size takes part: wrapping and alignment depend on it.
    block.revision = revision_;
    block.text = text_;
    // The block points at the label's own style, so it must not be kept beyond the draw call.
    block.style = &style_;
    block.alpha = alpha;
    canvas.drawText(world, localRect(), block);
}

void Label::writeSnapshot(nlohmann::json& out) const {
    out["text"] = text_;
    out["rich"] = style_.rich;
}

// ---------------------------------------------------------------- Button

Button::Button(std::string name, std::string action) : Image(std::move(name)), action_(std::move(action)) {}

// The click callback and the pressed state are not carried over; a copied button keeps its action
// name and tints.
Button::Button(const Button& other)
    : Image(other), action_(other.action_), pressedTint_(other.pressedTint_), disabledTint_(other.disabledTint_) {}

bool Button::usable() const { return !isDestroyed() && visibleInHierarchy() && interactableInHierarchy(); }

void Button::setPressed(bool pressed) {
    if (pressed_ == pressed) return;
    pressed_ = pressed;
    markChanged();
}

void Button::onPointerDown(const PointerEvent&) {
    // A press needs an interactable button, but a release clears the pressed look in any case, so
    // a button disabled while held does not stay pressed.
    if (interactableInHierarchy()) setPressed(true);
}

void Button::onPointerUp(const PointerEvent&) { setPressed(false); }

void Button::onClick(const PointerEvent&) {
    // Checked again here because the button may have been hidden or disabled since the pointer
    // went down.
    if (usable()) activate();
}

bool Button::performClick() {
    // Clicks made by code obey the same conditions as real ones, and the result tells whether the
    // button fired.
    if (!usable()) return false;
    activate();
    return true;
}

void Button::activate() { fire(); }

// The callback runs first, then the action is sent. If the callback destroyed the button, the
// action is not sent; the check needs a destroyed node to stay readable until this call ends.
void Button::fire() {
    if (onClick_) {
        auto fn = onClick_;  // the callback may replace itself
        fn();
        if (isDestroyed()) return;
    }
    if (!action_.empty()) {
        // Copied so that a handler changing the button's action does not alter the string being
        // sent.
        const std::string action = action_;
        sendAction(action);
    }
}

void Button::draw(Canvas& canvas, const Affine& world, float alpha) const {
    Color tint = Color::white();
    // Disabled wins over pressed, so a held button shows the disabled tint as soon as it is
    // switched off.
    if (!interactableInHierarchy()) tint = disabledTint_;
    else if (pressed_) tint = pressedTint_;
    drawWithTint(canvas, world, alpha, tint);
}

void Button::writeSnapshot(nlohmann::json& out) const {
    Image::writeSnapshot(out);
    out["action"] = action_;
    out["interactable"] = interactableInHierarchy();
}

// ---------------------------------------------------------------- Toggle

Toggle::Toggle(std::string name) : Button(std::move(name)) {}

Toggle::Toggle(const Toggle& other) : Button(other), on_(other.on_), checkmark_(other.checkmark_) {
    // The copy joins the same group through setGroup(), and the group switches it off if a member
    // is already on. Copying the active toggle of a group therefore gives one that is off.
    if (ToggleGroup* g = other.group_.get()) setGroup(g);
}

Toggle::~Toggle() {
    if (ToggleGroup* g = group_.get()) g->remove(*this);
}

void Toggle::syncCheckmark() {
    if (checkmark_.empty()) return;
    // The checkmark is looked up by path each time, so it may be replaced, and a missing one is
    // ignored.
    if (Node* check = find(checkmark_)) check->setActive(on_);
}

void Toggle::setCheckmark(std::string path) {
    checkmark_ = std::move(path);
    syncCheckmark();
}

// Changes the state without telling the group. The group uses this to switch its members, which
// keeps turnedOn() from being entered again for each of them.
void Toggle::setFromGroup(bool on, bool notify) {
    if (on_ == on) return;
    on_ = on;
    syncCheckmark();
    markChanged();
    if (notify && onValueChanged_) {
        auto fn = onValueChanged_;
        fn(on);
    }
}

void Toggle::setIsOn(bool on, bool notify) {
    if (on_ == on) return;
    // The toggle's own callback runs before the group turns the others off, so during it two
    // members can be on. Switching off is not reported to the group.
    setFromGroup(on, notify);
    if (on && !isDestroyed())
        if (ToggleGroup* g = group_.get()) g->turnedOn(*this, notify);
}

void Toggle::setGroup(ToggleGroup* group) {
    if (group_.get() == group) return;
    // The old group is left before the new one is joined, so a toggle is not listed in both.
    if (ToggleGroup* old = group_.get()) old->remove(*this);
    group_ = group;
    if (group) group->add(*this);
}

void Toggle::activate() {
    ToggleGroup* g = group_.get();
    // In a group that does not allow all toggles to be off, clicking the active one changes
    // nothing, yet the click callback and action still run below.
    if (!(on_ && g && !g->allowSwitchOff())) setIsOn(!on_, true);
    if (!isDestroyed()) fire();
}

void Toggle::writeSnapshot(nlohmann::json& out) const {
    Button::writeSnapshot(out);
    out["isOn"] = on_;
}

// ---------------------------------------------------------------- ToggleGroup

ToggleGroup::ToggleGroup(std::string name) : Node(std::move(name)) {}

ToggleGroup::ToggleGroup(const ToggleGroup& other) : Node(other), allowSwitchOff_(other.allowSwitchOff_) {}

ToggleGroup::~ToggleGroup() {
    // Clears the members' link back, so that they stand alone once the group is gone.
    for (Toggle* t : toggles()) t->group_.reset();
}

void ToggleGroup::add(Toggle& t) {
    // The newcomer gives way, without callbacks. The test comes before the toggle is listed, since
    // otherwise activeToggle() could find the newcomer itself.
    if (t.isOn() && activeToggle()) t.setFromGroup(false, false);  // only one may start on
    members_.push_back(&t);
}

void ToggleGroup::remove(Toggle& t) {
    // References to destroyed toggles are cleared out on the same pass.
    std::erase_if(members_, [&](const NodeRef<Toggle>& r) { return !r || r.get() == &t; });
}

Toggle* ToggleGroup::activeToggle() const {
    for (const auto& r : members_)
        if (Toggle* t = r.get(); t && t->isOn()) return t;
    return nullptr;
}

// Returns a separate list, so callers can switch toggles while callbacks add or remove members.
std::vector<Toggle*> ToggleGroup::toggles() const {
    std::vector<Toggle*> out;
    for (const auto& r : members_)
        if (Toggle* t = r.get()) out.push_back(t);
    return out;
}

void ToggleGroup::turnedOn(Toggle& on, bool notify) {
    // The others go off first, each with its own callback, and the group's callback comes last,
    // when the switch is complete.
    for (Toggle* t : toggles())
        if (t != &on && t->isOn()) t->setFromGroup(false, notify);
    if (notify && onChanged_) {
        auto fn = onChanged_;
        fn(on);
    }
}

void ToggleGroup::writeSnapshot(nlohmann::json& out) const {
    Toggle* t = activeToggle();
    // The value is JSON null when no member is on.
    out["activeToggle"] = t ? nlohmann::json(t->name()) : nlohmann::json();
}

// ---------------------------------------------------------------- TextInput

TextInput::TextInput(std::string name) : Image(std::move(name)) {
    style_.hAlign = HAlign::Left;
    style_.vAlign = VAlign::Middle;
    style_.wrap = false;
    style_.rich = false;  // what people type is never markup
    style_.keepEnd = true;
    style_.color = Color{30, 30, 30, 255};
    style_.fontSize = 28.0f;
}

// Focus and callbacks are not copied, so a copy of the focused input does not take the focus.
TextInput::TextInput(const TextInput& other)
    : Image(other),
      text_(other.text_),
      placeholder_(other.placeholder_),
      maxLength_(other.maxLength_),
      password_(other.password_),
      content_(other.content_),
      style_(other.style_),
      placeholderColor_(other.placeholderColor_) {}

TextInput::~TextInput() {
    // Destroying the focused input gives up the focus and tells the listener, but does not run the
    // end-of-edit callback.
    if (focusRef().get() == this) {
        focusRef().reset();
        if (focusListener()) focusListener()(nullptr);
    }
}

TextInput* TextInput::focused() { return focusRef().get(); }

void TextInput::setFocusListener(std::function<void(TextInput*)> fn) { focusListener() = std::move(fn); }

bool TextInput::focus() {
    if (isDestroyed() || !visibleInHierarchy() || !interactableInHierarchy()) return false;
    if (focused() == this) return true;
    // The previous input is blurred first, so its end-of-edit callback runs before this one takes
    // over. The listener hears null and then the new input.
    if (TextInput* previous = focused()) previous->blur();
    focusRef() = this;
    changed(false);
    if (focusListener()) focusListener()(this);
    return true;
}

void TextInput::blur() {
    if (focused() != this) return;
    // The focus is cleared before any callback runs, so a callback that calls blur() again returns
    // at once instead of ending the edit twice.
    focusRef().reset();
    changed(false);
    if (focusListener()) focusListener()(nullptr);
    if (onEndEdit_) {
        auto fn = onEndEdit_;
        fn(text_);
    }
}

// Focus, style and mask changes pass false: the drawn text differs and needs a new revision, but
// the value does not.
void TextInput::changed(bool notify) {
    ++revision_;
    markChanged();
    if (notify && onValueChanged_) {
        auto fn = onValueChanged_;
        fn(text_);
    }
}

// Keeps at most `room` code points, not bytes, and characters that are filtered out do not use up
// room.
std::string TextInput::clean(std::string_view utf8, std::size_t room) const {
    const std::string valid = rich::sanitizeUtf8(utf8);
    std::string out;
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < valid.size() && count < room) {
        const unsigned char lead = static_cast<unsigned char>(valid[i]);
        // The lead byte gives the length of the code point: 0x41 is 1 byte, 0xC3 starts 2, 0xE2
        // starts 3 and 0xF0 starts 4.
        std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        len = std::min(len, valid.size() - i);
        const std::string_view cp(valid.data() + i, len);
        i += len;
        if (cp == "\n") continue;  // one line only
        if (content_ == Content::Integer) {
            const bool digit = cp.size() == 1 && cp[0] >= '0' && cp[0] <= '9';
            // A minus counts only as the very first character, so "-12-3" becomes "-123" in an
            // empty field. Inserting "-5" after existing text adds just "5".
            const bool sign = cp == "-" && text_.empty() && out.empty();
            if (!digit && !sign) continue;
        }
        out += cp;
        ++count;
    }
    return out;
}

void TextInput::setText(std::string text, bool notify) {
    const std::string before = text_;
    // Emptied before cleaning, because clean() accepts a leading minus only while the current text
    // is empty.
    text_.clear();
    const std::size_t room = maxLength_ > 0 ? static_cast<std::size_t>(maxLength_) : std::numeric_limits<std::size_t>::max();
    text_ = clean(text, room);
    // The cleaned text is what gets compared, so a new text that differs just in rejected
    // characters causes no callback.
    if (text_ != before) changed(notify);
}

void TextInput::insertText(std::string_view utf8) {
    if (!interactableInHierarchy()) return;
    std::size_t room = std::numeric_limits<std::size_t>::max();
    if (maxLength_ > 0) {
        const std::size_t used = rich::codepointCount(text_);
        // With a limit of 5 and 3 code points present, 2 more fit. The test for a full field keeps
        // the unsigned subtraction from wrapping round.
        room = used >= static_cast<std::size_t>(maxLength_) ? 0 : static_cast<std::size_t>(maxLength_) - used;
    }
    const std::string add = clean(utf8, room);
    if (add.empty()) return;
    text_ += add;
    changed(true);
}

void TextInput::backspace() {
    if (text_.empty() || !interactableInHierarchy()) return;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last code point, so
    // a two-byte letter goes as a whole.
    std::size_t cut = text_.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
    text_.resize(cut);
    changed(true);
}

// The submit callback runs while the input still has the focus; the blur that follows then runs
// the end-of-edit callback.
void TextInput::submit() {
    if (onSubmit_) {
        auto fn = onSubmit_;
        fn(text_);
    }
    blur();
}

void TextInput::setPlaceholder(std::string text) {
    if (placeholder_ == text) return;
    placeholder_ = std::move(text);
    changed(false);
}

void TextInput::setMaxLength(int length) {
    // Zero means no limit, and negative lengths become zero. Text already too long is cut at a
    // code point boundary, without a value callback.
    maxLength_ = std::max(0, length);
    if (maxLength_ > 0 && rich::codepointCount(text_) > static_cast<std::size_t>(maxLength_)) {
        text_.resize(rich::prefixBytes(text_, static_cast<std::size_t>(maxLength_)));
        changed(false);
    }
}

void TextInput::setPassword(bool masked) {
    if (password_ == masked) return;
    password_ = masked;
    changed(false);
}

void TextInput::setTextStyle(const TextStyle& style) {
    style_ = style;
    // Forced off whatever the given style says, so that typed text stays one unformatted line.
    style_.rich = false;
    style_.wrap = false;
    changed(false);
}

void TextInput::setPlaceholderColor(Color color) {
    placeholderColor_ = color;
    changed(false);
}

std::string TextInput::displayText() const {
    if (!password_) return text_;
    std::string out;
    // One bullet for each code point, so the mask shows how many characters were typed rather than
    // how many bytes they take.
    for (std::size_t i = rich::codepointCount(text_); i > 0; --i) out += "\xE2\x80\xA2";  // bullet
    return out;
}

void TextInput::onClick(const PointerEvent&) { focus(); }

void TextInput::draw(Canvas& canvas, const Affine& world, float alpha) const {
    Image::draw(canvas, world, alpha);
    const Rect r = localRect();
    // The side margin is a tenth of the width up to 14 units: a 100-wide field gets 10, a 200-wide
    // one 14.
    const float pad = std::min(14.0f, r.w * 0.1f);
    const Rect inner{r.x + pad, r.y, std::max(0.0f, r.w - 2 * pad), r.h};
    // Focus hides the placeholder even when the field is empty, leaving just the caret, which is
    // drawn as a "|" at the end of the text.
    const bool showPlaceholder = text_.empty() && !isFocused();
    const std::string shown = showPlaceholder ? placeholder_ : displayText() + (isFocused() ? "|" : "");
    if (shown.empty()) return;
    // A local copy, so the placeholder colour does not get into the real style. The block points
    // to it, so it has to outlive the draw call.
    TextStyle s = style_;
    if (showPlaceholder) s.color = placeholderColor_;
    TextBlock block;
    block.ownerId = id();
    block.revision = revision_;
    block.text = shown;
    block.style = &s;
    block.alpha = alpha;
    // Text too long for the field is cut at the margins. The clip must be popped again, or it
    // would also apply to whatever is drawn next.
    canvas.pushClip(world, inner);
    canvas.drawText(world, inner, block);
    canvas.popClip();
}

void TextInput::writeSnapshot(nlohmann::json& out) const {
    Image::writeSnapshot(out);
    // The snapshot masks a password as well, giving away its length but not its characters.
    out["text"] = password_ ? std::string(rich::codepointCount(text_), '*') : text_;
    out["placeholder"] = placeholder_;
    out["focused"] = isFocused();
    out["password"] = password_;
    out["maxLength"] = maxLength_;
    out["interactable"] = interactableInHierarchy();
}

// ---------------------------------------------------------------- Slider

Slider::Slider(std::string name) : Node(std::move(name)) {}

Slider::Slider(const Slider& other)
    : Node(other),
      min_(other.min_),
      max_(other.max_),
      value_(other.value_),
      whole_(other.whole_),
      trackSprite_(other.trackSprite_),
      fillSprite_(other.fillSprite_),
      handleSprite_(other.handleSprite_),
      trackColor_(other.trackColor_),
      fillColor_(other.fillColor_),
      handleColor_(other.handleColor_),
      handleSize_(other.handleSize_) {}

void Slider::setRange(float min, float max) {
    if (!std::isfinite(min) || !std::isfinite(max)) return;
    // Limits given the wrong way round are swapped, as std::clamp needs the lower one first. The
    // current value is then fitted into the new range without a callback.
    if (max < min) std::swap(min, max);
    min_ = min;
    max_ = max;
    markChanged();
    setValue(value_, false);
}

void Slider::setValue(float value, bool notify) {
    if (!std::isfinite(value)) return;
    value = std::clamp(value, min_, max_);
    if (whole_) value = std::round(value);
    // Compared after clamping and rounding: with whole numbers on, moving from 4 to 4.3 rounds
    // back to 4 and causes neither a redraw nor a callback.
    if (value == value_) return;
    value_ = value;
    markChanged();
    if (notify && onValueChanged_) {
        auto fn = onValueChanged_;
        fn(value_);
    }
}

// An empty range gives 0 instead of a division by zero.
float Slider::normalizedValue() const { return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.0f; }

void Slider::setNormalizedValue(float t, bool notify) {
    if (!std::isfinite(t)) return;
    // In a range of 10 to 20, t = 0.25 sets 12.5.
    setValue(min_ + (max_ - min_) * std::clamp(t, 0.0f, 1.0f), notify);
}

void Slider::setWholeNumbers(bool whole) {
    whole_ = whole;
    setValue(value_, false);
}

void Slider::setTrack(std::string sprite, Color color) {
    trackSprite_ = std::move(sprite);
    trackColor_ = color;
    markChanged();
}

void Slider::setFill(std::string sprite, Color color) {
    fillSprite_ = std::move(sprite);
    fillColor_ = color;
    markChanged();
}

void Slider::setHandle(std::string sprite, Color color, float size) {
    handleSprite_ = std::move(sprite);
    handleColor_ = color;
    handleSize_ = std::max(0.0f, size);
    markChanged();
}

// Press and drag all come through here, so pressing anywhere on the track moves the value there at
// once. In a 200-wide slider whose left edge is at local x = -100, a pointer at x = 50 gives (50 +
// 100) / 200 = 0.75. A pointer that cannot be mapped to local space, or a slider without width,
// changes nothing.
void Slider::followPointer(Vec2 world) {
    if (!interactableInHierarchy()) return;
    auto local = worldToLocal(world);
    const Rect r = localRect();
    if (!local || r.w <= 0.0f) return;
    setNormalizedValue((local->x - r.x) / r.w);
}

void Slider::onPointerDown(const PointerEvent& e) { followPointer(e.position); }
void Slider::onBeginDrag(const PointerEvent& e) { followPointer(e.position); }
void Slider::onDrag(const PointerEvent& e) { followPointer(e.position); }

void Slider::draw(Canvas& canvas, const Affine& world, float alpha) const {
    const Rect r = localRect();
    auto part = [&](const Rect& rect, const std::string& sprite, Color color) {
        const Color c = color.withAlpha(alpha);
        if (c.a == 0 || rect.empty()) return;
        if (sprite.empty()) canvas.fillRect(world, rect, c);
        else canvas.drawSprite(world, rect, sprite, c);
    };
    const float t = normalizedValue();
    // The track goes first, then the fill over it and the handle on top, so the order of these
    // calls matters.
    part(r, trackSprite_, trackColor_);
    part({r.x, r.y, r.w * t, r.h}, fillSprite_, fillColor_);
    if (handleSize_ > 0.0f) {
        // The handle is centred on the end of the fill, so at 0 and 1 half of it reaches past the
        // track.
        const float hx = r.x + r.w * t;
        part({hx - handleSize_ * 0.5f, r.y + r.h * 0.5f - handleSize_ * 0.5f, handleSize_, handleSize_}, handleSprite_, handleColor_);
    }
}

void Slider::writeSnapshot(nlohmann::json& out) const {
    out["value"] = value_;
    out["min"] = min_;
    out["max"] = max_;
    out["interactable"] = interactableInHierarchy();
}

// ---------------------------------------------------------------- ScrollView

ScrollView::ScrollView(std::string name) : Node(std::move(name)) {
    setClipsChildren(true);
    content();
}

// The state of a running snap is not copied. The content node is found, or made, by content() when
// it is next needed.
ScrollView::ScrollView(const ScrollView& other)
    : Node(other),
      paged_(other.paged_),
      horizontal_(other.horizontal_),
      vertical_(other.vertical_),
      page_(other.page_),
      snapDuration_(other.snapDuration_) {}

Node* ScrollView::content() {
    // Looked up by name on each call rather than remembered, so a content child that has been
    // removed is made anew. It is inserted as the first child, below anything else in the view.
    if (Node* c = find("content")) return c;
    Node* c = insertChild(0, std::make_unique<Node>("content"));
    c->setSize(size());
    return c;
}

void ScrollView::setAxes(bool horizontal, bool vertical) {
    horizontal_ = horizontal;
    vertical_ = vertical;
}

void ScrollView::setContentSize(Vec2 size) {
    Node* c = content();
    const Vec2 old = c->size();
    const Vec2 p = c->localPosition();
    c->setSize(size);
    // Keeps the top-left corner in place while the size changes around the centre, with y pointing
    // up. Growing the height from 400 to 600 moves the centre down by 100, and the top edge, half
    // the height above it, stays where it was.
    Vec2 at{p.x + (size.x - old.x) * 0.5f, p.y - (size.y - old.y) * 0.5f};
    // Along a side where the content fits, it simply lines up with the view (a content that was
    // still unsized has no corner worth keeping).
    const Vec2 view = this->size();
    if (size.x <= view.x) at.x = 0.0f;
    if (size.y <= view.y) at.y = 0.0f;
    c->setLocalPosition(at);
    clampFree();
}

Node* ScrollView::addPage(std::unique_ptr<Node> page) {
    Node* p = content()->addChild(std::move(page));
    layoutPages();
    return p;
}

int ScrollView::pageCount() const {
    const Node* c = find("content");
    // At least 1 even for an empty view, so that clamping to the range 0 to count - 1 is well
    // defined.
    return c ? std::max(1, static_cast<int>(c->childCount())) : 1;
}

void ScrollView::layoutPages() {
    if (!paged_) return;
    Node* c = content();
    const Vec2 view = size();
    c->setSize(view);
    for (std::size_t i = 0; i < c->childCount(); ++i) {
        Node* p = c->child(i);
        // Pages stand side by side: in a view 300 wide they are at x = 0, 300, 600 and so on. The
        // layout is repeated on a page change and on touch, which picks up a view that has been
        // resized since.
        p->setLocalPosition({static_cast<float>(i) * view.x, 0.0f});
        p->setSize(view);
    }
}

void ScrollView::changePage(int page) {
    if (page == page_) return;
    // Stored before the callback runs, so the callback reads the new page and setting it again
    // there does nothing.
    page_ = page;
    markChanged();
    if (onPageChanged_) {
        auto fn = onPageChanged_;
        fn(page);
    }
}

void ScrollView::setPage(int page, bool animate) {
    layoutPages();
    page = std::clamp(page, 0, pageCount() - 1);
    Node* c = content();
    changePage(page);
    // The page callback has run by now and may have destroyed the view, so that is checked before
    // the content is moved.
    if (isDestroyed()) return;
    // Without paging there is no page position to go to, so the content keeps its x.
    const float target = paged_ ? pageX(page) : c->localPosition().x;
    if (animate && snapDuration_ > 0.0f) {
        startSnap(target);
    } else {
        animTime_ = -1.0f;
        c->setLocalPosition({target, c->localPosition().y});
    }
}

void ScrollView::startSnap(float targetX) {
    // The glide starts from where the content is now, so a new target in the middle of one does
    // not make it jump.
    animFrom_ = content()->localPosition().x;
    animTo_ = targetX;
    if (animFrom_ == animTo_) {
        animTime_ = -1.0f;
        return;
    }
    // A negative time means that no glide is running. A view already gliding is in the list and
    // just starts its clock again.
    if (animTime_ < 0.0f) animatingViews().push_back(this);
    animTime_ = 0.0f;
}

void ScrollView::tick(float dt) {
    if (animTime_ < 0.0f) return;
    animTime_ += std::max(0.0f, dt);
    const float t = snapDuration_ > 0.0f ? std::min(1.0f, animTime_ / snapDuration_) : 1.0f;
    // The movement is fast at first and slow at the end: at half the time the content has covered
    // 1 - 0.5^3 = 0.875 of the way.
    const float eased = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);  // ease-out cubic
    Node* c = content();
    c->setLocalPosition({animFrom_ + (animTo_ - animFrom_) * eased, c->localPosition().y});
    if (t >= 1.0f) animTime_ = -1.0f;
}

void ScrollView::onInitializePotentialDrag(const PointerEvent&) {
    animTime_ = -1.0f;  // a touch stops the glide where it is
    layoutPages();
    dragStartPage_ = page_;
}

void ScrollView::onBeginDrag(const PointerEvent&) { dragStartPage_ = page_; }

void ScrollView::onDrag(const PointerEvent& e) {
    if (!interactableInHierarchy()) return;
    Node* c = content();
    auto inv = worldTransform().inverse();
    if (!inv) return;
    // The pointer's movement is brought into the view's own units, so the content keeps up with
    // the finger even in a scaled or rotated view.
    const Vec2 d = inv->applyVector(e.delta);
    Vec2 pos = c->localPosition();
    if (paged_) {
        const float w = size().x;
        // The strip can be pulled a quarter of the view's width past the first and last page, 100
        // units in a view 400 wide. Releasing it lets onEndDrag() bring it back.
        pos.x = std::clamp(pos.x + d.x, pageX(pageCount() - 1) - w * 0.25f, w * 0.25f);
        c->setLocalPosition(pos);
        return;
    }
    if (horizontal_) pos.x += d.x;
    if (vertical_) pos.y += d.y;
    c->setLocalPosition(pos);
    clampFree();
}

void ScrollView::onEndDrag(const PointerEvent&) {
    if (!paged_) {
        clampFree();
        return;
    }
    const float w = size().x;
    if (w <= 0.0f) return;
    // The position counted in pages: with x = -480 in a view 400 wide it is 1.2.
    const float offset = -content()->localPosition().x / w;
    const float moved = offset - static_cast<float>(dragStartPage_);
    int target = dragStartPage_;
    // A drag of half a page or more goes to the nearest page, so 2.7 lands on page 3. A shorter
    // one still turns one page once it passes 0.15: starting on page 1 and letting go at 1.2 goes
    // to page 2, while 1.1 slides back to 1.
    if (std::fabs(moved) >= 0.5f) target = static_cast<int>(std::lround(offset));
    else if (moved > 0.15f) target = dragStartPage_ + 1;
    else if (moved < -0.15f) target = dragStartPage_ - 1;
    target = std::clamp(target, 0, pageCount() - 1);
    changePage(target);
    // The snap starts even when the page stays the same, since the content may have been left
    // between two pages.
    if (!isDestroyed()) startSnap(pageX(target));
}

void ScrollView::clampFree() {
    Node* c = content();
    const Rect view = localRect();
    const Vec2 p = c->localPosition();
    Rect cr = c->localRect();
    // From here on the content's rectangle is in the view's coordinates and can be compared with
    // the view directly.
    cr.x += p.x;
    cr.y += p.y;
    Vec2 fix{0.0f, 0.0f};
    if (horizontal_) {
        // Content that fits is lined up with the left edge; wider content may move until its right
        // edge meets the view's. With a view from -100 to 100 and content 500 wide, the left edge
        // stays between -400 and -100.
        const float left = cr.w <= view.w ? view.x : std::clamp(cr.x, view.x - (cr.w - view.w), view.x);
        fix.x = left - cr.x;
    }
    if (vertical_) {
        // The same for height, but measured from the top edge: with the view's top at 100, a view
        // height of 200 and content 500 high, the content's top stays between 100 and 400.
        const float top = cr.h <= view.h ? view.top() : std::clamp(cr.top(), view.top(), view.top() + (cr.h - view.h));
        fix.y = top - cr.top();
    }
    c->setLocalPosition(p + fix);
}

void ScrollView::writeSnapshot(nlohmann::json& out) const {
    out["page"] = page_;
    out["pageCount"] = pageCount();
    out["paged"] = paged_;
}

void tickWidgets(float dt) {
    auto views = animatingViews();  // ticking may start or end other animations
    // The shared list is emptied and built again, so a snap that starts while another view is
    // ticking is added to the new list and not lost.
    animatingViews().clear();
    std::vector<const ScrollView*> seen;
    for (auto& ref : views) {
        ScrollView* v = ref.get();
        // A view can be listed twice when its glide was stopped by a touch and a new one began
        // before this ran. Ticking it twice would move it at double speed.
        if (!v || std::find(seen.begin(), seen.end(), v) != seen.end()) continue;
        seen.push_back(v);
        v->tick(dt);
        if (v->animating()) animatingViews().push_back(v);
    }
    updateScaleEffects();  // last: the frame has moved its strips and lists
}

bool widgetsAnimating() {
    for (const auto& ref : animatingViews())
        if (ScrollView* v = ref.get(); v && v->animating()) return true;
    return false;
}

}  // namespace engine
