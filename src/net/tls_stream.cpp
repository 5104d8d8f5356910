/*
 * Runs the client side of TLS between a caller and an asynchronous stream, using an OpenSSL object
 * joined to a memory BIO pair so that OpenSSL never touches the socket. Received cipher text
 * enters the pair through feed, attempt then makes one OpenSSL call, and queueOutput moves the
 * cipher text it produced into a queue that pump sends one write at a time. The queue lives in a
 * shared box that write handlers hold, so it can outlive the stream. A TlsContext supplies the
 * trust settings, and expectHost must name the server before the handshake starts.
 */
#include "net/tls_stream.h"

#include <algorithm>
#include <climits>

namespace net {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// Room in the pair each way: several records, so a write of one record never fills it.
constexpr std::size_t kPairSize = 64 * 1024;
// One record's worth of plain text per write.
constexpr std::size_t kMaxWrite = 16 * 1024;

// Boost's category has a non-virtual destructor; this one lives in a static and is never deleted through it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Category final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "tls"; }
    std::string message(int ev) const override {
        switch (static_cast<TlsError>(ev)) {
            case TlsError::Truncated: return "stream truncated";
            case TlsError::Failed: return "TLS failure";
            case TlsError::Renegotiation: return "the server asked to renegotiate";
        }
        // Other values are OpenSSL codes stored unchanged in the error_code; without the library
        // or a known reason, the bare number is shown.
        const auto& api = cryptoApi();
        const char* reason = api.ok ? api.errReason(static_cast<unsigned long>(ev)) : nullptr;
        return reason ? reason : "TLS error " + std::to_string(ev);
    }
};
#pragma GCC diagnostic pop

// Takes the oldest entry off this thread's OpenSSL error queue, so a second call reports the next
// one.
std::string lastReason() {
    const auto& api = cryptoApi();
    const unsigned long e = api.errGet();
    const char* reason = e ? api.errReason(e) : nullptr;
    return reason ? reason : "unknown error";
}

}  // namespace

const boost::system::error_category& tlsCategory() {
    // Error categories compare by identity, so tlsTruncated relies on this single instance.
    static const Category category;
    return category;
}

bool tlsTruncated(const error_code& ec) {
    return ec.category() == tlsCategory() && ec.value() == static_cast<int>(TlsError::Truncated);
}

std::shared_ptr<TlsContext> TlsContext::make(const std::string& caFile, std::string* why) {
    const auto& api = sslApi();
    if (!api.ok) {
        *why = "OpenSSL (libssl) could not be loaded";
        return nullptr;
    }
    // Drops errors left by earlier calls, so that lastReason reports a failure from this function.
    cryptoApi().errClear();
    std::shared_ptr<TlsContext> c(new TlsContext);
    c->ctx_ = api.ctxNew(api.clientMethod());
    if (!c->ctx_) {
        *why = "cannot make a TLS context: " + lastReason();
        return nullptr;
    }
    api.ctxSetOptions(c->ctx_, SSL_OP_ALL | SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1);
    api.ctxCtrl(c->ctx_, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    // A certificate chain that does not verify fails the handshake; the name is checked
    // separately, through expectHost.
    api.ctxSetVerify(c->ctx_, SSL_VERIFY_PEER, nullptr);
    if (caFile.empty() ? api.ctxDefaultPaths(c->ctx_) != 1
                       : api.ctxLoadLocations(c->ctx_, caFile.c_str(), nullptr) != 1) {
        *why = caFile.empty() ? "cannot load the system's CA store: " + lastReason()
                              : "cannot load the CA file " + caFile + ": " + lastReason();
        return nullptr;
    }
    return c;
}

TlsContext::~TlsContext() {
    if (ctx_) sslApi().ctxFree(ctx_);
}

// On failure ssl_ stays null, which expectHost answers with false and attempt with SSL_ERROR_SSL.
TlsStream::TlsStream(const executor_type& ex, const TlsContext& ctx) : next_(ex), in_(16 * 1024) {
    out_->stream = this;
    const auto& api = sslApi();
    ssl_ = api.sslNew(ctx.native());
    if (!ssl_) return;
    BIO* inner = nullptr;
    if (cryptoApi().bioNewPair(&inner, kPairSize, &net_, kPairSize) != 1) {
        api.sslFree(ssl_);
        ssl_ = nullptr;
        net_ = nullptr;
        return;
    }
    // The SSL object now owns the inner end and frees it; net_ remains ours to free.
    api.setBio(ssl_, inner, inner);
    api.setConnectState(ssl_);
}

TlsStream::~TlsStream() {
    // A write still in flight keeps the box alive; the null tells its handler not to call pump on
    // a destroyed stream.
    out_->stream = nullptr;
    if (net_) cryptoApi().bioFree(net_);
    if (ssl_) sslApi().sslFree(ssl_);
}

bool TlsStream::expectHost(const std::string& host, bool isAddressLiteral) {
    const auto& api = sslApi();
    if (!ssl_) return false;
    if (isAddressLiteral) {
        std::string bare = host;
        // "[::1]" becomes "::1", the form the address check parses.
        if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
        return cryptoApi().paramSetIp(api.param(ssl_), bare.c_str()) == 1;
    }
    // Sends the name in the handshake (SNI) so the server can pick its certificate; setHost below
    // makes verification demand that name.
    if (api.ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str())) != 1)
        return false;
    return api.setHost(ssl_, host.c_str()) == 1;
}

TlsStream::Attempt TlsStream::attempt(Kind kind, void* data, std::size_t size) {
    if (!ssl_) return {-1, SSL_ERROR_SSL};
    const auto& api = sslApi();
    // getError also looks at the thread's error queue, so a stale entry would make this call look
    // failed.
    cryptoApi().errClear();
    int r = 0;
    switch (kind) {
        case Kind::Handshake: r = api.doHandshake(ssl_); break;
        case Kind::Read: r = api.read(ssl_, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX))); break;
        // Takes at most 16384 bytes: a 40000-byte buffer needs three calls, the last with 7232.
        case Kind::Write: r = api.write(ssl_, data, static_cast<int>(std::min(size, kMaxWrite))); break;
    }
    return {r, r > 0 ? SSL_ERROR_NONE : api.getError(ssl_, r)};
}

error_code TlsStream::errorOf(const Attempt& a) {
    if (a.error == SSL_ERROR_WANT_READ) return {static_cast<int>(TlsError::Renegotiation), tlsCategory()};
    const unsigned long e = ssl_ ? cryptoApi().errGet() : 0;
    // An error_code holds an int, so larger codes become Failed.
    if (e != 0 && e <= static_cast<unsigned long>(INT_MAX)) return {static_cast<int>(e), tlsCategory()};
    return {static_cast<int>(TlsError::Failed), tlsCategory()};
}

// Limits a socket read to what feed can store; reports 1 instead of 0 when there is no room or no
// pair.
std::size_t TlsStream::readRoom() const {
    const std::size_t room = net_ ? cryptoApi().bioWriteGuarantee(net_) : 0;
    return room > 0 ? room : 1;
}

void TlsStream::feed(std::size_t n) {
    const auto& c = cryptoApi();
    std::size_t at = 0;
    while (at < n) {
        const int put = c.bioWrite(net_, in_.data() + at, static_cast<int>(n - at));
        if (put <= 0) break;  // cannot happen: the read took at most the room there was
        at += static_cast<std::size_t>(put);
    }
}

void TlsStream::queueOutput() {
    if (!net_) return;
    const auto& c = cryptoApi();
    // Emptying the pair makes room for the next record OpenSSL writes.
    for (std::size_t pending = c.bioPending(net_); pending > 0; pending = c.bioPending(net_)) {
        std::string chunk(pending, '\0');
        const int n = c.bioRead(net_, chunk.data(), static_cast<int>(pending));
        if (n <= 0) break;
        chunk.resize(static_cast<std::size_t>(n));
        out_->queued += chunk.size();
        out_->chunks.push_back(std::move(chunk));
    }
    pump();
}

void TlsStream::pump() {
    auto box = out_;
    // Only one write runs at a time, which keeps chunks in order; after a failure nothing more is
    // sent.
    if (box->writing || box->chunks.empty() || box->failed) return;
    box->writing = true;
    // The buffer points into the front chunk, so that chunk stays queued until the handler runs.
    asio::async_write(next_, asio::buffer(box->chunks.front()), [box](error_code ec, std::size_t n) {
        box->writing = false;
        if (ec) {
            box->failed = ec;
            box->chunks.clear();
        } else {
            box->written += n;
            box->chunks.pop_front();
        }
        std::vector<std::function<void(error_code)>> ready;
        // Waiters are taken out before any is called, since a callback may add new ones; an error
        // releases them all.
        std::erase_if(box->waiters, [&](auto& w) {
            if (!ec && w.first > box->written) return false;
            ready.push_back(std::move(w.second));
            return true;
        });
        if (!ec && box->stream) box->stream->pump();
        for (auto& done : ready) done(ec);
    });
}

void TlsStream::whenFlushed(std::function<void(error_code)> done) {
    auto box = out_;
    if (box->failed || box->written >= box->queued) {
        // Posted so that done never runs inside this call.
        asio::post(next_.get_executor(), [done = std::move(done), ec = box->failed] { done(ec); });
        return;
    }
    // Waits for the bytes queued so far: with 300 queued and 100 written, done runs once written
    // reaches 300, even if more is queued meanwhile.
    box->waiters.emplace_back(box->queued, std::move(done));
}

}  // namespace net
