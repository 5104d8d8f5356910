#pragma once
// NotificationManager: the push service and the desktop's notifications.
// After each sign-in it registers the device (once; the id and token are kept
// in the stored settings) and ties it to the signed-in player, then listens
// on the device's event stream: a notification received while the game runs
// is shown as a system notification (and, with extra data, as a toast). A
// tapped notification that carries an invitation is kept for the lobby. It
// also schedules the daily-bonus reminder at the service.
#include <ctime>
#include <functional>
#include <string>

#include "engine/scope.h"
#include "net/json_value.h"
#include "platform/event_stream.h"
#include "platform/notifications.h"

class GS;
namespace platform {
class Http;
}

class NotificationManager {
public:
    static constexpr const char* kDeviceIdKey = "pushDeviceId";
    static constexpr const char* kTokenKey = "pushToken";  // the device's secret at the service; never logged
    static constexpr const char* kNotRegistered = "ERROR: Device is not registered.";

    NotificationManager(GS& gs, platform::Http& http, platform::Notifications& notifications,
                        platform::EventStream& stream);
    ~NotificationManager();
    NotificationManager(const NotificationManager&) = delete;
    NotificationManager& operator=(const NotificationManager&) = delete;

    // Ties the device to the player (after each sign-in); "Failed External ID" when it fails.
    void setExternalPushId(const std::string& playerId);
    // The reminder `text`, due `seconds` from now; `confirmation` is the toast when it is posted.
    void createNotification(const std::string& text, const std::string& confirmation, double seconds);
    // The service's paths, as the desktop reports them (also the control protocol's "notification").
    void onReceived(const platform::Notice& notice);
    void onTapped(const platform::Notice& notice);

    // The reminder's delivery time in the service's pattern, in UTC: "Monday, 15 June 2009 20:45:30".
    static std::string deliveryTime(std::time_t now, double seconds);
    std::function<std::time_t()> now = [] { return std::time(nullptr); };

    std::string pushUserId;  // the device's id at the service, once known

private:
    std::string base() const;
    void ensureRegistered(std::function<void(bool registered)> then);
    void tieToPlayer(const std::string& playerId, bool mayRegisterAgain);
    void openStream();
    void forgetDevice();
    std::string deviceId() const;
    std::string token() const;

    GS& gs_;
    platform::Http& http_;
    platform::Notifications& notifications_;
    platform::EventStream& stream_;
    engine::Scope requests_;
};
