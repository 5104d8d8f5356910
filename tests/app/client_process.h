/*
 * Forks and executes the client, then talks to it through two pipes. Commands go out through send;
 * next turns the incoming bytes into JSON lines, and waitFor and call build on it, passing over
 * lines that don't match. Every parsed line also goes into the event list, so a test can still
 * find what was passed over. The exit is noted once the child is reaped, and after that no signal
 * is sent to it.
 */
#pragma once
// Runs the marigold binary as a child process with its stdin and stdout on
// pipes, and speaks the control protocol with it: one JSON line each way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class ClientProcess {
public:
    static std::string binary() { return std::string(MARIGOLD_BINARY_DIR) + "/marigold"; }

    explicit ClientProcess(std::vector<std::string> args, std::vector<std::string> env = {}) {
        int in[2], out[2];
        // On failure pid_ stays -1 and started() is false.
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test that aborts runs no destructor: the child goes with it instead of staying behind.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The death signal covers only a parent that dies after the prctl call; a parent gone
            // before it shows as parent id 1.
            if (::getppid() == 1) ::_exit(1);
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            // putenv keeps the pointer, not a copy; env lives until execv replaces the process.
            for (auto& e : env) ::putenv(e.data());
            std::vector<char*> argv;
            std::string bin = binary();
            argv.push_back(bin.data());
            for (auto& a : args) argv.push_back(a.data());
            // execv needs the closing null and returns only on failure, which then ends the child
            // with status 127.
            argv.push_back(nullptr);
            ::execv(bin.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // With the child's ends closed on this side, reading meets end of file once the child is
        // gone.
        toChild_ = in[1];
        fromChild_ = out[0];
    }

    // Closing the input asks the client to end by itself; after 5 seconds it is killed and reaped,
    // so that no process is left behind.
    ~ClientProcess() {
        if (toChild_ >= 0) ::close(toChild_);
        if (pid_ > 0 && !exited_) {
            if (!waitExit(std::chrono::seconds(5))) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (fromChild_ >= 0) ::close(fromChild_);
    }

    bool started() const { return pid_ > 0; }

    void send(const nlohmann::json& command) {
        std::string line = command.dump() + "\n";
        [[maybe_unused]] auto written = ::write(toChild_, line.data(), line.size());
    }

    // The next line from the client, or nothing when it ended or the time ran out.
    std::optional<nlohmann::json> next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        // One deadline for the whole call, so skipped lines that are not JSON do not extend the
        // wait.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                auto parsed = nlohmann::json::parse(line, nullptr, false);
                if (parsed.is_discarded()) continue;
                events_.push_back(parsed);
                return parsed;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fromChild_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[65536];
            auto n = ::read(fromChild_, chunk, sizeof chunk);
            // 0 is end of file, below 0 an error; an unfinished line stays in buffer_ and is not
            // returned.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Reads until an event with this "event" (and, if given, this "cmd") arrives.
    std::optional<nlohmann::json> waitFor(const std::string& event, const std::string& cmd = {},
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            auto line = next(left);
            if (!line) return std::nullopt;
            if ((*line)["event"] == event && (cmd.empty() || line->value("cmd", "") == cmd)) return line;
        }
        return std::nullopt;
    }

    // Sends a command and waits for its reply (ok or error).
    nlohmann::json call(nlohmann::json command) {
        static int nextId = 1;
        int id = nextId++;
        command["id"] = id;
        send(command);
        // Each unrelated line starts a new 10-second wait. If the client ends or falls silent, the
        // caller gets a "timeout" event, so a check for "ok" fails.
        while (auto line = next()) {
            if (line->contains("id") && (*line)["id"] == id) return *line;
        }
        return {{"event", "timeout"}};
    }

    bool waitExit(std::chrono::milliseconds timeout, int* status = nullptr) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int st = 0;
            // WNOHANG returns at once, with 0 while the child still runs; the loop asks again
            // about every 10 ms. On timeout, status keeps its old value.
            pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                if (status) *status = st;
                return true;
            }
            ::poll(nullptr, 0, 10);
        }
        return false;
    }

    // Kills the client at once, as a crash would.
    void killNow() {
        if (pid_ <= 0 || exited_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        exited_ = true;
    }

    void closeInput() {
        ::close(toChild_);
        // Keeps the destructor from closing the descriptor a second time, when its number might
        // belong to another file.
        toChild_ = -1;
    }

    const std::vector<nlohmann::json>& events() const { return events_; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    bool exited_ = false;
    std::string buffer_;
    std::vector<nlohmann::json> events_;
};
