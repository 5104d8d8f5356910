// The floor of the client-bound comparison (tools/bench-compare.sh): what
// receiving a stream of pushes costs at the least. One thread, blocking
// reads of up to 1 MiB, WebSocket and Engine.IO unframing in place, and one
// simdjson (DOM) parse per event, straight from the read buffer, with the
// checks the other clients make (name, order, count). No hand-over to another
// thread, no handlers, no tree kept.
//
//   push_floor --port N [--host 127.0.0.1] [--count 100000] [--size 100] [--warm 0]
//
// --warm W reads W streams first, on the same connection, and measures the
// next; the first one's figures are printed beside as cold_*.
// Prints one JSON line like sio_compare's stream figures; exits 1 with a
// line on stderr on failure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the exit code, so main can report and leave in one statement.
int fail(const std::string& text) {
    std::cerr << "push_floor: " << text << "\n";
    return 1;
}

// User plus system time of the whole process so far. Callers subtract two readings: 1.25 s at the
// end less 1.00 s at the start is 0.25 s spent.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

// send may take only part of the data, so the view shrinks by what was accepted until it is empty.
// MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE that would end the
// process.
bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A masked client text frame (the mask is zero: masking is XOR with it).
std::string clientFrame(std::string_view text) {
    std::string f;
    // 0x81 is the final-fragment bit plus opcode 1, text.
    f += static_cast<char>(0x81);
    if (text.size() < 126) {
        f += static_cast<char>(0x80 | text.size());
    } else {
        // From 126 bytes on, the 7-bit length holds the marker 126 and the real length follows in
        // two bytes, high byte first: 300 goes out as 0x01 0x2C.
        f += static_cast<char>(0x80 | 126);
        f += static_cast<char>(text.size() >> 8);
        f += static_cast<char>(text.size() & 0xFF);
    }
    f.append(4, '\0');
    f += text;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 0;
    std::int64_t count = 100000;
    int size = 100;
    int warm = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view arg = argv[i], value = argv[i + 1];
        std::int64_t n = 0;
        // Text that is not a number leaves n at 0, which the check below rejects for --port and
        // --count. For --host n is simply not used.
        std::from_chars(value.data(), value.data() + value.size(), n);
        if (arg == "--host") host = value;
        else if (arg == "--port") port = static_cast<int>(n);
        else if (arg == "--count") count = n;
        else if (arg == "--size") size = static_cast<int>(n);
        else if (arg == "--warm") warm = static_cast<int>(n);
        else return fail("unknown option " + std::string(arg));
    }
    if (port <= 0 || port > 65535 || count < 1 || size < 0 || warm < 0 || warm > 100)
        return fail("--port is required; --count and --size positive, --warm 0..100");

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton takes only a dotted IPv4 address, so a host name such as localhost ends here too.
    if (fd < 0 || inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail("cannot connect");
    int one = 1;
    // Sends the small request frames at once instead of letting Nagle's algorithm hold them back.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Asks for the WebSocket transport directly, so there is no long-polling phase to upgrade
    // from.
    const std::string upgrade = "GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nHost: " + host +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!sendAll(fd, upgrade)) return fail("cannot send the upgrade");

    // simdjson reads up to SIMDJSON_PADDING bytes past a document: the buffer keeps them spare.
    std::vector<char> buffer((1 << 20) + simdjson::SIMDJSON_PADDING);
    // The bytes that may be filled: everything except the padding at the end.
    auto room = [&] { return buffer.size() - simdjson::SIMDJSON_PADDING; };
    simdjson::dom::parser parser;
    std::size_t have = 0;
    bool upgraded = false;
    // doneCount is -1 until the server reports its count, and -2 if that report is unreadable.
    // Neither can equal count, which is at least 1.
    std::int64_t pushes = 0, outOfOrder = 0, doneCount = -1;
    int streamsLeft = warm + 1;
    double cpuStart = 0, coldSeconds = 0, coldCpu = 0, seconds = 0, cpu = 0;
    Clock::time_point start;
    const std::string req = R"(42["req",{"en":"benchStream","data":{"count":)" + std::to_string(count) +
                            R"(,"size":)" + std::to_string(size) + "}}]";
    // Starts one stream. Counters and clocks are reset before the request is sent, so the measured
    // time includes sending it and waiting for the first push.
    auto ask = [&] {
        pushes = outOfOrder = 0;
        doneCount = -1;
        cpuStart = cpuSeconds();
        start = Clock::now();
        return sendAll(fd, clientFrame(req));
    };
    for (;;) {
        // After the move at the bottom of the loop, a full buffer means one unfinished frame fills
        // it. Without growing, recv would be asked for 0 bytes, return 0 and look like a lost
        // connection.
        if (have == room()) buffer.resize(buffer.size() * 2);  // a frame larger than the buffer
        auto n = ::recv(fd, buffer.data() + have, room() - have, 0);
        if (n <= 0) return fail("connection lost");
        have += static_cast<std::size_t>(n);
        std::size_t at = 0;
        if (!upgraded) {
            std::string_view text(buffer.data(), have);
            auto end = text.find("\r\n\r\n");
            if (end == std::string_view::npos) continue;
            if (text.substr(0, 12) != "HTTP/1.1 101") return fail("upgrade refused");
            upgraded = true;
            // Frames may arrive in the same read as the HTTP response, so parsing goes on right
            // after the blank line instead of dropping the rest.
            at = end + 4;
        }
        bool finished = false;
        // Handles each complete frame in the buffer. A break on a partial header or payload leaves
        // at on that frame's first byte, so it is parsed again once more bytes are in.
        while (!finished) {
            const auto* p = reinterpret_cast<const unsigned char*>(buffer.data() + at);
            std::size_t left = have - at;
            if (left < 2) break;
            // The low 7 bits are the length itself, or 126 or 127 to say that 2 or 8 length bytes
            // follow, high byte first: 0x01 0x2C gives 1 * 256 + 44 = 300.
            std::size_t len = p[1] & 0x7F, head = 2;
            if (len == 126) {
                if (left < 4) break;
                len = (std::size_t{p[2]} << 8) | p[3];
                head = 4;
            } else if (len == 127) {
                if (left < 10) break;
                len = 0;
                for (int k = 2; k < 10; ++k) len = (len << 8) | p[k];
                head = 10;
            }
            if (left < head + len) break;
            std::string_view payload(buffer.data() + at + head, len);
            // Moved on before the payload is looked at, so a skipped frame is consumed as well.
            // The payload view stays valid, since the buffer is neither moved nor resized inside
            // this loop.
            at += head + len;
            if ((p[0] & 0x0F) != 1 || payload.empty()) continue;
            // The session's order: the server's open packet "0" is answered with "40" to join the
            // namespace, the server's own "40" triggers the first request, and "42" carries the
            // events.
            if (payload[0] == '0') {
                if (!sendAll(fd, clientFrame("40"))) return fail("cannot join");
            } else if (payload.substr(0, 2) == "40") {
                if (!ask()) return fail("cannot ask for the stream");
            } else if (payload.substr(0, 2) == "42") {
                const auto json = payload.substr(2);
                simdjson::dom::element doc;
                // The false tells simdjson not to copy the text into a padded buffer of its own.
                // It may then read past the document, into the next frame or the spare padding.
                if (parser.parse(json.data(), json.size(), false).get(doc) != simdjson::SUCCESS)
                    return fail("bad event");
                simdjson::dom::array arr;
                simdjson::dom::element msg;
                // get returns an error code, so a nonzero result means failure here and in the
                // conditions below.
                if (doc.get_array().get(arr) != simdjson::SUCCESS || arr.size() < 2 || arr.at(1).get(msg))
                    return fail("bad event");
                std::string_view en;
                if (msg["en"].get_string().get(en)) return fail("an event without \"en\"");
                if (en == "benchPush") {
                    std::int64_t i = -1;
                    // Pushes must be numbered from 0 without gaps. After 0 and 1, a 3 is compared
                    // with 2 and counted, and so is every later push that stays one ahead. A
                    // missing number counts as well.
                    if (msg["data"]["i"].get_int64().get(i) || i != pushes) ++outOfOrder;
                    ++pushes;
                } else if (en == "benchDone") {
                    if (msg["data"]["count"].get_int64().get(doneCount)) doneCount = -2;
                    // Both readings are taken as soon as benchDone has been parsed, before the
                    // checks, and are overwritten by each stream, so the last one's remain for the
                    // output.
                    seconds = std::chrono::duration<double>(Clock::now() - start).count();
                    cpu = cpuSeconds() - cpuStart;
                    if (pushes != count || doneCount != count || outOfOrder != 0)
                        return fail("stream: " + std::to_string(pushes) + " pushes, " + std::to_string(outOfOrder) +
                                    " out of order");
                    // True for the first stream only. With --warm 2, streamsLeft is 3, 2 and 1 at
                    // this point: the first is kept as cold, the third is the measured one.
                    if (streamsLeft == warm + 1) {
                        coldSeconds = seconds;
                        coldCpu = cpu;
                    }
                    if (--streamsLeft == 0) {
                        finished = true;
                    } else if (!ask()) {
                        return fail("cannot ask for the stream");
                    }
                } else {
                    return fail("unexpected reply: " + std::string(en));
                }
            }
        }
        // Moves the unfinished frame to the front so that the next read appends to it: with have
        // 1000 and at 940, 60 bytes move. The ranges can overlap, hence memmove.
        std::memmove(buffer.data(), buffer.data() + at, have - at);
        have -= at;
        if (finished) break;
    }
    ::close(fd);
    nlohmann::ordered_json out;
    out["client"] = "floor";
    out["stream_count"] = count;
    out["stream_size"] = size;
    out["stream_seconds"] = std::round(seconds * 1e4) / 1e4;
    out["drain_per_second"] = std::llround(static_cast<double>(count) / seconds);
    // Microseconds per push to two decimals: 0.0537 s over 100000 pushes is 0.537, printed as
    // 0.54.
    out["stream_cpu_us_per_msg"] = std::round(cpu * 1e6 / static_cast<double>(count) * 100) / 100;
    // Without warm-up streams the cold figures would be the measured ones again, so they are left
    // out.
    if (warm > 0) {
        out["warm_streams"] = warm;
        out["cold_drain_per_second"] = std::llround(static_cast<double>(count) / coldSeconds);
        out["cold_cpu_us_per_msg"] = std::round(coldCpu * 1e6 / static_cast<double>(count) * 100) / 100;
    }
    std::cout << out.dump() << std::endl;
    return 0;
}
