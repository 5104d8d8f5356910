/*
 * The constructor claims the bus name and then starts the thread, which is the one to use the
 * connection until the destructor has joined it. Notify calls come in through onNotify and end in
 * calls_, which a test reads as a copy. Clicks go the other way: invoke() puts them in emits_ and
 * run() sends them as signals. One mutex guards both lists.
 */
#pragma once
// A notification service on the session D-Bus for tests: it takes the name
// org.freedesktop.Notifications, records every Notify call and, when asked,
// emits ActionInvoked as a desktop would when a notification is clicked. It
// runs on a thread of its own (sd-bus connections belong to one thread).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <systemd/sd-bus.h>

class FakeNotificationService {
public:
    struct Call {
        std::string app, summary, body;
        std::vector<std::string> actions;
        std::uint32_t id = 0;
    };

    FakeNotificationService() {
        // A null bus_ is how running() reports failure; no thread is started then.
        if (sd_bus_open_user(&bus_) < 0) {
            bus_ = nullptr;
            return;
        }
        // Static because sd-bus keeps pointing at the table for as long as the object is
        // registered.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &FakeNotificationService::onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("ActionInvoked", "us", 0),
            SD_BUS_VTABLE_END};
        // The object is registered before the name is requested, so a client that finds the name
        // also finds Notify. With flags 0 the request fails if another service already owns the
        // name.
        if (sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                     vtable, this) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) {
            sd_bus_unref(bus_);
            bus_ = nullptr;
            return;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~FakeNotificationService() {
        // The order matters: the thread uses the bus until it is joined, so slot and bus are
        // released afterwards.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        sd_bus_slot_unref(slot_);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }

    bool running() const { return bus_ != nullptr; }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The desktop reports a click (or another action) on notification `id`.
    void invoke(std::uint32_t id, const std::string& action = "default") {
        // Just queues the click, so a test's thread stays off the bus; run() sends it on its next
        // round.
        std::lock_guard lock(mutex_);
        emits_.emplace_back(id, action);
    }
    // Waits until `count` Notify calls arrived, at most `timeout`.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (calls().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    static int onNotify(sd_bus_message* m, void* self, sd_bus_error*) {
        auto& service = *static_cast<FakeNotificationService*>(self);
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        std::uint32_t replaces = 0;
        if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) < 0) return -EINVAL;
        // The strings read above belong to the message, so they are copied into the Call before it
        // goes away.
        Call call{app, summary, body, {}, 0};
        if (sd_bus_message_enter_container(m, 'a', "s") < 0) return -EINVAL;
        const char* action = nullptr;
        while (sd_bus_message_read(m, "s", &action) > 0) call.actions.emplace_back(action);
        sd_bus_message_exit_container(m);
        // The hints and the timeout are not recorded.
        sd_bus_message_skip(m, "a{sv}i");
        {
            std::lock_guard lock(service.mutex_);
            // The id is set before the call becomes visible in the list, so a test that sees a
            // call can use its id. Ids start at 1, and `replaces` is ignored: each call gets a new
            // one.
            call.id = ++service.nextId_;
            service.calls_.push_back(call);
        }
        return sd_bus_reply_method_return(m, "u", call.id);
    }

    void run() {
        while (!stop_) {
            // One call handles at most one message, so it repeats until none is waiting.
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            std::vector<std::pair<std::uint32_t, std::string>> emits;
            {
                std::lock_guard lock(mutex_);
                // Taking the whole list at once keeps the lock short: signals are sent without
                // holding it.
                emits.swap(emits_);
            }
            for (const auto& [id, action] : emits)
                sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                   "ActionInvoked", "us", id, action.c_str());
            // Waits at most 10,000 microseconds, that is 10 ms. Neither invoke() nor stop_ wakes
            // the wait, so this limit decides how soon they are noticed.
            sd_bus_wait(bus_, 10'000);
        }
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<std::pair<std::uint32_t, std::string>> emits_;
    std::uint32_t nextId_ = 0;
};
