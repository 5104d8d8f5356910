/*
 * Checks the header parser, the client frame encoder and the handshake accept key against fixed
 * bytes. The parser gets server headers from one table whose rows name one of three results. The
 * encoder runs over payload sizes on both sides of each change of length form, and the test undoes
 * its mask by hand.
 */
#include "net/websocket_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using net::ws::HeaderResult;
using net::ws::Opcode;

// Appends byte by byte, so zero bytes stay in the string, where a plain literal would end at the
// first one.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out += static_cast<char>(b);
    return out;
}

TEST(WebSocketFrame, ServerHeadersOfEveryLengthForm) {
    struct Case {
        std::string in;
        HeaderResult result;
        std::size_t header;
        std::uint64_t length;
        bool fin;
    };
    // Lengths are big-endian: 0x7E then 00 7E is 126 with a 4-byte header, and 0x7F then eight
    // bytes ending 01 00 00 is 65536 with a 10-byte one.
    const Case cases[] = {
        {bytes({0x81, 0x05}), HeaderResult::Ok, 2, 5, true},
        {bytes({0x01, 0x7D}), HeaderResult::Ok, 2, 125, false},
        {bytes({0x81, 0x7E, 0x00, 0x7E}), HeaderResult::Ok, 4, 126, true},
        {bytes({0x82, 0x7E, 0xFF, 0xFF}), HeaderResult::Ok, 4, 65535, true},
        {bytes({0x81, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}), HeaderResult::Ok, 10, 65536, true},
        {bytes({0x89, 0x00}), HeaderResult::Ok, 2, 0, true},
        {bytes({0x81}), HeaderResult::NeedMore, 0, 0, true},
        {bytes({0x81, 0x7E, 0x01}), HeaderResult::NeedMore, 0, 0, true},
        {bytes({0x81, 0x7F, 0, 0, 0}), HeaderResult::NeedMore, 0, 0, true},
        {bytes({0x81, 0x85, 1, 2, 3, 4}), HeaderResult::Bad, 0, 0, true},            // masked by the server
        {bytes({0xC1, 0x01}), HeaderResult::Bad, 0, 0, true},                        // compressed: not negotiated
        {bytes({0x83, 0x01}), HeaderResult::Bad, 0, 0, true},                        // unknown opcode
        {bytes({0x09, 0x00}), HeaderResult::Bad, 0, 0, true},                        // fragmented ping
        {bytes({0x88, 0x7E, 0x00, 0x80}), HeaderResult::Bad, 0, 0, true},            // control frame > 125
        {bytes({0x81, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}), HeaderResult::Bad, 0, 0, true},  // 2^63
    };
    for (const auto& c : cases) {
        net::ws::FrameHeader h;
        std::string why;
        EXPECT_EQ(net::ws::parseHeader(c.in, h, &why), c.result) << testing::PrintToString(c.in);
        if (c.result == HeaderResult::Bad) {
            EXPECT_FALSE(why.empty());
        }
        // The parsed fields mean something for a complete header alone, so the last three columns
        // of the other rows are just fillers.
        if (c.result != HeaderResult::Ok) continue;
        EXPECT_EQ(h.headerSize, c.header);
        EXPECT_EQ(h.payloadSize, c.length);
        EXPECT_EQ(h.fin, c.fin);
    }
}

TEST(WebSocketFrame, ClientFramesAreMaskedWithTheirLengthForm) {
    for (std::size_t n : {0u, 5u, 125u, 126u, 65535u, 65536u}) {
        const std::string payload(n, 'p');
        const std::string frame = net::ws::encodeClientFrame(Opcode::Text, payload, 0x01020304u);
        const auto b0 = static_cast<unsigned char>(frame[0]);
        const auto b1 = static_cast<unsigned char>(frame[1]);
        EXPECT_EQ(b0, 0x81u);
        EXPECT_TRUE(b1 & 0x80u) << n;
        const std::size_t header = n < 126 ? 2 : n < 65536 ? 4 : 10;
        // A fatal check, because substr below throws if the frame is shorter than header and key.
        // For n = 126 it is 4 + 4 + 126 = 134 bytes.
        ASSERT_EQ(frame.size(), header + 4 + n);
        std::string unmasked = frame.substr(header + 4);
        // The key 0x01020304 goes out as bytes 1, 2, 3, 4 and repeats, so payload byte 5 is XORed
        // with 2.
        for (std::size_t i = 0; i < n; ++i) unmasked[i] = static_cast<char>(unmasked[i] ^ (1 + (i & 3)));
        EXPECT_EQ(unmasked, payload) << n;
    }
}

TEST(WebSocketFrame, AcceptKeyOfTheRfcExample) {
    EXPECT_EQ(net::ws::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
