// The Engine.IO / Socket.IO decoder, taken the way the client's session takes
// a WebSocket text message: packet type, then the handshake, the namespace
// reply, the connect error or the event. Checks: no crash, a refused event
// says why, and encoding an event then decoding it gives the same name and
// argument back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/engineio_packet.h"

namespace {

using namespace net::eio;

bool within(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void checkEvent(std::string_view payload) {
    std::string error;
    auto event = parseEvent(payload, &error);
    if (!event) {
        fuzz::check(!error.empty(), "a refused event without a reason");
        return;
    }
    // What the client would send back with the same name and argument reads the same.
    const std::string frame = encodeEvent(event->name, event->arg.dump());
    fuzz::check(frame.rfind("42", 0) == 0, "an encoded event does not start with 42");
    auto packet = parseSocketPacket(std::string_view(frame).substr(1));
    fuzz::check(packet && packet->type == SocketType::Event && packet->nsp == "/" && !packet->ackId,
                "an encoded event does not read as an event of the default namespace");
    auto again = parseEvent(packet->payload);
    fuzz::check(again && again->name == event->name && again->arg == event->arg,
                "an encoded event does not decode to its name and argument");
}

void socketPacket(std::string_view text) {
    auto p = parseSocketPacket(text);
    if (!p) return;
    fuzz::check(within(p->payload, text), "the payload is not a part of the packet");
    fuzz::check(!p->nsp.empty() && p->nsp[0] == '/', "a namespace that does not start with /");
    fuzz::check(p->attachments >= 0, "a negative attachment count");
    switch (p->type) {
        case SocketType::Connect: (void)parseConnectSid(p->payload); break;
        case SocketType::ConnectError: (void)parseConnectError(p->payload); break;
        case SocketType::Event: checkEvent(p->payload); break;
        default: break;
    }
}

void enginePacket(std::string_view text) {
    if (text.empty()) return;
    const std::string_view data = text.substr(1);
    switch (static_cast<EngineType>(text[0])) {
        case EngineType::Open:
            if (auto h = parseHandshake(data)) {
                fuzz::check(!h->sid.empty(), "a handshake without a sid");
                fuzz::check(h->pingIntervalMs > 0 && h->pingTimeoutMs > 0, "a handshake with a ping time of 0 or less");
                fuzz::check(h->pingIntervalMs + h->pingTimeoutMs > 0, "ping times that overflow");
            }
            break;
        case EngineType::Message: socketPacket(data); break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    const std::string_view text = fuzz::text(data, size);
    enginePacket(text);
    // The same bytes as a bare Socket.IO packet and as an event payload, so
    // every decoder sees them without the fuzzer having to find the prefix.
    socketPacket(text);
    checkEvent(text);
    (void)parseConnectSid(text);
    (void)parseConnectError(text);
    return 0;
}
