#include <gtest/gtest.h>

#include <cstring>

#include "engine/input.h"
#include "engine/widgets.h"

using namespace engine;

namespace {

// Screen point of a node's centre.
Vec2 centreOf(const Node& n) {
    const Rect r = n.screenRect();
    return r.center();
}

struct Scene {
    Node root{"root"};
    Input input{root};
    std::vector<std::string> actions;
    Scene() {
        root.setSize({kLogicalWidth, kLogicalHeight});
        root.setClickHandler([this](const std::string& a) { actions.push_back(a); });
    }
    Button* button(Node& parent, const char* name, Vec2 pos, Vec2 size = {200, 100}) {
        auto* b = parent.emplaceChild<Button>(name, name);
        b->setLocalPosition(pos);
        b->setSize(size);
        return b;
    }
    void tap(Vec2 screen) {
        input.pointerDown(screen);
        input.pointerUp(screen);
    }
    void drag(Vec2 from, Vec2 to, int steps = 4) {
        input.pointerDown(from);
        for (int i = 1; i <= steps; ++i) input.pointerMove(from + (to - from) * (float(i) / float(steps)));
        input.pointerUp(to);
    }
};

}  // namespace

TEST(Input, TopmostTargetTakesThePointer) {
    Scene s;
    Button* under = s.button(s.root, "under", {0, 0});
    Button* over = s.button(s.root, "over", {50, 0});  // later sibling: drawn on top
    const Vec2 overlap = centreOf(*under) + Vec2{60, 0};
    EXPECT_EQ(s.input.hitTest(overlap), over);
    s.tap(overlap);
    s.tap(centreOf(*under) - Vec2{80, 0});
    EXPECT_EQ(s.actions, (std::vector<std::string>{"over", "under"}));

    // A child is above its parent; an inactive or collapsed node is not there.
    Button* child = s.button(*over, "child", {0, 0}, {50, 50});
    EXPECT_EQ(s.input.hitTest(centreOf(*child)), child);
    child->setActive(false);
    EXPECT_EQ(s.input.hitTest(centreOf(*child)), over);
    over->setLocalScale({0, 1});
    EXPECT_EQ(s.input.hitTest(overlap), under);
    over->setLocalScale(1.0f);

    // A blocking panel swallows touches where it has no control.
    auto* blocker = s.root.emplaceChild<Image>("popupBg");
    blocker->setSize({720, 1280});
    blocker->setBlocksInput(true);
    s.actions.clear();
    s.tap(overlap);
    EXPECT_TRUE(s.actions.empty());
    EXPECT_EQ(s.input.hitTest(overlap), blocker);
    Button* close = s.button(*blocker, "close", {0, 400});
    s.tap(centreOf(*close));
    EXPECT_EQ(s.actions, std::vector<std::string>{"close"});
    // A plain image without the flag lets touches through.
    blocker->setBlocksInput(false);
    EXPECT_EQ(s.input.hitTest(overlap), over);
}

TEST(Input, DisabledClippedAndRotatedTargets) {
    Scene s;
    Button* back = s.button(s.root, "back", {0, 0});
    Node* group = s.root.emplaceChild<Node>("group");
    Button* front = s.button(*group, "front", {0, 0});
    group->setInteractable(false);
    s.tap(centreOf(*front));
    EXPECT_TRUE(s.actions.empty());  // a disabled control still covers what is under it
    EXPECT_EQ(s.input.hitTest(centreOf(*front)), front);
    EXPECT_FALSE(front->pressed());
    group->setActive(false);

    // Content cut off by a clipping parent cannot be touched.
    auto* clip = s.root.emplaceChild<Node>("viewport");
    clip->setSize({100, 100});
    clip->setLocalPosition({0, 400});
    clip->setClipsChildren(true);
    Button* wide = s.button(*clip, "wide", {0, 0}, {600, 50});
    EXPECT_EQ(s.input.hitTest(centreOf(*clip)), wide);
    EXPECT_EQ(s.input.hitTest(centreOf(*clip) + Vec2{200, 0}), nullptr);

    // A rotated button is hit in its turned rectangle.
    Button* bar = s.button(s.root, "bar", {0, -400}, {300, 40});
    bar->setRotation(90);
    const Vec2 c = centreOf(*bar);
    EXPECT_EQ(s.input.hitTest(c + Vec2{0, 120}), bar);
    EXPECT_EQ(s.input.hitTest(c + Vec2{120, 0}), nullptr);
    (void)back;
}

TEST(Input, ClickNeedsPressAndReleaseOnTheSameButton) {
    Scene s;
    Button* a = s.button(s.root, "a", {0, 200});
    Button* b = s.button(s.root, "b", {0, -200});
    s.input.pointerDown(centreOf(*a));
    EXPECT_TRUE(a->pressed());
    s.input.pointerUp(centreOf(*b));
    EXPECT_FALSE(a->pressed());
    EXPECT_TRUE(s.actions.empty());
    // Small jitter is still a click.
    s.input.pointerDown(centreOf(*a));
    s.input.pointerMove(centreOf(*a) + Vec2{4, 3});
    s.input.pointerUp(centreOf(*a) + Vec2{4, 3});
    EXPECT_EQ(s.actions, std::vector<std::string>{"a"});
    // A release after the button went away does nothing.
    s.input.pointerDown(centreOf(*b));
    b->destroy();
    s.input.pointerUp({360, 840});
    EXPECT_EQ(s.actions, std::vector<std::string>{"a"});
    Node::collectGarbage();
}

TEST(Input, FocusedTextInputTakesTheKeyboard) {
    Scene s;
    auto* user = s.root.emplaceChild<TextInput>("user");
    user->setSize({400, 80});
    user->setLocalPosition({0, 200});
    auto* pass = s.root.emplaceChild<TextInput>("pass");
    pass->setSize({400, 80});
    pass->setPassword(true);
    std::string submitted;
    pass->setOnSubmit([&](const std::string& t) { submitted = t; });

    s.input.textInput("ignored");  // nothing has focus
    s.tap(centreOf(*user));
    EXPECT_TRUE(user->isFocused());
    s.input.textInput("ann");
    s.input.textInput("a");
    s.input.keyDown(Input::Key::Backspace);
    EXPECT_EQ(user->text(), "ann");
    s.input.keyDown(Input::Key::Tab);
    EXPECT_TRUE(pass->isFocused());
    s.input.textInput("pw");
    s.input.keyDown(Input::Key::Enter);
    EXPECT_EQ(submitted, "pw");
    EXPECT_EQ(TextInput::focused(), nullptr);
    EXPECT_EQ(user->text(), "ann");

    // A tap elsewhere ends editing; Escape blurs first, then means "back".
    s.tap(centreOf(*user));
    s.tap({10, 10});
    EXPECT_EQ(TextInput::focused(), nullptr);
    int backs = 0;
    s.input.setOnBack([&] { ++backs; });
    user->focus();
    s.input.keyDown(Input::Key::Escape);
    EXPECT_EQ(TextInput::focused(), nullptr);
    EXPECT_EQ(backs, 0);
    s.input.keyDown(Input::Key::Escape);
    EXPECT_EQ(backs, 1);
}

TEST(Input, PagedScrollSnapsAfterADrag) {
    Scene s;
    auto* view = s.root.emplaceChild<ScrollView>("scroll");
    view->setSize({720, 1000});
    for (int i = 0; i < 3; ++i) {
        Node* page = view->addPage(std::make_unique<Node>("page" + std::to_string(i)));
        s.button(*page, ("buy" + std::to_string(i)).c_str(), {0, 0});
    }
    std::vector<int> pages;
    view->setOnPageChanged([&](int p) { pages.push_back(p); });
    auto settle = [] {
        for (int i = 0; i < 30; ++i) tickWidgets(1.0f / 60);
    };
    const Vec2 mid{360, 640};

    struct Step { float dx; int page; };
    const Step steps[] = {
        {-60, 0},    // under the snap distance: back to where it was
        {-200, 1},   // a short swipe turns one page
        {-700, 2},   // a long one lands on the nearest page
        {-400, 2},   // nothing beyond the last page
        {500, 1},
        {1500, 0},   // nothing before the first either
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.dx);
        s.drag(mid, mid + Vec2{step.dx, 0});
        settle();
        EXPECT_EQ(view->page(), step.page);
        EXPECT_FLOAT_EQ(view->content()->localPosition().x, -720.0f * float(step.page));
    }
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 1, 0}));
    // Dragging across a button scrolls and does not click it.
    EXPECT_TRUE(s.actions.empty());
    s.tap(mid);
    EXPECT_EQ(s.actions, std::vector<std::string>{"buy0"});
    // Only the shown page can be touched.
    EXPECT_EQ(s.input.hitTest(mid), view->find("content/page0/buy0"));
}

TEST(Input, FreeScrollingListFollowsDragsAndTheWheel) {
    Scene s;
    auto* list = s.root.emplaceChild<ScrollView>("friends");
    list->setPaged(false);
    list->setAxes(false, true);
    list->setSize({600, 400});
    Node* content = list->content();
    content->setPivot({0.5f, 1.0f});
    content->setSize({600, 1000});
    content->setLocalPosition({0, 200});  // top edges meet
    const Vec2 mid{360, 640};
    s.drag(mid, mid + Vec2{50, -300});    // dragging up shows what is below
    EXPECT_FLOAT_EQ(content->localPosition().x, 0);
    EXPECT_FLOAT_EQ(content->localPosition().y, 500);
    s.drag(mid, mid + Vec2{0, -900});     // not past the end
    EXPECT_FLOAT_EQ(content->localPosition().y, 800);
    s.input.scroll(mid, {0, -100});       // back towards the top
    EXPECT_FLOAT_EQ(content->localPosition().y, 700);
    s.input.scroll(mid, {0, -5000});
    EXPECT_FLOAT_EQ(content->localPosition().y, 200);
    s.input.scroll({10, 10}, {0, 100});   // not over the list
    EXPECT_FLOAT_EQ(content->localPosition().y, 200);
}

TEST(Input, SliderFollowsThePointer) {
    Scene s;
    auto* slider = s.root.emplaceChild<Slider>("volume");
    slider->setSize({400, 40});
    const Rect r = slider->screenRect();
    s.input.pointerDown({r.x + 100, r.center().y});
    EXPECT_NEAR(slider->value(), 0.25f, 1e-3f);
    s.input.pointerMove({r.x + 300, r.center().y});
    s.input.pointerMove({r.x + 1000, r.center().y});
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    s.input.pointerUp({r.x + 1000, r.center().y});
    slider->setInteractable(false);
    s.drag({r.x + 10, r.center().y}, {r.x + 200, r.center().y});
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
}

TEST(Input, SdlEventsAreMappedThroughTheLetterbox) {
    Scene s;
    Button* b = s.button(s.root, "ok", {0, 0});
    // Pretend the window is twice the layout size.
    s.input.setWindowMapping([](Vec2 p) { return std::optional<Vec2>(p * 0.5f); });
    auto mouse = [&](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        return s.input.handleSdlEvent(e);
    };
    const Vec2 c = centreOf(*b) * 2.0f;
    EXPECT_TRUE(mouse(SDL_MOUSEBUTTONDOWN, int(c.x), int(c.y)));
    EXPECT_TRUE(mouse(SDL_MOUSEBUTTONUP, int(c.x), int(c.y)));
    EXPECT_EQ(s.actions, std::vector<std::string>{"ok"});
    EXPECT_FALSE(mouse(SDL_MOUSEBUTTONDOWN, 5000, 5000));  // in the bars

    auto* field = s.root.emplaceChild<TextInput>("field");
    field->focus();
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "h\xC3\xA9");
    EXPECT_TRUE(s.input.handleSdlEvent(text));
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_BACKSPACE;
    EXPECT_TRUE(s.input.handleSdlEvent(key));
    EXPECT_EQ(field->text(), "h");
    key.key.keysym.sym = SDLK_F5;
    EXPECT_FALSE(s.input.handleSdlEvent(key));
}
