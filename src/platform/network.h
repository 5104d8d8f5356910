#pragma once
// Whether the operating system reports any network at all.
//
// Loopback counts: the local game server listens there, and a client that
// waited for a "real" interface could never reach it. So the answer is
// "available unless the OS reports no interface that is up".
#include <string>
#include <vector>

namespace platform {

struct NetworkInterface {
    std::string name;
    bool up = false;
    bool loopback = false;
};

// The rule, kept apart from the OS so it can be checked on any list.
bool anyNetworkUp(const std::vector<NetworkInterface>& interfaces);

class Network {
public:
    virtual ~Network() = default;
    virtual bool available() = 0;
};

// getifaddrs. When the OS cannot be asked, says "available" and logs why:
// the connection attempt that follows will tell the truth.
class OsNetwork : public Network {
public:
    bool available() override;
    // One entry per interface; false when getifaddrs failed.
    static bool listInterfaces(std::vector<NetworkInterface>& out);

private:
    bool saidLoopbackOnly_ = false;
};

class RecordingNetwork : public Network {
public:
    explicit RecordingNetwork(bool available = true) : available_(available) {}
    bool available() override { ++queries_; return available_; }
    void setAvailable(bool available) { available_ = available; }
    int queries() const { return queries_; }

private:
    bool available_;
    int queries_ = 0;
};

}  // namespace platform
