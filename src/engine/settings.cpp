/*
 * Keeps integer and text settings in memory and mirrors them to one JSON file. The constructor
 * loads the file; setters and deletions change the map and go through changed(), which writes at
 * once or, in deferred mode, only marks the object dirty for a later save() or flush(). Each write
 * rebuilds the whole document and replaces the file through a synced temporary and a rename, so
 * readers find either the old content or the new. An unreadable file does not stop the program:
 * settings start empty and the first write tries to move that file aside.
 */
#include "engine/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/log.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "settings";

// Reads errno, so call it before any other library call that could overwrite the value.
std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// The JSON writer refuses anything else, so it is refused at the door.
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) { ++i; continue; }
        size_t len = 0;
        // The smallest code point that needs this length; anything below is an overlong form. The
        // bytes C0 AF decode to 0x2F, which is under 0x80, and are refused.
        unsigned min = 0;
        unsigned cp = 0;
        if ((c & 0xE0) == 0xC0) { len = 2; min = 0x80; cp = c & 0x1Fu; }
        else if ((c & 0xF0) == 0xE0) { len = 3; min = 0x800; cp = c & 0x0Fu; }
        else if ((c & 0xF8) == 0xF0) { len = 4; min = 0x10000; cp = c & 0x07u; }
        else return false;
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Loops because write() may take fewer bytes than offered, and starts again when a signal
// interrupts it. On failure errno is left for the caller to report.
bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Fills out with the whole file. On a false return error is set, and out may hold the part read so
// far.
bool readAll(const fs::path& file, std::string& out, std::string& error) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) { error = errnoText("open"); return false; }
    out.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errnoText("read");
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        // Checked after each block, so a huge file costs at most the limit plus one buffer of
        // memory before it is given up.
        if (out.size() > Settings::kMaxFileBytes) {
            error = "file too large";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool syncFolder(const fs::path& folder, std::string& error) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) { error = errnoText("open folder"); return false; }
    bool ok = ::fsync(fd) == 0;
    // The text is taken before close(), which could change errno.
    if (!ok) error = errnoText("fsync folder");
    ::close(fd);
    return ok;
}

// Shared by the writer and the sweep in write(), so both agree on which files are temporaries:
// "a.json" gives "a.json.tmp.".
std::string tempPrefix(const fs::path& file) { return file.filename().string() + ".tmp."; }

WriteStepHook gStepHook = nullptr;
void step(WriteStep s) {
    if (gStepHook) gStepHook(s);
}

}  // namespace

void setWriteStepHook(WriteStepHook hook) { gStepHook = hook; }

// The target is untouched until the rename. A false return from the folder sync at the end is
// different: the new content is already in place, but may not survive a power loss.
bool writeFileAtomically(const fs::path& file, std::string_view bytes, std::string& error) {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    // The temporary sits beside the target because rename() cannot cross file systems. mkostemp
    // replaces the six X's in place, so tmpl then holds the real name for unlink and rename.
    std::string tmpl = (folder / tempPrefix(file)).string() + "XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // created 0600: settings hold the device id
    if (fd < 0) { error = errnoText("create temporary file"); return false; }
    // The errno text is built as the argument, before close and unlink run, so it still describes
    // the step that failed.
    auto fail = [&](const std::string& why) {
        error = why;
        if (fd >= 0) ::close(fd);
        ::unlink(tmpl.c_str());
        return false;
    };
    step(WriteStep::TempCreated);
    // Two halves let the hook run while the temporary is incomplete; 5 bytes are written as 2 and
    // then 3.
    std::size_t half = bytes.size() / 2;
    if (!writeAll(fd, bytes.substr(0, half))) return fail(errnoText("write"));
    step(WriteStep::HalfWritten);
    if (!writeAll(fd, bytes.substr(half))) return fail(errnoText("write"));
    // The data must be on disk before the rename, or a crash could leave the final name pointing
    // at an empty or partial file.
    if (::fsync(fd) != 0) return fail(errnoText("fsync"));
    int closed = ::close(fd);
    // Cleared before the result is checked, so fail() does not close the descriptor a second time.
    fd = -1;
    if (closed != 0) return fail(errnoText("close"));
    step(WriteStep::Synced);
    if (::rename(tmpl.c_str(), file.c_str()) != 0) return fail(errnoText("rename"));
    step(WriteStep::Renamed);
    // The rename is only durable once the folder entry is on disk.
    if (!syncFolder(folder, error)) return false;
    return true;
}

std::optional<fs::path> Settings::defaultFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        fs::path p(xdg);
        if (p.is_absolute()) return p / "marigold";  // relative values are invalid by XDG rules
    }
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config" / "marigold";
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return fs::path(pw->pw_dir) / ".config" / "marigold";
    return std::nullopt;
}

// With an empty folder file_ stays empty too: write() then returns false, and changes live in the
// map but stay dirty.
Settings::Settings(fs::path folder, std::string fileName) : folder_(std::move(folder)) {
    if (folder_.empty()) {
        log::error(kTag, "no folder for the settings; they are kept in memory only");
        return;
    }
    file_ = folder_ / fileName;
    load();
}

void Settings::load() {
    std::error_code ec;
    auto status = fs::status(file_, ec);
    // Tested before ec, which can also be set for a missing file; that case is a normal start, not
    // a failed load.
    if (status.type() == fs::file_type::not_found) return;  // first run
    std::string text;
    std::string error;
    if (ec) error = ec.message();
    else if (!fs::is_regular_file(status)) error = "not a regular file";
    else readAll(file_, text, error);
    nlohmann::json doc;
    if (error.empty()) {
        // With exceptions off, a syntax error yields a discarded value instead of a throw.
        doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) error = "not a JSON object";
    }
    if (!error.empty()) {
        loadFailed_ = true;
        log::error(kTag, "cannot read " + file_.string() + " (" + error +
                             "); starting with empty settings, the file is moved aside at the next write");
        return;
    }
    for (auto& [key, value] : doc.items()) {
        if (value.is_number_integer()) {
            // Compared in the type the parser stored: 18446744073709551615 read as signed would
            // become -1 and seem to fit. 3000000000 exceeds 2147483647 and is skipped.
            bool fits = value.is_number_unsigned()
                            ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                            : value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                  value.get<std::int64_t>() <= std::numeric_limits<int>::max();
            if (fits) { values_[key] = static_cast<int>(value.get<std::int64_t>()); continue; }
        } else if (value.is_string()) {
            values_[key] = value.get<std::string>();
            continue;
        }
        // Integers out of range land here along with booleans, fractions, nulls, arrays and
        // objects. They are not in values_, so the next write leaves them out of the file.
        skipped_.insert(key);
        log::warn(kTag, "ignoring stored key \"" + key + "\": not a 32-bit integer or a text");
    }
}

int Settings::getInt(std::string_view key, int fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* v = std::get_if<int>(&it->second)) return *v;
    return fallback;  // a text under this key is not an integer
}

std::string Settings::getString(std::string_view key, std::string_view fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::string(fallback);
    if (auto* v = std::get_if<std::string>(&it->second)) return *v;
    return std::string(fallback);
}

bool Settings::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

// True means the value was accepted, not that it reached the disk; a failed write shows only in
// the dirty state.
bool Settings::setInt(std::string_view key, int value) {
    if (!validUtf8(key)) {
        log::error(kTag, "refused a key that is not valid UTF-8");
        return false;
    }
    auto it = values_.find(key);
    if (it != values_.end()) {
        // Storing the same value again costs no write. A text under this key is replaced by the
        // integer.
        if (auto* v = std::get_if<int>(&it->second); v && *v == value) return true;
        it->second = value;
    } else {
        values_.emplace(std::string(key), value);
    }
    changed();
    return true;
}

bool Settings::setString(std::string_view key, std::string_view value) {
    // Both are checked before the map changes, since one bad text would make dump() throw in every
    // later write.
    if (!validUtf8(key) || !validUtf8(value)) {
        log::error(kTag, "refused a key or text that is not valid UTF-8");
        return false;
    }
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (auto* v = std::get_if<std::string>(&it->second); v && *v == value) return true;
        it->second = std::string(value);
    } else {
        values_.emplace(std::string(key), std::string(value));
    }
    changed();
    return true;
}

void Settings::deleteKey(std::string_view key) {
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    changed();
}

void Settings::deleteAll() {
    // An unreadable file still counts as stored values: replace it too.
    if (values_.empty() && !(loadFailed_ && !setAsideDone_)) return;
    values_.clear();
    changed();
}

// Copies the file and leaves the original where it is. Names tried are ".corrupt", then
// ".corrupt.1" up to ".corrupt.99"; the first free one is used and returned.
std::optional<fs::path> Settings::keepCopyAside() {
    std::error_code ec;
    if (file_.empty() || !fs::is_regular_file(file_, ec)) return std::nullopt;
    for (int n = 0; n < 100; ++n) {
        fs::path aside = file_;
        aside += n == 0 ? std::string(".corrupt") : ".corrupt." + std::to_string(n);
        if (fs::exists(aside, ec)) continue;  // an earlier copy is kept too
        std::string bytes, error;
        if (!readAll(file_, bytes, error) || !writeFileAtomically(aside, bytes, error)) {
            log::error(kTag, "cannot keep a copy of " + file_.string() + " (" + error + ")");
            return std::nullopt;
        }
        return aside;
    }
    log::error(kTag, "cannot keep a copy of " + file_.string() + ": too many earlier copies beside it");
    return std::nullopt;
}

bool Settings::save() {
    if (!dirty_) return true;
    // After a failed flush, deferred mode waits until retryAt_, so frequent calls do not hammer a
    // failing disk. flush() itself ignores the wait.
    if (deferred_ && std::chrono::steady_clock::now() < retryAt_) return false;
    return flush();
}

bool Settings::flush() {
    if (!dirty_) return true;
    if (write()) {
        dirty_ = false;
    } else {
        retryAt_ = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kRetrySeconds));
    }
    return !dirty_;
}

// Outside deferred mode a failed write keeps dirty_ set, so a later save(), flush() or change
// tries again with the full map.
void Settings::changed() {
    dirty_ = true;
    if (deferred_) return;
    if (write()) dirty_ = false;
}

bool Settings::write() {
    if (file_.empty()) return false;  // memory only, already reported
    std::error_code ec;
    // create_directories returns true only when it made the folder, so the permissions of an
    // existing one are left alone.
    if (fs::create_directories(folder_, ec)) fs::permissions(folder_, fs::perms::owner_all, ec);
    if (loadFailed_ && !setAsideDone_) {
        fs::path aside = file_;
        aside += ".corrupt";
        fs::rename(file_, aside, ec);
        // A failed rename matters only if the file is still there; if it has vanished, there is
        // nothing to keep or report.
        if (ec && fs::exists(file_)) {
            log::error(kTag, "cannot move the unreadable " + file_.string() + " aside (" + ec.message() +
                                 "); it is replaced");
        } else if (!ec) {
            log::warn(kTag, "kept the unreadable settings file as " + aside.string());
        }
        // Set whatever the outcome, so later writes do not move aside the good file written below.
        setAsideDone_ = true;
    }
    nlohmann::json doc = nlohmann::json::object();
    for (auto& [key, value] : values_) {
        if (auto* i = std::get_if<int>(&value)) doc[key] = *i;
        else doc[key] = std::get<std::string>(value);
    }
    std::string error;
    if (!writeFileAtomically(file_, doc.dump(2) + "\n", error)) {
        log::error(kTag, "cannot write " + file_.string() + ": " + error);
        return false;
    }
    // Runs once per object, after a successful write, when this write's own temporary has already
    // been renamed away.
    if (!tempSweepDone_) {
        // Leftovers of a write that was killed before its rename.
        tempSweepDone_ = true;
        const std::string prefix = tempPrefix(file_);
        // Names are collected first and removed afterwards, so the folder does not change under
        // the iterator. Errors here are ignored, as the settings are already saved.
        std::vector<fs::path> stale;
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind(prefix, 0) == 0) stale.push_back(it->path());
        for (auto& path : stale) fs::remove(path, ec);
    }
    return true;
}

}  // namespace engine
