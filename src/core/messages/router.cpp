// The two routers: every received message takes the shared steps once, then
// the general router's handler for its code, or else the table router's.
#include "core/gs.h"
#include "core/preloader.h"
#include "net/field.h"

void GS::SocketHandler_OnSocketResponse(const JsonValue& message) {
    const std::string en = field::string(message, "en", "");
    if (Preloader::Inst) Preloader::Inst->DisablePreloader();
    const std::string text = field::string(message, "message", "");
    const std::string status = message.has("status") ? field::string(message, "status", "") : "";
    const JsonValue& data = message["data"];
    LogEvent_Analytics(en);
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
        if (messages.dispatch(MessageTable::Router::Refusal, refused)) return;
        ShowAlert(text, url);
        return;
    }
    const Message received{en, message, data, text, status};
    if (messages.dispatch(MessageTable::Router::General, received)) return;
    LudoResponse(received);
}

void GS::LudoResponse(const Message& message) {
    // Codes that no handler knows are ignored; the shared steps already ran.
    messages.dispatch(MessageTable::Router::Table, message);
}

void GS::LudoResponse(const std::string& en, const JsonValue& data) {
    static const JsonValue kNone;
    static const std::string kEmpty;
    LudoResponse(Message{en, kNone, data, kEmpty, kEmpty});
}
