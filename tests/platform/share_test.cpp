/*
 * Shares text and files through SDL's clipboard and checks three results together: the return
 * value, what the clipboard holds and which toasts were shown. The first test switches SDL's video
 * part on and off again, since the clipboard belongs to it; the second needs it off. The last test
 * leaves SDL alone and pins down how the recorded alert dialog takes answers.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/log.h"
#include "platform/alert_dialog.h"
#include "platform/share.h"
#include "support/temp_folder.h"

TEST(ClipboardShare, PutsTheTextOnTheClipboardAndSaysSo) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    platform::RecordingToast toast;
    platform::ClipboardShare share(toast);
    const std::string text = "Join my table: code 4711 \xf0\x9f\x8e\xb2";
    EXPECT_TRUE(share.shareText(text));
    char* clip = SDL_GetClipboardText();
    EXPECT_EQ(std::string(clip), text);
    // SDL hands over a copy that the caller has to release with SDL_free.
    SDL_free(clip);
    EXPECT_EQ(toast.shown(), (std::vector<std::string>{"Copied to clipboard"}));

    engine::log::Capture capture;
    // The length 9 keeps the zero byte inside the string. SDL takes a C string and would copy just
    // "cut", so the text is refused and no second toast appears.
    EXPECT_FALSE(share.shareText(std::string("cut\0short", 9)));
    EXPECT_EQ(toast.shown().size(), 1u);

    // A file goes as its address, percent-encoded; a file that is not there is not shared.
    TempFolder folder{"marigold-share"};
    const auto file = folder.path() / "my game #1.jsonl";
    std::ofstream(file) << "{}\n";
    EXPECT_TRUE(share.shareFile(file));
    clip = SDL_GetClipboardText();
    // The space becomes %20 and # becomes %23; a bare # would start a fragment and cut the file
    // name short.
    EXPECT_EQ(std::string(clip), "file://" + folder.path().string() + "/my%20game%20%231.jsonl");
    SDL_free(clip);
    EXPECT_FALSE(share.shareFile(folder.path() / "gone.jsonl"));
    EXPECT_FALSE(share.shareFile("relative.jsonl"));
    EXPECT_EQ(toast.shown().size(), 2u);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(ClipboardShare, WithoutAClipboardNothingClaimsSuccess) {
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    platform::RecordingToast toast;
    platform::ClipboardShare share(toast);
    engine::log::Capture capture;
    EXPECT_FALSE(share.shareText("text"));
    EXPECT_TRUE(toast.shown().empty());
    EXPECT_TRUE(capture.contains("cannot set the clipboard"));
}

TEST(RecordingAlertDialog, AnswersEachAlertOnceWithAValidButton) {
    platform::RecordingAlertDialog dialogs;
    std::vector<int> chosen;
    dialogs.show("Update", "Please download the new update.", {"Later", "Update"}, [&](int button) {
        chosen.push_back(button);
        // The callback adds to the list of alerts while choose() is still at work on it, so that
        // list may grow during the call.
        dialogs.show("Thanks", "Downloading", {}, nullptr);  // an alert may open another
    });
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    // Alert 0 has buttons 0 and 1, so 2 and -1 are out of range, and alert 1 does not exist yet. A
    // refused choice does not use the alert up: the valid one after it still counts.
    EXPECT_FALSE(dialogs.choose(0, 2));
    EXPECT_FALSE(dialogs.choose(0, -1));
    EXPECT_FALSE(dialogs.choose(1, 0));
    EXPECT_TRUE(dialogs.choose(0, 1));
    EXPECT_FALSE(dialogs.choose(0, 0));
    EXPECT_EQ(chosen, (std::vector<int>{1}));
    ASSERT_EQ(dialogs.alerts().size(), 2u);
    EXPECT_EQ(dialogs.alerts()[1].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_TRUE(dialogs.choose(1, 0));  // no callback: still answered
}
