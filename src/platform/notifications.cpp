/*
 * Sends notices over the session bus from a worker thread and brings clicks and failures back to
 * the main thread. show() joins the bus on first use, queues the notice and writes to an eventfd;
 * the worker wakes, makes the Notify call and files the notice under the id it gets back. A click
 * signal looks that id up and posts a tap, while a failed call posts a toast. The mutex covers the
 * pending deque and the stop flag; the bus and the id map belong to the worker while it runs.
 */
#include "platform/notifications.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "engine/log.h"
#include "engine/main_thread_queue.h"
#include "platform/toast.h"

namespace platform {
namespace {

constexpr std::string_view kTag = "notifications";
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Three seconds: the longest one Notify call may hold up the notices queued behind it.
constexpr std::uint64_t kCallTimeoutUsec = 3'000'000;
constexpr const char* kDefaultAction = "default";

}  // namespace

// Owns the bus connection; only its thread touches it. Results go to the main thread through the queue.
struct DbusNotifications::Worker {
    sd_bus* bus = nullptr;
    sd_bus_slot* actionSlot = nullptr;
    sd_bus_slot* closedSlot = nullptr;
    int wake = -1;
    std::thread thread;
    std::mutex mutex;
    std::deque<Notice> pending;
    bool stop = false;
    std::map<std::uint32_t, Notice> shownById;  // worker thread only
    std::function<void(Notice)> onTap;            // posts to the main thread
    std::function<void(Notice, std::string)> onFailed;

    // The thread is joined before anything it uses is released, and the match slots go before
    // their bus. Without a thread, as when no bus opened, only the release runs.
    ~Worker() {
        if (thread.joinable()) {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            poke();
            thread.join();
        }
        sd_bus_slot_unref(actionSlot);
        sd_bus_slot_unref(closedSlot);
        if (bus) sd_bus_flush_close_unref(bus);
        if (wake >= 0) ::close(wake);
    }

    // Adds 1 to the eventfd's counter, which ends the poll() in run(). Pokes that pile up merge
    // into one wake, which is enough because the worker takes the whole deque.
    void poke() const {
        const std::uint64_t one = 1;
        if (wake >= 0 && ::write(wake, &one, sizeof one) < 0) engine::log::warn(kTag, "could not wake the D-Bus worker");
    }

    static int onActionInvoked(sd_bus_message* m, void* self, sd_bus_error*) {
        auto& w = *static_cast<Worker*>(self);
        std::uint32_t id = 0;
        const char* action = nullptr;
        if (sd_bus_message_read(m, "us", &id, &action) < 0 || !action) return 0;
        auto it = w.shownById.find(id);
        // Another program's notification, or a button of ours other than the click itself.
        if (it == w.shownById.end() || std::string_view(action) != kDefaultAction) return 0;
        // Passed by value, so the tap keeps its notice after a closed signal erases the entry.
        w.onTap(it->second);
        return 0;
    }

    static int onClosed(sd_bus_message* m, void* self, sd_bus_error*) {
        auto& w = *static_cast<Worker*>(self);
        std::uint32_t id = 0, reason = 0;
        if (sd_bus_message_read(m, "uu", &id, &reason) >= 0) w.shownById.erase(id);
        return 0;
    }

    // Each step runs only while r is non-negative, so the first failure drops through to onFailed
    // and the shared cleanup, where unref accepts the pointers still null.
    void post(const Notice& notice) {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_message_new_method_call(bus, &call, kService, kPath, kInterface, "Notify");
        // The 2 counts strings, one action key and its label; the 0 after them means no hints. 0u
        // replaces no earlier notification, and -1 leaves its duration to the service.
        if (r >= 0)
            r = sd_bus_message_append(call, "susssasa{sv}i", kAppName, 0u, "", notice.title.c_str(),
                                      notice.body.c_str(), 2, kDefaultAction, "Open", 0, -1);
        if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutUsec, &error, &reply);
        std::uint32_t id = 0;
        if (r >= 0) r = sd_bus_message_read(reply, "u", &id);
        if (r >= 0) {
            // Signals are dispatched by run() after this returns, so even an immediate click finds
            // its id here.
            shownById[id] = notice;
        } else {
            std::string why = error.message ? error.message : std::string("error ") + std::to_string(-r);
            onFailed(notice, why);
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
    }

    void run() {
        for (;;) {
            std::deque<Notice> work;
            {
                std::lock_guard lock(mutex);
                if (stop) return;
                // Taking the whole deque frees the lock before the slow calls, so show() can queue
                // more meanwhile. Notices still queued when stop is seen are dropped.
                work.swap(pending);
            }
            for (const auto& notice : work) post(notice);
            // Drained before waiting: sd-bus may hold messages already read from the socket, and
            // poll() would not wake for those.
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {wake, POLLIN, 0}};
            std::uint64_t usec = 0;
            int timeout = -1;
            // sd-bus reports an absolute time; instead of converting it, the loop looks again
            // after 50 ms. UINT64_MAX means no deadline, so poll() waits for an event.
            if (sd_bus_get_timeout(bus, &usec) >= 0 && usec != UINT64_MAX) timeout = 50;
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
                engine::log::error(kTag, "waiting on D-Bus failed; notifications stop");
                return;
            }
            if (fds[1].revents & POLLIN) {
                // Reading resets the counter; left unread, it would make every later poll() return
                // at once.
                std::uint64_t count = 0;
                if (::read(wake, &count, sizeof count) < 0) {
                }
            }
        }
    }
};

DbusNotifications::DbusNotifications(engine::MainThreadQueue& queue, Toast& toast)
    : queue_(queue), toast_(toast), alive_(std::make_shared<bool>(true)) {}

// The session bus is joined by the first notice rather than at start: the
// first frame need not wait for it, and a game that shows none never joins.
bool DbusNotifications::connect() {
    // One attempt per object: after a failure, later calls answer false without trying the bus
    // again.
    if (tried_) return worker_ != nullptr;
    tried_ = true;
    auto worker = std::make_unique<Worker>();
    int r = sd_bus_open_user(&worker->bus);
    if (r < 0) {
        engine::log::info(kTag, "no session D-Bus: notifications show as toasts");
        worker->bus = nullptr;
        return false;
    }
    worker->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sd_bus_match_signal(worker->bus, &worker->actionSlot, nullptr, kPath, kInterface, "ActionInvoked",
                        &Worker::onActionInvoked, worker.get());
    sd_bus_match_signal(worker->bus, &worker->closedSlot, nullptr, kPath, kInterface, "NotificationClosed",
                        &Worker::onClosed, worker.get());
    std::weak_ptr<bool> alive = alive_;
    // Called on the worker thread, where it only posts. The job checks alive on the main thread,
    // where the object is also destroyed, before it calls tapped().
    worker->onTap = [this, alive](Notice notice) {
        queue_.post([this, alive, notice = std::move(notice)] {
            if (alive.lock()) tapped(notice);
        });
    };
    worker->onFailed = [this, alive](Notice notice, std::string why) {
        queue_.post([this, alive, notice = std::move(notice), why = std::move(why)] {
            if (alive.lock()) fallBack(notice, why);
        });
    };
    // Started last, because run() and the signal handlers use the eventfd and both callbacks at
    // once. The raw pointer stays good when the unique_ptr moves.
    worker->thread = std::thread([w = worker.get()] { w->run(); });
    worker_ = std::move(worker);
    return true;
}

DbusNotifications::~DbusNotifications() {
    // Disarmed first, so jobs already queued, or posted while the worker is being joined, do
    // nothing.
    alive_.reset();
    worker_.reset();
}

bool DbusNotifications::connected() { return connect(); }

void DbusNotifications::show(const Notice& notice) {
    if (!connect()) return fallBack(notice, "no session D-Bus");
    {
        std::lock_guard lock(worker_->mutex);
        worker_->pending.push_back(notice);
    }
    worker_->poke();
}

void DbusNotifications::fallBack(const Notice& notice, const std::string& why) {
    // Once per run is enough to say where notifications went.
    if (!loggedFallback_) engine::log::info(kTag, "no notification service on D-Bus (" + why + "): shown as a toast");
    loggedFallback_ = true;
    toast_.show(notice.body);
}

}  // namespace platform
