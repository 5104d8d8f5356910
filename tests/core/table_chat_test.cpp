// The table chat: the wire form of a message, the cooldown after sending,
// the bubbles of received messages and how long they live.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/assets.h"
#include "engine/log.h"
#include "screens/game/chat_cell.h"
#include "screens/game/chat_tooltip.h"
#include "table_popups_fixture.h"

namespace {

ChatCell* cellAt(ChatUI& ui, engine::Node* grid, std::size_t i) {
    (void)ui;
    // Null if the child is of another type, so a test that depends on the type can assert it
    // first.
    return dynamic_cast<ChatCell*>(grid->child(i));
}

// The parse result is dereferenced at once, so the text must be valid JSON.
JsonValue chat(const std::string& json) { return *JsonValue::parse(json); }

}  // namespace

TEST(ChatStock, HasThePhrasesAndEmotesTheTableOffers) {
    TablePopups t;
    const ChatStock stock = ChatStock::load();
    EXPECT_GE(stock.phrases.size(), 8u);
    // The send test below takes a phrase with a hyphen from this stock, so the file has to keep at
    // least one.
    EXPECT_TRUE(std::any_of(stock.phrases.begin(), stock.phrases.end(),
                            [](const std::string& p) { return p.find('-') != std::string::npos; }));
    EXPECT_GE(stock.emotes.size(), 6u);
    for (const auto& sprite : stock.emotes) EXPECT_TRUE(engine::Assets::get().hasSprite(sprite)) << sprite;

    engine::log::Capture log;
    // A file that cannot be read gives an empty stock and a log line instead of an error to the
    // caller.
    const ChatStock none = ChatStock::load("config/no-such-chat.json");
    EXPECT_TRUE(none.phrases.empty() && none.emotes.empty());
    EXPECT_TRUE(log.contains("no chat phrases and emotes could be read"));
}

// What stands before the first hyphen is the kind, and all after it is the content:
// "c-Well-played!" is kind "c" with "Well-played!". For an emote the content must be one whole
// integer, so spaces, trailing letters, fractions and numbers too large for an int are refused. A
// negative index still parses; it is turned away later, when the picture is looked up.
TEST(ChatMessage, OnlyTheFirstHyphenSeparatesTheKind) {
    struct Case {
        const char* wire;
        std::optional<ChatMessage::Kind> kind;  // nothing: not shown
        std::string text;
        int index;
    };
    using K = ChatMessage::Kind;
    const std::vector<Case> cases = {
        {"c-Hello!", K::Phrase, "Hello!", -1},
        {"c-Well-played!", K::Phrase, "Well-played!", -1},  // shown whole
        {"c-Bye-bye-", K::Phrase, "Bye-bye-", -1},
        {"c--", K::Phrase, "-", -1},
        {"e-3", K::Emote, "", 3},
        {"e-0", K::Emote, "", 0},
        {"x-2", K::Emote, "", 2},   // any kind but "c" is an emote
        {"e--1", K::Emote, "", -1},  // read, then refused by the bounds
        {"c-", std::nullopt, "", 0},
        {"hello", std::nullopt, "", 0},  // what the panel's "sent" sends
        {"", std::nullopt, "", 0},
        {"e-", std::nullopt, "", 0},
        {"e-3x", std::nullopt, "", 0},
        {"e- 3", std::nullopt, "", 0},
        {"e-1.5", std::nullopt, "", 0},
        {"e-99999999999", std::nullopt, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const auto m = parseChatMessage(c.wire);
        ASSERT_EQ(m.has_value(), c.kind.has_value());
        if (!m) continue;
        EXPECT_EQ(m->kind, *c.kind);
        // Only the field that belongs to the kind is compared; the other column of the table is a
        // filler.
        if (m->kind == K::Phrase) EXPECT_EQ(m->text, c.text);
        else EXPECT_EQ(m->index, c.index);
    }
}

TEST(ChatSend, ACellSendsItsMessageAndTheChatRestsFiveSeconds) {
    TablePopups t;
    ChatUI* ui = ChatUI::open(*t.ctx, *t.table, *t.chatBtn);
    ASSERT_TRUE(ui->loaded());
    const ChatStock& stock = ui->stock();
    // One cell for each stock entry, in the same order, so an index into the stock is also an
    // index into the grid; the lookup of the hyphen phrase below relies on that.
    ASSERT_EQ(ui->phraseGrid->childCount(), stock.phrases.size());
    ASSERT_EQ(ui->emoteGrid->childCount(), stock.emotes.size());
    // Lets the panel finish sliding in before its cells are pressed.
    t.f.runtime.advance(0.5);

    const auto hyphen = std::find_if(stock.phrases.begin(), stock.phrases.end(),
                                     [](const std::string& p) { return p.find('-') != std::string::npos; });
    ChatCell* phrase = cellAt(*ui, ui->phraseGrid, static_cast<std::size_t>(hyphen - stock.phrases.begin()));
    ChatCell* emote = cellAt(*ui, ui->emoteGrid, 3);
    ASSERT_TRUE(phrase && emote);
    ASSERT_TRUE(phrase->find<engine::Button>("btn")->performClick());  // a real press of the cell's button
    ASSERT_EQ(t.sender.payloads("tableChat").size(), 1u);
    // The phrase goes out whole behind its "c-" prefix. Its own hyphen does no harm, because the
    // receiver splits at the first one only.
    EXPECT_EQ(t.sender.payloads("tableChat")[0].dump(), R"({"message":"c-)" + *hyphen + R"("})");
    EXPECT_FALSE(t.chatBtn->interactable());
    EXPECT_FALSE(emote->find<engine::Button>("btn")->usable());  // the open panel rests too

    // Within the 5 s nothing more goes out, however the cell is reached.
    t.f.runtime.advance(4.9);
    // The handlers are called directly, as a resting button would refuse the press. The cooldown
    // therefore has to hold in the sending itself and not just in the look of the button.
    emote->onEmoteTapped(3);
    phrase->onPhraseTapped();
    EXPECT_EQ(t.sender.payloads("tableChat").size(), 1u);
    EXPECT_FALSE(t.chatBtn->interactable());

    // 4.9 + 0.15 = 5.05 s after the first message, just past the cooldown.
    t.f.runtime.advance(0.15);
    EXPECT_TRUE(t.chatBtn->interactable());
    ASSERT_TRUE(emote->find<engine::Button>("btn")->performClick());
    ASSERT_EQ(t.sender.payloads("tableChat").size(), 2u);
    EXPECT_EQ(t.sender.payloads("tableChat")[1].dump(), R"({"message":"e-3"})");
    // Two real presses and the two direct calls during the cooldown make four.
    EXPECT_EQ(t.f.audio.played().size(), 4u);  // every tap clicks, sent or not
    EXPECT_TRUE(t.preloader->isShowing() == false);
}

// The cooldown must not end or get lost with the panel that started it: otherwise the chat button
// would stay off, or a reopened panel could send too early.
TEST(ChatSend, ClosingThePanelDuringTheCooldownStillWakesTheButton) {
    TablePopups t;
    ChatUI* ui = ChatUI::open(*t.ctx, *t.table, *t.chatBtn);
    t.f.runtime.advance(0.5);
    cellAt(*ui, ui->phraseGrid, 0)->onPhraseTapped();
    ui->onButton("close");
    EXPECT_EQ(ChatUI::openIn(*t.table), nullptr);
    t.f.runtime.advance(0.6);
    EXPECT_TRUE(ui->isDestroyed());
    // Frees the closed panel, so ui must not be used from here on.
    engine::Node::collectGarbage();

    // A panel opened again within the cooldown shows its cells resting.
    ChatUI* again = ChatUI::open(*t.ctx, *t.table, *t.chatBtn);
    EXPECT_FALSE(cellAt(*again, again->phraseGrid, 0)->find<engine::Button>("btn")->usable());
    cellAt(*again, again->phraseGrid, 1)->onPhraseTapped();
    EXPECT_EQ(t.sender.payloads("tableChat").size(), 1u);
    // 0.6 + 4.5 = 5.1 s since the phrase was sent. The tap on the reopened panel sent nothing and
    // did not start the five seconds again.
    t.f.runtime.advance(4.5);
    EXPECT_TRUE(t.chatBtn->interactable());
    EXPECT_TRUE(cellAt(*again, again->phraseGrid, 0)->find<engine::Button>("btn")->usable());
}

TEST(ChatPanel, SlidesInClosesByActionOrKeyAndSendsTheBareHello) {
    TablePopups t;
    ChatUI* ui = ChatUI::open(*t.ctx, *t.table, *t.chatBtn);
    EXPECT_EQ(ChatUI::openIn(*t.table), ui);
    EXPECT_FLOAT_EQ(ui->alpha(), 0.0f);
    t.f.runtime.advance(0.5);
    EXPECT_FLOAT_EQ(ui->alpha(), 1.0f);
    EXPECT_NEAR(ui->panelRect->worldPosition().y, ui->refPos.y, 0.01);
    // Sends the bare word without a kind, which the parser refuses, so it brings up no bubble
    // where it is received.
    ui->onButton("sent");
    EXPECT_EQ(t.sender.payloads("tableChat").back().dump(), R"({"message":"hello"})");
    EXPECT_TRUE(t.chatBtn->interactable());  // not a cell: no cooldown

    // The first call starts the closing and reports it; the second finds the panel already on its
    // way out and returns false.
    EXPECT_TRUE(ui->closeByKey());
    EXPECT_FALSE(ui->closeByKey());
    ui->onButton("sent");  // while it goes: nothing
    EXPECT_EQ(t.sender.payloads("tableChat").size(), 1u);
    // Closing takes half a second: at 0.45 s the panel is still there, at 0.51 s it is destroyed.
    t.f.runtime.advance(0.45);
    EXPECT_FALSE(ui->isDestroyed());
    t.f.runtime.advance(0.06);
    EXPECT_TRUE(ui->isDestroyed());
    // A destroyed node can still be read here, because its memory is not freed before
    // collectGarbage.
    EXPECT_NEAR(ui->panelRect->worldPosition().y, ui->originalPos.y, 0.5);
}

TEST(ChatPanel, OneAtATimeAndClosedWhileOpeningItGoesBackDown) {
    TablePopups t;
    ChatUI* ui = ChatUI::open(*t.ctx, *t.table, *t.chatBtn);
    // A second open hands back the panel that is already there instead of stacking another on top.
    EXPECT_EQ(ChatUI::open(*t.ctx, *t.table, *t.chatBtn), ui);
    EXPECT_EQ(t.under<ChatUI>(*t.table).size(), 1u);
    // Stops in the middle of the slide-in. Closing now has to take over from the opening
    // animation; if both kept running, the panel could end up halfway or visible again.
    t.f.runtime.advance(0.1);
    ui->closeChat();
    t.f.runtime.advance(0.45);
    EXPECT_FALSE(ui->isDestroyed());
    EXPECT_LT(ui->alpha(), 0.05f);
    EXPECT_NEAR(ui->panelRect->worldPosition().y, ui->originalPos.y, 2.0);  // not left halfway up
    t.f.runtime.advance(0.06);
    EXPECT_TRUE(ui->isDestroyed());
    engine::Node::collectGarbage();
    // Checked against null and not against ui, whose memory has been freed and may be used again
    // for the new panel.
    EXPECT_NE(ChatUI::open(*t.ctx, *t.table, *t.chatBtn), nullptr);  // a new one once it has gone
}

TEST(ChatBubble, APhraseShowsAtTheSeatForThreeSecondsAndIsGoneAfterFour) {
    TablePopups t;
    // Here si is the seat number; the lookup turns it into that seat's anchors, and the bubble is
    // placed on one of them.
    ChatToolTip* b = ChatUI::showReceived(*t.ctx, *t.table, chat(R"({"si":2,"message":"c-Well-played!"})"), t.seatLookup());
    ASSERT_TRUE(b && b->loaded());
    EXPECT_EQ(b->parent(), t.table);
    // Seat 2's panel is on the right half: the bubble sits at its left anchor and grows leftwards.
    EXPECT_EQ(b->worldPosition(), t.seats[2].chatLeft);
    EXPECT_GT(b->chatRect_text->pivot().x, 0.9f);
    EXPECT_EQ(b->chatRect_text->sprite(), b->textRight.sprite);
    EXPECT_EQ(b->chatMsg->text(), "Well-played!");
    t.f.runtime.advance(0.3);
    EXPECT_FLOAT_EQ(b->chatRect_text->localScale().x, 1.0f);
    // One node holds both a text bubble and an emote bubble; the one that is not needed stays at
    // scale zero.
    EXPECT_FLOAT_EQ(b->chatRect_emo->localScale().x, 0.0f);
    EXPECT_GT(b->chatMsg->screenRect().x, b->chatRect_text->screenRect().x);  // the text inside its bubble
    EXPECT_LT(b->chatMsg->screenRect().x + b->chatMsg->screenRect().w,
              b->chatRect_text->screenRect().x + b->chatRect_text->screenRect().w);
    // 0.3 + 2.65 = 2.95 s, just before the bubble starts to shrink. The next step reaches 3.25 s,
    // after the shrinking from 3.0 to 3.2 s.
    t.f.runtime.advance(2.65);
    EXPECT_FLOAT_EQ(b->chatRect_text->localScale().x, 1.0f);  // shown for 3 s
    t.f.runtime.advance(0.3);
    EXPECT_NEAR(b->chatRect_text->localScale().x, 0.0f, 1e-6);  // shrunk in 0.2 s
    EXPECT_FALSE(b->isDestroyed());
    // At 3.95 s the shrunken bubble still exists; the last 0.1 s takes it to 4.05 s, past its end.
    t.f.runtime.advance(0.7);
    EXPECT_FALSE(b->isDestroyed());
    t.f.runtime.advance(0.1);
    EXPECT_TRUE(b->isDestroyed());  // 4 s in all
}

TEST(ChatBubble, AnEmoteShowsItsPictureAndKeepsItsSizeUntilRemoved) {
    TablePopups t;
    const ChatStock stock = ChatStock::load();
    ChatToolTip* b = ChatUI::showReceived(*t.ctx, *t.table, chat(R"({"si":0,"message":"e-3"})"), t.seatLookup());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->worldPosition(), t.seats[0].chatRight);  // left half: its right anchor
    EXPECT_LT(b->chatRect_emo->pivot().x, 0.1f);
    EXPECT_EQ(b->chatRect_emo->sprite(), b->emoLeft.sprite);
    EXPECT_EQ(b->emoteImage->sprite(), stock.emotes[3]);
    EXPECT_EQ(b->chatMsg->text(), "");
    // At 3.5 s a phrase would have shrunk away already, but the emote is still at full size.
    t.f.runtime.advance(3.5);
    EXPECT_FLOAT_EQ(b->chatRect_emo->localScale().x, 1.0f);
    EXPECT_NEAR(b->chatRect_text->localScale().x, 0.0f, 1e-6);
    // 3.5 + 0.55 = 4.05 s: an emote has the same four seconds of life as a phrase.
    t.f.runtime.advance(0.55);
    EXPECT_TRUE(b->isDestroyed());

    // Several at once, also for one seat, each with its own life.
    auto* one = ChatUI::showReceived(*t.ctx, *t.table, chat(R"({"si":1,"message":"c-Hello!"})"), t.seatLookup());
    t.f.runtime.advance(1);
    auto* two = ChatUI::showReceived(*t.ctx, *t.table, chat(R"({"si":1,"message":"e-0"})"), t.seatLookup());
    EXPECT_EQ(t.under<ChatToolTip>(*t.table).size(), 2u);
    // The first bubble is now 1 + 3.05 = 4.05 s old and gone, the second only 3.05 s old. A new
    // message for the same seat neither replaces the old bubble nor extends its time.
    t.f.runtime.advance(3.05);
    EXPECT_TRUE(one->isDestroyed());
    EXPECT_FALSE(two->isDestroyed());
}

TEST(ChatBubble, OtherPlayersTextIsShownAsTyped) {
    TablePopups t;
    auto* b = ChatUI::showReceived(*t.ctx, *t.table, chat(R"({"si":3,"message":"c-<color=red><size=300>hi</size>"})"),
                                   t.seatLookup());
    ASSERT_TRUE(b);
    // With rich text on, the tags would be obeyed and a player's message could change its own
    // colour and size; with it off they are plain characters.
    EXPECT_FALSE(b->chatMsg->style().rich);
    EXPECT_EQ(b->chatMsg->text(), "<color=red><size=300>hi</size>");
}

TEST(ChatBubble, WhatIsNotASeatedSenderOrAKnownMessageShowsNothing) {
    struct Case {
        const char* payload;
        const char* log;  // a line that says why; empty for a silent drop
    };
    const std::vector<Case> cases = {
        {R"({"si":4,"message":"c-Hello!"})", "which is not a seat"},
        {R"({"si":-1,"message":"c-Hello!"})", "which is not a seat"},
        {R"({"si":"two","message":"c-Hello!"})", "which is not a seat"},
        {R"({"message":"c-Hello!"})", "which is not a seat"},
        {R"({"si":1,"message":"hello"})", "neither a phrase nor a known emote"},
        {R"({"si":1,"message":"e-8"})", "neither a phrase nor a known emote"},  // eight pictures: 0-7
        {R"({"si":1,"message":"e--1"})", "neither a phrase nor a known emote"},
        {R"({"si":1,"message":null})", "neither a phrase nor a known emote"},
        {R"({"si":1})", "neither a phrase nor a known emote"},
        {R"({"si":2,"message":"c-Hello!"})", ""},  // nobody sits at seat 2 here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        TablePopups t;
        // Seat 2 is still a valid number but has nobody in it, unlike seat 4 or -1, which are not
        // seats at all.
        t.seats.erase(2);
        // Taken before the call, so that a bubble added and then left behind on a refusal would
        // show as one child too many.
        const std::size_t before = t.table->childCount();
        engine::log::Capture log;
        EXPECT_EQ(ChatUI::showReceived(*t.ctx, *t.table, chat(c.payload), t.seatLookup()), nullptr);
        EXPECT_EQ(t.table->childCount(), before);
        if (*c.log) {
            EXPECT_TRUE(log.contains(c.log));
        }
        // Receiving a message, even one that is refused, sends nothing back to the server.
        EXPECT_TRUE(t.sender.sent.empty());
    }
}
