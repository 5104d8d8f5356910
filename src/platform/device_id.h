#pragma once
// The device's unique identifier (it becomes the player id on the server).
#include <string>
#include <string_view>

#include "engine/settings.h"

namespace platform {

class DeviceId {
public:
    virtual ~DeviceId() = default;
    virtual const std::string& get() const = 0;
};

// 128 random bits from the kernel, as 32 lowercase hex digits.
std::string makeRandomDeviceId();
// 1 to 64 of A-Z a-z 0-9 '-' '_': safe in any message, file or log line.
bool isValidDeviceId(std::string_view id);

// Made once and kept in `store` under kKey. Give it a store of its own
// (e.g. "device.json"): clearing the game's settings must not change the
// player's identity. A valid override (--device-id) wins and is not stored.
class StoredDeviceId : public DeviceId {
public:
    static constexpr const char* kKey = "deviceId";
    explicit StoredDeviceId(engine::Settings& store, std::string_view override = {});
    const std::string& get() const override { return id_; }

private:
    std::string id_;
};

class FixedDeviceId : public DeviceId {
public:
    explicit FixedDeviceId(std::string id) : id_(std::move(id)) {}
    const std::string& get() const override { return id_; }

private:
    std::string id_;
};

}  // namespace platform
