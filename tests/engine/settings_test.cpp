/*
 * Runs the settings store against real files: a test opens a store on a folder, changes it, then
 * opens a second store on the same folder to see what reached the disk. A setter writes at once
 * unless writes are deferred, in which case changes wait for save() or flush(). A free-standing
 * hook, called at steps of a write, lets tests kill a writer part-way or count temporary files.
 * Log captures are created before the call whose message they look for.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/log.h"
#include "engine/settings.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using engine::Settings;

namespace {


// Binary mode keeps the bytes as they are, so damaged input can be compared exactly. A file that
// cannot be opened reads as an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content. The parent folder must exist, since the stream creates none.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Sets a variable for one scope, or unsets it when value is null, and puts the earlier state back
// on destruction.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // Copied before the change, because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object, as a literal does.
    const char* name_;
    // Empty when the variable was unset, which is different from set to an empty text: the
    // destructor unsets the one and restores the other.
    std::optional<std::string> old_;
};

}  // namespace

TEST(Settings, ValuesSurviveARestartWithTheirKinds) {
    TempFolder dir;
    {
        // This store is gone before the next one opens, so the values below can only come from the
        // file.
        Settings s(dir.path());
        EXPECT_TRUE(s.setInt("sound", 0));
        EXPECT_TRUE(s.setInt("EventStatus", -1));
        EXPECT_TRUE(s.setString("session", "login"));
        // Quotes, a line break and a non-ASCII letter must all come back unchanged from the JSON
        // text.
        EXPECT_TRUE(s.setString("name", "Zoë \"the\" quick\n"));
        EXPECT_TRUE(s.setInt("big", 2147483647));
        EXPECT_FALSE(s.dirty());
    }
    Settings s(dir.path());
    EXPECT_FALSE(s.loadFailed());
    EXPECT_EQ(s.getInt("sound", 1), 0);
    EXPECT_EQ(s.getInt("EventStatus", 7), -1);
    EXPECT_EQ(s.getString("session", "none"), "login");
    EXPECT_EQ(s.getString("name"), "Zoë \"the\" quick\n");
    EXPECT_EQ(s.getInt("big"), 2147483647);
    // A key of the other kind reads as absent.
    EXPECT_EQ(s.getInt("session", 5), 5);
    EXPECT_EQ(s.getString("sound", "x"), "x");
    EXPECT_TRUE(s.hasKey("sound"));
    EXPECT_FALSE(s.hasKey("vibrate"));
    EXPECT_EQ(s.getInt("vibrate", 1), 1);
    // Changing a key's kind replaces it.
    s.setString("sound", "loud");
    // A fresh store reads the file while s is still open, so the new value was written by the
    // setter itself.
    EXPECT_EQ(Settings(dir.path()).getString("sound"), "loud");
}

TEST(Settings, ReadingAloneCreatesNothingAndUnchangedValuesAreNotRewritten) {
    TempFolder dir;
    fs::path folder = dir.path() / "marigold";
    {
        Settings s(folder);
        EXPECT_EQ(s.getInt("sound", 1), 1);
        EXPECT_TRUE(s.save());
    }
    EXPECT_FALSE(fs::exists(folder));

    Settings s(folder);
    s.setInt("sound", 1);
    ASSERT_TRUE(fs::exists(s.file()));
    // Exactly 0600: the owner may read and write, group and others get nothing.
    EXPECT_EQ(fs::status(s.file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // With the file removed, its return shows that a write took place.
    fs::remove(s.file());
    s.setInt("sound", 1);  // same value: no write
    EXPECT_FALSE(fs::exists(s.file()));
    s.setInt("sound", 0);
    EXPECT_TRUE(fs::exists(s.file()));
}

TEST(Settings, DeleteOneAndDeleteAllAreStored) {
    TempFolder dir;
    {
        Settings s(dir.path());
        s.setInt("Privacy", 1);
        s.setInt("sound", 0);
        s.setString("session", "login");
        s.deleteKey("Privacy");
        s.deleteKey("never-set");
    }
    {
        Settings s(dir.path());
        EXPECT_FALSE(s.hasKey("Privacy"));
        // The stored value was 1, so 0 can only be the caller's default.
        EXPECT_EQ(s.getInt("Privacy", 0), 0);
        EXPECT_EQ(s.getInt("sound", 1), 0);
        s.deleteAll();
        EXPECT_FALSE(s.hasKey("sound"));
        EXPECT_FALSE(s.hasKey("session"));
    }
    Settings s(dir.path());
    EXPECT_FALSE(s.hasKey("sound"));
    EXPECT_EQ(s.getString("session", "none"), "none");
}

TEST(Settings, LeftoverTemporaryFileOfAKilledWriteDoesNotWin) {
    TempFolder dir;
    { Settings(dir.path()).setString("session", "login"); }
    // One leftover is complete, valid JSON and the other is cut short: neither may be loaded,
    // however readable it is. The next write removes both.
    fs::path leftover = dir.path() / "settings.json.tmp.Ab12Cd";
    writeFile(leftover, "{\"session\": \"none\", \"sound\": 0}");
    writeFile(dir.path() / "settings.json.tmp.half", "{\"sess");

    Settings s(dir.path());
    EXPECT_FALSE(s.loadFailed());
    EXPECT_EQ(s.getString("session"), "login");
    EXPECT_FALSE(s.hasKey("sound"));
    s.setInt("sound", 1);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp.half"));
    EXPECT_EQ(Settings(dir.path()).getInt("sound"), 1);
}

// A writer is killed at each step of a write. Before the rename the old
// values must be intact; from the rename on the new ones must be there.
TEST(Settings, KillDuringAWriteLosesNothingSavedBefore) {
    using engine::WriteStep;
    // Static, so the hook's lambda can read it without a capture. It is set before fork(), so the
    // child inherits the right step.
    static WriteStep killAt;
    const struct {
        WriteStep step;
        bool newValueVisible;
    } cases[] = {
        {WriteStep::TempCreated, false},
        {WriteStep::HalfWritten, false},
        {WriteStep::Synced, false},
        {WriteStep::Renamed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        TempFolder dir;
        {
            Settings s(dir.path());
            s.setString("session", "login");
            // Makes the file large, so that a half-written one would clearly lack part of its
            // content.
            s.setString("padding", std::string(50000, 'x'));
        }
        killAt = c.step;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The hook is installed only in the child and after its store has loaded; the parent's
            // own writes never meet it.
            Settings s(dir.path());
            engine::setWriteStepHook([](WriteStep step) {
                // SIGKILL cannot be caught: no destructor runs and no cleanup happens, as in a
                // real kill.
                if (step == killAt) ::raise(SIGKILL);
            });
            s.setString("session", "none");
            ::_exit(0);  // not killed: the hook never fired
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed";

        engine::log::Capture capture;
        Settings s(dir.path());
        EXPECT_FALSE(s.loadFailed());
        EXPECT_EQ(s.getString("session"), c.newValueVisible ? "none" : "login");
        EXPECT_EQ(s.getString("padding"), std::string(50000, 'x'));
        // Reopening after a kill is silent too: a leftover temporary file is no reason to log.
        EXPECT_TRUE(capture.lines().empty());
    }
}

TEST(Settings, CorruptFileGivesEmptySettingsAndIsKeptAsideAtTheNextWrite) {
    // The explicit length 5 keeps the zero byte of the noise case, where a plain literal would end
    // at it.
    const std::string cases[] = {
        "{\"sound\": 0,",               // cut short
        "[1, 2, 3]",                    // not an object
        "",                             // empty
        "\"login\"",                    // a bare text
        std::string("\xff\xfe{\x00}", 5),  // binary noise
        "{\"name\": \"\xc3\x28\"}",     // invalid UTF-8
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        TempFolder dir;
        fs::path file = dir.path() / Settings::kFileName;
        writeFile(file, bytes);
        engine::log::Capture capture;
        Settings s(dir.path());
        EXPECT_TRUE(s.loadFailed());
        EXPECT_FALSE(s.hasKey("sound"));
        EXPECT_TRUE(capture.contains("cannot read"));
        EXPECT_EQ(readFile(file), bytes) << "loading must not touch the file";

        s.setInt("sound", 1);
        // The first write after a failed load keeps the old bytes under the .corrupt name before
        // the new file takes their place.
        EXPECT_EQ(readFile(fs::path(file.string() + ".corrupt")), bytes);
        Settings again(dir.path());
        EXPECT_FALSE(again.loadFailed());
        EXPECT_EQ(again.getInt("sound"), 1);
    }
}

TEST(Settings, DeleteAllReplacesAnUnreadableFile) {
    TempFolder dir;
    fs::path file = dir.path() / Settings::kFileName;
    writeFile(file, "{broken");
    engine::log::Capture capture;
    Settings s(dir.path());
    // The failed load left nothing in memory to delete, yet the call must still write, or the
    // broken file would fail again at the next start.
    s.deleteAll();
    EXPECT_TRUE(fs::exists(fs::path(file.string() + ".corrupt")));
    EXPECT_FALSE(Settings(dir.path()).loadFailed());
}

TEST(Settings, EntriesOfOtherKindsAreSkippedAndTheRestLoads) {
    TempFolder dir;
    // An integer must fit 32 bits: "g" is the lowest value that does, "e" is too large, and "c" is
    // a fraction.
    writeFile(dir.path() / Settings::kFileName,
              R"({"a": 1, "b": "x", "c": 1.5, "d": [1], "e": 99999999999, "f": null, "g": -2147483648})");
    engine::log::Capture capture;
    Settings s(dir.path());
    EXPECT_FALSE(s.loadFailed());
    EXPECT_EQ(s.getInt("a"), 1);
    EXPECT_EQ(s.getString("b"), "x");
    EXPECT_EQ(s.getInt("g"), -2147483648);
    for (const char* key : {"c", "d", "e", "f"}) {
        EXPECT_FALSE(s.hasKey(key)) << key;
        EXPECT_TRUE(capture.contains(std::string("\"") + key + "\"")) << key;
    }
}

TEST(Settings, TextThatIsNotUtf8IsRefusedAndChangesNothing) {
    TempFolder dir;
    Settings s(dir.path());
    s.setString("name", "ok");
    engine::log::Capture capture;
    // In order: a lead byte without its continuation, a surrogate (U+D800), a value above
    // U+10FFFF, an overlong slash, and a three-byte character cut after two.
    for (std::string bad : {std::string("\xc3\x28"), std::string("\xed\xa0\x80"), std::string("\xf4\x90\x80\x80"),
                            std::string("\xc0\xaf"), std::string("abc\xe2\x82")}) {
        EXPECT_FALSE(s.setString("name", bad));
        EXPECT_FALSE(s.setString(bad, "v"));
        EXPECT_FALSE(s.setInt(bad, 1));
    }
    EXPECT_TRUE(capture.contains("UTF-8"));
    EXPECT_EQ(s.getString("name"), "ok");
    EXPECT_EQ(Settings(dir.path()).getString("name"), "ok");
}

TEST(Settings, AFailedWriteKeepsTheValueAndSaveRetries) {
    TempFolder dir;
    fs::path blocker = dir.path() / "blocker";
    writeFile(blocker, "");  // a file where the folder should be
    // The path runs through a plain file, so the folder cannot be created, even by root, whom
    // permission bits would not stop.
    fs::path folder = blocker / "marigold";
    engine::log::Capture capture;
    Settings s(folder);
    // True means the value was accepted in memory; dirty() tells that it is not on disk yet.
    EXPECT_TRUE(s.setInt("sound", 0));
    EXPECT_TRUE(s.dirty());
    EXPECT_EQ(s.getInt("sound", 1), 0);
    EXPECT_TRUE(capture.contains("cannot write"));
    EXPECT_FALSE(s.save());

    fs::remove(blocker);
    // Writes are not deferred here, so save() tries again at once, straight after a failure.
    EXPECT_TRUE(s.save());
    EXPECT_FALSE(s.dirty());
    EXPECT_EQ(Settings(folder).getInt("sound", 1), 0);
}

TEST(Settings, DefaultFolderFollowsXdgThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", fs::path("/cfg/marigold")},
        {"relative/cfg", "/home/u", fs::path("/home/u/.config/marigold")},  // XDG wants absolute paths
        {"", "/home/u", fs::path("/home/u/.config/marigold")},
        {nullptr, "/home/u", fs::path("/home/u/.config/marigold")},
    };
    for (const auto& c : cases) {
        // Both variables are restored at the end of each round, so no case sees the values of the
        // one before.
        EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(Settings::defaultFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

namespace {
// Global, because the hook's lambda captures nothing.
int gTempFiles = 0;
using engine::WriteStep;
}

// Deferred writes: the changes of one frame reach the disk in one atomic write, at save().
TEST(Settings, DeferredChangesAreWrittenOnceAtSave) {
    TempFolder dir;
    Settings s(dir.path());
    s.setWritesDeferred(true);
    gTempFiles = 0;
    engine::setWriteStepHook([](WriteStep step) {
        if (step == WriteStep::TempCreated) ++gTempFiles;
    });
    s.setInt("sound", 0);
    s.setInt("vibrate", 0);
    s.setString("session", "login");
    // Set and deleted before the save, so the key never appears in the file.
    s.deleteKey("session");
    EXPECT_FALSE(fs::exists(s.file()));
    EXPECT_TRUE(s.dirty());
    EXPECT_TRUE(s.save());
    EXPECT_EQ(gTempFiles, 1);
    EXPECT_TRUE(s.save());  // nothing new: no write
    EXPECT_EQ(gTempFiles, 1);
    // Removed so that writes of later tests are not counted.
    engine::setWriteStepHook(nullptr);

    Settings again(dir.path());
    EXPECT_EQ(again.getInt("sound", 1), 0);
    EXPECT_EQ(again.getInt("vibrate", 1), 0);
    EXPECT_FALSE(again.hasKey("session"));
}

// Saved every frame, a failing disk must not try (and log) sixty times a
// second: after a failure save() waits before trying again; flush() does not.
TEST(Settings, DeferredSavesAfterAFailureWaitBeforeTryingAgain) {
    TempFolder dir;
    fs::path blocker = dir.path() / "blocker";
    writeFile(blocker, "");  // a file where the folder should be
    fs::path folder = blocker / "marigold";
    Settings s(folder);
    s.setWritesDeferred(true);
    s.setInt("sound", 0);
    engine::log::Capture first;
    EXPECT_FALSE(s.save());
    EXPECT_TRUE(first.contains("cannot write"));
    // From here a write would succeed, so the false from the next save() shows that none was
    // tried.
    fs::remove(blocker);
    engine::log::Capture next;
    EXPECT_FALSE(s.save());  // within the retry wait: not tried
    EXPECT_FALSE(next.contains("cannot write"));
    EXPECT_TRUE(s.dirty());
    EXPECT_TRUE(s.flush());
    EXPECT_EQ(Settings(folder).getInt("sound", 1), 0);
}
