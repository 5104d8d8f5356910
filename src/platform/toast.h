#pragma once
// Short transient messages ("Copied to clipboard"). Every toast is short.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Toast {
public:
    virtual ~Toast() = default;
    virtual void show(std::string_view text) = 0;
};

class RecordingToast : public Toast {
public:
    void show(std::string_view text) override { shown_.emplace_back(text); }
    const std::vector<std::string>& shown() const { return shown_; }

private:
    std::vector<std::string> shown_;
};

}  // namespace platform
