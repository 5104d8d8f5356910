/*
 * Splits incoming Engine.IO and Socket.IO text into typed parts and builds outgoing events.
 * parseSocketPacket() separates the header from the JSON, and its payload is then input for
 * parseEvent(), parseConnectSid() or parseConnectError(), depending on the packet type. That
 * payload is a view into the caller's text, which must outlive it. Malformed JSON is reported
 * through return values, not exceptions.
 */
#include "net/engineio_packet.h"

#include <nlohmann/json.hpp>

namespace net::eio {
namespace {

using Json = nlohmann::json;

// Longer than any sane server setting; keeps timer arithmetic far from overflow.
constexpr std::int64_t kMaxPingMs = 24LL * 3600 * 1000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
std::optional<std::int64_t> positiveMs(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    auto v = it->get<std::int64_t>();
    // An unsigned number too big for int64 turns negative in the conversion above, so the first
    // test refuses it as well.
    if (v <= 0 || v > kMaxPingMs) return std::nullopt;
    return v;
}

}  // namespace

std::optional<Handshake> parseHandshake(std::string_view json) {
    Json j = Json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    Handshake h;
    auto sid = j.find("sid");
    if (sid == j.end() || !sid->is_string() || sid->get_ref<const std::string&>().empty()) return std::nullopt;
    h.sid = sid->get<std::string>();
    auto interval = positiveMs(j, "pingInterval");
    auto timeout = positiveMs(j, "pingTimeout");
    if (!interval || !timeout) return std::nullopt;
    h.pingIntervalMs = *interval;
    h.pingTimeoutMs = *timeout;
    auto max = j.find("maxPayload");
    // The field may be absent, but a present one that is negative or not an integer fails the
    // whole handshake.
    if (max != j.end()) {
        if (!max->is_number_integer() || max->get<std::int64_t>() < 0) return std::nullopt;
        h.maxPayload = max->get<std::size_t>();
    }
    return h;
}

std::optional<SocketPacket> parseSocketPacket(std::string_view text) {
    // The range check also guarantees that the cast below yields a named SocketType.
    if (text.empty() || text[0] < '0' || text[0] > '6') return std::nullopt;
    SocketPacket p;
    p.type = static_cast<SocketType>(text[0]);
    std::size_t i = 1;

    if (p.type == SocketType::BinaryEvent || p.type == SocketType::BinaryAck) {
        std::size_t start = i;
        while (i < text.size() && isDigit(text[i]) && i - start < 6) ++i;
        if (i == start || i >= text.size() || text[i] != '-') return std::nullopt;
        // Six digits at most, so stoi cannot overflow; a seventh would stand where "-" is required
        // and be refused above.
        p.attachments = std::stoi(std::string(text.substr(start, i - start)));
        ++i;
    }
    // Traced on `2/admin,12["move"]`: the namespace is "/admin", the ack id 12 and the payload
    // `["move"]`.
    if (i < text.size() && text[i] == '/') {
        auto comma = text.find(',', i);
        if (comma == std::string_view::npos) {
            // "40/admin" with nothing after the name is valid: no payload.
            if (text.find_first_of("[{\"", i) != std::string_view::npos) return std::nullopt;
            p.nsp = std::string(text.substr(i));
            i = text.size();
        } else {
            p.nsp = std::string(text.substr(i, comma - i));
            i = comma + 1;
        }
    }
    std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i > start) {
        // 18 digits always fit in 64 bits, so stoull cannot throw. Without digits ackId stays
        // unset, which differs from an id of 0.
        if (i - start > 18) return std::nullopt;
        p.ackId = std::stoull(std::string(text.substr(start, i - start)));
    }
    p.payload = text.substr(i);
    return p;
}

std::optional<Event> parseEvent(std::string_view payload, std::string* error) {
    // The extra level is for the event's own array, so the argument keeps the full depth.
    auto parsed = JsonValue::parse(payload, error, JsonValue::kMaxDepth + 1);
    if (!parsed) return std::nullopt;
    if (!parsed->isArray() || parsed->size() == 0 || !parsed->at(0).isString()) {
        if (error) *error = "not an array that starts with the event's name";
        return std::nullopt;
    }
    JsonValue::Elements parts = parsed->takeElements();
    Event e;
    e.name = *parts[0].stringPtr();
    // Arguments after the first are dropped.
    if (parts.size() > 1) e.arg = std::move(parts[1]);
    return e;
}

std::optional<std::string> parseConnectSid(std::string_view payload) {
    Json j = Json::parse(payload, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto sid = j.find("sid");
    // An empty sid is accepted here, unlike in parseHandshake().
    if (sid == j.end() || !sid->is_string()) return std::nullopt;
    return sid->get<std::string>();
}

// Tries an object's "message", then a bare JSON string, then falls back to the first 200 bytes of
// the raw payload, which limits what an odd reply can put in a message.
std::string parseConnectError(std::string_view payload) {
    Json j = Json::parse(payload, nullptr, false);
    if (!j.is_discarded() && j.is_object()) {
        auto m = j.find("message");
        if (m != j.end() && m->is_string()) return m->get<std::string>();
    }
    if (!j.is_discarded() && j.is_string()) return j.get<std::string>();
    return std::string(payload.substr(0, 200));
}

std::string encodeEvent(std::string_view event, std::string_view json) {
    // With `replace`, invalid UTF-8 in the name becomes U+FFFD; the default handler would throw.
    std::string name = Json(std::string(event)).dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(4 + name.size() + json.size());
    out += "42[";
    out += name;
    out += ',';
    out += json;
    out += ']';
    return out;
}

}  // namespace net::eio
