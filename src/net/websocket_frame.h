#pragma once
// WebSocket (RFC 6455) framing for the client side: reading the server's
// unmasked frames in place and writing masked ones. Pure functions, so the
// client's framing is tested without a network.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace net::ws {

enum class Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

struct FrameHeader {
    bool fin = true;
    Opcode opcode = Opcode::Text;
    std::size_t headerSize = 0;
    std::uint64_t payloadSize = 0;
};

enum class HeaderResult { Ok, NeedMore, Bad };

// The header at the start of `data`. Bad for what a server must not send:
// reserved bits (no extension is negotiated), a mask, an unknown opcode, a
// fragmented or oversized control frame, a 64-bit length with its top bit set.
HeaderResult parseHeader(std::string_view data, FrameHeader& out, std::string* why = nullptr);

// A whole client frame (FIN set) with the payload masked by `mask`.
std::string encodeClientFrame(Opcode opcode, std::string_view payload, std::uint32_t mask);

// Sec-WebSocket-Accept for a Sec-WebSocket-Key.
std::string acceptKey(std::string_view key);

}  // namespace net::ws
