// The routers: every received message finds its code's entry once, takes the
// shared steps, then the entry's handler (or its refusal handler).
#include "core/gs.h"
#include "net/field.h"

void GS::routeMessage(const JsonValue& message) {
    const std::string en = field::string(message, "en", "");
    const MessageTable::Entry* entry = messages.find(en);
    hideLoading();
    const std::string text = field::string(message, "message", "");
    const std::string status = message.has("status") ? field::string(message, "status", "") : "";
    const JsonValue& data = message["data"];
    logAnalyticsEvent(en);
    messageArrived.emit(en);
    if (status == "error") {
        std::string url;
        if (en == "userLogin") {
            openScreen("LoginUI");
            url = field::string(data, "url", "");
        } else if (en == "tableList") {
            gameStatus = field::string(data, "gameStatus", "");
            gameStopMsg = text;
        }
        const Message refused{en, message, data, text, status};
        if (entry && entry->refused) return entry->refused(refused);
        showAlert(text, url);
        return;
    }
    // Codes that no handler knows are ignored; the shared steps already ran.
    if (entry && entry->handler) entry->handler(Message{en, message, data, text, status});
}

void GS::routeTableMessage(const Message& message) {
    const MessageTable::Entry* entry = messages.find(message.en);
    if (entry && entry->router == MessageTable::Router::Table && entry->handler) entry->handler(message);
}

void GS::routeTableMessage(const std::string& en, const JsonValue& data) {
    static const JsonValue kNone;
    static const std::string kEmpty;
    routeTableMessage(Message{en, kNone, data, kEmpty, kEmpty});
}
