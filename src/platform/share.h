#pragma once
// Shares a text with other apps. The desktop has no share sheet, so the
// text goes to the clipboard and a toast says so.
#include <string>
#include <string_view>
#include <vector>

#include "platform/toast.h"

namespace platform {

class Share {
public:
    virtual ~Share() = default;
    // True when the text was handed on.
    virtual bool shareText(std::string_view text) = 0;
};

// Needs SDL's video subsystem (the clipboard belongs to it).
class ClipboardShare : public Share {
public:
    static constexpr const char* kCopiedText = "Copied to clipboard";
    explicit ClipboardShare(Toast& toast) : toast_(toast) {}
    bool shareText(std::string_view text) override;

private:
    Toast& toast_;
};

class RecordingShare : public Share {
public:
    bool shareText(std::string_view text) override {
        shared_.emplace_back(text);
        return true;
    }
    const std::vector<std::string>& shared() const { return shared_; }

private:
    std::vector<std::string> shared_;
};

}  // namespace platform
