#pragma once
// Facts about this build of the app.
#include <string>

namespace platform {

class AppInfo {
public:
    virtual ~AppInfo() = default;
    virtual std::string version() const = 0;
};

// The project version CMake was configured with.
class BuildAppInfo : public AppInfo {
public:
    std::string version() const override { return MARIGOLD_VERSION; }
};

class FixedAppInfo : public AppInfo {
public:
    explicit FixedAppInfo(std::string version) : version_(std::move(version)) {}
    std::string version() const override { return version_; }

private:
    std::string version_;
};

}  // namespace platform
