/*
 * Fills two tables of function pointers by opening libcrypto and libssl at run time and looking up
 * each function by name. A caller fetches a table through cryptoApi() or sslApi(), tests its ok
 * flag, and only then calls through the pointers. The libssl table depends on the libcrypto one,
 * so asking for sslApi() loads libcrypto first, while cryptoApi() alone leaves libssl unopened.
 */
#include "net/openssl_api.h"

#include <openssl/opensslv.h>

#include <string>

#include "engine/library_loader.h"

namespace net {
namespace {

// Two macros are needed because # does not expand its argument. With a major version of 3 the
// outer one passes 3 on and the name becomes "libcrypto.so.3"; a single macro would yield
// "libcrypto.so.OPENSSL_VERSION_MAJOR".
#define MARIGOLD_STR2(x) #x
#define MARIGOLD_STR(x) MARIGOLD_STR2(x)
// The soname of the OpenSSL the client was built against.
constexpr const char* kCrypto = "libcrypto.so." MARIGOLD_STR(OPENSSL_VERSION_MAJOR);
constexpr const char* kSsl = "libssl.so." MARIGOLD_STR(OPENSSL_VERSION_MAJOR);

CryptoApi loadCrypto() {
    CryptoApi api;
    engine::LibraryLoader lib(kCrypto, "libcrypto", "crypto");
    // Leaves ok false and every pointer null, so a caller that skips the ok test would call
    // through null.
    if (!lib.opened()) return api;
    lib.get(api.digest, "EVP_Digest");
    lib.get(api.sha1, "EVP_sha1");
    lib.get(api.sha256, "EVP_sha256");
    lib.get(api.sha256Of, "SHA256");
    lib.get(api.hmac, "HMAC");
    lib.get(api.cipherCtxNew, "EVP_CIPHER_CTX_new");
    lib.get(api.cipherCtxFree, "EVP_CIPHER_CTX_free");
    lib.get(api.aes128Cbc, "EVP_aes_128_cbc");
    lib.get(api.aes192Cbc, "EVP_aes_192_cbc");
    lib.get(api.aes256Cbc, "EVP_aes_256_cbc");
    lib.get(api.encryptInit, "EVP_EncryptInit_ex");
    lib.get(api.encryptUpdate, "EVP_EncryptUpdate");
    lib.get(api.encryptFinal, "EVP_EncryptFinal_ex");
    lib.get(api.decryptInit, "EVP_DecryptInit_ex");
    lib.get(api.decryptUpdate, "EVP_DecryptUpdate");
    lib.get(api.decryptFinal, "EVP_DecryptFinal_ex");
    lib.get(api.encodeBlock, "EVP_EncodeBlock");
    lib.get(api.decodeBlock, "EVP_DecodeBlock");
    lib.get(api.errGet, "ERR_get_error");
    lib.get(api.errClear, "ERR_clear_error");
    lib.get(api.errReason, "ERR_reason_error_string");
    lib.get(api.bioNewPair, "BIO_new_bio_pair");
    lib.get(api.bioRead, "BIO_read");
    lib.get(api.bioWrite, "BIO_write");
    lib.get(api.bioPending, "BIO_ctrl_pending");
    lib.get(api.bioWriteGuarantee, "BIO_ctrl_get_write_guarantee");
    lib.get(api.bioFree, "BIO_free");
    lib.get(api.verifyErrorString, "X509_verify_cert_error_string");
    lib.get(api.paramSetIp, "X509_VERIFY_PARAM_set1_ip_asc");
    // Asked after the last get() so that it covers every lookup; a new function belongs above this
    // line.
    api.ok = lib.complete();
    return api;
}

SslApi loadSsl() {
    SslApi api;
    // Without a full libcrypto table libssl is not even tried, so a true ok here also means
    // cryptoApi().ok is true.
    if (!cryptoApi().ok) return api;
    engine::LibraryLoader lib(kSsl, "libssl", "crypto");
    if (!lib.opened()) return api;
    lib.get(api.clientMethod, "TLS_client_method");
    lib.get(api.ctxNew, "SSL_CTX_new");
    lib.get(api.ctxFree, "SSL_CTX_free");
    lib.get(api.ctxSetOptions, "SSL_CTX_set_options");
    // Many OpenSSL context settings, such as the minimum protocol version, are macros over this
    // one function and have no symbol of their own to look up. SSL_ctrl below plays the same part
    // for a single connection.
    lib.get(api.ctxCtrl, "SSL_CTX_ctrl");
    lib.get(api.ctxSetVerify, "SSL_CTX_set_verify");
    lib.get(api.ctxDefaultPaths, "SSL_CTX_set_default_verify_paths");
    lib.get(api.ctxLoadLocations, "SSL_CTX_load_verify_locations");
    lib.get(api.sslNew, "SSL_new");
    lib.get(api.sslFree, "SSL_free");
    lib.get(api.setBio, "SSL_set_bio");
    lib.get(api.setConnectState, "SSL_set_connect_state");
    lib.get(api.doHandshake, "SSL_do_handshake");
    lib.get(api.read, "SSL_read");
    lib.get(api.write, "SSL_write");
    lib.get(api.getError, "SSL_get_error");
    lib.get(api.ctrl, "SSL_ctrl");
    lib.get(api.setHost, "SSL_set1_host");
    lib.get(api.param, "SSL_get0_param");
    lib.get(api.verifyResult, "SSL_get_verify_result");
    api.ok = lib.complete();
    return api;
}

}  // namespace

const CryptoApi& cryptoApi() {
    // The language runs this initialiser once even when threads race to it. A failed load is kept
    // as well: later calls return the same table with ok false and do not try again.
    static const CryptoApi api = loadCrypto();
    return api;
}

const SslApi& sslApi() {
    static const SslApi api = loadSsl();
    return api;
}

}  // namespace net
