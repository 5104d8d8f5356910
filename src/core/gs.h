#pragma once
// GS: the one long-lived app state of the client, made of parts that each
// have their own header: the client's configuration (config), the session
// (the signed-in player), the server's configuration (serverConfig), the
// lobby's table offers, the table, the message table, and what it is given
// (the connection, the loading overlay, the table screen). It owns the sound
// and vibration switches, the daily-reward countdown and the notifications
// through which the screens stay apart:
//   screenOpened     a screen is opened by name (openScreen)
//   userDataChanged  the signed-in player's data changed
//   soundSwitched    the sound switch was turned on or off (setSound)
// Everything here runs on the main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/client_config.h"
#include "core/connection.h"
#include "core/dice/dice_proof.h"
#include "core/loading_overlay.h"
#include "core/lobby/table_offers.h"
#include "core/message_table.h"
#include "core/records.h"
#include "core/session.h"
#include "core/social/friends.h"
#include "core/screen_links.h"
#include "core/table/table_model.h"
#include "core/table_view.h"
#include "engine/node.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "engine/signal.h"
#include "net/aes_cipher.h"
#include "net/json_value.h"

namespace engine {
class Audio;
class Button;
class Label;
}  // namespace engine

namespace platform {
class AlertDialog;
class Browser;
class Http;
class Network;
class Toast;
class DeviceId;
class Analytics;
class Attribution;
class Notifications;
class EventStream;
class Ads;
}  // namespace platform

class AlertUI;

enum class UIState { None = 0, Login = 1, Dashboard = 2, LudoPlay = 3 };

// What the outside world gives GS: engine and platform services.
struct GSServices {
    engine::Runtime& runtime;
    engine::Settings& settings;
    engine::Audio& audio;
    platform::Http& http;
    platform::Network& network;
    platform::Toast& toast;
    platform::DeviceId& deviceId;
    platform::Analytics& analytics;
    platform::Attribution& attribution;
    platform::Browser& browser;
    // Dialogs with several buttons; without one a choice falls back to a plain alert.
    platform::AlertDialog* alerts = nullptr;
    // System notifications and the push service's event stream; without them there are no notifications.
    platform::Notifications* notifications = nullptr;
    platform::EventStream* pushStream = nullptr;
    // The video ad service; without one the game shows no ads.
    platform::Ads* ads = nullptr;
};


class GS {
public:
    static constexpr int kClipClick = 0;
    static constexpr int kClipPlayerJoined = 1;
    static constexpr int kClipTurn = 2;
    static constexpr double kProbeWaitAfterSuccess = 3.0;
    static constexpr double kProbeWaitAfterFailure = 1.0;
    static constexpr double kRequestOverlaySeconds = 10;  // the loading overlay of a request that moves the player
    static constexpr const char* kRejoinButton = "Rejoin";
    static constexpr const char* kLeaveButton = "Leave";


    // The screens' notifications; they live as long as this GS.
    engine::Signal<const std::string&> screenOpened;
    engine::Signal<> userDataChanged;
    engine::Signal<> soundSwitched;
    void openScreen(const std::string& screenName);

    // Creation: the steps that run when the main scene loads.
    GS(GSServices services, ClientConfig values);
    ~GS();
    GS(const GS&) = delete;
    GS& operator=(const GS&) = delete;

    // First activation: probe, country list, analytics check. `router` takes
    // every received message for good; by default the
    // general router.
    void Activate(std::function<void(const JsonValue&)> router = {});

    void receive(const JsonValue& message);
    void playSound(int clipId);
    void saveSwitches();
    // The switches are stored as they change (the settings write once at the frame's end).
    void setSound(bool on);
    void setVibrate(bool on);
    // The app went to the background (true) or came back (false).
    void onPause(bool paused);
    void onQuit();

    bool signedInWithFacebook() const;
    const std::string& localPlayerId() const { return session.myProfile.playerId; }
    bool internetAvailable();
    void showToast(const std::string& text, int duration = 0);

    // Sends a request: the envelope {"en": en, "data": data} goes to the connection.
    // The only way requests are sent.
    void request(const std::string& en, const JsonValue& data);
    // Adds "det", "DeviceId" and "SerialNumber" to a request payload; returns it.
    JsonValue& appendDeviceDetails(JsonValue& payload) const;

    // The message cipher: AES-CBC with PKCS#7 under encryptionKey and encryptionIv, as Base64 text.
    net::CipherResult encrypt(std::string_view plainText) const;
    net::CipherResult decrypt(std::string_view cipherText) const;

    // An alert pop-up with the text under alertParent; its button may open `url` (see AlertUI).
    void showAlert(const std::string& text, const std::string& url = {});
    // The same alert under `parent`, with its click sound and the loading overlay.
    AlertUI* showAlertIn(engine::Node& parent, const std::string& text, const std::string& url = {});
    // The server refused a seat because the player still sits at `tableId`: with `text`, the
    // choice of going back to that table (rejoinTable) or leaving it ("leaveTable").
    void offerTableChoice(const std::string& text, const std::string& tableId);
    // Back to a table the player still sits at: the loading overlay and "RJT".
    void rejoinTable(const std::string& tableId);

    // ---- message routing ----
    // The general router: takes every received message by default. It finds the
    // code's entry once, runs the steps every message shares, then its handler.
    void routeMessage(const JsonValue& message);
    // The table router: a table code's handler alone, without the shared steps.
    void routeTableMessage(const Message& message);
    void routeTableMessage(const std::string& en, const JsonValue& data);
    // Every feature's handlers, by event code (core/messages/).
    MessageTable messages;
    // Each received message's code, after the loading overlay was hidden and before its handler (or refusal) runs.
    engine::Signal<const std::string&> messageArrived;
    void requestFriends();
    void requestLevelRewards();
    void requestExchangeOffers();
    bool isFriend(const std::string& playerId) const;
    void inviteFriendToPrivateTable(const std::string& name, const std::string& code, double stake,
                                    const std::string& playerId);

    // Analytics fan-out.
    void logAnalyticsEvent(std::string name);
    void logAttributionEvent(const std::string& name);
    void initializeAnalytics();

    // Each frame, after the daily-reward countdown (dailyRewardTimer) ran: the lobby shows it.
    engine::Signal<> dailyRewardCounted;

    // ---- state (names as the game uses them) ----
    ClientConfig config;  // the client's configuration, held here only
    UIState currentGameState = UIState::None;
    std::string adminMessage;
    bool isSound = true;
    bool isVibrate = true;
    // The sound volume in percent (0..100), stored with the switches; the audio follows it.
    static constexpr int kFullVolume = 100;
    int soundVolume = kFullVolume;
    // Out of range: logged, nothing changes.
    bool setSoundVolume(int percent);
    std::string gameStatus, gameStopMsg;
    Config serverConfig;  // what the sign-in reply's "config" set
    Session session;  // the signed-in player (core/session.h)
    double dailyRewardTimer = 0;  // seconds; 0 or less: can be collected
    std::string deviceType;
    std::vector<std::string> countrySprites;
    std::vector<CountryDETAIL> countryDetailList;
    bool isMM = false;
    std::vector<JsonValue> friendsList;
    PendingInvitation pendingInvitation;  // from a tapped notification, until the lobby shows it
    std::string loginToken;  // the envelope "token" of the latest sign-in reply: proves the sign-in to the push service
    int dependencyStatus = 7;  // the analytics check's result; 7: unavailable for another reason
    bool isAnalyticsAvailable = false;
    // Replies to the capture probe ("check_kukari") and the captures among them.
    int captureProbeReplies = 0, captureProbeKills = 0;
    bool isReachable = false;
    // The lobby's public table offers and the selected one per seat count (core/lobby/table_offers.h).
    lobby::TableOffers tableOffers;
    // The table the player sits at: seats, tokens, the turn (core/table/table_model.h).
    table::TableModel table;
    // The proof of the table's dice this game: commitment, seeds, rolls, verdict (core/dice/dice_proof.h).
    dice::DiceProof diceProof;
    std::vector<JsonValue> levelRewardListing;

    Connection* connection = nullptr;        // set by the connection manager
    RequestSender* requestSender = nullptr;   // set by the connection manager
    engine::Node* alertParent = nullptr;       // where alerts go: the lobby screen's parent
    ScreenLinks links;
    TableView* tableView = nullptr;  // the table screen, while it lives
    LoadingOverlay* loadingOverlay = nullptr;  // the loading overlay, while it lives
    // The loading overlay, when there is one (see LoadingOverlay).
    void showLoading(double seconds, const std::string& text = {});
    void hideLoading();
    bool isLoading() const { return loadingOverlay && loadingOverlay->isShowing(); }
    // The app went to the background (true) or came back (false).
    engine::Signal<bool> onApplicationPause;
    engine::Scope& scope() { return scope_; }
    const GSServices& services() const { return services_; }

private:
    engine::Task checkInternetConnection();
    void updateDailyReward();
    void checkAnalyticsDependencies();

    GSServices services_;
    engine::Signal<const JsonValue&> received_;  // every received message, to the router Activate set
    bool activated_ = false;
    engine::Scope scope_;  // last: its work is cancelled before the fields go
};
