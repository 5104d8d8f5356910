/*
 * Checks the rule that turns a list of interfaces into a yes or no on hand-made lists, then holds
 * the system's real list to two facts: each name stands in it once, and a loopback is up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/network.h"

using platform::NetworkInterface;

TEST(Network, AvailableUnlessNoInterfaceIsUp) {
    NetworkInterface lo{"lo", true, true};
    NetworkInterface loDown{"lo", false, true};
    NetworkInterface ethUp{"eth0", true, false};
    NetworkInterface ethDown{"eth0", false, false};
    struct Case {
        std::vector<NetworkInterface> interfaces;
        bool available;
    };
    const Case cases[] = {
        {{}, false},
        {{loDown, ethDown}, false},
        {{lo}, true},  // the local server listens on loopback
        {{lo, ethDown}, true},
        {{loDown, ethUp}, true},
        {{lo, ethUp}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::anyNetworkUp(c.interfaces), c.available);
}

TEST(Network, TheOsListsLoopbackUp) {
    std::vector<NetworkInterface> interfaces;
    ASSERT_TRUE(platform::OsNetwork::listInterfaces(interfaces));
    bool loopbackUp = false;
    for (auto& i : interfaces) {
        loopbackUp = loopbackUp || (i.loopback && i.up);
        // The inner loop also meets the entry itself, so a unique name counts 1; an interface
        // listed once per address would count 2 or more.
        int sameName = 0;
        for (auto& j : interfaces) sameName += j.name == i.name;
        EXPECT_EQ(sameName, 1) << i.name;
    }
    EXPECT_TRUE(loopbackUp);
    EXPECT_TRUE(platform::OsNetwork().available());
}
