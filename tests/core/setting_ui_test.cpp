// The settings and contact pop-ups opened from the lobby: the switches, the
// way each action leaves (animated or at once), sign-out, the privacy page,
// and both pop-ups in a real drawing.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/open_popup.h"
#include "screen_openers.h"
#include "screens/common/preloader.h"
#include "engine/dropdown.h"
#include "screens/lobby/kyc_popup.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/sdl_renderer.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "platform/app_info.h"
#include "screens/lobby/contact_ui.h"
#include "screens/lobby/dashboard_ui.h"
#include "screens/lobby/setting_ui.h"
#include "screens/login/change_password_ui.h"
#include "support/pixels.h"

namespace {

// Drives the settings and contact pop-ups by button ids and real pointer taps, then checks what
// they touch: sounds, requests, the browser, the stored volume and the drawn pixels. Settings
// builds the lobby on a GSFixture, with a recording sender in place of the server, and normally
// opens the pop-up through the lobby's own button. Animations are stepped with runtime.advance, so
// a test can look at a pop-up halfway in or out. A destroyed pop-up can still be read until
// collectGarbage() runs, and several checks rely on that gap.
struct Sent {
    std::string en;
    std::string data;
};

// Copies the name and the dumped data out of the message, so tests compare plain strings and keep
// no reference to the message.
struct Sender : RequestSender {
    std::vector<Sent> sent;
    void sendRequest(const JsonValue& message) override { sent.push_back({message["en"].text(), message["data"].dump()}); }
};

// The lobby showing, the loading overlay hidden, and a settings pop-up opened by the lobby's button.
struct Settings {
    // Declared first and so destroyed last: the sender, the screens and the context all go before
    // the GS, audio and browser they use.
    GSFixture f;
    Sender sender;
    engine::Node screens{"screens"};
    std::unique_ptr<ScreenContext> ctx;
    DashboardUI* lobby = nullptr;
    Preloader* preloader = nullptr;
    // Points into the tree. After a close it stays readable until collectGarbage(), so check
    // isDestroyed() before collecting.
    SettingUI* ui = nullptr;

    // Pass open as false to change GS state before the pop-up reads it, or to open a different
    // pop-up.
    explicit Settings(ClientConfig values = testSceneValues(), bool open = true) {
        GS& gs = f.make(std::move(values));
        gs.requestSender = &sender;
        gs.alertParent = &screens;
        screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        ctx = std::make_unique<ScreenContext>(ScreenContext{f.runtime, gs, f.browser, f.http, f.toast, nullptr, screens});
        // The openers capture this context by reference, so it sits on the heap at a fixed address
        // and has to outlast the screens that call them.
        wireOpeners(*ctx);
        lobby = static_cast<DashboardUI*>(screens.addChild(std::make_unique<DashboardUI>(*ctx)));
        preloader = static_cast<Preloader*>(screens.addChild(std::make_unique<Preloader>(f.runtime, gs)));
        preloader->hide();
        gs.openScreen("DashboardUI");
        sender.sent.clear();  // the current event, asked for whenever the lobby opens
        if (open) openFromLobby();
    }
    ~Settings() {
        // Members are destroyed in reverse order, which would free ctx before screens. Clearing
        // the tree here lets the screens go while their context still exists.
        screens.destroyChildren();
        engine::Node::collectGarbage();
    }
    void openFromLobby() {
        lobby->onButton("setting");
        ui = openPopup<SettingUI>(screens);
        // The scale-in takes no longer than 0.3 s, so tests start with the pop-up at full size and
        // taps land where the layout puts them.
        f.runtime.advance(0.3);
    }
    GS& gs() { return *f.gs; }
    const std::vector<int>& played() const { return f.audio.played(); }
    // Sounds played since markSounds().
    std::size_t soundMark = 0;
    // played() holds the whole history, including the lobby's click that opened the pop-up. The
    // mark remembers its length, and sounds() returns what came after.
    void markSounds() { soundMark = played().size(); }
    std::vector<int> sounds() const { return {played().begin() + static_cast<std::ptrdiff_t>(soundMark), played().end()}; }
    std::size_t settingsPopups() const {
        std::size_t n = 0;
        // Looks at the lobby's direct children, so a pop-up opened under another parent is not
        // counted.
        for (const auto& child : lobby->children())
            if (dynamic_cast<SettingUI*>(child.get()) && !child->isDestroyed()) ++n;
        return n;
    }
};

// Green has to lead red and blue by more than 40, which keeps pale colours out: (60, 180, 70)
// passes, while (200, 210, 200) fails because 210 is not above 240.
bool isGreen(engine::Color c) { return c.g > 120 && c.g > c.r + 40 && c.g > c.b + 40; }
// The limits fall from red to blue to fit dark brown lettering: (90, 50, 20) passes, and a light
// panel fails on all three.
bool isDark(engine::Color c) { return c.r < 110 && c.g < 70 && c.b < 40; }

}  // namespace

// ---------------------------------------------------------------- opening

TEST(SettingOpen, TheLobbyButtonOpensItAsTheLobbysChildScaledIn) {
    // Opened by hand because openFromLobby() would already have run the animation whose start is
    // checked here.
    Settings s(testSceneValues(), false);
    s.lobby->onButton("setting");
    SettingUI* ui = openPopup<SettingUI>(s.screens);
    ASSERT_TRUE(ui);
    ASSERT_TRUE(ui->loaded());
    // Being the lobby's child ties the pop-up to the lobby: it hides and goes with it.
    EXPECT_EQ(ui->parent(), s.lobby);
    EXPECT_EQ(s.played(), std::vector<int>{GS::kClipClick});  // the lobby's click only
    EXPECT_EQ(ui->Obj->localScale().x, 0.0f);
    s.f.runtime.advance(0.15);
    // Halfway through the time the scale is already past one half; at 0.31 s in total it has
    // settled at exactly 1.
    EXPECT_GT(ui->Obj->localScale().x, 0.5f);
    s.f.runtime.advance(0.16);
    EXPECT_FLOAT_EQ(ui->Obj->localScale().x, 1.0f);
    EXPECT_TRUE(s.sender.sent.empty());

    // A real tap on the lobby's gear opens one more.
    engine::Input input(s.screens);
    // The first pop-up is removed before the tap, so the count of 1 below can only be the one the
    // gear opened.
    ui->close();
    engine::Node::collectGarbage();
    // The node's position is in world space while the pointer takes screen coordinates, hence the
    // conversion.
    const auto gear = engine::worldToScreen(s.lobby->find("scrollSnap/content/dashboard/mainUIObj/setting")->worldPosition());
    input.pointerDown(gear);
    input.pointerUp(gear);
    EXPECT_EQ(s.settingsPopups(), 1u);
}

TEST(SettingOpen, TheMarksShowTheSwitchesAsTheyAre) {
    for (bool sound : {true, false})
        for (bool vibrate : {true, false}) {
            // The flags are set before the pop-up opens, so this checks the marks it draws at
            // opening rather than the effect of a press.
            Settings s(testSceneValues(), false);
            s.gs().isSound = sound;
            s.gs().isVibrate = vibrate;
            s.openFromLobby();
            EXPECT_EQ(s.ui->switches.soundOnObj->activeSelf(), sound);
            EXPECT_EQ(s.ui->switches.vibrateOnObj->activeSelf(), vibrate);
        }
}

// ---------------------------------------------------------------- switches

TEST(SettingSwitches, TurningSoundOffClicksFirstAndTurningItOnDoesNot) {
    Settings s;
    s.markSounds();
    // The click comes before the flag flips. Off therefore gives one sound, on adds none, and the
    // vibrate press brings the total to two.
    s.ui->onButton("sound");
    EXPECT_FALSE(s.gs().isSound);
    EXPECT_FALSE(s.ui->switches.soundOnObj->activeSelf());
    EXPECT_EQ(s.sounds(), std::vector<int>{GS::kClipClick});  // played while sound was still on

    s.ui->onButton("sound");
    EXPECT_TRUE(s.gs().isSound);
    EXPECT_TRUE(s.ui->switches.soundOnObj->activeSelf());
    EXPECT_EQ(s.sounds().size(), 1u);  // played while sound was still off: silent

    s.ui->onButton("vibrate");  // sound is on again: this one clicks
    EXPECT_EQ(s.sounds().size(), 2u);
}

TEST(SettingSwitches, VibrationFlipsAndTheMarkFollowsLeavingSoundAlone) {
    Settings s;
    // Vibration starts on, so the first press is expected to give false.
    for (bool expected : {false, true, false}) {
        s.ui->onButton("vibrate");
        EXPECT_EQ(s.gs().isVibrate, expected);
        EXPECT_EQ(s.ui->switches.vibrateOnObj->activeSelf(), expected);
        EXPECT_TRUE(s.gs().isSound);
        EXPECT_TRUE(s.ui->switches.soundOnObj->activeSelf());
    }
    // A switch leaves the pop-up open and is a local setting, so no request goes out.
    EXPECT_FALSE(s.ui->closing());
    EXPECT_TRUE(s.sender.sent.empty());
}

TEST(SettingSwitches, TappingTheRowsOfTheLayoutReachesTheSwitches) {
    Settings s;
    engine::Input input(s.screens);
    // The hit test comes first so that a layout with nothing at that point fails with the path
    // named. The ASSERT leaves the lambda, not the test.
    auto tap = [&](const char* path) {
        const auto at = engine::worldToScreen(s.ui->find(path)->worldPosition());
        ASSERT_TRUE(input.hitTest(at)) << path;
        input.pointerDown(at);
        input.pointerUp(at);
    };
    tap("Obj/switches/sound/track");  // the switch drawn in the row
    EXPECT_FALSE(s.gs().isSound);
    tap("Obj/switches/vibrate/label");  // anywhere on the row
    EXPECT_FALSE(s.gs().isVibrate);
    // The row itself is the third target, after its track and the label of the other row. This
    // second press on sound turns it back on.
    tap("Obj/switches/sound");
    EXPECT_TRUE(s.gs().isSound);
}

TEST(SettingSwitches, AnUnknownIdOnlyClicks) {
    Settings s;
    s.markSounds();
    // Ids are matched exactly: "Sound" with a capital is unknown and must not flip the switch.
    // Four ids give four clicks and nothing else.
    for (const char* id : {"", "Sound", "share", "yes"}) s.ui->onButton(id);
    EXPECT_EQ(s.sounds(), std::vector<int>(4, GS::kClipClick));
    EXPECT_TRUE(s.gs().isSound);
    EXPECT_TRUE(s.gs().isVibrate);
    EXPECT_FALSE(s.ui->closing());
    EXPECT_EQ(openPopup<SettingUI>(s.screens), s.ui);
    EXPECT_TRUE(s.sender.sent.empty());
}

// ---------------------------------------------------------------- leaving

TEST(SettingLeave, LogoutShowsTheOverlaySendsTheRequestAndAnimatesOut) {
    Settings s;
    s.markSounds();
    // One press does four things at once: it clicks, raises the overlay, sends appLogout and
    // starts the closing animation.
    s.ui->onButton("logout");
    EXPECT_EQ(s.sounds(), std::vector<int>{GS::kClipClick});
    EXPECT_TRUE(s.preloader->isShowing());
    EXPECT_EQ(s.preloader->loadTxt->text(), "Loading ...");
    ASSERT_EQ(s.sender.sent.size(), 1u);
    EXPECT_EQ(s.sender.sent[0].en, "appLogout");
    EXPECT_EQ(s.sender.sent[0].data, "{}");
    // The node still exists here, as the checks below show; openPopup no longer reports it because
    // it is closing.
    EXPECT_EQ(openPopup<SettingUI>(s.screens), nullptr);

    s.ui->onButton("logout");  // a second press while it goes: nothing more
    s.ui->onButton("sound");
    EXPECT_EQ(s.sender.sent.size(), 1u);
    EXPECT_TRUE(s.gs().isSound);

    // The animation is still running at 0.25 s and has ended at 0.31 s, when the pop-up destroys
    // itself.
    s.f.runtime.advance(0.25);
    EXPECT_FALSE(s.ui->isDestroyed());
    EXPECT_LT(s.ui->Obj->localScale().x, 1.0f);
    s.f.runtime.advance(0.06);
    EXPECT_TRUE(s.ui->isDestroyed());
    engine::Node::collectGarbage();
    EXPECT_EQ(s.settingsPopups(), 0u);

    // No reply: the overlay hides itself 10 s after it showed.
    s.f.runtime.advance(9.6);
    // 0.25 + 0.06 + 9.6 makes 9.91 s since the overlay showed, just short of the limit. The next
    // 0.1 s brings it to 10.01 s.
    EXPECT_TRUE(s.preloader->isShowing());
    s.f.runtime.advance(0.1);
    EXPECT_FALSE(s.preloader->isShowing());
}

TEST(SettingLeave, CloseAnimatesOutThenDestroys) {
    Settings s;
    s.ui->onButton("close");
    EXPECT_EQ(openPopup<SettingUI>(s.screens), nullptr);
    EXPECT_TRUE(s.ui->closing());
    // Closing and destroyed are separate states: the pop-up counts as closing from the press, but
    // is destroyed when the animation ends.
    EXPECT_FALSE(s.ui->isDestroyed());
    s.f.runtime.advance(0.15);
    EXPECT_FALSE(s.ui->isDestroyed());
    s.f.runtime.advance(0.16);
    EXPECT_TRUE(s.ui->isDestroyed());
    EXPECT_TRUE(s.sender.sent.empty());
    EXPECT_FALSE(s.preloader->isShowing());
}

TEST(SettingLeave, KycAndChangePasswordGoAtOnce) {
    {
        // One press uses the pop-up up, so the two actions get a fixture apiece. No time is
        // advanced: the next pop-up has to be there straight after the press.
        Settings s;
        s.ui->onButton("kyc");
        EXPECT_TRUE(s.ui->isDestroyed());  // no closing animation
        EXPECT_EQ(openPopup<SettingUI>(s.screens), nullptr);
        ASSERT_TRUE(openPopup<KYCPopup>(s.screens));
        EXPECT_EQ(openPopup<KYCPopup>(s.screens)->parent(), s.lobby);
        EXPECT_TRUE(s.sender.sent.empty());
    }
    {
        Settings s;
        s.ui->onButton("changepassword");
        EXPECT_TRUE(s.ui->isDestroyed());
        ASSERT_TRUE(openPopup<ChangePasswordUI>(s.screens));
        EXPECT_EQ(openPopup<ChangePasswordUI>(s.screens)->parent(), s.lobby);  // the lobby's, not the settings pop-up's
        EXPECT_FALSE(openPopup<ChangePasswordUI>(s.screens)->isDestroyed());
        // Collecting frees the settings node for real, which would take the form along if it were
        // a child of it.
        engine::Node::collectGarbage();
        EXPECT_EQ(s.settingsPopups(), 0u);
        ASSERT_TRUE(openPopup<ChangePasswordUI>(s.screens));  // survives the settings pop-up
        EXPECT_TRUE(s.sender.sent.empty());
    }
}

TEST(SettingLeave, ChangePasswordFromAHiddenLobbyOpensBesideThePopUp) {
    // Opened from the table's menu later: the lobby is hidden and would hide the form too.
    Settings s(testSceneValues(), false);
    auto* holder = static_cast<engine::Node*>(s.screens.addChild(std::make_unique<engine::Node>("menu")));
    // Opening the table screen hides the lobby, which is the condition that sends the form to
    // another parent.
    s.gs().openScreen("LPlayUI");
    // Opened directly because the lobby's button would make the lobby the parent, and this case
    // needs the holder.
    SettingUI* ui = SettingUI::open(*s.ctx, *holder);
    ui->onButton("changepassword");
    ASSERT_TRUE(openPopup<ChangePasswordUI>(s.screens));
    EXPECT_EQ(openPopup<ChangePasswordUI>(s.screens)->parent(), holder);
    EXPECT_TRUE(ui->isDestroyed());
}

// ---------------------------------------------------------------- privacy page

TEST(SettingPrivacy, OpensOnlyAWebAddressAndStaysOpen) {
    struct Case {
        std::string url;
        bool opens;
    };
    // The scheme decides: http and https open, while an empty address, other schemes and a bare
    // host with a port are refused.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:3210/privacy", true},
        {"https://marigold.example/privacy.html", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"127.0.0.1:3210/privacy", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ClientConfig values = testSceneValues();
        values.privacyPolicyUrl = c.url;
        Settings s(values);
        // The capture has to exist before the press, or the refusal's log line would be missed.
        engine::log::Capture log;
        s.ui->onButton("privacy");
        if (c.opens) {
            EXPECT_EQ(s.f.browser.opened(), std::vector<std::string>{c.url});
        } else {
            EXPECT_TRUE(s.f.browser.opened().empty());
            EXPECT_TRUE(log.contains("privacy page address is not a web address"));
        }
        EXPECT_FALSE(s.ui->closing());
        // Half a second is longer than the closing animation, so a close started by mistake would
        // have finished by now.
        s.f.runtime.advance(0.5);
        EXPECT_FALSE(s.ui->isDestroyed());
        EXPECT_EQ(openPopup<SettingUI>(s.screens), s.ui);
        EXPECT_TRUE(s.sender.sent.empty());
    }
}

// ---------------------------------------------------------------- contact pop-up

TEST(Contact, ShowsTheVersionLeavesTheContactTextsAndCloses) {
    Settings s(testSceneValues(), false);
    // A fixed version lets the label be compared as exact text, whatever version this build
    // carries.
    platform::FixedAppInfo info("2.7.1");
    ContactUI* ui = ContactUI::open(*s.ctx, *s.lobby, &info);
    ASSERT_TRUE(ui->loaded());
    EXPECT_EQ(ui->versionTxt->text(), "Ver : 2.7.1");
    for (auto* label : {ui->mailTxt, ui->fbTxt, ui->twitterTxt, ui->msgTxt}) {
        ASSERT_TRUE(label);
        EXPECT_FALSE(label->text().empty());  // the layout's own
    }
    EXPECT_EQ(ui->Obj->localScale().x, 0.0f);
    s.f.runtime.advance(0.3);
    EXPECT_FLOAT_EQ(ui->Obj->localScale().x, 1.0f);

    s.markSounds();
    // The mail row clicks but leaves the pop-up open; together with the close press that makes the
    // two sounds expected below.
    ui->onButton("mail");
    EXPECT_FALSE(ui->closing());
    ui->onButton("close");
    EXPECT_EQ(s.sounds(), std::vector<int>(2, GS::kClipClick));
    EXPECT_TRUE(ui->closing());
    s.f.runtime.advance(0.2);
    EXPECT_FALSE(ui->isDestroyed());
    s.f.runtime.advance(0.11);
    EXPECT_TRUE(ui->isDestroyed());

    ContactUI* built = ContactUI::open(*s.ctx, *s.lobby);  // this build's version by default
    EXPECT_EQ(built->versionTxt->text(), "Ver : " + platform::BuildAppInfo().version());
}

// ---------------------------------------------------------------- volume

TEST(SettingVolume, TheDropdownShowsTheStoredLevelAndAChoiceSetsTheAudioAndTheStore) {
    Settings s;
    engine::DropdownController* dropdown = s.ui->volumeDropdown;
    ASSERT_TRUE(dropdown);
    // There is one cell for each offered level, so the index of a cell is also the index of its
    // level.
    ASSERT_EQ(dropdown->dropdownItems.size(), SettingUI::kVolumeLevels.size());
    EXPECT_EQ(dropdown->getCurrentLabelItem()->itemText, "100%");
    EXPECT_FALSE(dropdown->isOpen());

    // Real taps: the label opens the list, the third cell chooses 50%; each tap clicks.
    engine::Input input(s.screens);
    auto tap = [&](const engine::Node& n) {
        const auto at = n.screenRect().center();
        input.pointerDown(at);
        input.pointerUp(at);
    };
    s.markSounds();
    tap(*dropdown->dropdownLabel);
    ASSERT_TRUE(dropdown->isOpen());
    // Children count from 0, so child 2 is the third cell. The cast is asserted because the tap
    // below dereferences it.
    auto* cell = dynamic_cast<engine::setupDropdownItem*>(dropdown->content->child(2));
    ASSERT_TRUE(cell);
    tap(*cell);
    EXPECT_FALSE(dropdown->isOpen());
    EXPECT_EQ(s.sounds(), (std::vector<int>{GS::kClipClick, GS::kClipClick}));
    EXPECT_EQ(dropdown->dropdownLabel->find<engine::Label>("text")->text(), "50%");
    // One choice has to land in three places: GS holds the percentage, the audio gets it as a
    // fraction (50 becomes 0.5), and the store keeps 50 for the next run.
    EXPECT_EQ(s.gs().soundVolume, 50);
    EXPECT_FLOAT_EQ(s.f.audio.volume(), 0.5f);
    EXPECT_EQ(s.f.settings->getInt("volume"), 50);
    EXPECT_TRUE(s.sender.sent.empty());

    // The next run starts at that volume, and its pop-up shows it.
    s.screens.destroyChildren();
    engine::Node::collectGarbage();
    // The settings are reloaded and the old GS dropped after the screens are gone, so the new GS
    // has nothing but the store to learn the level from.
    s.f.restartSettings();
    s.f.gs.reset();
    engine::NullAudio& audio = s.f.audio;
    // Put back to full so that the 0.5 below can only come from the new GS applying the stored
    // level.
    audio.setVolume(1.0f);
    GS& again = s.f.make();
    EXPECT_EQ(again.soundVolume, 50);
    EXPECT_FLOAT_EQ(audio.volume(), 0.5f);
}

TEST(SettingVolume, AStoredVolumeOutOfRangeIsLoggedAndFullVolumePlays) {
    // These are the values just outside either end of 0..100 and one far beyond it.
    for (int stored : {-1, 101, 5000}) {
        GSFixture f;
        // Stored before make(), because GS reads the level and logs a bad one while it is being
        // made; the capture starts early for the same reason.
        f.settings->setInt("volume", stored);
        engine::log::Capture capture;
        GS& gs = f.make();
        EXPECT_EQ(gs.soundVolume, GS::kFullVolume) << stored;
        EXPECT_FLOAT_EQ(f.audio.volume(), 1.0f);
        EXPECT_TRUE(capture.contains("the stored volume " + std::to_string(stored) + " is not 0..100; full volume"));
        // The setter turns down the same values and leaves the current level as it was.
        EXPECT_FALSE(gs.setSoundVolume(stored));
        EXPECT_EQ(gs.soundVolume, GS::kFullVolume);
    }
    // A level between two offered ones shows as the nearest.
    Settings s(testSceneValues(), false);
    s.gs().setSoundVolume(60);
    s.openFromLobby();
    // 60 is not on the list; 50 is the nearest level, 10 away, so its label is shown.
    EXPECT_EQ(s.ui->volumeDropdown->getCurrentLabelItem()->itemText, "50%");
    EXPECT_EQ(s.gs().soundVolume, 60);  // showing it chooses nothing
}

// ---------------------------------------------------------------- drawing

TEST(SettingRender, BothPopUpsAreDrawnOverTheLobby) {
    Settings s(testSceneValues(), false);
    // One switch on and one off lets a single drawing show both looks.
    s.gs().isVibrate = false;
    s.openFromLobby();
    auto renderer = engine::SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    renderer->draw(s.screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "lobby-settings.png").string()));
    // Fetched once and read again after the second draw, so the checks count on the renderer
    // drawing to the same surface.
    auto* surface = renderer->surface();
    // Sound on: its switch is green; vibration off: no green in its switch.
    EXPECT_GT(testpixels::count(surface, s.ui->switches.soundOnObj->screenRect(), isGreen), 1500);
    // Measured on the track, because the mark for on is inactive here. The small allowance leaves
    // room for stray pixels.
    EXPECT_LT(testpixels::count(surface, s.ui->find("Obj/switches/vibrate/track")->screenRect(), isGreen), 20);
    EXPECT_GT(testpixels::count(surface, s.ui->find<engine::Label>("Obj/links/kyc/label")->screenRect(), isDark), 200);

    // The settings pop-up is removed first, so it cannot cover the contact texts or add dark
    // pixels to their count.
    s.ui->close();
    engine::Node::collectGarbage();
    platform::FixedAppInfo info("1.0.0");
    ContactUI* contact = ContactUI::open(*s.ctx, *s.lobby, &info);
    // The contact pop-up opens at scale 0; without this step its text would have no size to
    // measure.
    s.f.runtime.advance(0.3);
    renderer->draw(s.screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "lobby-contact.png").string()));
    EXPECT_GT(testpixels::count(surface, contact->mailTxt->screenRect(), isDark), 200);
}
