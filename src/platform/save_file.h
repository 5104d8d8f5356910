#pragma once
// Saving a file where the player chooses. The desktop asks through zenity's
// file chooser when it is installed; without one the game asks for a path in
// its own field and saves there. Either way the bytes are written aside and
// renamed over the file, so a failed save leaves what was there whole.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace engine {
class MainThreadQueue;
}

namespace platform {

// Writes `bytes` to `path` (an absolute path to a file), aside first. False and why otherwise.
bool saveAside(const std::string& path, std::string_view bytes, std::string& error);

class SaveFile {
public:
    // The chosen path, or nothing when the player cancelled (or the chooser failed).
    using Chosen = std::function<void(std::optional<std::string> path)>;

    virtual ~SaveFile() = default;
    // Asks where to save, suggesting `suggestedName`; `chosen` runs on the main thread.
    // False when there is no chooser: the caller asks for the path itself.
    virtual bool choose(const std::string& suggestedName, Chosen chosen) = 0;
    // Writes `bytes` to `path` (saveAside).
    virtual bool save(const std::string& path, std::string_view bytes, std::string& error) {
        return saveAside(path, bytes, error);
    }
};

// zenity --file-selection --save, run without a shell on a thread of its own.
class DesktopSaveFile : public SaveFile {
public:
    // Without a window (`windowed` false) there is no chooser to show.
    DesktopSaveFile(engine::MainThreadQueue& queue, bool windowed);
    ~DesktopSaveFile() override;
    bool choose(const std::string& suggestedName, Chosen chosen) override;
    bool hasChooser() const { return !zenity_.empty(); }

private:
    engine::MainThreadQueue& queue_;
    std::string zenity_;  // its full path; empty when not installed
    std::thread chooser_;
    std::atomic<int> child_{0};  // the chooser's process while it runs
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// For tests: a chooser that answers with `answer` (or has none), and every save kept.
class RecordingSaveFile : public SaveFile {
public:
    bool hasChooser = true;
    std::optional<std::string> answer;
    std::vector<std::string> asked;  // the suggested names
    std::vector<std::string> saved;  // the paths written
    bool save(const std::string& path, std::string_view bytes, std::string& error) override {
        if (!saveAside(path, bytes, error)) return false;
        saved.push_back(path);
        return true;
    }
    bool choose(const std::string& suggestedName, Chosen chosen) override {
        if (!hasChooser) return false;
        asked.push_back(suggestedName);
        chosen(answer);
        return true;
    }
};

}  // namespace platform
