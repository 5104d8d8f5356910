// The consent scene and the desktop consent dialog.
#include <gtest/gtest.h>

#include "gs_fixture.h"
#include "platform/consent.h"
#include "screens/login/permission_request_handler.h"

// A stored policy skips the dialog. The handler is started twice to show that the scene is loaded
// for the first start and not again for the second.
TEST(LoginConsent, StoredPolicyLoadsTheMainSceneWithoutAsking) {
    TempFolder folder;
    engine::Settings settings(folder.path());
    settings.setInt("PrivacyPolicy", 2);  // anything but 0
    platform::RecordingConsentDialog consent;
    int loads = 0;
    // The callback stands for loading the main scene, so loads counts how often that would happen.
    PermissionRequestHandler handler(settings, consent, [&] { ++loads; });
    handler.start();
    handler.start();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(consent.shown(), 0);
}

TEST(LoginConsent, WithoutItTheDialogDecidesAndThePolicyIsNeverWritten) {
    // Both answers take the same path up to the reply. Each round gets its own folder, so no
    // setting carries over from the round before.
    for (auto answer : {platform::ConsentAnswer::Agreed, platform::ConsentAnswer::Declined}) {
        TempFolder folder;
        engine::Settings settings(folder.path());
        platform::RecordingConsentDialog consent;
        int loads = 0, declines = 0;
        PermissionRequestHandler handler(settings, consent, [&] { ++loads; });
        // Declining has its own callback, apart from the load callback given to the constructor.
        handler.onDeclined = [&] { ++declines; };
        handler.start();
        handler.start();  // asks once
        ASSERT_EQ(consent.shown(), 1);
        // While the question is open neither way has been taken.
        EXPECT_EQ(loads, 0);
        ASSERT_TRUE(consent.answer(answer));
        // Exactly one of the two counters moves: Agreed gives loads 1 and declines 0, Declined
        // gives the reverse.
        EXPECT_EQ(loads, answer == platform::ConsentAnswer::Agreed ? 1 : 0);
        EXPECT_EQ(declines, answer == platform::ConsentAnswer::Declined ? 1 : 0);
        // The handler reads this key but leaves the writing to others, even after an agreement.
        EXPECT_FALSE(settings.hasKey("PrivacyPolicy"));
    }
}

TEST(LoginConsent, AnAnswerAfterTheSceneIsGoneIsDropped) {
    TempFolder folder;
    engine::Settings settings(folder.path());
    platform::RecordingConsentDialog consent;
    int loads = 0;
    {
        // The handler dies at the end of this block while the dialog lives on with the question
        // still open. Its callback must therefore not reach back into the dead handler.
        PermissionRequestHandler handler(settings, consent, [&] { ++loads; });
        handler.start();
    }
    // The dialog still had a question to answer, hence true. The answer just has no effect any
    // more.
    EXPECT_TRUE(consent.answer(platform::ConsentAnswer::Agreed));
    EXPECT_EQ(loads, 0);
}

// The dialog is run twice over the same folder, as two runs of the game would be. The alerts and
// the answers are kept outside the block so that they count across both runs.
TEST(LoginConsent, SceneDialogRemembersAgreementInItsOwnStoreButNotQuitting) {
    TempFolder folder;
    platform::RecordingAlertDialog alerts;
    std::vector<platform::ConsentAnswer> answers;
    auto record = [&](platform::ConsentAnswer a) { answers.push_back(a); };
    {
        // This store and its dialog end with the block, so the second pair below has to find the
        // agreement in consent.json.
        engine::Settings store(folder.path(), "consent.json");
        platform::SceneConsentDialog dialog(alerts, store);
        dialog.show(record);
        ASSERT_EQ(alerts.alerts().size(), 1u);
        EXPECT_EQ(alerts.alerts()[0].buttons, (std::vector<std::string>{"Agree", "Quit"}));
        // The first argument picks the alert, the second the button in it: 0, 1 is "Quit" in the
        // first alert.
        ASSERT_TRUE(alerts.choose(0, 1));  // Quit
        dialog.show(record);
        ASSERT_EQ(alerts.alerts().size(), 2u);  // asked again
        // Button 0 of the second alert is "Agree", the answer that is kept.
        ASSERT_TRUE(alerts.choose(1, 0));
    }
    engine::Settings store(folder.path(), "consent.json");  // the next run
    platform::SceneConsentDialog dialog(alerts, store);
    dialog.show(record);
    EXPECT_EQ(alerts.alerts().size(), 2u);  // not asked
    // Three calls of show() give three answers from two alerts. The last Agreed comes from the
    // store, so a caller gets its callback even when no question is asked.
    EXPECT_EQ(answers, (std::vector<platform::ConsentAnswer>{platform::ConsentAnswer::Declined,
                                                             platform::ConsentAnswer::Agreed,
                                                             platform::ConsentAnswer::Agreed}));
    // The default settings file in the same folder must not receive the key, which belongs to the
    // separate store.
    EXPECT_FALSE(engine::Settings(folder.path()).hasKey(platform::SceneConsentDialog::kKey));
}

TEST(LoginConsent, TheTextSaysOnlyWhatHoldsForThisBuild) {
    // All four combinations of the two flags are tried, because each sentence has to follow its
    // own flag whatever the other one is.
    for (bool tls : {false, true}) {
        for (bool events : {false, true}) {
            const std::string text = platform::SceneConsentDialog::message({tls, events});
            const std::string what = std::string(tls ? "tls" : "plain") + (events ? " events" : "");
            // Nothing an Android build would ask for: there is no advertiser id and no file permission here.
            for (const char* untrue : {"Advertiser", "installed files", "permission", "secure and encrypted"})
                EXPECT_EQ(text.find(untrue), std::string::npos) << what << ": " << untrue;
            EXPECT_NE(text.find("identifier of this device"), std::string::npos) << what;
            EXPECT_NE(text.find("matching you with other players"), std::string::npos) << what;
            // Comparing presence with the flag checks both directions: the sentence is there when
            // tls is true and missing when it is false.
            EXPECT_EQ(text.find("is encrypted (TLS)") != std::string::npos, tls) << what;
            EXPECT_EQ(text.find("is not encrypted") != std::string::npos, !tls) << what;
            // The two sentences about sharing exclude each other: one appears without events, the
            // other with them.
            EXPECT_EQ(text.find("Nothing is shared with anyone else") != std::string::npos, !events) << what;
            EXPECT_EQ(text.find("analytics service") != std::string::npos, events) << what;
        }
    }
    struct Case { const char* url; bool tls; };
    for (const Case c : {Case{"https://games.example:443", true}, Case{"WSS://127.0.0.1:3210", true},
                         Case{"wss://x", true}, Case{"http://127.0.0.1:3210", false}, Case{"ws://127.0.0.1:1", false},
                         Case{"httpsx://a", false}, Case{"", false}})
        EXPECT_EQ(platform::SceneConsentDialog::usesTls(c.url), c.tls) << c.url;
}

TEST(LoginConsent, TheDialogShowsTheTextItWasGiven) {
    TempFolder folder;
    platform::RecordingAlertDialog alerts;
    engine::Settings store(folder.path(), "device.json");
    const std::string text = platform::SceneConsentDialog::message({true, false});
    platform::SceneConsentDialog dialog(alerts, store, text);
    // The answer does not matter here. Showing the dialog is enough to record the alert.
    dialog.show([](platform::ConsentAnswer) {});
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Welcome to Ludo Marigold");
    // The text goes into the alert unchanged, so what message() builds is what the player reads.
    EXPECT_EQ(alerts.alerts()[0].message, text);
}
