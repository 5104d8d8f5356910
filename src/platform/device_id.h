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
    // The secret the game server issued to this device's account, proving
    // later sign-ins; empty until one came. It is never logged.
    virtual const std::string& secret() const = 0;
    virtual void setSecret(std::string secret) = 0;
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
    const std::string& secret() const override { return secret_; }
    // Kept beside the id, under a key named after it, so that another id in
    // the same store (--device-id) never sends this one's secret.
    void setSecret(std::string secret) override;

private:
    std::string secretKey() const { return std::string(kSecretKey) + "." + id_; }
    static constexpr const char* kSecretKey = "deviceSecret";

    engine::Settings& store_;
    std::string id_;
    std::string secret_;
};

class FixedDeviceId : public DeviceId {
public:
    explicit FixedDeviceId(std::string id) : id_(std::move(id)) {}
    const std::string& get() const override { return id_; }
    const std::string& secret() const override { return secret_; }
    void setSecret(std::string secret) override { secret_ = std::move(secret); }

private:
    std::string id_;
    std::string secret_;
};

}  // namespace platform
