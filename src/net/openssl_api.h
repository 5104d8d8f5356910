#pragma once
// OpenSSL, opened at first use (engine::LibraryLoader) rather than linked:
// its two libraries are not mapped, relocated and bound at start, and a
// plain ws:// game never opens libssl. Only OpenSSL's headers are included
// here, for its types and constants; every call goes through these tables.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace net {

struct CryptoApi {
    bool ok = false;  // libcrypto opened and every function found
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_sha1) sha1 = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::SHA256) sha256Of = nullptr;
    decltype(&::HMAC) hmac = nullptr;
    decltype(&::EVP_CIPHER_CTX_new) cipherCtxNew = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) cipherCtxFree = nullptr;
    decltype(&::EVP_aes_128_cbc) aes128Cbc = nullptr;
    decltype(&::EVP_aes_192_cbc) aes192Cbc = nullptr;
    decltype(&::EVP_aes_256_cbc) aes256Cbc = nullptr;
    decltype(&::EVP_EncryptInit_ex) encryptInit = nullptr;
    decltype(&::EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&::EVP_EncryptFinal_ex) encryptFinal = nullptr;
    decltype(&::EVP_DecryptInit_ex) decryptInit = nullptr;
    decltype(&::EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&::EVP_DecryptFinal_ex) decryptFinal = nullptr;
    decltype(&::EVP_EncodeBlock) encodeBlock = nullptr;
    decltype(&::EVP_DecodeBlock) decodeBlock = nullptr;
    decltype(&::ERR_get_error) errGet = nullptr;
    decltype(&::ERR_clear_error) errClear = nullptr;
    decltype(&::ERR_reason_error_string) errReason = nullptr;
    decltype(&::BIO_new_bio_pair) bioNewPair = nullptr;
    decltype(&::BIO_read) bioRead = nullptr;
    decltype(&::BIO_write) bioWrite = nullptr;
    decltype(&::BIO_ctrl_pending) bioPending = nullptr;
    decltype(&::BIO_ctrl_get_write_guarantee) bioWriteGuarantee = nullptr;
    decltype(&::BIO_free) bioFree = nullptr;
    decltype(&::X509_verify_cert_error_string) verifyErrorString = nullptr;
    decltype(&::X509_VERIFY_PARAM_set1_ip_asc) paramSetIp = nullptr;
};

struct SslApi {
    bool ok = false;  // libssl (and libcrypto) opened and every function found
    decltype(&::TLS_client_method) clientMethod = nullptr;
    decltype(&::SSL_CTX_new) ctxNew = nullptr;
    decltype(&::SSL_CTX_free) ctxFree = nullptr;
    decltype(&::SSL_CTX_set_options) ctxSetOptions = nullptr;
    decltype(&::SSL_CTX_ctrl) ctxCtrl = nullptr;
    decltype(&::SSL_CTX_set_verify) ctxSetVerify = nullptr;
    decltype(&::SSL_CTX_set_default_verify_paths) ctxDefaultPaths = nullptr;
    decltype(&::SSL_CTX_load_verify_locations) ctxLoadLocations = nullptr;
    decltype(&::SSL_new) sslNew = nullptr;
    decltype(&::SSL_free) sslFree = nullptr;
    decltype(&::SSL_set_bio) setBio = nullptr;
    decltype(&::SSL_set_connect_state) setConnectState = nullptr;
    decltype(&::SSL_do_handshake) doHandshake = nullptr;
    decltype(&::SSL_read) read = nullptr;
    decltype(&::SSL_write) write = nullptr;
    decltype(&::SSL_get_error) getError = nullptr;
    decltype(&::SSL_ctrl) ctrl = nullptr;
    decltype(&::SSL_set1_host) setHost = nullptr;
    decltype(&::SSL_get0_param) param = nullptr;
    decltype(&::SSL_get_verify_result) verifyResult = nullptr;
};

// Loaded on the first call (any thread), then kept for the process's life.
const CryptoApi& cryptoApi();
const SslApi& sslApi();

}  // namespace net
