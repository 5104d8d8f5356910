#pragma once
// The table screen on a recording connection: messages go in as the server
// sends them, requests come out as it would see them, and the clock is
// driven by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "screen_openers.h"
#include "core/alert_ui.h"
#include "engine/widgets.h"
#include "platform/social_login.h"
#include "gs_fixture.h"
#include "screens/game/lplay_ui.h"

struct TableFixture : GSFixture {
    engine::Node screens{"screens"};
    RecordingSender sender;
    platform::RecordingSocialLogin social;
    FakeConnection connection;
    int drops = 0;
    std::unique_ptr<ScreenContext> ctx;
    LPlayUI* ui = nullptr;

    struct DroppingConnection : FakeConnection {
        int* drops = nullptr;
        void dropConnection() override { ++*drops; }
    } dropping;

    TableFixture() {
        ClientConfig values = testSceneValues();
        values.clipFiles.insert(values.clipFiles.end(),
                                {"sounds/step.wav", "sounds/capture.wav", "sounds/home.wav", "sounds/dice.wav",
                                 "sounds/win.wav", "sounds/loss.wav", "sounds/tick.wav", "sounds/chips.wav"});
        GS& g = make(values);
        dropping.drops = &drops;
        g.requestSender = &sender;
        g.connection = &dropping;
        g.alertParent = &screens;
        g.session.myProfile.playerId = "me";
        g.session.myProfile._id = "u-me";
        screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        ctx = std::make_unique<ScreenContext>(ScreenContext{runtime, g, browser, http, toast, &social, screens});
        wireOpeners(*ctx);
        ui = static_cast<LPlayUI*>(screens.addChild(std::make_unique<LPlayUI>(*ctx)));
        g.Activate();
    }
    ~TableFixture() {
        screens.destroyChildren();
        engine::Node::collectGarbage();
    }

    void receive(const std::string& en, const std::string& data) {
        auto payload = JsonValue::parse(data);
        ASSERT_TRUE(payload) << data;
        JsonValue message = JsonValue::object();
        message.set("en", en);
        message.set("data", *payload);
        gs->receive(message);
    }

    // A seat object; `dvp` as JSON text, empty for none.
    static std::string seat(int si, const std::string& id, const std::string& dvp = "", double chips = 1000,
                            const std::string& extra = "") {
        std::string s = R"({"_id":"u-)" + id + R"(","playerId":")" + id + R"(","si":)" + std::to_string(si) +
                        R"(,"name":"Name )" + id + R"(","chips":)" + std::to_string(static_cast<long long>(chips));
        if (!dvp.empty()) s += R"(,"dvp":)" + dvp;
        return s + extra + "}";
    }
    // "GT" with these seat objects on a table of `seats` seats, then whatever else.
    void table(const std::vector<std::string>& seatObjects, int seats = 4, double stake = 100, double turn = 20,
               const std::string& extra = "") {
        std::string pi;
        for (const auto& s : seatObjects) pi += (pi.empty() ? "" : ",") + s;
        receive("GT", R"({"_id":"t1","ms":)" + std::to_string(seats) + R"(,"userTurnTimer":)" +
                          std::to_string(static_cast<long long>(turn)) + R"(,"tblBootedAmount":)" +
                          std::to_string(static_cast<long long>(stake)) + R"(,"pi":[)" + pi + "]" + extra + "}");
    }

    PinCell* pin(int seat, int token) const {
        for (auto* p : ui->allPin())
            if (p->tokenInfo.seatIndex == seat && p->tokenInfo.pinNumber == token) return p;
        return nullptr;
    }
    // The seat's token positions as the table model holds them (a seat without tokens on the table: none).
    std::vector<int> positions(int seat) const {
        std::vector<int> out;
        for (int t = 0; t < 4; ++t)
            if (pin(seat, t)) out.push_back(gs->table.position(seat, t));
        return out;
    }
    // The square a token stands on, as its seat's path numbers it.
    engine::Node* square(int seat, int position, int token = 0) const {
        return pin(seat, token)->tokenInfo.movePath[static_cast<std::size_t>(position + 1)];
    }
    // Starts a turn for `seat` and lets its one-second wait pass.
    void turn(int seat, double seconds = 20) {
        receive("UTS", R"({"nt":)" + std::to_string(seat) + R"(,"turnTime":)" + std::to_string(seconds) + "}");
        runtime.advance(LPlayUI::kTurnWait + 0.02);
    }
    // A roll as the server sends it, then the time for its frames to show, after which the face is up.
    void roll(int value, bool isAuto = false) {
        receive("AD", "{}");
        receive("RD", R"({"dv":)" + std::to_string(value) + R"(,"auto":)" + (isAuto ? "true" : "false") + "}");
        runtime.advance(DiceScript::kMinRollSeconds + 0.02);
    }
    // The turn as the table model holds it.
    const table::TurnState& turn() const { return gs->table.turn(); }
    bool myTurn() const { return turn().localInputOpen(); }
    UserType turnColour() const { return static_cast<UserType>(turn().seat()); }
    bool rolling() const { return turn().phase() == table::TurnState::Phase::Rolling || (ui->dice && ui->dice->rolling()); }
    std::vector<JsonValue> sent(const std::string& en) const { return sender.payloads(en); }
    long played(int clip) const { return std::count(audio.played().begin(), audio.played().end(), clip); }
};
