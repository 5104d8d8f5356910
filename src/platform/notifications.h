#pragma once
// System notifications: a title, a body and extra data (JSON text) that comes
// back when the player taps the notification. The tap is reported on the
// main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class MainThreadQueue;
}

namespace platform {

class Toast;

struct Notice {
    std::string title, body;
    std::string data;  // the extra data as JSON text; empty: none
    bool operator==(const Notice&) const = default;
};

class Notifications {
public:
    using Tapped = std::function<void(const Notice&)>;
    virtual ~Notifications() = default;
    // Shows the notice. A failure is logged (and the desktop shows a toast instead).
    virtual void show(const Notice& notice) = 0;
    // Where taps go; one receiver.
    void setOnTapped(Tapped tapped) { onTapped_ = std::move(tapped); }

protected:
    void tapped(const Notice& notice) {
        if (onTapped_) onTapped_(notice);
    }

private:
    Tapped onTapped_;
};

// The freedesktop notification service on the session D-Bus
// (org.freedesktop.Notifications), driven from a worker thread of its own;
// a click on a notification (its "default" action) is a tap. Without a
// session bus or a notification service on it, a notice shows as a toast and
// the log says why.
class DbusNotifications : public Notifications {
public:
    static constexpr const char* kAppName = "Marigold";
    DbusNotifications(engine::MainThreadQueue& queue, Toast& toast);
    ~DbusNotifications() override;
    DbusNotifications(const DbusNotifications&) = delete;
    DbusNotifications& operator=(const DbusNotifications&) = delete;

    void show(const Notice& notice) override;
    // Whether a session bus was found (the service itself is asked per
    // notice); joins it if no notice has yet.
    bool connected();

private:
    struct Worker;
    bool connect();
    void fallBack(const Notice& notice, const std::string& why);

    engine::MainThreadQueue& queue_;
    Toast& toast_;
    std::shared_ptr<bool> alive_;  // the worker's posts check it: none runs after this goes
    std::unique_ptr<Worker> worker_;
    bool tried_ = false;  // connect() ran
    bool loggedFallback_ = false;
};

class RecordingNotifications : public Notifications {
public:
    void show(const Notice& notice) override { shown_.push_back(notice); }
    const std::vector<Notice>& shown() const { return shown_; }
    // The player taps a notice (shown or not).
    void tap(const Notice& notice) { tapped(notice); }

private:
    std::vector<Notice> shown_;
};

}  // namespace platform
