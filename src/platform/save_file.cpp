/*
 * Saves bytes to a checked absolute path, and asks for that path through a zenity process when one
 * was found at construction. choose() starts a thread that spawns the chooser, reads its output to
 * the end, reaps it and posts the result to the main thread. The atomic process id lets choose()
 * notice an open chooser and lets the destructor end it. The shared alive flag silences answers
 * that arrive after destruction.
 */
#include "platform/save_file.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/log.h"
#include "engine/main_thread_queue.h"
#include "engine/settings.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kTag = "save";

std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path dir(std::string(rest.substr(0, colon)));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // Empty and relative entries are skipped, so the result does not depend on the current
        // directory: "/usr/bin::bin" tries /usr/bin alone.
        if (dir.empty() || !dir.is_absolute()) continue;
        const auto candidate = dir / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Runs the chooser and reads the path it prints; nothing when cancelled.
std::optional<std::string> runChooser(const std::string& zenity, const std::string& suggestedName, std::atomic<int>& child) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Each argument on its own: no shell ever reads the name.
    std::string filename = "--filename=" + suggestedName;
    std::array<std::string, 5> args{zenity, "--file-selection", "--save", "--confirm-overwrite", filename};
    // posix_spawn wants a null-terminated array of mutable pointers; these point into args, which
    // must stay unchanged until the call returns.
    std::array<char*, 6> argv{args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, zenity.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) child = pid;
    ::close(out[1]);
    std::string text;
    // Reading ends when no write end is left open, which is why the parent closes its own copy
    // first; otherwise read() would wait forever.
    if (spawned == 0) {
        char chunk[4096];
        for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    // Printed text counts only after a normal exit with status 0; a cancel, a signal or a failed
    // spawn all give no path.
    const bool answered = spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    child = 0;
    if (!answered) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

bool saveAside(const std::string& path, std::string_view bytes, std::string& error) {
    const std::filesystem::path file(path);
    // An embedded NUL would cut the name short at the system call, and "/tmp/" is refused because
    // it names no file.
    if (path.empty() || path.find('\0') != std::string::npos || !file.is_absolute() || !file.has_filename()) {
        error = "\"" + path + "\" is not a full path to a file";
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        error = path + " is a folder";
        return false;
    }
    if (!engine::writeFileAtomically(file, bytes, error)) return false;
    engine::log::info(kTag, "saved " + path);
    return true;
}

DesktopSaveFile::DesktopSaveFile(engine::MainThreadQueue& queue, bool windowed)
    : queue_(queue), zenity_(windowed ? findOnPath("zenity") : std::string()) {}

DesktopSaveFile::~DesktopSaveFile() {
    *alive_ = false;
    // A chooser still open when the game ends is closed with it.
    if (const int pid = child_.load(); pid > 0) ::kill(pid, SIGTERM);
    if (chooser_.joinable()) chooser_.join();
}

bool DesktopSaveFile::choose(const std::string& suggestedName, Chosen chosen) {
    if (zenity_.empty()) return false;
    if (child_.load() > 0) {
        engine::log::info(kTag, "a file chooser is open already");
        return true;
    }
    // A finished thread is still joinable, and assigning over a joinable std::thread ends the
    // program.
    if (chooser_.joinable()) chooser_.join();
    // The chooser waits for the player: off the main thread, its answer posted back.
    chooser_ = std::thread([this, suggestedName, chosen = std::move(chosen), alive = alive_] {
        // The thread may use members because the destructor joins it; the posted job can run
        // later, so it holds only copies and the shared flag.
        auto path = runChooser(zenity_, suggestedName, child_);
        queue_.post([alive, chosen, path] {
            if (*alive) chosen(path);
        });
    });
    return true;
}

}  // namespace platform
