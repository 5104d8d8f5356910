#pragma once
// Shares a text or a file with other apps. The desktop has no share sheet, so
// the text (or the file's address) goes to the clipboard and a toast says so.
#include <filesystem>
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
    // Hands a file on (a game record); true when it was.
    virtual bool shareFile(const std::filesystem::path& file) = 0;
};

// Needs SDL's video subsystem (the clipboard belongs to it).
class ClipboardShare : public Share {
public:
    static constexpr const char* kCopiedText = "Copied to clipboard";
    explicit ClipboardShare(Toast& toast) : toast_(toast) {}
    bool shareText(std::string_view text) override;
    // The file's address (file://...) goes to the clipboard, for pasting into a mail or a chat.
    bool shareFile(const std::filesystem::path& file) override;

private:
    Toast& toast_;
};

class RecordingShare : public Share {
public:
    bool shareText(std::string_view text) override {
        shared_.emplace_back(text);
        return true;
    }
    bool shareFile(const std::filesystem::path& file) override {
        files_.push_back(file);
        return true;
    }
    const std::vector<std::string>& shared() const { return shared_; }
    const std::vector<std::filesystem::path>& files() const { return files_; }

private:
    std::vector<std::string> shared_;
    std::vector<std::filesystem::path> files_;
};

}  // namespace platform
