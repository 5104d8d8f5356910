#include <gtest/gtest.h>

#include <limits>

#include "support/open_popup.h"
#include "core/alert_ui.h"
#include "screens/common/preloader.h"
#include "engine/widgets.h"
#include "gs_fixture.h"

namespace {

// make() has to run before the preloader is built, since the preloader takes *gs. The connection
// starts out down, so start-up has something to wait for until a test raises the flag.
struct FeedbackFixture : GSFixture {
    engine::Node root{"root"};
    FakeConnection connection;
    Preloader* preloader = nullptr;
    FeedbackFixture() {
        connection.connected = false;
        make().connection = &connection;
        preloader = static_cast<Preloader*>(root.addChild(std::make_unique<Preloader>(runtime, *gs)));
    }
    // The nodes go first, while the gs and runtime they were built on still exist: the base
    // destructor resets gs only after this body has finished.
    ~FeedbackFixture() {
        root.destroyChildren();
        engine::Node::collectGarbage();
    }
};

}  // namespace

TEST(Preloader, HidesItsTimeAfterTheLatestShowInGameTime) {
    FeedbackFixture f;
    auto& p = *f.preloader;
    ASSERT_TRUE(p.loaded());
    p.show(10, "");
    EXPECT_TRUE(p.isShowing());
    EXPECT_EQ(p.loadTxt->text(), "Loading ...");
    f.runtime.advance(5, 0.25);
    p.show(10, "Joining");
    f.runtime.advance(5.5, 0.25);  // the first show's hide would have come here
    EXPECT_TRUE(p.isShowing());
    EXPECT_EQ(p.loadTxt->text(), "Joining");
    f.runtime.clock.setTimeScale(0);
    f.runtime.advance(30, 0.25);  // game time stands still
    EXPECT_TRUE(p.isShowing());
    f.runtime.clock.setTimeScale(1);
    // The second show came at 5 s, so its hide is due at 15 s of game time. The steps so far add
    // up to 10.5 s, the 30 frozen seconds count for nothing, and 4.75 s more reach 15.25 s.
    f.runtime.advance(4.75, 0.25);
    EXPECT_FALSE(p.isShowing());
}

TEST(Preloader, DisableCancelsThePendingHideAndForeverNeverHides) {
    FeedbackFixture f;
    auto& p = *f.preloader;
    p.show(1, "");
    // If hide() left the one-second timer running, it would fire during the long advance below and
    // take the forever overlay down with it.
    p.hide();
    EXPECT_FALSE(p.isShowing());
    p.show(LoadingOverlay::kForever, "Please Download & Install new Version!");
    f.runtime.advance(3600, 1);
    EXPECT_TRUE(p.isShowing());
}

TEST(Preloader, TheSpinnerTurnsOnlyWhileTheOverlayShows) {
    FeedbackFixture f;
    engine::Node* spinner = f.preloader->find("busy/spinner");
    ASSERT_NE(spinner, nullptr);
    f.preloader->show(10, "");
    f.runtime.advance(0.2, 0.05);
    const float turned = spinner->rotation();
    EXPECT_NE(turned, 0.0f);
    f.preloader->hide();
    f.runtime.advance(0.2, 0.05);
    // Hidden, it asks for no frames at all: the loop may sleep.
    EXPECT_FALSE(f.runtime.scheduler.wantsEveryFrame());
    // Infinity means no timer is left either: hide() has to drop the 10 s automatic hide as well
    // as the spinner's frame work, or about 9.6 s would still be pending here.
    EXPECT_EQ(f.runtime.scheduler.secondsUntilNextDeadline(), std::numeric_limits<double>::infinity());
    f.preloader->show(10, "");
    f.runtime.advance(0.2, 0.05);
    EXPECT_NE(spinner->rotation(), turned);  // and it turns again on the next show
}

TEST(Preloader, StartUpWaitsForTheConnectionThenOpensSignInOrSignsInAgain) {
    for (GameSession session : {GameSession::none, GameSession::login}) {
        FeedbackFixture f;
        f.gs->session.state = session;
        std::vector<std::string> opened;
        f.gs->screenOpened.subscribe(&f, [&](const std::string& name) { opened.push_back(name); });
        int autoLogins = 0;
        f.preloader->autoLogin = [&] { ++autoLogins; };
        f.preloader->activate();
        f.runtime.advance(2, 0.1);
        const auto& text = f.preloader->loadTxt->text();
        EXPECT_TRUE(text == "Loading ..." || text == "Connecting to server") << text;
        EXPECT_TRUE(f.preloader->isShowing());
        EXPECT_TRUE(opened.empty());
        f.connection.connected = true;
        // Half a second is enough for the signed-out path to open LoginUI and hide the overlay. A
        // stored login needs a second half second before autoLogin runs, and it keeps the overlay
        // up.
        f.runtime.advance(0.5, 0.1);
        if (session == GameSession::none) {
            EXPECT_EQ(opened, (std::vector<std::string>{"LoginUI"}));
            EXPECT_FALSE(f.preloader->isShowing());
            EXPECT_EQ(autoLogins, 0);
        } else {
            EXPECT_EQ(autoLogins, 0);  // another half second first
            f.runtime.advance(0.5, 0.1);
            EXPECT_EQ(autoLogins, 1);
            EXPECT_TRUE(opened.empty());
            EXPECT_TRUE(f.preloader->isShowing());  // until a message arrives
        }
    }
}

TEST(NetworkPreLoader, FollowsTheLostFlagFromTheNextFrame) {
    FeedbackFixture f;
    auto* overlay = static_cast<NetworkPreLoader*>(f.root.addChild(std::make_unique<NetworkPreLoader>(f.runtime, *f.gs)));
    f.runtime.frame(0.016);
    // Visibility is read from the scale: 0 hides the overlay and 1 shows it.
    EXPECT_EQ(overlay->localScale().x, 0.0f);
    f.connection.lost = true;
    f.runtime.frame(0.016);
    EXPECT_EQ(overlay->localScale().x, 1.0f);
    EXPECT_TRUE(overlay->wifiIndicator->activeSelf());
    f.connection.lost = false;
    f.runtime.frame(0.016);
    EXPECT_EQ(overlay->localScale().x, 0.0f);
    EXPECT_FALSE(overlay->wifiIndicator->activeSelf());
}

TEST(AlertUI, OpensTheUpdateAddressOnlyForTheUpdateTextOkayAndAWebAddress) {
    struct Case {
        const char* text;
        const char* button;
        const char* url;
        bool opens;
    } cases[] = {
        {"Please download the new update.", "okay", "https://example.org/marigold.apk", true},
        {"Old version. Please download the new update. Thanks", "okay", "http://127.0.0.1/app.apk", true},
        {"Please download the new update.", "close", "https://example.org/marigold.apk", false},
        {"Wrong password", "okay", "https://example.org/marigold.apk", false},
        {"Please download the new update.", "okay", "file:///etc/passwd", false},
        {"Please download the new update.", "okay", "", false},
    };
    for (auto& c : cases) {
        FeedbackFixture f;
        // Hidden first, so that a showing preloader later in the loop can only come from the
        // button.
        f.preloader->hide();
        AlertUI* alert = f.gs->showAlertIn(f.root, c.text, c.url);
        EXPECT_EQ(openPopup<AlertUI>(f.root), alert);
        EXPECT_EQ(alert->Obj->localScale().x, 0.0f);
        f.runtime.advance(0.35);
        EXPECT_FLOAT_EQ(alert->Obj->localScale().x, 1.0f);
        EXPECT_EQ(alert->msg->text(), c.text);

        // The alert is destroyed once its closing animation ends, so a raw pointer would dangle;
        // the reference turns false instead.
        engine::NodeRef<AlertUI> ref(alert);
        alert->onButton(c.button);
        EXPECT_EQ(f.audio.played(), (std::vector<int>{GS::kClipClick}));
        // Not the same as c.opens. With the update text, okay and a file: or empty address, the
        // preloader still shows its message but the browser stays unopened. The text is matched as
        // a substring, which is why the second row counts too.
        bool updateCase = std::string(c.button) == "okay" && std::string(c.text).find(AlertUI::kUpdateText) != std::string::npos;
        EXPECT_EQ(f.preloader->isShowing(), updateCase) << c.text << " / " << c.button;
        if (updateCase) {
            EXPECT_EQ(f.preloader->loadTxt->text(), "Please Download & Install new Version!");
        }
        EXPECT_EQ(f.browser.opened().size(), c.opens ? 1u : 0u) << c.url;
        EXPECT_TRUE(ref);  // still closing
        f.runtime.advance(0.35);
        EXPECT_FALSE(ref);
    }
}

TEST(AlertUI, SeveralAlertsStackAndTheButtonReachesTheHandler) {
    FeedbackFixture f;
    AlertUI* first = f.gs->showAlertIn(f.root, "one");
    AlertUI* second = f.gs->showAlertIn(f.root, "two");
    EXPECT_GT(second->siblingIndex(), first->siblingIndex());
    f.runtime.advance(0.35);
    auto* okay = second->findDescendant("okBtn");
    ASSERT_NE(okay, nullptr);
    engine::NodeRef<AlertUI> ref(second);
    EXPECT_TRUE(okay->performClick());
    f.runtime.advance(0.35);
    EXPECT_FALSE(ref);
    EXPECT_EQ(openPopup<AlertUI>(f.root), first);  // the newest went; the older one is open
    EXPECT_FALSE(first->isDestroyed());
}
