// Saving a file where the player chooses: zenity's chooser is run with the
// suggested name as one argument (no shell), its answer comes back on the main
// thread, a cancel gives nothing; the bytes are written aside and renamed, and
// paths that are no full path to a file are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/main_thread_queue.h"
#include "platform/save_file.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file);
    // A file that cannot be opened reads as empty text, so a comparison with the expected text
    // fails instead of throwing.
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A zenity on PATH that writes down its arguments and answers `answer` (exit 1, a cancel, when empty).
struct FakeZenity {
    TempFolder bin{"marigold-fake-zenity"};
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit FakeZenity(const std::string& answer) {
        const fs::path script = bin.path() / "zenity";
        // The unnamed stream closes the script at the end of the statement; Linux refuses to run a
        // file still open for writing. Each argument gets a line of its own, so a name split in
        // two would show as two lines. The answer is pasted between single quotes and must not
        // contain one.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                     (bin.path() / "args").string() + "\"\n" +
                                     (answer.empty() ? "exit 1\n" : "printf '%s\\n' '" + answer + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);
    }
    // The body runs before the member `bin` is destroyed, so PATH is put back before the folder it
    // names is removed.
    ~FakeZenity() { ::setenv("PATH", oldPath.c_str(), 1); }
    std::string args() const { return read(bin.path() / "args"); }
};

// Two levels tell three outcomes apart: outer empty means the chooser did not start or did not
// answer in time, inner empty means a cancel, and both filled hold the path.
std::optional<std::optional<std::string>> choose(platform::DesktopSaveFile& saver, engine::MainThreadQueue& queue,
                                                 const std::string& name) {
    std::optional<std::optional<std::string>> answer;
    if (!saver.choose(name, [&](std::optional<std::string> path) { answer = path; })) return std::nullopt;
    // 500 rounds of 10 ms wait about five seconds at most, and end with the first answer.
    for (int i = 0; i < 500 && !answer; ++i) {
        queue.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return answer;
}

TEST(DesktopSaveFile, AsksZenityWithTheNameAsOneArgumentAndHearsItsAnswer) {
    engine::MainThreadQueue queue;
    // A shell would run both the $(...) and the backticks; the name has to arrive letter for
    // letter, spaces included.
    const std::string name = "game $(touch pwned) `id`.jsonl";
    {
        FakeZenity zenity("/home/me/saved game.jsonl");
        platform::DesktopSaveFile saver(queue, true);
        ASSERT_TRUE(saver.hasChooser());
        const auto answer = choose(saver, queue, name);
        ASSERT_TRUE(answer && *answer);
        // The script ends its answer with a newline, which must not become part of the path.
        EXPECT_EQ(**answer, "/home/me/saved game.jsonl");
        EXPECT_EQ(zenity.args(), "--file-selection\n--save\n--confirm-overwrite\n--filename=" + name + "\n");
        // The file `touch pwned` would have left in the working folder, had a shell seen the name.
        EXPECT_FALSE(fs::exists("pwned"));
    }
    {
        FakeZenity zenity("");
        platform::DesktopSaveFile saver(queue, true);
        const auto answer = choose(saver, queue, "game.jsonl");
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer) << "a cancel chooses nothing";
    }
    // A working zenity is on PATH here, so the missing chooser comes from the `false` below and
    // not from a failed search.
    FakeZenity zenity("/x");
    platform::DesktopSaveFile headless(queue, false);
    EXPECT_FALSE(headless.hasChooser());
    EXPECT_FALSE(choose(headless, queue, "game.jsonl")) << "without a window the caller asks for the path";
}

TEST(SaveAside, WritesTheWholeFileOrNothing) {
    TempFolder folder{"marigold-save"};
    const fs::path file = folder.path() / "game.jsonl";
    std::string error;
    ASSERT_TRUE(platform::saveAside(file.string(), "first\n", error)) << error;
    // The second save goes over an existing file, which it must replace whole: neither an error
    // nor "first" may be left.
    ASSERT_TRUE(platform::saveAside(file.string(), "second\n", error)) << error;
    EXPECT_EQ(read(file), "second\n");
    // In turn: an empty path, a relative one, a folder instead of a file, and a file whose parent
    // folder does not exist.
    for (const std::string& bad : {std::string(), std::string("relative.jsonl"), folder.path().string(),
                                   (folder.path() / "missing" / "x.jsonl").string()}) {
        // Cleared each time, so a message left by the previous path cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(platform::saveAside(bad, "third\n", error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_EQ(read(file), "second\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++files;
    EXPECT_EQ(files, 1u) << "nothing written aside stays";
}

}  // namespace
