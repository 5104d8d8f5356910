#pragma once
// The message table: which handler takes a received message, one entry per
// event code. Each feature registers its own codes (core/messages/*.cpp). The
// general router (GS::routeMessage) looks a received code up
// once, runs the steps every message shares, then the entry's handler, or for
// a reply with "status" "error" the entry's refusal handler (without one the
// server's message becomes an alert). The entry also says which router its
// code belongs to: the table router (GS::routeTableMessage) takes table codes only.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "net/json_value.h"

// One received message as a handler sees it. Everything is borrowed from the
// envelope for the duration of the call.
struct Message {
    const std::string& en;
    const JsonValue& envelope;
    const JsonValue& data;     // the payload: "data", null when absent
    const std::string& text;   // "message", empty when absent
    const std::string& status; // "status", empty when absent
    bool replayed = false;     // played from a game record: it must not touch the live account
};

class MessageTable {
public:
    enum class Router { General, Table };
    using Handler = std::function<void(const Message&)>;

    struct Entry {
        Router router = Router::General;
        Handler handler;  // a reply that is no refusal; may be empty
        Handler refused;  // a reply with "status" "error"; may be empty
    };

    // A code has one handler and one refusal handler; registering either
    // twice is a programming error, reported and refused.
    void general(std::string en, Handler handler) { add(Router::General, std::move(en), std::move(handler)); }
    void table(std::string en, Handler handler) { add(Router::Table, std::move(en), std::move(handler)); }
    void refusal(std::string en, Handler handler);

    // The entry of `en`; nullptr when nothing is registered for it.
    const Entry* find(std::string_view en) const;

private:
    void add(Router router, std::string en, Handler handler);

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
};
