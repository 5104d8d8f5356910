#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "engine/log.h"
#include "engine/settings.h"
#include "platform/device_id.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {


bool isLowerHex32(const std::string& s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TEST(StoredDeviceId, IsMadeOnceAndSurvivesARestartAndClearingTheGameSettings) {
    TempFolder dir;
    std::string first;
    {
        engine::Settings store(dir.path(), "device.json");
        first = platform::StoredDeviceId(store).get();
    }
    EXPECT_TRUE(isLowerHex32(first)) << first;
    engine::Settings game(dir.path());
    game.setInt("sound", 1);
    game.deleteAll();  // what "multiLogin" does
    engine::Settings store(dir.path(), "device.json");
    EXPECT_EQ(platform::StoredDeviceId(store).get(), first);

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
    std::string own = platform::StoredDeviceId(store).get();
    EXPECT_EQ(platform::StoredDeviceId(store, "bot-07_A").get(), "bot-07_A");
    EXPECT_EQ(store.getString(platform::StoredDeviceId::kKey), own);

    engine::log::Capture capture;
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
    EXPECT_EQ(store.getString(platform::StoredDeviceId::kKey), id);
    EXPECT_TRUE(capture.contains("malformed"));
}

TEST(DeviceId, RandomIdsDoNotRepeat) {
    std::set<std::string> ids;
    for (int i = 0; i < 2000; ++i) ids.insert(platform::makeRandomDeviceId());
    EXPECT_EQ(ids.size(), 2000u);
}
