/*
 * Builds small node trees, drives the widgets with clicks, typed text and ticks, and checks their
 * state, their callbacks and the JSON snapshot. Nodes made with emplaceChild belong to the tree;
 * the tests keep plain pointers to them and never delete them. Destroying a node takes effect for
 * its partners at once, while collectGarbage comes as a separate, later step. The focused text
 * input and the set of gliding scroll views are asked for without naming a tree, so what one test
 * leaves behind there can reach the next.
 */
#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/snapshot.h"
#include "engine/widgets.h"

using namespace engine;

TEST(Widgets, ButtonClickRespectsInteractableUpTheTree) {
    Node screen("screen");
    Node* group = screen.emplaceChild<Node>("group");
    auto* play = group->emplaceChild<Button>("play", "play");
    std::vector<std::string> got;
    std::vector<std::string> order;
    // The handler sits on the root, two levels above the button, and receives the button's action
    // string.
    screen.setClickHandler([&](const std::string& a) { got.push_back(a); order.push_back("handler"); });
    play->setOnClick([&] { order.push_back("callback"); });

    EXPECT_TRUE(play->performClick());
    EXPECT_EQ(order, (std::vector<std::string>{"callback", "handler"}));
    // The button's own flag stays true here; the group above it is enough to block the click.
    group->setInteractable(false);
    EXPECT_FALSE(play->performClick());
    group->setInteractable(true);
    play->setInteractable(false);
    EXPECT_FALSE(play->performClick());
    play->setInteractable(true);
    group->setLocalScale(0.0f);  // hidden
    EXPECT_FALSE(play->performClick());
    group->setLocalScale(1.0f);
    group->setActive(false);
    EXPECT_FALSE(play->performClick());
    // One entry for the whole test: none of the refused clicks reached the handler.
    EXPECT_EQ(got, std::vector<std::string>{"play"});
}

TEST(Widgets, ToggleGroupKeepsOneOn) {
    Node root("root");
    auto* group = root.emplaceChild<ToggleGroup>("tabs");
    std::vector<Toggle*> t;
    std::vector<std::string> changes;
    for (const char* name : {"two", "three", "four"}) {
        auto* toggle = root.emplaceChild<Toggle>(name);
        // The toggle shows its state through this child, found by the name "check". It starts
        // inactive to match a toggle that is off.
        toggle->emplaceChild<Image>("check")->setActive(false);
        toggle->setGroup(group);
        // The toggle pointer is captured by value, since the loop variable is gone after each
        // pass, while changes is shared by reference.
        toggle->setOnValueChanged([&changes, toggle](bool on) { changes.push_back(toggle->name() + (on ? "+" : "-")); });
        t.push_back(toggle);
    }
    Toggle* reported = nullptr;
    group->setOnChanged([&](Toggle& on) { reported = &on; });

    t[0]->setIsOn(true);
    EXPECT_EQ(group->activeToggle(), t[0]);
    EXPECT_TRUE(t[0]->find("check")->activeSelf());
    t[2]->performClick();
    EXPECT_FALSE(t[0]->isOn());
    EXPECT_TRUE(t[2]->isOn());
    EXPECT_FALSE(t[0]->find("check")->activeSelf());
    EXPECT_TRUE(t[2]->find("check")->activeSelf());
    EXPECT_EQ(reported, t[2]);
    // The order matters: the newly chosen toggle reports before the one it switches off.
    EXPECT_EQ(changes, (std::vector<std::string>{"two+", "four+", "two-"}));

    // Clicking the one that is on leaves it on, unless switching off is allowed.
    t[2]->performClick();
    EXPECT_TRUE(t[2]->isOn());
    group->setAllowSwitchOff(true);
    t[2]->performClick();
    EXPECT_FALSE(t[2]->isOn());
    EXPECT_EQ(group->activeToggle(), nullptr);

    // Quiet changes call nobody; a toggle that joins while on does not make two.
    changes.clear();
    t[1]->setIsOn(true, false);
    EXPECT_TRUE(changes.empty());
    auto* late = root.emplaceChild<Toggle>("late");
    late->setIsOn(true, false);
    late->setGroup(group);
    // "three" is already on, so the newcomer gives way.
    EXPECT_FALSE(late->isOn());
    // A destroyed toggle leaves the group.
    t[1]->destroy();
    Node::collectGarbage();
    // "two", "four" and "late" remain. The one destroyed was the one that was on, so the group has
    // no active toggle either.
    EXPECT_EQ(group->toggles().size(), 3u);
    EXPECT_EQ(group->activeToggle(), nullptr);

    // A toggle outside any group flips on every click.
    Toggle solo("privacy");
    solo.performClick();
    EXPECT_TRUE(solo.isOn());
    solo.performClick();
    EXPECT_FALSE(solo.isOn());
}

TEST(Widgets, GroupHoldingItsTogglesCanBeFreed) {
    // The usual shape: the group node is the tabs' parent.
    auto group = std::make_unique<ToggleGroup>("tabs");
    for (int i = 0; i < 3; ++i) group->emplaceChild<Toggle>("tab" + std::to_string(i))->setGroup(group.get());
    // The tab is destroyed but not yet collected when the group goes. No check follows, because a
    // toggle reaching back into the freed group would show as a crash or in a memory checker.
    group->child(1)->destroy();
    group.reset();
    Node root("root");
    auto* held = root.emplaceChild<ToggleGroup>("held");
    auto* outside = root.emplaceChild<Toggle>("outside");
    outside->setGroup(held);
    // The other way round: the group goes first and the toggle lives on. Its link must be cleared,
    // after which it flips like a toggle without a group.
    held->destroy();
    Node::collectGarbage();
    EXPECT_EQ(outside->group(), nullptr);
    outside->performClick();
    EXPECT_TRUE(outside->isOn());
}

TEST(Widgets, TextInputRules) {
    Node root("root");
    auto* name = root.emplaceChild<TextInput>("name");
    std::vector<std::string> values;
    name->setOnValueChanged([&](const std::string& v) { values.push_back(v); });

    struct Case { int maxLength; TextInput::Content content; const char* typed; const char* expect; };
    // A maxLength of 0 means no limit. Text drops line breaks, turns a tab into a space and
    // replaces a bad byte with U+FFFD. Integer keeps digits and a minus only at the front of what
    // is kept: in "x-5" the x is dropped first, so the minus stays, while in "5-3" it goes.
    const Case cases[] = {
        {0, TextInput::Content::Text, "hello world", "hello world"},
        {5, TextInput::Content::Text, "abcdefgh", "abcde"},
        {3, TextInput::Content::Text, "h\xC3\xA9\xC3\xA9\xC3\xA9", "h\xC3\xA9\xC3\xA9"},  // code points, not bytes
        {0, TextInput::Content::Text, "one\ntwo\r\tthree", "onetwo three"},
        {0, TextInput::Content::Text, "bad\xFFutf", "bad\xEF\xBF\xBDutf"},
        {0, TextInput::Content::Integer, "-12a3-4", "-1234"},
        {0, TextInput::Content::Integer, "x-5", "-5"},
        {0, TextInput::Content::Integer, "5-3", "53"},
        {4, TextInput::Content::Integer, "123456", "1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Emptied first, so that text from the previous row is neither cut by the new limit nor
        // counted against it.
        name->setText("");
        name->setMaxLength(c.maxLength);
        name->setContent(c.content);
        name->insertText(c.typed);
        EXPECT_EQ(name->text(), c.expect);
    }
    // Typing stops at the limit across several inserts; backspace removes whole code points.
    name->setContent(TextInput::Content::Text);
    name->setMaxLength(4);
    name->setText("");
    values.clear();
    name->insertText("ab");
    // Three euro signs of three bytes each. Two characters are there already and the limit is 4,
    // so two of them fit and the third is dropped.
    name->insertText("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
    EXPECT_EQ(name->text(), "ab\xE2\x82\xAC\xE2\x82\xAC");
    name->backspace();
    EXPECT_EQ(name->text(), "ab\xE2\x82\xAC");
    // Two inserts and one backspace. The insert that was cut short still counts as one change.
    EXPECT_EQ(values.size(), 3u);
    // Lowering the limit cuts the text that is already there, not just later typing.
    name->setMaxLength(2);
    EXPECT_EQ(name->text(), "ab");
    // Not interactable: typing does nothing.
    name->setInteractable(false);
    name->insertText("zz");
    name->backspace();
    EXPECT_EQ(name->text(), "ab");
}

TEST(Widgets, TextInputFocusAndPasswordMasking) {
    Node root("root");
    auto* user = root.emplaceChild<TextInput>("user");
    auto* pass = root.emplaceChild<TextInput>("pass");
    pass->setPassword(true);
    std::vector<std::string> ended;
    user->setOnEndEdit([&](const std::string& v) { ended.push_back("user:" + v); });
    std::string submitted;
    pass->setOnSubmit([&](const std::string& v) { submitted = v; });

    EXPECT_TRUE(user->focus());
    EXPECT_EQ(TextInput::focused(), user);
    user->insertText("bob");
    EXPECT_TRUE(pass->performClick());  // focusing one blurs the other
    EXPECT_EQ(TextInput::focused(), pass);
    EXPECT_FALSE(user->isFocused());
    EXPECT_EQ(ended, std::vector<std::string>{"user:bob"});
    pass->insertText("s3cr\xC3\xA9t");
    // Six bullets for six characters, although the text takes seven bytes: the mask counts code
    // points.
    EXPECT_EQ(pass->displayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    auto snap = snapshot(*pass);
    // The snapshot gives away the length but not the text; the dump is searched as well, in case
    // the text appears under another key.
    EXPECT_EQ(snap["text"], "******");
    EXPECT_EQ(snap["focused"], true);
    EXPECT_EQ(snap.dump().find("s3cr"), std::string::npos);
    // Submitting passes on the real text, not the mask, and also gives up the focus.
    pass->submit();
    EXPECT_EQ(submitted, "s3cr\xC3\xA9t");
    EXPECT_EQ(TextInput::focused(), nullptr);

    // Hidden or disabled inputs cannot take focus; a destroyed one lets it go.
    user->setInteractable(false);
    EXPECT_FALSE(user->focus());
    user->setInteractable(true);
    EXPECT_TRUE(user->focus());
    user->destroy();
    // Checked before the collection, so the focus must be released by destroy itself.
    EXPECT_EQ(TextInput::focused(), nullptr);
    Node::collectGarbage();
}

TEST(Widgets, SliderRangeAndSteps) {
    Slider s("exp");
    std::vector<float> seen;
    s.setOnValueChanged([&](float v) { seen.push_back(v); });
    s.setRange(0, 100);
    s.setValue(40);
    EXPECT_FLOAT_EQ(s.normalizedValue(), 0.4f);
    s.setValue(150);
    EXPECT_FLOAT_EQ(s.value(), 100);
    // Not a number is ignored: the value stays at 100 and no callback runs.
    s.setValue(std::nanf(""));
    EXPECT_FLOAT_EQ(s.value(), 100);
    s.setWholeNumbers(true);
    // 0.333 of the range 0 to 100 is 33.3, which whole numbers round to 33.
    s.setNormalizedValue(0.333f);
    EXPECT_FLOAT_EQ(s.value(), 33);
    s.setRange(10, 0);  // reversed bounds are swapped
    EXPECT_FLOAT_EQ(s.maxValue(), 10);
    EXPECT_FLOAT_EQ(s.value(), 10);
    // The value 150 was reported as the clamped 100. The drop from 33 to 10 came from setRange and
    // is not reported.
    EXPECT_EQ(seen, (std::vector<float>{40, 100, 33}));
    // A range without width would divide by zero; the normalized value is 0 instead.
    s.setRange(5, 5);
    EXPECT_FLOAT_EQ(s.normalizedValue(), 0.0f);
}

TEST(Widgets, ScrollViewPagesAndSnaps) {
    Node root("root");
    auto* view = root.emplaceChild<ScrollView>("scrollSnap");
    // Each page takes this size and is placed at its index times the width, so page 3 starts at
    // 2160.
    view->setSize({720, 1000});
    for (int i = 0; i < 5; ++i) view->addPage(std::make_unique<Node>("page" + std::to_string(i)));
    EXPECT_EQ(view->pageCount(), 5);
    EXPECT_EQ(view->content()->child(3)->localPosition(), (Vec2{3 * 720.0f, 0}));
    EXPECT_EQ(view->content()->child(3)->size(), (Vec2{720, 1000}));
    std::vector<int> changes;
    view->setOnPageChanged([&](int p) { changes.push_back(p); });

    EXPECT_FALSE(widgetsAnimating());
    view->setPage(2);
    // The page changes to the target at once, while the content is still on its way.
    EXPECT_EQ(view->page(), 2);
    EXPECT_TRUE(view->animating());
    EXPECT_TRUE(widgetsAnimating());
    tickWidgets(0.1f);
    const float mid = view->content()->localPosition().x;
    EXPECT_LT(mid, 0.0f);
    EXPECT_GT(mid, -1440.0f);
    // 0.3 s in all ends the glide, and the content rests at exactly two page widths to the left.
    tickWidgets(0.2f);
    EXPECT_FALSE(view->animating());
    EXPECT_FALSE(widgetsAnimating());
    EXPECT_FLOAT_EQ(view->content()->localPosition().x, -1440.0f);

    view->setPage(9, false);  // clamped, at once
    EXPECT_EQ(view->page(), 4);
    EXPECT_FLOAT_EQ(view->content()->localPosition().x, -4 * 720.0f);
    view->setPage(4, false);  // same page: no callback
    EXPECT_EQ(changes, (std::vector<int>{2, 4}));
    // A view destroyed while gliding is simply dropped.
    view->setPage(0);
    view->destroy();
    // Ticks while the view is destroyed but not yet collected, the moment at which a leftover
    // entry would do harm.
    tickWidgets(0.1f);
    Node::collectGarbage();
}

TEST(Widgets, SnapshotShowsWidgetState) {
    Node root("root");
    root.setSize({720, 1280});
    auto* label = root.emplaceChild<Label>("loadTxt", "Loading ...");
    label->setSize({600, 60});
    label->setLocalPosition({0, -470});
    auto* ok = root.emplaceChild<Button>("okBtn", "okay");
    auto* tog = root.emplaceChild<Toggle>("sound");
    tog->setIsOn(true);
    auto* hidden = root.emplaceChild<Node>("hidden");
    hidden->setLocalScale(0.0f);
    hidden->emplaceChild<Button>("ghost", "okay");
    auto* view = root.emplaceChild<ScrollView>("pages");
    view->addPage(std::make_unique<Node>("a"));
    view->addPage(std::make_unique<Node>("b"));
    // Jumps without a glide, so this test leaves nothing for tickWidgets to move.
    view->setPage(1, false);

    auto j = snapshot(root);
    EXPECT_EQ(j["name"], "root");
    EXPECT_EQ(j["type"], "Node");
    auto& kids = j["children"];
    ASSERT_EQ(kids.size(), 5u);
    EXPECT_EQ(kids[0]["type"], "Label");
    EXPECT_EQ(kids[0]["text"], "Loading ...");
    EXPECT_EQ(kids[0]["pos"], nlohmann::json::array({0, -470}));
    // Positions run from the centre of the parent with y upwards, rects from the top left with y
    // downwards. Left is 360 - 300 = 60, top is 640 + 470 - 30 = 1080.
    EXPECT_EQ(kids[0]["rect"], nlohmann::json::array({60, 1080, 600, 60}));
    EXPECT_EQ(kids[1]["action"], "okay");
    EXPECT_EQ(kids[1]["interactable"], true);
    EXPECT_EQ(kids[2]["isOn"], true);
    EXPECT_EQ(kids[3]["visible"], false);
    // The ghost button has a normal scale of its own; it counts as hidden because its parent does.
    EXPECT_EQ(kids[3]["children"][0]["visible"], false);
    EXPECT_EQ(kids[4]["page"], 1);
    EXPECT_EQ(kids[4]["pageCount"], 2);

    // The clickable "okay" is the visible one; disabled ones are skipped.
    EXPECT_EQ(findByAction(root, "okay"), ok);
    ok->setInteractable(false);
    EXPECT_EQ(findByAction(root, "okay"), nullptr);
    hidden->setLocalScale(1.0f);
    // Both buttons carry "okay". With the first still disabled, the one just made visible is the
    // match.
    EXPECT_EQ(findByAction(root, "okay"), hidden->child(0));
    // Topmost first: a later sibling is drawn above.
    ok->setInteractable(true);
    ok->makeLastChild();
    EXPECT_EQ(findByAction(root, "okay"), ok);
    EXPECT_EQ(findByAction(root, "nothing"), nullptr);
}
