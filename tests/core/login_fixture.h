#pragma once
// The sign-in screen under test: a GS with recording services, the loading
// overlay, a recording request sender, connection, social login and alert.
#include <memory>
#include <string>
#include <vector>

#include "screens/common/preloader.h"
#include "core/screen_context.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "platform/social_login.h"
#include "screens/login/login_ui.h"

struct LoginFixture : GSFixture {
    engine::Node root{"screens"};
    RecordingSender sender;
    FakeConnection connection;
    platform::RecordingSocialLogin social;
    std::unique_ptr<ScreenContext> ctx;
    Preloader* preloader = nullptr;
    LoginUI* login = nullptr;
    std::vector<std::string> opened;  // every name raised on screenOpened

    explicit LoginFixture(bool socialReady = true) : social(socialReady) {
        GS& g = make();
        g.requestSender = &sender;
        g.connection = &connection;
        root.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        ctx = std::make_unique<ScreenContext>(ScreenContext{runtime, g, browser, http, toast, &social, root});
        g.screenOpened.subscribe(this, [this](const std::string& name) { opened.push_back(name); });
        login = static_cast<LoginUI*>(root.addChild(std::make_unique<LoginUI>(*ctx)));
        login->privacyPolicyUrl = "http://127.0.0.1:3210/privacy";
        preloader = static_cast<Preloader*>(root.addChild(std::make_unique<Preloader>(runtime, g)));
        preloader->hide();
    }
    ~LoginFixture() {
        root.destroyChildren();
        engine::Node::collectGarbage();
    }

    void acceptPrivacy() { settings->setInt("Privacy", 1); }
    void type(engine::TextInput* input, const std::string& text) { input->setText(text, true); }
    // The toasts shown so far, oldest first.
    const std::vector<std::string>& toasts() const { return toast.shown(); }
};
