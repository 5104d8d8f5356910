// The sign-in screen on GS::screenOpened, the welcome message, automatic sign-in and the way to the lobby.
#include <gtest/gtest.h>

#include "login_fixture.h"

TEST(LoginScreen, OpensOnItsNameAndFadesOutThenCollapsesOnAnyOther) {
    LoginFixture f;
    f.acceptPrivacy();
    auto& ui = *f.login;
    EXPECT_EQ(ui.localScale().x, 0.0f);  // hidden until opened
    // Leaves the registration panel open on purpose, so that the checks after opening show the
    // screen going back to its first panel.
    ui.onButton("show-register");

    f.gs->openScreen("LoginUI");
    // The scale jumps to 1 at once. Only the alpha is animated when the screen opens.
    EXPECT_EQ(ui.localScale().x, 1.0f);
    EXPECT_EQ(f.gs->currentGameState, UIState::Login);
    EXPECT_TRUE(ui.subObjects[0]->activeSelf());
    EXPECT_FALSE(ui.subObjects[1]->activeSelf());
    EXPECT_TRUE(ui.acceptTickToggle->activeSelf());
    f.runtime.advance(0.25);
    EXPECT_LT(ui.alpha(), 0.2f);  // in-expo: slow at first
    // 0.51 s in total, just past the end of the fade-in. About halfway an in-expo curve has
    // reached only 2^-5, or 0.03, which is why the limit above is so low.
    f.runtime.advance(0.26);
    EXPECT_FLOAT_EQ(ui.alpha(), 1.0f);

    f.gs->openScreen("DashboardUI");
    f.runtime.advance(0.15);
    EXPECT_GT(ui.alpha(), 0.0f);
    EXPECT_LT(ui.alpha(), 0.5f);  // out-expo: fast at first
    // While it fades the screen keeps its size. It collapses only when the alpha has reached 0.
    EXPECT_EQ(ui.localScale().x, 1.0f);
    f.runtime.advance(0.16);
    EXPECT_FLOAT_EQ(ui.alpha(), 0.0f);
    EXPECT_EQ(ui.localScale().x, 0.0f);
    EXPECT_FALSE(ui.visibleInHierarchy());

    // Already collapsed: nothing starts.
    const auto tweens = f.runtime.tweens.count();
    // One name of another screen and one that no screen answers to: both count as "any other", and
    // neither may start a second fade-out.
    f.gs->openScreen("LPlayUI");
    f.gs->openScreen("NoSuchScreen");
    EXPECT_EQ(f.runtime.tweens.count(), tweens);
    EXPECT_EQ(f.gs->currentGameState, UIState::Login);  // the lobby sets its own
}

TEST(LoginScreen, ReopeningWhileFadingOutKeepsTheScreen) {
    LoginFixture f;
    f.acceptPrivacy();
    f.gs->openScreen("LoginUI");
    // Past the end of the fade-in, so the fade-out starts from full alpha.
    f.runtime.advance(0.6);
    f.gs->openScreen("DashboardUI");
    f.runtime.advance(0.1);
    const float partway = f.login->alpha();
    f.gs->openScreen("LoginUI");  // from where the fade-out got to, and the collapse never comes
    // Opening again must not make the alpha jump to 0 or 1.
    EXPECT_FLOAT_EQ(f.login->alpha(), partway);
    // Much longer than the fade-out had left, so a collapse still pending from it would have shown
    // by now.
    f.runtime.advance(1.0);
    EXPECT_FLOAT_EQ(f.login->alpha(), 1.0f);
    EXPECT_EQ(f.login->localScale().x, 1.0f);
}

TEST(LoginScreen, ItAsksNothingOfItsOwnTheConsentSceneAskedAlready) {
    for (int privacy : {0, 1}) {
        LoginFixture f;
        f.settings->setInt("Privacy", privacy);
        f.gs->openScreen("LoginUI");
        // Leaving and coming back covers the second opening as well as the first.
        f.gs->openScreen("DashboardUI");
        f.gs->openScreen("LoginUI");
        f.runtime.advance(1.0);
        EXPECT_TRUE(f.alerts.alerts().empty()) << privacy;
        EXPECT_EQ(f.root.find("WelcomeUI"), nullptr) << privacy;
        EXPECT_EQ(f.settings->getInt("Privacy"), privacy);  // the policy is still the player's to accept
    }
}

TEST(LoginScreen, LoadDashboardHidesTheOverlayAndOpensTheLobby) {
    LoginFixture f;
    // Puts the overlay up as a sign-in would, so there is something to hide.
    f.preloader->show(10, "");
    f.gs->links.loadDashboard();  // what the sign-in reply calls
    EXPECT_FALSE(f.preloader->isShowing());
    EXPECT_EQ(f.opened, std::vector<std::string>{"DashboardUI"});
}

TEST(LoginAutoLogin, SignsInTheWayChosenLastOnceConnected) {
    struct Case {
        int storedIsFB;  // -1: never chosen
        bool facebook;
    };
    for (Case c : {Case{-1, false}, Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.storedIsFB);
        LoginFixture f;
        f.acceptPrivacy();
        // With -1 the key is left unset, and the missing choice has to lead to the device sign-in.
        if (c.storedIsFB >= 0) f.settings->setInt("isFB", c.storedIsFB);
        f.gs->session.state = GameSession::login;
        // Cut off before autoLogin() is called, so the sign-in has to wait instead of being sent
        // at once.
        f.connection.connected = false;
        f.gs->links.autoLogin();
        f.runtime.advance(1.0);
        EXPECT_TRUE(f.sender.sent.empty());
        EXPECT_TRUE(f.social.logins().empty());
        f.connection.connected = true;
        // A single frame is enough: the waiting sign-in notices the connection by itself, with no
        // second call.
        f.runtime.frame(0.016);
        if (c.facebook) {
            EXPECT_EQ(f.social.logins().size(), 1u);
            // The Facebook way first asks the service for a login. The request to the server comes
            // after its answers.
            EXPECT_TRUE(f.sender.sent.empty());
        } else {
            auto sent = f.sender.payloads("userLogin");
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]["isFacebook"].boolean(), false);
            EXPECT_TRUE(f.social.logins().empty());
        }
        EXPECT_TRUE(f.preloader->isShowing());
        EXPECT_TRUE(f.toasts().empty());
    }
}

TEST(LoginAutoLogin, WithoutACompletedSignInTheSessionHasExpired) {
    LoginFixture f;
    f.acceptPrivacy();
    // The session state decides here. The policy is accepted, so that cannot be what stops the
    // sign-in.
    f.gs->session.state = GameSession::none;
    f.login->autoSignIn();
    EXPECT_EQ(f.toasts(), std::vector<std::string>{"SESSION EXPIRED!"});
    EXPECT_TRUE(f.sender.sent.empty());
    EXPECT_TRUE(f.opened.empty());  // the user stays where they are
}

TEST(LoginAutoLogin, AfterSignOutItStopsAtThePolicyOnAUsableScreen) {
    LoginFixture f;
    f.gs->session.state = GameSession::login;  // "appLogout" deleted "Privacy" only
    f.preloader->show(LoadingOverlay::kForever, "");  // as at start-up
    f.login->autoSignIn();
    EXPECT_FALSE(f.preloader->isShowing());
    // The screen is opened although nothing else asked for it. Otherwise the player would be left
    // with the overlay gone and no sign-in screen to accept the policy on.
    EXPECT_EQ(f.login->localScale().x, 1.0f);
    EXPECT_EQ(f.toasts(), std::vector<std::string>{"Please accept the privacy policy."});
    EXPECT_EQ(f.opened, std::vector<std::string>{"LoginUI"});
    EXPECT_TRUE(f.sender.sent.empty());
}

TEST(LoginAutoLogin, ASecondStartWhileWaitingSignsInOnce) {
    LoginFixture f;
    f.acceptPrivacy();
    f.gs->session.state = GameSession::login;
    // Keeps the first attempt waiting, so that the second call finds it still under way.
    f.connection.connected = false;
    f.login->autoSignIn();
    f.runtime.advance(0.5);
    f.login->autoSignIn();  // a reconnect while the first still waits
    f.connection.connected = true;
    // Time for both attempts to go out if there were two. One request shows that they did not add
    // up.
    f.runtime.advance(0.5);
    EXPECT_EQ(f.sender.payloads("userLogin").size(), 1u);
}
