#pragma once
// The message table: which handler takes a received message, by event code.
// Each feature registers its own codes (core/messages/*.cpp); the routers on
// GS run the steps every message shares and then look the code up here,
// first among the general router's codes, then among the table router's.
// A reply with "status" "error" goes to the refusal handlers instead; a code
// without one shows the server's message in an alert.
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
};

class MessageTable {
public:
    enum class Router { General, Table, Refusal };
    using Handler = std::function<void(const Message&)>;

    // A code has at most one handler per router; registering it twice is a
    // programming error, reported and refused.
    void add(Router router, std::string en, Handler handler);
    void general(std::string en, Handler handler) { add(Router::General, std::move(en), std::move(handler)); }
    void table(std::string en, Handler handler) { add(Router::Table, std::move(en), std::move(handler)); }
    void refusal(std::string en, Handler handler) { add(Router::Refusal, std::move(en), std::move(handler)); }

    // Runs the handler of `en` in that router; false when it has none.
    bool dispatch(Router router, const Message& message) const;
    bool has(Router router, std::string_view en) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Map = std::unordered_map<std::string, Handler, Hash, std::equal_to<>>;
    const Map& map(Router router) const {
        return router == Router::General ? general_ : router == Router::Table ? table_ : refusal_;
    }

    Map general_, table_, refusal_;
};
