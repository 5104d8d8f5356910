// Device and Facebook sign-in from the sign-in screen: what is sent, and when nothing is.
#include <gtest/gtest.h>

#include "engine/assets.h"
#include "engine/log.h"
#include "login_fixture.h"

namespace {

// Supplies bytes that decode as a picture for the Facebook answer. The result of readText is used
// unchecked, so the art file has to be there when the tests run.
std::string svgPicture() {
    return *engine::Assets::get().readText("art/login/avatar.svg");
}

}  // namespace

TEST(LoginSignIn, DeviceSignInWaitsForThePolicyThenSendsTheDeviceIdentity) {
    LoginFixture f;
    f.gs->deviceType = "android";

    f.login->onButton("login");
    EXPECT_EQ(f.audio.played(), std::vector<int>{GS::kClipClick});
    EXPECT_TRUE(f.sender.sent.empty());
    EXPECT_EQ(f.toasts(), std::vector<std::string>{"Please accept the privacy policy."});
    EXPECT_EQ(f.opened, std::vector<std::string>{"LoginUI"});
    // The chosen way is stored before the policy is looked at. The default of -1 tells a written 0
    // from a missing key.
    EXPECT_EQ(f.settings->getInt("isFB", -1), 0);
    EXPECT_FALSE(f.preloader->isShowing());

    // The same press stores the acceptance and shows the tick. The next "login" then passes the
    // check that stopped the first.
    f.login->onButton("accept");
    EXPECT_EQ(f.settings->getInt("Privacy"), 1);
    EXPECT_TRUE(f.login->acceptTickToggle->activeSelf());
    f.login->onButton("login");
    auto sent = f.sender.payloads("userLogin");
    ASSERT_EQ(sent.size(), 1u);
    // The device id serves as the player id too, and the user name stays empty because the device
    // has none to give.
    EXPECT_EQ(sent[0].dump(),
              R"({"ue":"EN","userName":"","playerId":"device-123","isFacebook":false,"gameVersion":")" MARIGOLD_VERSION
              R"(","fid":"device-123","ult":"login","det":"android","DeviceId":"device-123","SerialNumber":"device-123"})");
    EXPECT_TRUE(f.preloader->isShowing());
    f.runtime.advance(10.1, 0.25);
    EXPECT_FALSE(f.preloader->isShowing());  // no reply: the overlay goes after its 10 s
    // One click for each press: login, accept, login. The refused press makes a sound as well.
    EXPECT_EQ(f.audio.played().size(), 3u);
}

TEST(LoginSignIn, TheSecretTheServerIssuedProvesLaterDeviceSignIns) {
    LoginFixture f;
    f.settings->setInt("Privacy", 1);
    // The first sign-in reply hands the secret out; it is kept with the device id.
    auto reply = JsonValue::parse(R"({"en":"userLogin","data":{"_id":"u1","playerId":"device-123","deviceSecret":"s-42"}})");
    f.gs->Activate();
    // Goes through the normal path for server messages, so the storing of the secret is tested
    // along with it.
    f.gs->receive(*reply);
    EXPECT_EQ(f.deviceId.secret(), "s-42");
    f.login->onButton("login");
    auto sent = f.sender.payloads("userLogin");
    ASSERT_EQ(sent.size(), 1u);
    // The stored secret is added to the next request without anything else being done.
    EXPECT_EQ(sent[0]["deviceSecret"].string(), "s-42");
    // A reply without one leaves it as it is.
    auto later = JsonValue::parse(R"({"en":"userLogin","data":{"_id":"u1","playerId":"device-123"}})");
    f.gs->receive(*later);
    // The key is missing from the second reply, and a missing key must not wipe the secret.
    // Without it the next sign-in could not prove the device.
    EXPECT_EQ(f.deviceId.secret(), "s-42");
}

TEST(LoginSignIn, AcceptControlTogglesTheStoredPolicyAndTheTick) {
    LoginFixture f;
    // Runs from both starting values on one screen, so the toggle has to follow the stored setting
    // and not a state of its own.
    for (int start : {0, 1}) {
        f.settings->setInt("Privacy", start);
        f.login->togglePrivacyAccepted();
        // 1 - start is the other value: 0 becomes 1 and 1 becomes 0. The second toggle leads back
        // to where it began.
        EXPECT_EQ(f.settings->getInt("Privacy"), 1 - start);
        EXPECT_EQ(f.login->acceptTickToggle->activeSelf(), start == 0);
        f.login->togglePrivacyAccepted();
        EXPECT_EQ(f.settings->getInt("Privacy"), start);
        EXPECT_EQ(f.login->acceptTickToggle->activeSelf(), start == 1);
    }
}

TEST(LoginSignIn, PrivacyControlOpensThePolicyPageOnlyWhenItIsAWebAddress) {
    LoginFixture f;
    f.login->onButton("privacy");
    f.login->privacyPolicyUrl = "file:///etc/passwd";
    f.login->onButton("privacy");
    // Two presses, one page: the list holds the http address alone, so the file address was never
    // handed to the browser.
    EXPECT_EQ(f.browser.opened(), std::vector<std::string>{"http://127.0.0.1:3210/privacy"});
    f.login->onButton("register");  // not a sign-in control: nothing
    f.login->onButton("forgot");
    EXPECT_TRUE(f.sender.sent.empty());
    EXPECT_TRUE(f.toasts().empty());
}

// Walks the whole chain by hand: login, then the name, then the picture, and only then the
// request. Each answer triggers the next question, so the order of the answer calls below cannot
// be changed.
TEST(LoginSignIn, FacebookSignInSendsTheFacebookIdentityWithItsToken) {
    LoginFixture f;
    f.acceptPrivacy();
    f.login->onButton("login-fb");
    // Stored at the press, before Facebook has answered.
    EXPECT_EQ(f.settings->getInt("isFB"), 1);
    ASSERT_EQ(f.social.logins().size(), 1u);
    EXPECT_EQ(f.social.logins()[0].permissions, (std::vector<std::string>{"public_profile", "email"}));
    EXPECT_TRUE(f.preloader->isShowing());

    ASSERT_TRUE(f.social.answerLogin({platform::SocialLoginResult::Status::LoggedIn, "100000000000001", "tok-abc", {}}));
    ASSERT_EQ(f.social.graphCalls().size(), 1u);
    EXPECT_EQ(f.social.graphCalls()[0].fields, "name");
    ASSERT_TRUE(f.social.answerMe({{}, {{"name", "Test Player"}, {"id", "100000000000001"}}}));
    ASSERT_EQ(f.social.pictureCalls().size(), 1u);
    EXPECT_EQ(f.social.pictureCalls()[0].userId, "me");
    EXPECT_EQ(f.social.pictureCalls()[0].width, 256);
    // The login and the name are in, but nothing is sent until the picture has arrived.
    EXPECT_TRUE(f.sender.sent.empty());
    ASSERT_TRUE(f.social.answerPicture({{}, svgPicture()}));

    auto sent = f.sender.payloads("userLogin");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["userName"].string(), "Test Player");
    EXPECT_EQ(sent[0]["playerId"].string(), "100000000000001");
    EXPECT_EQ(sent[0]["isFacebook"].boolean(), true);
    EXPECT_EQ(sent[0]["fid"].string(), "device-123");
    // The token comes from the login answer and has to survive the two steps in between.
    EXPECT_EQ(sent[0]["accessToken"].string(), "tok-abc");
    EXPECT_EQ(f.login->fbApplicationID, "100000000000001");
    EXPECT_EQ(f.login->fbName, "Test Player");
    EXPECT_EQ(f.login->fbProfileSprite, LoginUI::kFbPictureSprite);
    EXPECT_TRUE(engine::Assets::get().spriteSize(LoginUI::kFbPictureSprite));
    // Assets::get() is shared by all tests in the process, so the picture is taken out again to
    // keep it from showing up in another one.
    engine::Assets::get().unregisterImage(LoginUI::kFbPictureSprite);
}

TEST(LoginSignIn, FacebookSignInStopsAtEachMissingStepWithoutSending) {
    // The values follow the chain: the first two end at the login, the next two at the name, the
    // last two at the picture.
    enum class Stop { Cancelled, Failed, NoName, GraphError, NoPicture, NotAPicture };
    for (Stop stop : {Stop::Cancelled, Stop::Failed, Stop::NoName, Stop::GraphError, Stop::NoPicture, Stop::NotAPicture}) {
        SCOPED_TRACE(static_cast<int>(stop));
        LoginFixture f;
        f.acceptPrivacy();
        // Set up before the press, so that it catches every line of the attempt.
        engine::log::Capture log;
        f.login->onButton("login-fb");
        using Status = platform::SocialLoginResult::Status;
        if (stop == Stop::Cancelled || stop == Stop::Failed) {
            // Cancelled and Failed are handled alike, down to the same log line.
            f.social.answerLogin({stop == Stop::Cancelled ? Status::Cancelled : Status::Failed, {}, {}, "no network"});
            EXPECT_TRUE(log.contains("User cancelled login"));
            EXPECT_FALSE(f.preloader->isShowing());  // hidden at once
        } else {
            // A token text that is easy to recognise, so the search of the log at the end can find
            // it anywhere.
            f.social.answerLogin({Status::LoggedIn, "42", "SECRET-TOKEN-123", {}});
            if (stop == Stop::NoName) f.social.answerMe({{}, {{"id", "42"}}});
            else if (stop == Stop::GraphError) f.social.answerMe({"status 400: Invalid OAuth access token.", {}});
            else {
                f.social.answerMe({{}, {{"name", "Ann"}}});
                // One answer carries an error. The other reports success, but its bytes are no
                // picture, so the bytes have to be checked as well.
                f.social.answerPicture(stop == Stop::NoPicture ? platform::PictureResult{"status 404", {}}
                                                              : platform::PictureResult{{}, "<html>not found</html>"});
            }
            EXPECT_TRUE(f.preloader->isShowing());  // until its 10 s are up
            f.runtime.advance(10.1, 0.25);
            EXPECT_FALSE(f.preloader->isShowing());
        }
        EXPECT_TRUE(f.sender.sent.empty());
        // The player is told nothing by toast in any of these cases.
        EXPECT_TRUE(f.toasts().empty());
        EXPECT_FALSE(log.contains("SECRET-TOKEN-123"));  // the token is never written to the log
    }
}

TEST(LoginSignIn, FacebookSignInWaitsForTheServiceToStart) {
    LoginFixture f(/*socialReady=*/false);
    // The screen itself starts the service when it finds it not ready, before any button is
    // pressed.
    EXPECT_EQ(f.social.initCalls(), 1);
    f.acceptPrivacy();
    engine::log::Capture log;
    f.login->onButton("login-fb");
    f.runtime.advance(0.5);
    EXPECT_TRUE(f.social.logins().empty());
    EXPECT_FALSE(f.preloader->isShowing());
    std::size_t relogins = 0;
    // Each comparison adds 0 or 1. The text must match in full, including the space at its end.
    for (const auto& line : log.lines()) relogins += line.text == "Relogin FB ";
    EXPECT_EQ(relogins, 1u);  // said once, not every frame

    // While the service's own screens cover the game, game time stands still.
    f.social.showApp(false);
    // A time scale of 0 stops game time while the service is in front, and 1 lets it run again.
    EXPECT_EQ(f.runtime.clock.timeScale(), 0.0);
    f.social.showApp(true);
    EXPECT_EQ(f.runtime.clock.timeScale(), 1.0);

    ASSERT_TRUE(f.social.completeInit(true));
    EXPECT_EQ(f.social.activations(), 1);
    // The sign-in asked for earlier goes on in the next frame, without a second press.
    f.runtime.frame(0.016);
    EXPECT_EQ(f.social.logins().size(), 1u);
    EXPECT_TRUE(f.preloader->isShowing());
}

TEST(LoginSignIn, FailedServiceStartIsLoggedAndNothingIsActivated) {
    LoginFixture f(/*socialReady=*/false);
    engine::log::Capture log;
    ASSERT_TRUE(f.social.completeInit(false));
    EXPECT_TRUE(log.contains("Failed to Initialize the Facebook SDK"));
    // Activation belongs to a successful start only. The test above counts one after
    // completeInit(true).
    EXPECT_EQ(f.social.activations(), 0);
}

// The policy comes before the service: no login is asked of Facebook until it is accepted, and the
// player is sent to the sign-in screen with the same toast as for the device way.
TEST(LoginSignIn, FacebookSignInWithoutThePolicyAsksNothing) {
    LoginFixture f;
    f.login->onButton("login-fb");
    EXPECT_TRUE(f.social.logins().empty());
    EXPECT_EQ(f.toasts(), std::vector<std::string>{"Please accept the privacy policy."});
    EXPECT_EQ(f.opened, std::vector<std::string>{"LoginUI"});
}

TEST(LoginSignIn, AnswersArrivingAfterTheScreenIsGoneAreDropped) {
    LoginFixture f;
    f.acceptPrivacy();
    f.login->onButton("login-fb");
    // Destroys the screen with the login still open. From here on the fixture's login and
    // preloader pointers are dead and must not be used.
    f.root.destroyChildren();
    engine::Node::collectGarbage();
    // False means that nobody was left to take the answer.
    EXPECT_FALSE(f.social.answerLogin({platform::SocialLoginResult::Status::LoggedIn, "42", "tok", {}}));
    EXPECT_TRUE(f.sender.sent.empty());
}

TEST(LoginSignIn, FacebookLogoutForgetsTheLoginAndTheToken) {
    LoginFixture f;
    f.acceptPrivacy();
    f.login->onButton("login-fb");
    f.social.answerLogin({platform::SocialLoginResult::Status::LoggedIn, "42", "tok", {}});
    // Pressed between the login answer and the name, so there is an attempt under way to drop.
    f.login->onButton("fb-logout");
    EXPECT_EQ(f.social.logOuts(), 1);
    EXPECT_FALSE(f.social.answerMe({{}, {{"name", "Ann"}}}));  // the attempt under way is dropped
    f.login->fbApplicationID = "42";
    // Signs in directly, with the id set by hand and no new login, so a token kept from before the
    // logout would turn up in this request.
    f.login->signIn(true);
    auto sent = f.sender.payloads("userLogin");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["accessToken"].string(), "");
}
