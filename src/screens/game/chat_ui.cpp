/*
 * Builds the chat panel, sends chat messages to the server and turns a relayed message into a
 * bubble. The two directions do not meet: sendChat only makes a request, while showReceived works
 * from the relayed data alone and needs no open panel. The chat button's interactable flag is the
 * one record of the cooldown, so a panel opened in the middle of it finds it still running. A
 * panel's life starts in open, which adds it to the parent and then slides it in, and ends in
 * closeChat, whose fade-out calls hidePanel when it is done.
 */
#include "screens/game/chat_ui.h"

#include <charconv>
#include <cmath>

#include "core/gs.h"
#include "engine/assets.h"
#include "engine/log.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "net/field.h"
#include "screens/game/chat_cell.h"
#include "screens/game/chat_tooltip.h"

namespace {
constexpr const char* kTag = "chat";

// Anything but an array gives an empty list. Entries that are not strings are skipped and the
// later ones move up: ["a", 5, "b"] gives "b" index 1, and for emotes that index is what a message
// carries.
std::vector<std::string> textsOf(const JsonValue& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i)
        if (auto text = list.at(i).string()) out.push_back(*text);
    return out;
}

// A seat number: an integral number, or a string holding one. Anything else is not a seat.
std::optional<int> seatOf(const JsonValue& v) {
    if (v.isNumber()) {
        const double n = *v.number();
        // The range is tested before the cast because converting a double that does not fit an int
        // is undefined. 2.5 fails the floor test, and so does NaN, which equals nothing.
        if (n != std::floor(n) || n < -1e9 || n > 1e9) return std::nullopt;
        return static_cast<int>(n);
    }
    const auto text = v.string();
    if (!text) return std::nullopt;
    int n = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    // from_chars stops at the first character it cannot use, so the end must be the text's end:
    // "2" is a seat, "2x" is not. "-1" passes here and is left to the caller's range check.
    if (text->empty() || ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return n;
}

// Lays the cells out in centred rows filling the grid's width, top down from its top edge.
void layoutGrid(engine::Node& grid, float gap) {
    const float width = grid.size().x;
    float y = grid.size().y * 0.5f;
    const auto& cells = grid.children();
    for (std::size_t first = 0; first < cells.size();) {
        // As many cells as fit in one row (at least one).
        std::size_t end = first;
        float rowWidth = 0, rowHeight = 0;
        while (end < cells.size()) {
            // The gap counts only between cells, so the first of a row adds its bare width.
            const float w = cells[end]->size().x + (end > first ? gap : 0.0f);
            // With width 100, gap 10 and cells of 40, two cells take 90 and a third would make
            // 140, so it starts the next row. A cell wider than the grid still gets a row of its
            // own; without the `end > first` test the outer loop would never advance. The half
            // unit absorbs float rounding.
            if (end > first && rowWidth + w > width + 0.5f) break;
            rowWidth += w;
            rowHeight = std::max(rowHeight, cells[end]->size().y);
            ++end;
        }
        float x = -rowWidth * 0.5f;
        for (std::size_t i = first; i < end; ++i) {
            const engine::Vec2 s = cells[i]->size();
            // Positions are cell centres measured from the grid's centre: the 90-wide row above
            // starts at -45 and puts its cells at -25 and 25.
            cells[i]->setLocalPosition({x + s.x * 0.5f, y - rowHeight * 0.5f});
            x += s.x + gap;
        }
        y -= rowHeight + gap;
        first = end;
    }
}
}  // namespace

ChatStock ChatStock::load(std::string_view file) {
    ChatStock stock;
    auto text = engine::Assets::get().readText(file);
    // A missing file and broken JSON both end as an empty `doc`, so one check covers them.
    auto doc = text ? JsonValue::parse(*text) : std::nullopt;
    if (!doc || !doc->isObject()) {
        engine::log::error(kTag, std::string(file) + ": no chat phrases and emotes could be read");
        return stock;
    }
    stock.phrases = textsOf(doc->get("phrases"));
    stock.emotes = textsOf(doc->get("emotes"));
    return stock;
}

std::optional<ChatMessage> parseChatMessage(std::string_view message) {
    const auto dash = message.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view kind = message.substr(0, dash), rest = message.substr(dash + 1);
    ChatMessage out;
    if (kind == "c") {
        if (rest.empty()) return std::nullopt;
        out.kind = ChatMessage::Kind::Phrase;
        out.text = std::string(rest);
        return out;
    }
    out.kind = ChatMessage::Kind::Emote;
    int index = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
    // "e-" and "e-3x" are refused here. "e--1" reads as -1 and passes, so the index still has to
    // be checked against the emote list before use.
    if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    out.index = index;
    return out;
}

ChatUI* ChatUI::openIn(const engine::Node& parent) {
    // A panel sliding out is skipped, so a new one can be opened before the old one is gone.
    for (const auto& child : parent.children())
        if (auto* panel = dynamic_cast<ChatUI*>(child.get()); panel && !panel->closing_ && !panel->isDestroyed()) return panel;
    return nullptr;
}

ChatUI* ChatUI::open(ScreenContext& ctx, engine::Node& parent, engine::Node& chatBtn, ChatStock stock) {
    // The `chatBtn` and `stock` passed in are not used in this case; the open panel keeps its own.
    if (ChatUI* open = openIn(parent)) return open;  // one panel at a time
    auto* ui = static_cast<ChatUI*>(parent.addChild(std::make_unique<ChatUI>(ctx, chatBtn, std::move(stock))));
    // Only after addChild: opening reads world positions, which depend on the parent.
    ui->opening();
    return ui;
}

ChatToolTip* ChatUI::showReceived(ScreenContext& ctx, engine::Node& parent, const JsonValue& data,
                                  const ChatSeatLookup& seats, const ChatStock& stock) {
    const std::optional<int> seatNumber = seatOf(data.get("si"));
    if (!seatNumber || *seatNumber < 0 || *seatNumber >= kSeats) {
        engine::log::warn(kTag, "\"tableChat\" from seat " + field::textOf(data.get("si")) + ", which is not a seat; ignored");
        return nullptr;
    }
    const int si = *seatNumber;
    // Calling an empty std::function would throw, so a missing lookup counts as nobody sitting
    // there.
    const std::optional<ChatSeat> seat = seats ? seats(si) : std::nullopt;
    if (!seat) {
        engine::log::debug(kTag, "\"tableChat\" from seat " + std::to_string(si) + ", where nobody sits; not shown");
        return nullptr;
    }
    const std::string message = field::string(data, "message", "");
    const auto parsed = parseChatMessage(message);
    // The index is checked before a bubble exists. showEmote returns early on an unknown index
    // without scheduling the hide, which would leave an empty bubble node under the parent.
    if (!parsed || (parsed->kind == ChatMessage::Kind::Emote &&
                    (parsed->index < 0 || static_cast<std::size_t>(parsed->index) >= stock.emotes.size()))) {
        engine::log::info(kTag, "a chat message that is neither a phrase nor a known emote; not shown");
        return nullptr;
    }
    auto* bubble = static_cast<ChatToolTip*>(parent.addChild(std::make_unique<ChatToolTip>(ctx.runtime, stock.emotes)));
    // Beside the panel, on the side facing the board.
    bubble->setWorldPosition(seat->onLeft ? seat->chatRight : seat->chatLeft);
    if (parsed->kind == ChatMessage::Kind::Phrase) bubble->showPhrase(parsed->text, seat->onLeft);
    else bubble->showEmote(parsed->index, seat->onLeft);
    return bubble;
}

ChatUI::ChatUI(ScreenContext& ctx, engine::Node& chatBtn, ChatStock stock)
    : LayoutNode("ChatUI"), ctx_(ctx), chatBtn_(&chatBtn), stock_(std::move(stock)) {
    _UI = this;
    panelRect = require("panel");
    panelRectRef = require("panelRef");
    phraseGrid = require("panel/phrases");
    emoteGrid = require("panel/emotes");
    setClickHandler([this](const std::string& action) { onButton(action); });
    fillCells();
}

void ChatUI::fillCells() {
    if (phraseGrid) {
        for (const auto& phrase : stock_.phrases) ChatCell::phrase(*this, *phraseGrid, phrase);
        layoutGrid(*phraseGrid, 10);
    }
    if (emoteGrid) {
        // The loop index is the one the cell sends, so cells must be made in list order.
        for (std::size_t i = 0; i < stock_.emotes.size(); ++i)
            ChatCell::emote(*this, *emoteGrid, static_cast<int>(i), stock_.emotes[i]);
        layoutGrid(*emoteGrid, 16);
    }
    // A panel opened during a cooldown shows its cells resting too.
    if (coolingDown()) restCells(false);
}

void ChatUI::opening() {
    if (!panelRect || !panelRectRef) return;
    // Kept in world coordinates as the place closeChat slides back to; panelRef only marks where
    // the panel comes to rest.
    originalPos = panelRect->worldPosition();
    refPos = panelRectRef->worldPosition();
    _UI->setAlpha(0.0f);
    sliding_ = engine::tweenPosition(ctx_.runtime.tweens, *panelRect, panelRectRef->localPosition(), kSlideSeconds,
                                     engine::Ease::OutExpo);
    fading_ = engine::tweenAlpha(ctx_.runtime.tweens, *_UI, 1.0f, kSlideSeconds, engine::Ease::OutExpo);
}

void ChatUI::onButton(const std::string& action) {
    if (closing_ || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (action == "sent") {
        sendChat("hello");
    } else if (action == "close") {
        closeChat();
    }
}

void ChatUI::sendChat(const std::string& text) {
    JsonValue data = JsonValue::object();
    data.set("message", text);
    ctx_.gs.request(kEvent, data);
}

// Read from the button instead of a flag of the panel. A button disabled for another reason counts
// as cooling down too, and a button that is gone does not.
bool ChatUI::coolingDown() const {
    auto* button = chatBtn_.get();
    return button && !button->interactable();
}

void ChatUI::playClick() { ctx_.gs.playSound(GS::kClipClick); }

bool ChatUI::startCooldown() {
    if (coolingDown()) {
        engine::log::debug(kTag, "a chat message within the cooldown; not sent");
        return false;
    }
    engine::Node* button = chatBtn_.get();
    if (!button) return true;  // the table is going: nothing left to rest
    button->setInteractable(false);
    restCells(false);
    // Bound to the button, not to the panel: closing the panel must not leave the button resting for good.
    engine::NodeRef<engine::Node> host(parent());
    // `this` is left out of the capture since the panel may be gone in 5 s. The parent is held by
    // a NodeRef for the same reason, while the bare `button` relies on the task being tied to the
    // button's scope.
    ctx_.runtime.scheduler.invoke(button->scope(), kCooldownSeconds, [button, host] {
        button->setInteractable(true);
        // The panel open now, which may be another one.
        if (ChatUI* open = host ? openIn(*host) : nullptr) open->restCells(true);
    });
    return true;
}

void ChatUI::restCells(bool usable) {
    for (auto* grid : {phraseGrid, emoteGrid})
        if (grid) grid->setInteractable(usable);
}

void ChatUI::closeChat() {
    if (closing_) return;
    // From here on openIn no longer finds this panel, and taps and Esc are ignored.
    closing_ = true;
    setInteractable(false);
    // Without a panel there is no fade whose end would remove the node, so it goes at once.
    if (!panelRect) return hidePanel();
    // Closed while still opening: the way out takes over from where the panel is.
    ctx_.runtime.tweens.cancel(sliding_);
    ctx_.runtime.tweens.cancel(fading_);
    engine::tweenPosition(ctx_.runtime.tweens, *panelRect, panelRect->parent()->worldToLocal(originalPos).value_or(originalPos),
                          kSlideSeconds, engine::Ease::OutExpo);
    // Both tweens last kSlideSeconds; only the fade removes the panel.
    engine::tweenAlpha(ctx_.runtime.tweens, *_UI, 0.0f, kSlideSeconds, engine::Ease::OutExpo, [this] { hidePanel(); });
}

void ChatUI::hidePanel() { destroy(); }

bool ChatUI::closeByKey() {
    if (closing_ || isDestroyed()) return false;
    closeChat();
    return true;
}
