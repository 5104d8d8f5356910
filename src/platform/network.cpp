/*
 * Reads the system's interface list afresh on every query to decide whether a connection is worth
 * trying. The list is merged by name, then judged by one rule, and a failed read counts as yes.
 * The flag kept between calls affects logging alone, not the answer.
 */
#include "platform/network.h"

#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>

#include "engine/log.h"

namespace platform {

bool anyNetworkUp(const std::vector<NetworkInterface>& interfaces) {
    for (auto& i : interfaces)
        if (i.up) return true;
    return false;
}

bool OsNetwork::listInterfaces(std::vector<NetworkInterface>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    // getifaddrs lists an interface once per address family; keep one entry per name.
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        bool up = (a->ifa_flags & IFF_UP) != 0;
        bool loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        bool known = false;
        for (auto& i : out) {
            if (i.name == a->ifa_name) {
                // An interface with IPv4 and IPv6 comes back more than once: the first adds the
                // entry, later ones only OR in their up flag.
                i.up = i.up || up;
                known = true;
            }
        }
        if (!known) out.push_back({a->ifa_name, up, loopback});
    }
    ::freeifaddrs(list);
    return true;
}

bool OsNetwork::available() {
    std::vector<NetworkInterface> interfaces;
    if (!listInterfaces(interfaces)) {
        engine::log::warn("network", std::string("getifaddrs: ") + std::strerror(errno) + "; assuming a network");
        return true;
    }
    bool outside = false;
    for (auto& i : interfaces) outside = outside || (i.up && !i.loopback);
    bool any = anyNetworkUp(interfaces);
    // Said once per change: this is polled every half second while connecting.
    bool loopbackOnly = any && !outside;
    // With lo up and eth0 down this logs once. Leaving that state resets the flag silently, so a
    // return to it is logged again.
    if (loopbackOnly != saidLoopbackOnly_) {
        saidLoopbackOnly_ = loopbackOnly;
        if (loopbackOnly) engine::log::info("network", "only loopback is up: only a server on this machine can be reached");
    }
    return any;
}

}  // namespace platform
