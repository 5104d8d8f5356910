#pragma once
// Stored key-value settings (integers and texts), kept in one JSON file.
//
// Every change is written to disk at once, atomically (temporary file in the
// same folder, fsync, rename, fsync of the folder), so a crash or a kill never
// loses a value that was set before it and never leaves a half-written file.
// With writes deferred, changes wait for the next save(): the app saves at the
// end of every frame, so the changes of one frame cost one write. Setting a
// key to the value it already holds writes nothing. If a write fails the
// values stay in memory and save() tries again.
//
// A file that cannot be read or parsed gives an error line and empty
// settings. It is left as it is until the first write, which first moves it
// aside to "<name>.corrupt" so that nothing is destroyed unseen.
//
// Main thread only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

// Replaces `file` with `bytes` atomically. On failure returns false, fills
// `error` and leaves any previous file untouched.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& error);

// The steps of writeFileAtomically, for tests that kill a writer at each one.
enum class WriteStep { TempCreated, HalfWritten, Synced, Renamed };
using WriteStepHook = void (*)(WriteStep);
void setWriteStepHook(WriteStepHook hook);

class Settings {
public:
    static constexpr const char* kFileName = "settings.json";
    // Larger files are refused as corrupt rather than read into memory.
    static constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

    // "$XDG_CONFIG_HOME/marigold" (when set and absolute), else
    // "$HOME/.config/marigold"; nothing when neither can be found.
    static std::optional<std::filesystem::path> defaultFolder();

    // Reads `folder`/`fileName` if present. An empty folder keeps the
    // settings in memory only (logged as an error).
    explicit Settings(std::filesystem::path folder, std::string fileName = kFileName);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    int getInt(std::string_view key, int fallback = 0) const;
    std::string getString(std::string_view key, std::string_view fallback = {}) const;
    bool hasKey(std::string_view key) const;

    // Return false (and change nothing) when the key or text is not valid UTF-8.
    bool setInt(std::string_view key, int value);
    bool setString(std::string_view key, std::string_view value);
    void deleteKey(std::string_view key);
    void deleteAll();

    // Writes if something is not on disk yet; true when the file holds
    // exactly the current values. With writes deferred (saved every frame),
    // a failed write is tried again only after kRetrySeconds, so a full or
    // read-only disk gives a log line now and then, not one a frame.
    bool save();
    // save() without waiting for a retry (quitting).
    bool flush();
    // Changes wait for save() instead of being written one by one.
    void setWritesDeferred(bool deferred) { deferred_ = deferred; }
    static constexpr double kRetrySeconds = 1.0;

    const std::filesystem::path& file() const { return file_; }
    // The file existed but could not be read or parsed.
    bool loadFailed() const { return loadFailed_; }
    // The file holds this key with a value of another kind (skipped at load).
    bool skippedKey(std::string_view key) const { return skipped_.find(key) != skipped_.end(); }
    // Copies the file as it is on disk to a free "<name>.corrupt" (then
    // ".corrupt.1", ...) beside it, before a value of it is replaced; the
    // copy's path, or nothing (and a log line) when there is no file or it fails.
    std::optional<std::filesystem::path> keepCopyAside();
    bool dirty() const { return dirty_; }

private:
    using Value = std::variant<int, std::string>;
    void load();
    void changed();
    bool write();

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::map<std::string, Value, std::less<>> values_;
    std::set<std::string, std::less<>> skipped_;
    bool dirty_ = false;
    bool deferred_ = false;
    std::chrono::steady_clock::time_point retryAt_{};  // deferred: no write before this after a failure
    bool loadFailed_ = false;
    bool setAsideDone_ = false;
    bool tempSweepDone_ = false;
};

}  // namespace engine
