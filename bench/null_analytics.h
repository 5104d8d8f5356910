#pragma once
// Analytics and attribution that record nothing: a benchmark measures the
// game's own work, not a recording list growing.
#include <string_view>

#include "platform/analytics.h"

namespace bench {

class NullAnalytics : public platform::Analytics {
public:
    void checkDependencies(engine::Scope&, platform::DependencyCallback) override {}
    void setCollectionEnabled(bool) override {}
    void setUserProperty(std::string_view, std::string_view) override {}
    void setUserId(std::string_view) override {}
    void setSessionTimeout(int) override {}
    void logEvent(std::string_view) override {}
};

class NullAttribution : public platform::Attribution {
public:
    void logEvent(std::string_view) override {}
};

}  // namespace bench
