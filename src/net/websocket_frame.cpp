/*
 * Reads the header of a server frame, builds whole client frames and computes the handshake's
 * accept key. Nothing is kept between calls. After Ok from parseHeader() the payload starts
 * `headerSize` bytes into the data, and the caller still has to check that all `payloadSize` bytes
 * have arrived.
 */
#include "net/websocket_frame.h"

#include "net/openssl_api.h"

#include "net/aes_cipher.h"

namespace net::ws {

// Starts from the first byte on each call, so after NeedMore the caller comes back with the same
// bytes and more behind them. `out` counts only after Ok: `fin` and `opcode` are set before the
// length is known.
HeaderResult parseHeader(std::string_view data, FrameHeader& out, std::string* why) {
    auto bad = [why](const char* what) {
        if (why) *why = what;
        return HeaderResult::Bad;
    };
    if (data.size() < 2) return HeaderResult::NeedMore;
    const auto b0 = static_cast<unsigned char>(data[0]);
    const auto b1 = static_cast<unsigned char>(data[1]);
    if (b0 & 0x70) return bad("reserved bits set in a WebSocket frame");
    if (b1 & 0x80) return bad("masked WebSocket frame from the server");
    const unsigned op = b0 & 0x0Fu;
    if (op != 0 && op != 1 && op != 2 && op != 8 && op != 9 && op != 10) return bad("unknown WebSocket opcode");
    out.fin = (b0 & 0x80) != 0;
    out.opcode = static_cast<Opcode>(op);
    std::uint64_t length = b1 & 0x7Fu;
    std::size_t header = 2;
    // 126 and 127 announce a longer big-endian length. The bytes 81 7E 01 00 give 1 * 256 + 0 =
    // 256 and a header of 4.
    if (length == 126) {
        if (data.size() < 4) return HeaderResult::NeedMore;
        length = (std::uint64_t{static_cast<unsigned char>(data[2])} << 8) | static_cast<unsigned char>(data[3]);
        header = 4;
    } else if (length == 127) {
        if (data.size() < 10) return HeaderResult::NeedMore;
        length = 0;
        for (int k = 2; k < 10; ++k) length = (length << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(k)]);
        if (length >> 63) return bad("WebSocket frame length out of range");
        header = 10;
    }
    if ((op & 0x8u) && (!out.fin || length > 125)) return bad("fragmented or oversized WebSocket control frame");
    out.headerSize = header;
    out.payloadSize = length;
    return HeaderResult::Ok;
}

std::string encodeClientFrame(Opcode opcode, std::string_view payload, std::uint32_t mask) {
    std::string out;
    const std::size_t n = payload.size();
    // 14 is the largest header: 2 bytes, 8 of length, 4 of key.
    out.reserve(n + 14);
    out += static_cast<char>(0x80 | static_cast<unsigned>(opcode));
    if (n < 126) {
        out += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
        out += static_cast<char>(0x80 | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((std::uint64_t{n} >> shift) & 0xFF);
    }
    // The key goes out high byte first, and the payload is XORed in that same order, byte i with
    // key[i % 4].
    const char key[4] = {static_cast<char>(mask >> 24), static_cast<char>(mask >> 16), static_cast<char>(mask >> 8),
                         static_cast<char>(mask)};
    out.append(key, 4);
    const std::size_t start = out.size();
    out += payload;
    for (std::size_t i = 0; i < n; ++i) out[start + i] = static_cast<char>(out[start + i] ^ key[i & 3]);
    return out;
}

// SHA-1 gives 20 bytes, so the answer has 28 base64 characters.
std::string acceptKey(std::string_view key) {
    std::string text(key);
    text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const CryptoApi& api = cryptoApi();
    // Without the library no answer matches, and the handshake fails as such.
    if (!api.ok || api.digest(text.data(), text.size(), digest, &size, api.sha1(), nullptr) != 1) return {};
    return base64Encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

}  // namespace net::ws
