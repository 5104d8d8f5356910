/*
 * Answers a fixed set of paths over real sockets and records each request for the tests to
 * inspect. The constructor binds a port and starts an accept thread, which hands each connection
 * to a thread running serve(). These threads and the test share the request list and the counters
 * under one mutex, and a condition variable wakes a waiting test. A pipe carries the stop signal
 * that the polls watch beside their socket, so the destructor can end and join every thread.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the http tests; one thread per
// connection, every connection closed after its answer.
//   /hello      200 "hello"
//   /missing    404 "not here"
//   /echo       200 "<method>|<content type>|<body>"
//   /n/<text>   200 "<text>"
//   /to-file    302 to file:///etc/passwd
//   /hang       never answers; counts the client going away
//   /events     200 text/event-stream: a retry of 50 ms and one event, then the connection ends
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testhttp {

// One parsed request; contentType and authorization are empty when the client did not send that
// header.
struct Seen {
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
    std::string authorization;
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;  // a free port
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listenFd_, 256);
        // The system chose the port, so it has to be asked for. len goes in as the size of the
        // buffer and comes back as the size written.
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Must exist before the accept thread starts, because its first poll already watches the
        // read end.
        if (::pipe2(stopPipe_, O_CLOEXEC) != 0) std::abort();
        acceptThread_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer() {
        // The byte's value does not matter. Nobody reads it, so the pipe stays readable and wakes
        // every polling thread, not just the first.
        char c = 0;
        (void)::write(stopPipe_[1], &c, 1);
        // Joined first: once it has ended, nothing more is added to threads_ and the swap below
        // gets the complete list.
        acceptThread_.join();
        std::vector<std::thread> threads;
        {
            // The list is moved out so that the joins happen without the mutex. A connection
            // thread may still need it to finish, and joining while holding it would deadlock.
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
        ::close(listenFd_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Returns a copy, so the caller can read it while other connections are still adding entries.
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Waits (up to a generous deadline) until `n` hanging requests arrived / were dropped by the client.
    bool waitHanging(int n) { return waitFor([&] { return hanging_ >= n; }); }
    bool waitAbandoned(int n) { return waitFor([&] { return abandoned_ >= n; }); }
    int abandoned() const {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

private:
    template <class Pred>
    bool waitFor(Pred pred) {
        // The predicate is evaluated with the mutex held, so the callers' lambdas may read the
        // counters directly. Gives false if it still does not hold after 10 seconds.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), pred);
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            // A poll interrupted by a signal also returns below zero; it is simply tried again.
            if (::poll(fds, 2, -1) < 0) continue;
            // Looked at before the listening socket, so a connection waiting at shutdown is not
            // accepted.
            if (fds[1].revents) return;
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            // A finished thread stays in the list until the destructor joins it. The descriptor is
            // passed by value because the local ends with this round.
            threads_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Waits for data or the stop signal; false on stop.
    bool readable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {}
        // Stop wins when both are ready. A hang-up or error on the socket also counts as readable,
        // and the caller's read then reports it.
        return fds[1].revents == 0;
    }

    // The name must be given in lower case, as it is searched in a lowercased copy of the head.
    // The value is cut from the original, so its case survives.
    static std::string header(const std::string& head, const std::string& name) {
        std::string lower;
        for (char c : head) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        // The leading line break ties the name to the start of a line, so a longer header that
        // merely ends in it does not match.
        auto at = lower.find("\r\n" + name + ":");
        if (at == std::string::npos) return {};
        // The 3 stands for CR, LF and the colon: content-type has 12 characters, so its value
        // starts 15 after the match.
        auto start = at + 3 + name.size();
        auto end = head.find("\r\n", start);
        // The last header has no line break after it, because the head was cut there. end is then
        // npos, and substr stops at the end of the string.
        std::string value = head.substr(start, end - start);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        return value;
    }

    void serve(int fd) {
        std::string data;
        char buf[4096];
        size_t headEnd;
        // The head may arrive in pieces, so the search for the blank line is repeated after each
        // read.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            if (!readable(fd)) return (void)::close(fd);
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return (void)::close(fd);
            data.append(buf, static_cast<size_t>(n));
        }
        std::string head = data.substr(0, headEnd);
        // Without the header this parses an empty string and gives 0, so a GET does not wait for a
        // body.
        size_t length = std::strtoul(header(head, "content-length").c_str(), nullptr, 10);
        // Bytes read past the blank line already belong to the body; the 4 skips the two line
        // breaks.
        std::string body = data.substr(headEnd + 4);
        while (body.size() < length) {
            if (!readable(fd)) return (void)::close(fd);
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return (void)::close(fd);
            body.append(buf, static_cast<size_t>(n));
        }
        Seen s;
        s.method = head.substr(0, head.find(' '));
        // For "GET /hello HTTP/1.1" the path starts at 4 and the next space is at 10, so 6
        // characters are taken.
        auto pathStart = head.find(' ') + 1;
        s.path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
        s.contentType = header(head, "content-type");
        s.authorization = header(head, "authorization");
        s.body = body;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the answer is sent, so a client that has its answer can rely on
            // finding the request in seen().
            seen_.push_back(s);
        }
        changed_.notify_all();

        if (s.path == "/hang") {
            {
                std::lock_guard lock(mutex_);
                ++hanging_;
            }
            changed_.notify_all();
            // Until the client goes away (read gives 0) or the server stops.
            while (readable(fd)) {
                if (::read(fd, buf, sizeof buf) <= 0) {
                    {
                        std::lock_guard lock(mutex_);
                        // Counted only when the client leaves. A server stop makes readable()
                        // false and ends the loop without coming here.
                        ++abandoned_;
                    }
                    changed_.notify_all();
                    break;
                }
            }
            ::close(fd);
            return;
        }
        // The branches below change only what differs from a plain 200. The /n/ route drops three
        // characters, so /n/42 answers 42.
        int status = 200;
        std::string extra;
        std::string out;
        if (s.path == "/hello") out = "hello";
        else if (s.path == "/echo") out = s.method + "|" + s.contentType + "|" + s.body;
        else if (s.path.rfind("/n/", 0) == 0) out = s.path.substr(3);
        else if (s.path == "/to-file") { status = 302; extra = "Location: file:///etc/passwd\r\n"; }
        else if (s.path == "/events") {
            // Extra headers carry their own line break because they are spliced in right before
            // Content-Length.
            extra = "Content-Type: text/event-stream\r\n";
            out = "retry: 50\n\n: keep-alive\nevent: notification\nid: n1\ndata: {\"a\":1}\n\n";
        }
        else { status = 404; out = "not here"; }
        std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Other") + "\r\n" + extra +
                            "Content-Length: " + std::to_string(out.size()) + "\r\nConnection: close\r\n\r\n" + out;
        size_t sent = 0;
        while (sent < reply.size()) {
            // send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone into an error return; otherwise SIGPIPE could kill the test process.
            ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        ::close(fd);
    }

    int listenFd_ = -1;
    int port_ = 0;
    // Read end first, write end second, as pipe2 fills them.
    int stopPipe_[2] = {-1, -1};
    std::thread acceptThread_;
    // Guards threads_, seen_ and both counters; mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
    std::vector<Seen> seen_;
    int hanging_ = 0;
    int abandoned_ = 0;
};

// A loopback port on which nothing listens: bound, never listening, so a
// connection attempt is refused at once.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    // The socket stays open until here, which keeps the port reserved for the object's whole life.
    ~RefusingPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace testhttp
