#pragma once
// The table's pop-ups over a stand-in table: a recording connection, the
// loading overlay, a chat button and four seats with bubble anchors.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screen_openers.h"
#include "screens/common/preloader.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "screens/game/chat_ui.h"

struct TablePopups {
    GSFixture f;
    RecordingSender sender;
    engine::Node screens{"screens"};
    std::unique_ptr<ScreenContext> ctx;
    Preloader* preloader = nullptr;
    engine::Node* table = nullptr;  // stands in for the table screen
    engine::Button* chatBtn = nullptr;
    std::map<int, ChatSeat> seats;  // the seated players' chat anchors
    std::vector<std::string> opened;

    TablePopups() {
        GS& gs = f.make();
        gs.requestSender = &sender;
        gs.session.myProfile.playerId = "me";
        gs.session.myProfile.chips = 1000;
        gs.session.myProfile.diamonds = 5;
        screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        ctx = std::make_unique<ScreenContext>(ScreenContext{f.runtime, gs, f.browser, f.http, f.toast, nullptr, screens});
        wireOpeners(*ctx);
        table = screens.emplaceChild<engine::Node>("LPlayUI");
        table->setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        chatBtn = table->emplaceChild<engine::Button>("chatBtn", "chat");
        chatBtn->setSprite("table/chat-button");
        chatBtn->setSize({88, 88});
        chatBtn->setLocalPosition({-300, -560});
        preloader = static_cast<Preloader*>(screens.addChild(std::make_unique<Preloader>(f.runtime, gs)));
        preloader->hide();
        gs.screenOpened.subscribe(this, [this](const std::string& name) { opened.push_back(name); });
        // Seats 0 and 1 on the left half, 2 and 3 on the right; the anchors sit beside each panel.
        for (int s = 0; s < 4; ++s) {
            const float x = s < 2 ? -270.0f : 270.0f, y = s % 2 ? 300.0f : -300.0f;
            seats[s] = ChatSeat{s < 2, {x - 80, y}, {x + 80, y}};
        }
    }
    ~TablePopups() {
        screens.destroyChildren();
        engine::Node::collectGarbage();
    }
    GS& gs() { return *f.gs; }
    ChatSeatLookup seatLookup() {
        return [this](int seat) -> std::optional<ChatSeat> {
            auto it = seats.find(seat);
            if (it == seats.end()) return std::nullopt;
            return it->second;
        };
    }
    // Children of the table of a type, not destroyed.
    template <class T>
    std::vector<T*> under(engine::Node& parent) const {
        std::vector<T*> out;
        for (const auto& child : parent.children())
            if (auto* t = dynamic_cast<T*>(child.get()); t && !t->isDestroyed()) out.push_back(t);
        return out;
    }
};
