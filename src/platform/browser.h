#pragma once
// Opens an address in the user's browser. Only http and https addresses are
// opened; anything else is refused with a log line.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Browser {
public:
    virtual ~Browser() = default;
    // True when the address was handed to the browser.
    bool open(std::string_view url);

protected:
    // Called only with addresses that passed the check.
    virtual bool openChecked(const std::string& url) = 0;
};

// Desktop: SDL_OpenURL (xdg-open here), which takes the address as one
// argument and runs no shell.
class SdlBrowser : public Browser {
public:
    using Opener = std::function<int(const char* url)>;  // 0 on success, like SDL_OpenURL
    SdlBrowser();
    explicit SdlBrowser(Opener opener) : opener_(std::move(opener)) {}

protected:
    bool openChecked(const std::string& url) override;

private:
    Opener opener_;
};

class RecordingBrowser : public Browser {
public:
    const std::vector<std::string>& opened() const { return opened_; }

protected:
    bool openChecked(const std::string& url) override {
        opened_.push_back(url);
        return true;
    }

private:
    std::vector<std::string> opened_;
};

}  // namespace platform
