// Screenshots of the sign-in screens (build/<dir>/screenshots/login_*.png) and
// checks that their controls sit on screen, apart, and look like controls.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/sdl_renderer.h"
#include "login_fixture.h"
#include "platform/consent.h"
#include "screens/login/change_password_ui.h"
#include "screens/login/welcome_alert.h"
#include "support/pixels.h"

namespace {

// Adds the extension here, so callers pass the bare name of the picture.
std::filesystem::path shotPath(const std::string& name) { return testpixels::screenshotDir() / (name + ".png"); }
using testpixels::pixel;

// Gathers the buttons and text inputs in tree order. A hidden node ends the walk for its whole
// subtree, so the controls of closed panels are left out and cannot count as covering the open
// one.
void collect(engine::Node& node, std::vector<engine::Node*>& out) {
    if (!node.visibleInHierarchy()) return;
    if (dynamic_cast<engine::Button*>(&node) || dynamic_cast<engine::TextInput*>(&node)) out.push_back(&node);
    for (auto& child : node.children()) collect(*child, out);
}

// The comparisons are strict, so controls that merely touch do not overlap: with a from 0 to 10
// and b starting at 10, b.x < a.x + a.w is 10 < 10, which is false.
bool overlaps(const engine::Rect& a, const engine::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Every visible control is on screen and none covers another, so each can be pressed.
void expectControlsApart(engine::Node& screen, const std::string& what) {
    std::vector<engine::Node*> controls;
    collect(screen, controls);
    // Without this an empty list would pass every check below. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_FALSE(controls.empty()) << what;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto r = controls[i]->screenRect();
        // The limits are the 720 by 1280 of the logical screen. A control may touch the edge but
        // not cross it.
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= 720 && r.y + r.h <= 1280) << what << ": " << controls[i]->path();
        // Starting at i + 1 compares each pair once and no control with itself.
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(overlaps(r, controls[j]->screenRect()))
                << what << ": " << controls[i]->path() << " covers " << controls[j]->path();
    }
}

// Owns one offscreen renderer for all pictures of a test. Creating it can fail, so the tests check
// renderer before the first take().
struct Shot {
    std::unique_ptr<engine::SdlRenderer> renderer = engine::SdlRenderer::createOffscreen();
    engine::SurfacePtr take(engine::Node& root, const std::string& name) {
        renderer->draw(root);
        const auto file = shotPath(name);
        EXPECT_TRUE(renderer->saveScreenshot(file.string()));
        // The picture is read back from the saved file, so the pixels checked are those in the
        // PNG. A file that cannot be loaded gives a null surface, which the callers test for.
        return engine::SurfacePtr(IMG_Load(file.string().c_str()));
    }
};

}  // namespace

TEST(LoginRender, SignInRegisterAndForgotPanelsAreDrawnWithTheirControlsApart) {
    LoginFixture f;
    f.acceptPrivacy();
    Shot shot;
    ASSERT_TRUE(shot.renderer);
    f.gs->openScreen("LoginUI");
    // Long enough for the fade-in to end. An earlier picture would show the controls half
    // transparent and spoil the colour checks.
    f.runtime.advance(1.0);

    auto signIn = shot.take(f.root, "login_signin");
    ASSERT_TRUE(signIn);
    expectControlsApart(*f.login, "sign-in panel");
    // The guest button is green and the Facebook button blue where they are drawn.
    auto centre = [](engine::Node* n) {
        auto r = n->screenRect();
        // The sample point is three quarters across and three tenths down, not the middle: a
        // button at x 100, y 200, 200 wide and 50 high is read at 250, 215.
        return std::pair<int, int>{int(r.x + r.w * 0.75f), int(r.y + r.h * 0.3f)};
    };
    auto [gx, gy] = centre(f.login->find("panels/panel0/card/guestBtn"));
    auto green = pixel(signIn.get(), gx, gy);
    // Compares two channels by a margin instead of an exact colour, so shading does not break the
    // test.
    EXPECT_GT(green.g, green.r + 40) << "guest button";
    auto [fx, fy] = centre(f.login->find("panels/panel0/card/fbBtn"));
    auto blue = pixel(signIn.get(), fx, fy);
    EXPECT_GT(blue.b, blue.r + 60) << "Facebook button";
    EXPECT_TRUE(f.login->acceptTickToggle->visibleInHierarchy());

    f.login->onButton("show-register");
    f.type(f.login->registerInputs[0], "marigold_fan");
    f.type(f.login->registerInputs[1], "Asha");
    f.login->onButton("register:register");  // no last name: its red line shows
    EXPECT_TRUE(shot.take(f.root, "login_register"));
    expectControlsApart(*f.login, "registration panel");

    // Goes straight from the registration panel to the forgot panel, without closing the first.
    f.login->onButton("show-forgot");
    EXPECT_TRUE(shot.take(f.root, "login_forgot"));
    expectControlsApart(*f.login, "forgot panel");
}

TEST(LoginRender, TheConsentDialogAndChangePasswordPopUp) {
    LoginFixture f;
    Shot shot;
    // The real alert is used here instead of a recording one, so that there is something to draw.
    // It puts its "WelcomeUI" node under the given root.
    WelcomeAlert dialog(f.root, f.runtime);
    engine::Settings store(f.folder.path(), "device.json");
    const std::string text = platform::SceneConsentDialog::message({false, true});
    platform::SceneConsentDialog consent(dialog, store, text);
    std::vector<platform::ConsentAnswer> answers;
    consent.show([&](platform::ConsentAnswer a) { answers.push_back(a); });
    f.runtime.advance(1.0);
    auto* welcome = f.root.find("WelcomeUI");
    ASSERT_TRUE(welcome);
    auto* message = welcome->find<engine::Label>("Obj/message");
    ASSERT_TRUE(message);
    // The label has to hold the complete text, not a shortened one.
    EXPECT_EQ(message->text(), text);
    EXPECT_EQ(welcome->find<engine::Label>("Obj/title")->text(), "Welcome to Ludo Marigold");
    EXPECT_TRUE(shot.take(f.root, "login_consent"));
    expectControlsApart(*welcome, "consent dialog");

    // "Agree" answers and closes it; nothing reaches the sign-in screen's handler.
    ASSERT_TRUE(welcome->find<engine::Button>("Obj/button0")->performClick());
    // Gives the closing time to finish. The collection after it removes the node, and from then on
    // welcome and message must not be used.
    f.runtime.advance(0.5);
    engine::Node::collectGarbage();
    EXPECT_FALSE(f.root.find("WelcomeUI"));
    EXPECT_EQ(answers, std::vector<platform::ConsentAnswer>{platform::ConsentAnswer::Agreed});
    EXPECT_TRUE(f.sender.sent.empty());

    auto* popup = ChangePasswordUI::open(*f.ctx, f.root);
    // Waits for the pop-up to reach full size, since the screen rectangles are measured below.
    f.runtime.advance(0.5);
    f.type(popup->passwordInputs[0], "old secret");
    popup->onButton("submit");  // no new password: its red line shows
    EXPECT_TRUE(shot.take(f.root, "login_change_password"));
    expectControlsApart(*popup, "change-password pop-up");
}
