#pragma once
// The lobby shown, with the loading overlay hidden, requests recorded and
// toasts kept: the ground the table-selection screens open on.
#include <memory>
#include <string>
#include <vector>

#include "screen_openers.h"
#include "screens/common/preloader.h"
#include "gs_fixture.h"
#include "screens/lobby/dashboard_ui.h"

struct TablesFixture {
    GSFixture f;
    RecordingSender sender;
    engine::Node screens{"screens"};
    std::unique_ptr<ScreenContext> ctx;
    DashboardUI* lobby = nullptr;
    Preloader* preloader = nullptr;

    TablesFixture() {
        GS& g = f.make();
        g.requestSender = &sender;
        g.alertParent = &screens;
        screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        ctx = std::make_unique<ScreenContext>(ScreenContext{f.runtime, g, f.browser, f.http, f.toast, nullptr, screens});
        wireOpeners(*ctx);
        lobby = static_cast<DashboardUI*>(screens.addChild(std::make_unique<DashboardUI>(*ctx)));
        preloader = static_cast<Preloader*>(screens.addChild(std::make_unique<Preloader>(f.runtime, g)));
        preloader->hide();
        g.openScreen("DashboardUI");
        sender.sent.clear();  // the current event, asked for whenever the lobby opens
    }
    ~TablesFixture() {
        screens.destroyChildren();
        engine::Node::collectGarbage();
    }
    GS& gs() { return *f.gs; }
    const std::vector<std::string>& toasts() const { return f.toast.shown(); }
    std::size_t sounds() const { return f.audio.played().size(); }
    // Public offers as "tableList" carries them.
    void offers(const std::string& json) { gs().tableOffers.replace(*JsonValue::parse(json)); }
    // Live (not destroyed) children of `parent` of type T.
    template <class T>
    std::vector<T*> live(const engine::Node& parent) const {
        std::vector<T*> out;
        for (const auto& child : parent.children())
            if (auto* t = dynamic_cast<T*>(child.get()); t && !t->isDestroyed()) out.push_back(t);
        return out;
    }
    // The newest child of `parent` of type T that is still open (not closing), or null.
    template <class T>
    T* shown(const engine::Node& parent) const {
        T* found = nullptr;
        for (T* t : live<T>(parent))
            if (!t->closing()) found = t;
        return found;
    }
    // The newest open screen of type T in the lobby.
    template <class T>
    T* shown() const {
        return shown<T>(*lobby);
    }
    // Runs frames, then lets destroyed nodes go.
    void advance(double seconds) {
        f.runtime.advance(seconds);
        engine::Node::collectGarbage();
    }
};
