#pragma once
// Engine.IO v4 / Socket.IO v5 text framing, as the WebSocket transport
// carries it: one Engine.IO packet per WebSocket text message, its first
// character the packet type; a Socket.IO packet rides in an Engine.IO
// "message" (4). Pure functions, so the client's parsing is tested without
// a network.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/json_value.h"

namespace net::eio {

enum class EngineType : char {
    Open = '0', Close = '1', Ping = '2', Pong = '3', Message = '4', Upgrade = '5', Noop = '6',
};

enum class SocketType : char {
    Connect = '0', Disconnect = '1', Event = '2', Ack = '3', ConnectError = '4', BinaryEvent = '5', BinaryAck = '6',
};

// The server's "0{...}" handshake.
struct Handshake {
    std::string sid;
    std::int64_t pingIntervalMs = 0;
    std::int64_t pingTimeoutMs = 0;
    std::size_t maxPayload = 0;  // 0: the server announced none
};
// The JSON after the "0". Nothing when it is not an object with a text
// "sid" and positive ping numbers.
std::optional<Handshake> parseHandshake(std::string_view json);

struct SocketPacket {
    SocketType type = SocketType::Event;
    std::string nsp = "/";
    int attachments = 0;               // binary packets only
    std::optional<std::uint64_t> ackId;
    std::string_view payload;          // the JSON that follows, possibly empty
};
// The text after the Engine.IO "4". Nothing for an unknown type or a broken
// header (namespace without its comma, attachment count without its "-").
std::optional<SocketPacket> parseSocketPacket(std::string_view text);

struct Event {
    std::string name;
    JsonValue arg;  // the first argument, parsed; null when absent
};
// The payload of an EVENT: a JSON array whose first element is the event's
// name. Parsed once, in place; the argument may nest JsonValue::kMaxDepth
// levels below the array. Nothing (and the reason in `error`) when it is
// not valid JSON of that shape.
std::optional<Event> parseEvent(std::string_view payload, std::string* error = nullptr);

// The "sid" of a CONNECT reply's payload; nothing when absent.
std::optional<std::string> parseConnectSid(std::string_view payload);
// The "message" of a CONNECT_ERROR payload, or the payload itself.
std::string parseConnectError(std::string_view payload);

// `42["event",<json>]`. The caller checks that `json` is valid JSON.
std::string encodeEvent(std::string_view event, std::string_view json);

}  // namespace net::eio
