/*
 * Links the game to a push service over HTTP and to the desktop's notifications. A player id comes
 * in through a hook in gs_.links, passes ensureRegistered, which makes sure a device id and token
 * are stored, and goes on to tieToPlayer; only after the service accepts it does openStream start
 * listening. Stream events become notices that are shown, and a tap on a notice fills
 * gs_.pendingInvitation. The id and token live in the settings and are read again for each step,
 * so forgetting them affects whatever runs next. Reminders take a separate path that needs a
 * device already registered.
 */
#include "core/notification_manager.h"

#include "core/gs.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "net/field.h"
#include "platform/http.h"

namespace {

constexpr std::string_view kTag = "push";
constexpr const char* kJson = "application/json";

// Text that does not parse, or parses to an array or a plain value, becomes an empty object, so
// callers can read fields with defaults and need no check of their own.
JsonValue parseObject(const std::string& text) {
    auto value = JsonValue::parse(text);
    return value && value->isObject() ? *value : JsonValue::object();
}

// The service's own words when it sent some, else the status.
std::string failureDetails(const platform::HttpResponse& response) {
    // Only a JSON object counts as the service's own words. For other bodies an object of the same
    // kind is built below, for example {"errors":["status 503"]}, so the result is object text
    // either way and tieToPlayer can parse it again.
    if (auto body = JsonValue::parse(response.body); body && body->isObject()) return body->dump();
    JsonValue details = JsonValue::object();
    JsonValue errors = JsonValue::array();
    errors.push(response.error.empty() ? "status " + std::to_string(response.status) : response.error);
    details.set("errors", errors);
    return details.dump();
}

}  // namespace

NotificationManager::NotificationManager(GS& gs, platform::Http& http, platform::Notifications& notifications,
                                         platform::EventStream& stream)
    : gs_(gs), http_(http), notifications_(notifications), stream_(stream) {
    // This callback and the two hooks below capture a bare `this`, which is why the destructor has
    // to take them back.
    notifications_.setOnTapped([this](const platform::Notice& notice) { onTapped(notice); });
    gs_.links.setExternalPushId = [this](const std::string& playerId) { setExternalPushId(playerId); };
    gs_.links.createNotification = [this](const std::string& text, const std::string& confirmation, double seconds) {
        createNotification(text, confirmation, seconds);
    };
}

NotificationManager::~NotificationManager() {
    notifications_.setOnTapped({});
    gs_.links.setExternalPushId = nullptr;
    gs_.links.createNotification = nullptr;
    stream_.close();
}

std::string NotificationManager::base() const {
    const auto index = static_cast<std::size_t>(gs_.config.server);
    // A server index past the end of the list gives an empty url, and the result is then just
    // "/push". Trailing slashes are cut below so that the path never starts with a double slash.
    std::string url = index < gs_.config.serverUrls.size() ? gs_.config.serverUrls[index] : std::string();
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + "/push";
}

std::string NotificationManager::deviceId() const {
    return gs_.services().settings.getString(kDeviceIdKey);
}
std::string NotificationManager::token() const { return gs_.services().settings.getString(kTokenKey); }

// Both keys go together with the id in memory, which leaves ensureRegistered no stored pair to
// accept.
void NotificationManager::forgetDevice() {
    gs_.services().settings.deleteKey(kDeviceIdKey);
    gs_.services().settings.deleteKey(kTokenKey);
    pushUserId.clear();
}

void NotificationManager::ensureRegistered(std::function<void(bool)> then) {
    // With both values stored, `then` runs before this call returns; otherwise it runs from the
    // reply. One value without the other counts as unregistered and leads to a new registration.
    if (!deviceId().empty() && !token().empty()) return then(true);
    http_.post(requests_, base() + "/devices", "{}", kJson, [this, then](const platform::HttpResponse& response) {
        const JsonValue body = parseObject(response.body);
        const std::string id = field::string(body, "id", ""), secret = field::string(body, "token", "");
        // A successful reply that lacks the id or the token is a failure too. Nothing is stored in
        // that case, so the next call asks the service again.
        if (!response.ok() || id.empty() || secret.empty()) {
            engine::log::warn(kTag, "the device could not register at the push service: " + failureDetails(response));
            return then(false);
        }
        gs_.services().settings.setString(kDeviceIdKey, id);
        gs_.services().settings.setString(kTokenKey, secret);
        then(true);
    });
}

void NotificationManager::setExternalPushId(const std::string& playerId) {
    if (playerId.empty()) return;
    ensureRegistered([this, playerId](bool registered) {
        if (!registered) {
            gs_.showToast("Failed External ID");
            return;
        }
        tieToPlayer(playerId, true);
    });
}

// Posts the player id under the device's own path, with the device token as bearer.
// `mayRegisterAgain` limits the recovery from a 401 to one round: setExternalPushId passes true
// and the retry passes false, so a second 401 ends in the failure toast instead of a loop.
void NotificationManager::tieToPlayer(const std::string& playerId, bool mayRegisterAgain) {
    JsonValue body = JsonValue::object();
    body.set("externalUserId", playerId);
    body.set("loginToken", gs_.loginToken);
    platform::HttpRequest request;
    request.method = "POST";
    request.url = base() + "/devices/" + deviceId() + "/external-id";
    request.body = body.dump();
    request.contentType = kJson;
    request.bearer = token();
    http_.send(requests_, std::move(request), [this, playerId, mayRegisterAgain](const platform::HttpResponse& response) {
        // A registration the service no longer knows (a new data folder on its side): register anew, once.
        if (response.status == 401 && mayRegisterAgain) {
            // This has to come before ensureRegistered, which would otherwise find the old id and
            // token and report success without contacting the service.
            forgetDevice();
            return ensureRegistered([this, playerId](bool registered) {
                if (registered) tieToPlayer(playerId, false);
                else gs_.showToast("Failed External ID");
            });
        }
        // The completion result is a map whose "push" entry says whether it worked.
        const JsonValue result = response.ok() ? parseObject(response.body) : parseObject(failureDetails(response));
        const JsonValue& push = result["push"];
        // A successful status is not enough: the reply must also hold a "push" object with a
        // "success" key. An unreadable body has become an empty object by now and fails here as
        // well.
        if (!response.ok() || !push.isObject() || !push.has("success")) {
            engine::log::warn(kTag, "the push service did not take the player id: " + failureDetails(response));
            gs_.showToast("Failed External ID");
            return;
        }
        engine::log::info(kTag, "the device is tied to the signed-in player");
        pushUserId = deviceId();
        openStream();
    });
}

// Builds the path and bearer from the stored id and token at the moment of the call, so it runs
// only once the device is registered and tied.
void NotificationManager::openStream() {
    stream_.open(
        base() + "/devices/" + deviceId() + "/stream", token(),
        [this](const platform::StreamEvent& event) {
            if (event.type != "notification") return;
            const auto value = JsonValue::parse(event.data);
            if (!value || !value->isObject()) {
                engine::log::warn(kTag, "a notification that is not a JSON object was dropped");
                return;
            }
            platform::Notice notice;
            notice.title = field::string(*value, "title", "");
            notice.body = field::string(*value, "body", "");
            // The extra data travels on as text. When it is not an object the field is left alone,
            // and onReceived then treats the notice as one without extra data.
            if ((*value)["data"].isObject()) notice.data = (*value)["data"].dump();
            onReceived(notice);
        },
        [](int status, const std::string&) {
            engine::log::warn(kTag, "the notification stream was refused (status " + std::to_string(status) + ")");
        });
}

void NotificationManager::onReceived(const platform::Notice& notice) {
    // In front, a notification still shows as a system notification: that is where it is tapped.
    notifications_.show(notice);
    const auto data = JsonValue::parse(notice.data);
    // An empty object counts as no extra data, so such a notice is shown by the system and logged
    // but raises no toast.
    if (!data || !data->isObject() || data->dump() == "{}") {
        engine::log::info(kTag, "a notification without extra data arrived: " + notice.body);
        return;
    }
    gs_.showToast("[HandleNotificationReceived] message " + notice.body + ", additionalData: " + data->dump());
}

// All four fields are overwritten on each tap, so a notice without invitation data clears an
// invitation kept from an earlier one. The player id is read from the key "players".
void NotificationManager::onTapped(const platform::Notice& notice) {
    const JsonValue data = parseObject(notice.data);
    PendingInvitation& pending = gs_.pendingInvitation;
    pending.code = field::string(data, "code", "");
    pending.coins = field::string(data, "coins", "");
    pending.playerId = field::string(data, "players", "");
    pending.username = field::string(data, "username", "");
    if (gs_.links.showPendingInvitation) gs_.links.showPendingInvitation();
}

// Works in two requests: it asks for the device first and posts the reminder only if that
// succeeds. Unlike setExternalPushId it does not register a device; without a stored id and token
// it shows the error toast and stops.
void NotificationManager::createNotification(const std::string& text, const std::string& confirmation,
                                             double seconds) {
    const std::string id = deviceId(), secret = token();
    if (id.empty() || secret.empty()) {
        gs_.showToast(kNotRegistered);
        return;
    }
    // The device's ids first, as the service has them.
    platform::HttpRequest ask;
    ask.url = base() + "/devices/" + id;
    ask.bearer = secret;
    http_.send(requests_, std::move(ask), [this, text, confirmation, seconds, id, secret](const platform::HttpResponse& response) {
        pushUserId = id;
        if (!response.ok()) {
            gs_.showToast(kNotRegistered);
            return;
        }
        JsonValue reminder = JsonValue::object();
        JsonValue contents = JsonValue::object();
        contents.set("en", text);
        reminder.set("contents", contents);
        JsonValue ids = JsonValue::array();
        ids.push(id);
        reminder.set("include_player_ids", ids);
        // The clock is read after the device reply has arrived, so the delay counts from then and
        // not from the original call.
        reminder.set("send_after", deliveryTime(now(), seconds));
        platform::HttpRequest post;
        post.method = "POST";
        post.url = base() + "/notifications";
        post.body = reminder.dump();
        post.contentType = kJson;
        post.bearer = secret;
        http_.send(requests_, std::move(post), [this, confirmation](const platform::HttpResponse& posted) {
            if (posted.ok()) gs_.showToast(confirmation);
            else gs_.showToast("Notification failed to post:\n" + failureDetails(posted));
        });
    });
}

std::string NotificationManager::deliveryTime(std::time_t now, double seconds) {
    // The cast drops fractions of a second: a `now` of 0 with 90.9 seconds gives 90, which prints
    // as "Thursday, 01 January 1970 00:01:30".
    const std::time_t at = now + static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&at, &utc);
    // Day and month names come from these tables, so the program's locale cannot change them.
    // Their order matters, since gmtime_r counts days from Sunday = 0 and months from January = 0.
    static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
    char out[64];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return out;
}
