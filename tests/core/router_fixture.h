/*
 * Gives router tests a game state whose surroundings only take notes. A message enters as JSON
 * text through receive and runs through the real game state, and its effects are then read from
 * the recording sender, the opened screens, the hand-off list or the alerts under the root node.
 * Hand-offs are kept as short strings in call order, so one comparison covers both what was called
 * and when.
 */
#pragma once
// GS with its overlays and a recording connection: messages go in as the
// server would send them, requests come out as the server would see them.
#include <string>
#include <vector>

#include "core/alert_ui.h"
#include "screens/common/preloader.h"
#include "engine/widgets.h"
#include "gs_fixture.h"

struct RouterFixture : GSFixture {
    engine::Node root{"root"};
    RecordingSender sender;
    FakeConnection connection;
    Preloader* preloader = nullptr;
    std::vector<std::string> opened;  // OpenScreenUI names
    std::vector<std::string> handOffs;

    RouterFixture() {
        GS& g = make();
        g.requestSender = &sender;
        g.connection = &connection;
        g.alertParent = &root;
        // The root node owns the preloader; the pointer kept here is only for looking at it.
        preloader = static_cast<Preloader*>(root.addChild(std::make_unique<Preloader>(runtime, g)));
        g.Activate();
        g.screenOpened.subscribe(this, [this](const std::string& name) { opened.push_back(name); });
        g.links.loadDashboard = [this] { handOffs.push_back("loadDashboard"); };
        g.links.updateFriendsListing = [this](const JsonValue&) { handOffs.push_back("updateFriendsListing"); };
        g.links.updateLevelAndExp = [this] { handOffs.push_back("updateLevelAndExp"); };
        g.links.setExternalPushId = [this](const std::string& id) { handOffs.push_back("push " + id); };
        g.links.showInvitation = [this](const std::string& n, const std::string& c, double s, const std::string& p) {
            handOffs.push_back("invite " + n + " " + c + " " + std::to_string(static_cast<long long>(s)) + " " + p);
        };
        g.links.showFriendRequest = [this](const std::string& label, const std::string& p) {
            handOffs.push_back("friendRequest " + label + " " + p);
        };
        g.links.createNotification = [this](const std::string& title, const std::string&, double seconds) {
            handOffs.push_back("notify " + title + " " + std::to_string(static_cast<long long>(seconds)));
        };
    }
    ~RouterFixture() {
        // The nodes go first, while the runtime and game state they were built with still exist in
        // the base.
        root.destroyChildren();
        engine::Node::collectGarbage();
    }

    // Routes one message given as JSON text.
    void receive(const std::string& text) {
        auto message = JsonValue::parse(text);
        // The assertion returns from this function on bad JSON, so the empty optional is not
        // dereferenced below.
        ASSERT_TRUE(message) << text;
        gs->receive(*message);
    }

    std::vector<std::string> alertTexts() const {
        std::vector<std::string> out;
        for (auto& child : root.children())
            if (auto* alert = dynamic_cast<AlertUI*>(child.get()); alert && !alert->isDestroyed())
                out.push_back(alert->msg->text());
        return out;
    }
};
