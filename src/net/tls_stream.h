#pragma once
// TLS over a Beast TCP stream with OpenSSL opened at first use (net/openssl_api.h):
// the SSL object talks to a memory BIO pair, and this stream moves the
// cipher text between the pair and the socket. Used in place of asio's
// ssl::stream, whose inline calls would link libssl and libcrypto into the
// executable. One read and one write may run at once, as on a socket; TLS
// records the read side produces (alerts, key updates) join the write side's
// queue, so the socket never sees two writes at once.
//
// Only this client's use is covered: a client handshake, reads and writes,
// and no TLS shutdown (the session closes the socket; the server's
// close_notify reads as eof, a cut connection as tlsTruncated()).
#include <utility>  // first: asio 1.74 uses std::exchange without including it
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

#include "net/openssl_api.h"

namespace net {

// The settings every TLS connection of a client shares (CA store, versions).
class TlsContext {
public:
    // Loads libssl. `caFile` empty: the system's store. Null, with `why`, when that fails.
    static std::shared_ptr<TlsContext> make(const std::string& caFile, std::string* why);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* native() const { return ctx_; }

private:
    TlsContext() = default;
    SSL_CTX* ctx_ = nullptr;
};

// The errors of this stream: OpenSSL's reason codes, and these.
enum class TlsError { Truncated = 1, Failed = 2, Renegotiation = 3 };
const boost::system::error_category& tlsCategory();
// The connection ended without the server's close_notify.
bool tlsTruncated(const boost::system::error_code& ec);

class TlsStream {
public:
    using next_layer_type = boost::beast::tcp_stream;
    using executor_type = next_layer_type::executor_type;

    TlsStream(const executor_type& ex, const TlsContext& ctx);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    next_layer_type& next_layer() { return next_; }
    executor_type get_executor() { return next_.get_executor(); }

    // Before the handshake: the name sent (SNI, names only) and checked
    // against the certificate (a name, or an address literal). False when
    // OpenSSL refuses it.
    bool expectHost(const std::string& host, bool isAddressLiteral);

    // A handshake as the client; the certificate must be valid for the host.
    template <class Handler>
    void async_handshake(Handler&& handler) {
        boost::asio::async_compose<Handler, void(boost::system::error_code)>(
            Op<Kind::Handshake, boost::asio::mutable_buffer>{*this, {}}, handler, next_);
    }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
            Op<Kind::Read, boost::asio::mutable_buffer>{*this, firstOf<boost::asio::mutable_buffer>(buffers)}, token,
            next_);
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
            Op<Kind::Write, boost::asio::const_buffer>{*this, firstOf<boost::asio::const_buffer>(buffers)}, token,
            next_);
    }

private:
    enum class Kind { Handshake, Read, Write };
    enum class Step { Start, Reading, Flushed };

    // What the socket side owns, kept by its pending write even if the
    // stream goes first.
    struct Outbox {
        std::deque<std::string> chunks;
        std::uint64_t queued = 0, written = 0;
        bool writing = false;
        boost::system::error_code failed;
        std::vector<std::pair<std::uint64_t, std::function<void(boost::system::error_code)>>> waiters;
        TlsStream* stream = nullptr;  // null once the stream is gone
    };

    template <class Buffer, class Buffers>
    static Buffer firstOf(const Buffers& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            Buffer b(*it);
            if (b.size() > 0) return b;
        }
        return Buffer();
    }

    // One OpenSSL call for the op; its result and error kind.
    struct Attempt {
        int result = 0;
        int error = 0;
    };
    Attempt attempt(Kind kind, void* data, std::size_t size);
    // Moves what the SSL object wrote into the pair to the socket's queue.
    void queueOutput();
    void pump();
    // Calls `done` once everything queued so far has gone to the socket.
    void whenFlushed(std::function<void(boost::system::error_code)> done);
    boost::system::error_code errorOf(const Attempt& a);
    // Room in the pair for cipher text read from the socket.
    std::size_t readRoom() const;
    void feed(std::size_t n);

    template <Kind K, class Buffer>
    struct Op {
        TlsStream& s;
        Buffer buffer;
        Step step = Step::Start;
        std::size_t done = 0;

        template <class Self>
        void operator()(Self& self, boost::system::error_code ec = {}, std::size_t n = 0) {
            namespace asio = boost::asio;
            const bool started = step == Step::Start;
            if (step == Step::Reading) {
                if (ec == asio::error::eof) ec = {static_cast<int>(TlsError::Truncated), tlsCategory()};
                if (ec) return finish(self, ec, 0, false);
                s.feed(n);
            } else if (step == Step::Flushed) {
                return finish(self, ec, done, false);
            }
            if (K != Kind::Handshake && buffer.size() == 0) return finish(self, {}, 0, started);
            for (;;) {
                const Attempt a = s.attempt(K, const_cast<void*>(static_cast<const void*>(buffer.data())),
                                            buffer.size());
                s.queueOutput();
                if (a.result > 0) {
                    if (K == Kind::Read) return finish(self, {}, static_cast<std::size_t>(a.result), started);
                    // A handshake or write is done once its records are on the socket.
                    done = K == Kind::Write ? static_cast<std::size_t>(a.result) : 0;
                    step = Step::Flushed;
                    auto held = std::make_shared<Self>(std::move(self));
                    s.whenFlushed([held](boost::system::error_code e) { (*held)(e, 0); });
                    return;
                }
                // The pair was full: queueOutput() has emptied it.
                if (a.error == SSL_ERROR_WANT_WRITE) continue;
                if (a.error == SSL_ERROR_WANT_READ && K != Kind::Write) {
                    step = Step::Reading;
                    s.next_.async_read_some(asio::buffer(s.in_.data(), std::min(s.in_.size(), s.readRoom())),
                                            std::move(self));
                    return;
                }
                if (a.error == SSL_ERROR_ZERO_RETURN) return finish(self, asio::error::eof, 0, started);
                return finish(self, s.errorOf(a), 0, started);
            }
        }

        // A result found in the op's first call is handed over as if posted.
        template <class Self>
        void finish(Self& self, boost::system::error_code ec, std::size_t n, bool posted) {
            if (!posted) {
                if constexpr (K == Kind::Handshake) self.complete(ec);
                else self.complete(ec, n);
                return;
            }
            boost::asio::post(s.next_.get_executor(), [self = std::move(self), ec, n]() mutable {
                if constexpr (K == Kind::Handshake) self.complete(ec);
                else self.complete(ec, n);
            });
        }
    };

    next_layer_type next_;
    SSL* ssl_ = nullptr;
    BIO* net_ = nullptr;  // the pair's socket end; the SSL object owns the other
    std::vector<char> in_;
    std::shared_ptr<Outbox> out_ = std::make_shared<Outbox>();
};

}  // namespace net
