// The whole game on a recording transport: back from a table, the lobby's
// header shows the player's level and experience as the signed-in record
// holds them, whether the change was announced while the lobby was hidden or
// not at all.
#include <gtest/gtest.h>

#include "app/game.h"
#include "core/gs_fixture.h"
#include "engine/widgets.h"
#include "net/socket_transport.h"
#include "screens/lobby/dashboard_ui.h"

namespace {

struct GameOnRecording : GSFixture {
    engine::Node screens{"screens"};
    net::RecordingTransport* socket = nullptr;
    std::unique_ptr<Game> game;

    GameOnRecording() {
        screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        auto transport = std::make_unique<net::RecordingTransport>();
        socket = transport.get();
        socket->transportConnected = socket->connected = true;
        GSServices services{runtime, *settings, audio, http, network, toast, deviceId, analytics, attribution,
                            browser, &alerts};
        game = std::make_unique<Game>(services, testSceneValues(), screens, std::move(transport), ConnectionOptions{});
        runtime.advance(0.6);
    }
    ~GameOnRecording() {
        game.reset();
        engine::Node::collectGarbage();
    }
    void serverSends(const std::string& envelope) { socket->deliver("res", envelope); }
    DashboardUI& lobby() { return game->lobby(); }
    std::string header() {
        DashboardUI& l = lobby();
        return l.levelText->text() + " " + l.expText->text() + " " + std::to_string(static_cast<int>(l.expSlider->value())) +
               "/" + std::to_string(static_cast<int>(l.expSlider->maxValue()));
    }
};

}  // namespace

TEST(LobbyReturn, TheHeaderShowsTheLevelAndExperienceTheRecordHoldsWhenTheLobbyComesBack) {
    GameOnRecording g;
    g.serverSends(R"({"en":"userLogin","status":"Success","message":"","data":{"_id":"u1","playerId":"p1",
        "userName":"Asha","level":2,"exp":350,"nexp":1000,"chips":5080,"diamonds":3,"config":{}}})");
    EXPECT_TRUE(g.lobby().isShown());
    EXPECT_EQ(g.header(), "3 350/1000 350/1000");

    // To the table; the game's result raises the level while the lobby is hidden.
    g.game->gs().openScreen("LPlayUI");
    EXPECT_FALSE(g.lobby().isShown());
    UserDetail& me = g.game->gs().session.myProfile;
    me.level = 3;
    me.experience = 120;
    me.nextExperience = 2000;
    g.game->gs().userDataChanged.emit();  // what the table's result handler raises
    g.game->gs().openScreen("DashboardUI");
    EXPECT_EQ(g.header(), "4 120/2000 120/2000");

    // A change nobody announced shows the next time the lobby opens.
    g.game->gs().openScreen("LPlayUI");
    me.experience = 480;
    g.game->gs().openScreen("DashboardUI");
    EXPECT_EQ(g.header(), "4 480/2000 480/2000");
    EXPECT_EQ(g.lobby().usercoinTxt->text(), "5.08K <sprite=1>");
}
