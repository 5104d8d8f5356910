#pragma once
// The local game server as a child process on a free loopback port, with its
// database in a folder of its own; stopped (SIGTERM) when the object goes. It
// serves no plain video (the advert a client shows by itself after a game),
// so that flows after a result are not covered by one; `extra` may bring it back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class ServerProcess {
public:
    // `port` 0 lets the server pick a free one.
    explicit ServerProcess(const std::string& dataDir, std::vector<std::string> extra = {}, int port = 0) {
        int out[2];
        if (::pipe(out) != 0) return;
        std::string script = std::string(MARIGOLD_SOURCE_DIR) + "/server/src/main.js";
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test that aborts runs no destructor: the child goes with it instead of staying behind.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() == 1) ::_exit(1);
            ::dup2(out[1], STDOUT_FILENO);
            int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0 && !std::getenv("MARIGOLD_SERVER_LOG")) ::dup2(devnull, STDERR_FILENO);
            ::close(out[0]);
            std::vector<std::string> args{"node", script, "--port", std::to_string(port), "--data-dir", dataDir,
                                          "--config", std::string(MARIGOLD_SOURCE_DIR) + "/tests/fixtures/server-no-plain-video.json"};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp("node", argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        std::string buffer;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && port_ == 0) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char chunk[512];
            auto n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            if (auto at = buffer.find("LISTENING "); at != std::string::npos && buffer.find('\n', at) != std::string::npos)
                port_ = std::stoi(buffer.substr(at + 10));
        }
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};
