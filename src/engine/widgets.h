#pragma once
// The UI widgets: nodes that draw, hold state and answer the pointer.
//
//   Image       sprite (or a plain colour), tint, radial fill
//   Label       rich text (see rich_text.h)
//   Button      an Image that sends its action name to the screen's handler
//   Toggle      an on/off Button; its "check" child shows while on
//   ToggleGroup at most one toggle on at a time
//   TextInput   a single-line text field with placeholder, limit, masking
//   Slider      a value between min and max, dragged along its width
//   ScrollView  a horizontally paged (or freely scrolling) view of its content
//
// Animated widgets (the scroll view's snap) move in tickWidgets(), which the
// frame loop calls once per frame with the real frame time.
#include <functional>
#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/rich_text.h"

namespace engine {

class Image : public Node {
public:
    enum class FillMethod { None, Radial };

    explicit Image(std::string name = {});
    const char* typeName() const override { return "Image"; }

    const std::string& sprite() const { return sprite_; }
    void setSprite(std::string sprite);
    Color color() const { return color_; }
    void setColor(Color color);
    FillMethod fillMethod() const { return fillMethod_; }
    void setFillMethod(FillMethod method);
    // 0..1 of a turn, clockwise from the top, when the fill method is Radial.
    float fillAmount() const { return fillAmount_; }
    void setFillAmount(float amount);
    bool preserveAspect() const { return preserveAspect_; }
    void setPreserveAspect(bool keep);
    // Sets the size to the sprite's own; false when the sprite is unknown.
    bool setNativeSize();

    void draw(Canvas& canvas, const Affine& world, float alpha) const override;
    void writeSnapshot(nlohmann::json& out) const override;

protected:
    Image(const Image&) = default;
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new Image(*this)); }
    void drawWithTint(Canvas& canvas, const Affine& world, float alpha, Color tint) const;

private:
    std::string sprite_;
    Color color_ = Color::white();
    FillMethod fillMethod_ = FillMethod::None;
    float fillAmount_ = 1.0f;
    bool preserveAspect_ = false;
};

class Label : public Node {
public:
    explicit Label(std::string name = {}, std::string text = {});
    const char* typeName() const override { return "Label"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const TextStyle& style() const { return style_; }
    void setStyle(const TextStyle& style);
    void setColor(Color color);
    void setFontSize(float size);
    void setBold(bool bold);
    void setAlignment(HAlign h, VAlign v);
    void setWrap(bool wrap);
    void setRich(bool rich);
    // Changes whenever what the label shows changes (renderers cache by it).
    std::uint64_t revision() const { return revision_; }

    void draw(Canvas& canvas, const Affine& world, float alpha) const override;
    void writeSnapshot(nlohmann::json& out) const override;

protected:
    Label(const Label&) = default;
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new Label(*this)); }

private:
    void changed();
    std::string text_;
    TextStyle style_;
    std::uint64_t revision_ = 1;
};

class Button : public Image {
public:
    explicit Button(std::string name = {}, std::string action = {});
    const char* typeName() const override { return "Button"; }

    const std::string& action() const { return action_; }
    void setAction(std::string action) { action_ = std::move(action); }
    // Called on every click, before the action goes to the screen.
    void setOnClick(std::function<void()> fn) { onClick_ = std::move(fn); }
    bool pressed() const { return pressed_; }
    // Multiplied into the colour while pressed / while not interactable.
    void setPressedTint(Color tint) {
        if (pressedTint_ == tint) return;
        pressedTint_ = tint;
        markChanged();
    }
    void setDisabledTint(Color tint) {
        if (disabledTint_ == tint) return;
        disabledTint_ = tint;
        markChanged();
    }
    // Active, visible and interactable all the way up.
    bool usable() const;

    bool receivesPointer() const override { return true; }
    void onPointerDown(const PointerEvent& e) override;
    void onPointerUp(const PointerEvent& e) override;
    void onClick(const PointerEvent& e) override;
    bool performClick() override;

    void draw(Canvas& canvas, const Affine& world, float alpha) const override;
    void writeSnapshot(nlohmann::json& out) const override;

protected:
    Button(const Button& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new Button(*this)); }
    void setPressed(bool pressed);
    // What a click does once it is known to be allowed.
    virtual void activate();
    void fire();

private:
    std::string action_;
    std::function<void()> onClick_;
    bool pressed_ = false;
    Color pressedTint_{200, 200, 200, 255};
    Color disabledTint_{170, 170, 170, 150};
};

class ToggleGroup;

class Toggle : public Button {
public:
    explicit Toggle(std::string name = {});
    ~Toggle() override;
    const char* typeName() const override { return "Toggle"; }

    bool isOn() const { return on_; }
    // notify=false changes the state without calling anyone.
    void setIsOn(bool on, bool notify = true);
    void setOnValueChanged(std::function<void(bool)> fn) { onValueChanged_ = std::move(fn); }
    ToggleGroup* group() const { return group_.get(); }
    void setGroup(ToggleGroup* group);
    // Path (from the toggle) of the node shown while on; "check" by default.
    const std::string& checkmark() const { return checkmark_; }
    void setCheckmark(std::string path);

    // Shows or hides the check node to match the state (after building).
    void syncCheckmark();

    void writeSnapshot(nlohmann::json& out) const override;

protected:
    Toggle(const Toggle& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new Toggle(*this)); }
    void activate() override;

private:
    friend class ToggleGroup;
    void setFromGroup(bool on, bool notify);

    bool on_ = false;
    std::function<void(bool)> onValueChanged_;
    NodeRef<ToggleGroup> group_;
    std::string checkmark_ = "check";
};

class ToggleGroup : public Node {
public:
    explicit ToggleGroup(std::string name = {});
    ~ToggleGroup() override;
    const char* typeName() const override { return "ToggleGroup"; }

    // With switch-off allowed, clicking the toggle that is on turns it off.
    bool allowSwitchOff() const { return allowSwitchOff_; }
    void setAllowSwitchOff(bool allow) { allowSwitchOff_ = allow; }
    // Called with the toggle that turned on.
    void setOnChanged(std::function<void(Toggle&)> fn) { onChanged_ = std::move(fn); }
    Toggle* activeToggle() const;
    std::vector<Toggle*> toggles() const;

    void writeSnapshot(nlohmann::json& out) const override;

protected:
    ToggleGroup(const ToggleGroup& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new ToggleGroup(*this)); }

private:
    friend class Toggle;
    void add(Toggle& t);
    void remove(Toggle& t);
    void turnedOn(Toggle& t, bool notify);

    bool allowSwitchOff_ = false;
    std::function<void(Toggle&)> onChanged_;
    std::vector<NodeRef<Toggle>> members_;
};

class TextInput : public Image {
public:
    enum class Content { Text, Integer };

    explicit TextInput(std::string name = {});
    ~TextInput() override;
    const char* typeName() const override { return "TextInput"; }

    const std::string& text() const { return text_; }
    // Cleans the text the same way typing would (one line, limit, content).
    void setText(std::string text, bool notify = false);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string text);
    // In code points; 0 means no limit.
    int maxLength() const { return maxLength_; }
    void setMaxLength(int length);
    bool password() const { return password_; }
    void setPassword(bool masked);
    Content content() const { return content_; }
    void setContent(Content content) { content_ = content; }
    const TextStyle& textStyle() const { return style_; }
    void setTextStyle(const TextStyle& style);
    void setPlaceholderColor(Color color);

    void setOnValueChanged(std::function<void(const std::string&)> fn) { onValueChanged_ = std::move(fn); }
    void setOnEndEdit(std::function<void(const std::string&)> fn) { onEndEdit_ = std::move(fn); }
    void setOnSubmit(std::function<void(const std::string&)> fn) { onSubmit_ = std::move(fn); }

    // Keyboard focus: one input at a time across the process.
    static TextInput* focused();
    bool isFocused() const { return focused() == this; }
    bool focus();
    void blur();
    // Told whenever focus moves (the platform layer shows the keyboard).
    static void setFocusListener(std::function<void(TextInput*)> fn);

    // Typing into the input (what Input sends to the focused one).
    void insertText(std::string_view utf8);
    void backspace();
    void submit();
    // What the field shows: the text, masked for a password.
    std::string displayText() const;

    bool receivesPointer() const override { return true; }
    void onClick(const PointerEvent& e) override;
    bool performClick() override { return focus(); }

    void draw(Canvas& canvas, const Affine& world, float alpha) const override;
    void writeSnapshot(nlohmann::json& out) const override;

protected:
    TextInput(const TextInput& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new TextInput(*this)); }

private:
    std::string clean(std::string_view utf8, std::size_t room) const;
    void changed(bool notify);

    std::string text_;
    std::string placeholder_;
    int maxLength_ = 0;
    bool password_ = false;
    Content content_ = Content::Text;
    TextStyle style_;
    Color placeholderColor_{150, 150, 150, 255};
    std::uint64_t revision_ = 1;
    std::function<void(const std::string&)> onValueChanged_;
    std::function<void(const std::string&)> onEndEdit_;
    std::function<void(const std::string&)> onSubmit_;
};

class Slider : public Node {
public:
    explicit Slider(std::string name = {});
    const char* typeName() const override { return "Slider"; }

    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    void setRange(float min, float max);
    float value() const { return value_; }
    void setValue(float value, bool notify = true);
    // 0..1 between min and max.
    float normalizedValue() const;
    void setNormalizedValue(float t, bool notify = true);
    bool wholeNumbers() const { return whole_; }
    void setWholeNumbers(bool whole);
    void setOnValueChanged(std::function<void(float)> fn) { onValueChanged_ = std::move(fn); }

    // Look: a track, its filled part, and an optional round handle.
    void setTrack(std::string sprite, Color color);
    void setFill(std::string sprite, Color color);
    void setHandle(std::string sprite, Color color, float size);

    bool receivesPointer() const override { return true; }
    bool handlesDrag() const override { return true; }
    void onPointerDown(const PointerEvent& e) override;
    void onBeginDrag(const PointerEvent& e) override;
    void onDrag(const PointerEvent& e) override;

    void draw(Canvas& canvas, const Affine& world, float alpha) const override;
    void writeSnapshot(nlohmann::json& out) const override;

protected:
    Slider(const Slider& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new Slider(*this)); }

private:
    void followPointer(Vec2 world);
    float min_ = 0.0f;
    float max_ = 1.0f;
    float value_ = 0.0f;
    bool whole_ = false;
    std::function<void(float)> onValueChanged_;
    std::string trackSprite_, fillSprite_, handleSprite_;
    Color trackColor_{60, 60, 60, 255};
    Color fillColor_{255, 176, 32, 255};
    Color handleColor_ = Color::white();
    float handleSize_ = 0.0f;
};

class ScrollView : public Node {
public:
    explicit ScrollView(std::string name = {});
    const char* typeName() const override { return "ScrollView"; }

    // The moving node; pages are its children. Made when missing.
    Node* content();
    // Paged: pages of the view's width side by side, snapping to a page.
    // Not paged: the content scrolls freely along the enabled axes.
    bool paged() const { return paged_; }
    void setPaged(bool paged) { paged_ = paged; }
    bool horizontal() const { return horizontal_; }
    bool vertical() const { return vertical_; }
    void setAxes(bool horizontal, bool vertical);
    // Not paged: sizes the content, keeping its top-left corner where it was
    // as far as the view allows (a shorter list scrolled to its end comes back).
    void setContentSize(Vec2 size);

    Node* addPage(std::unique_ptr<Node> page);
    int pageCount() const;
    int page() const { return page_; }
    // Animated or at once; the page-changed callback runs when the page changes.
    void setPage(int page, bool animate = true);
    void setOnPageChanged(std::function<void(int)> fn) { onPageChanged_ = std::move(fn); }
    // Places the pages at their slots and sizes them to the view.
    void layoutPages();
    // Seconds of the snap animation.
    void setSnapDuration(float seconds) { snapDuration_ = seconds; }
    bool animating() const { return animTime_ >= 0.0f; }

    bool receivesPointer() const override { return true; }
    bool handlesDrag() const override { return true; }
    void onInitializePotentialDrag(const PointerEvent& e) override;
    void onBeginDrag(const PointerEvent& e) override;
    void onDrag(const PointerEvent& e) override;
    void onEndDrag(const PointerEvent& e) override;

    // One step of the snap animation.
    void tick(float dt);

    void writeSnapshot(nlohmann::json& out) const override;

protected:
    ScrollView(const ScrollView& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new ScrollView(*this)); }

private:
    float pageX(int page) const { return -static_cast<float>(page) * size().x; }
    void startSnap(float targetX);
    void clampFree();
    void changePage(int page);

    bool paged_ = true;
    bool horizontal_ = true;
    bool vertical_ = false;
    int page_ = 0;
    int dragStartPage_ = 0;
    float snapDuration_ = 0.25f;
    float animFrom_ = 0.0f;
    float animTo_ = 0.0f;
    float animTime_ = -1.0f;
    std::function<void(int)> onPageChanged_;
};

// Advances the widgets' own animations by dt seconds of real time.
void tickWidgets(float dt);
// Whether a widget animation is running (the frame loop should not idle).
bool widgetsAnimating();

}  // namespace engine
