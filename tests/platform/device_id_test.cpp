/*
 * Exercises how a device id is made, stored, overridden and replaced when the stored value is
 * unusable. Most tests open an engine::Settings on device.json in a temporary folder and build a
 * StoredDeviceId on top of it. A restart is played by opening a second Settings on the same
 * folder, so whatever it finds must have outlived the first object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "engine/log.h"
#include "engine/settings.h"
#include "platform/device_id.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {


bool isLowerHex32(const std::string& s) {
    // The length test also rejects an empty string, for which find_first_not_of gives npos as
    // well.
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TEST(StoredDeviceId, IsMadeOnceAndSurvivesARestartAndClearingTheGameSettings) {
    TempFolder dir;
    std::string first;
    {
        // The block ends this store before another one opens the same file, as a process exit
        // would.
        engine::Settings store(dir.path(), "device.json");
        first = platform::StoredDeviceId(store).get();
    }
    EXPECT_TRUE(isLowerHex32(first)) << first;
    // No file name is given, so this store uses the default one; clearing it must leave the id in
    // device.json alone.
    engine::Settings game(dir.path());
    game.setInt("sound", 1);
    game.deleteAll();  // what "multiLogin" does
    engine::Settings store(dir.path(), "device.json");
    EXPECT_EQ(platform::StoredDeviceId(store).get(), first);

    // Equal ids from two separate folders would mean that the id does not belong to its store.
    TempFolder other;
    engine::Settings otherStore(other.path(), "device.json");
    EXPECT_NE(platform::StoredDeviceId(otherStore).get(), first);
}

TEST(StoredDeviceId, KeepsTheServersSecretPerIdAcrossARestart) {
    TempFolder dir;
    {
        engine::Settings store(dir.path(), "device.json");
        platform::StoredDeviceId device(store, "player-a");
        EXPECT_EQ(device.secret(), "");
        device.setSecret("secret-a");
    }
    engine::Settings store(dir.path(), "device.json");
    EXPECT_EQ(platform::StoredDeviceId(store, "player-a").secret(), "secret-a");
    // Another id in the same store never sends player-a's secret.
    EXPECT_EQ(platform::StoredDeviceId(store, "player-b").secret(), "");
}

TEST(StoredDeviceId, AValidOverrideWinsWithoutBeingStoredAndABadOneIsIgnored) {
    TempFolder dir;
    engine::Settings store(dir.path(), "device.json");
    // Making the stored id first gives the checks below a known value to compare with.
    std::string own = platform::StoredDeviceId(store).get();
    EXPECT_EQ(platform::StoredDeviceId(store, "bot-07_A").get(), "bot-07_A");
    // Reads the key directly, since get() on an overridden object would not show what is stored.
    EXPECT_EQ(store.getString(platform::StoredDeviceId::kKey), own);

    engine::log::Capture capture;
    // Each value breaks the form in its own way: path characters, a space, JSON punctuation, a
    // non-ASCII letter, too many digits. All must fall back to the stored id.
    for (const char* bad : {"../../etc", "a b", "x\"},{\"admin\":1", "\xc3\xa9",
                            "0123456789012345678901234567890123456789012345678901234567890123456789"}) {
        EXPECT_EQ(platform::StoredDeviceId(store, bad).get(), own) << bad;
    }
    EXPECT_TRUE(capture.contains("ignoring --device-id"));
}

TEST(StoredDeviceId, AMalformedStoredIdIsReplaced) {
    TempFolder dir;
    engine::Settings store(dir.path(), "device.json");
    store.setString(platform::StoredDeviceId::kKey, "not valid!");
    engine::log::Capture capture;
    std::string id = platform::StoredDeviceId(store).get();
    EXPECT_TRUE(isLowerHex32(id));
    // The new id has to be written back, not just returned, or the next start would make yet
    // another one.
    EXPECT_EQ(store.getString(platform::StoredDeviceId::kKey), id);
    EXPECT_TRUE(capture.contains("malformed"));
}

// A stored id of the wrong kind or form is replaced, but the file it was in is
// kept beside it as it was (other keys stay in the live file), and the log says where.
TEST(StoredDeviceId, AFileWithAnUnusableIdIsKeptAsideBeforeTheIdIsReplaced) {
    // The first three ids have the wrong JSON type, the others are strings. consentGiven is in
    // each row to tell replacing one key from resetting the whole file.
    const char* files[] = {
        R"({"deviceId": 12345, "consentGiven": 1})",
        R"({"deviceId": ["a1b2"], "consentGiven": 1})",
        R"({"deviceId": {"id": "a1b2"}, "consentGiven": 1})",
        R"({"deviceId": "has spaces/and slashes", "consentGiven": 1})",
        R"({"deviceId": "", "consentGiven": 1})",
    };
    for (const char* text : files) {
        // A new folder for each row keeps the copy's name free of a numbered suffix.
        TempFolder dir;
        const fs::path file = dir.path() / "device.json";
        { std::ofstream(file) << text; }
        engine::Settings store(dir.path(), "device.json");
        engine::log::Capture capture;
        const std::string id = platform::StoredDeviceId(store).get();
        EXPECT_TRUE(isLowerHex32(id)) << text;
        const fs::path aside = dir.path() / "device.json.corrupt";
        ASSERT_TRUE(fs::exists(aside)) << text;
        std::ifstream in(aside);
        // Compared as raw text, because JSON that was parsed and written again could differ in
        // spacing.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
        EXPECT_TRUE(capture.contains(aside.string())) << text;
        engine::Settings again(dir.path(), "device.json");
        EXPECT_EQ(again.getString(platform::StoredDeviceId::kKey), id) << text;
        EXPECT_EQ(again.getInt("consentGiven"), 1) << text;
    }

    // A second bad id later keeps the first copy too.
    TempFolder dir;
    { std::ofstream(dir.path() / "device.json.corrupt") << "earlier"; }
    { std::ofstream(dir.path() / "device.json") << R"({"deviceId": 7})"; }
    engine::Settings store(dir.path(), "device.json");
    // Constructing the object is enough to cause the copy; get() is not called here.
    platform::StoredDeviceId id(store);
    EXPECT_TRUE(fs::exists(dir.path() / "device.json.corrupt.1"));
    std::ifstream earlier(dir.path() / "device.json.corrupt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
}

TEST(DeviceId, RandomIdsDoNotRepeat) {
    std::set<std::string> ids;
    // The set drops duplicates, so a single repeat would leave 1999 entries or fewer.
    for (int i = 0; i < 2000; ++i) ids.insert(platform::makeRandomDeviceId());
    EXPECT_EQ(ids.size(), 2000u);
}
