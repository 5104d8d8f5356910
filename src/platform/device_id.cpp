/*
 * Produces the device's id and keeps it, together with the secret tied to it. StoredDeviceId
 * settles the id once, in its constructor: it tries the override, then the stored value, then new
 * random bytes. The secret is read last because its key contains the id. A failed write is logged
 * and the value stays in use for the run.
 */
#include "platform/device_id.h"

#include <cerrno>
#include <random>
#include <sys/random.h>

#include "engine/log.h"

namespace platform {
namespace {

constexpr const char* kTag = "device";

// getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
// until size bytes are filled. When it returns false, out may be partly filled.
bool kernelRandom(unsigned char* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::getrandom(out + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string makeRandomDeviceId() {
    unsigned char bytes[16];
    if (!kernelRandom(bytes, sizeof bytes)) {
        // std::random_device reads the same kernel source through another path.
        engine::log::warn(kTag, "getrandom failed; using std::random_device");
        std::random_device rd;
        for (auto& b : bytes) b = static_cast<unsigned char>(rd() & 0xFFu);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (unsigned char b : bytes) {
        // The high half goes first: 0xA7 gives 10 and 7, so "a7", and 16 bytes give 32 digits.
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 0x0F]);
    }
    return id;
}

bool isValidDeviceId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        // Explicit ranges accept ASCII only, whereas isalnum depends on the locale.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

StoredDeviceId::StoredDeviceId(engine::Settings& store, std::string_view override) : store_(store) {
    id_ = [&] {
        if (!override.empty()) {
            if (isValidDeviceId(override)) return std::string(override);
            engine::log::error(kTag, "ignoring --device-id: use 1 to 64 letters, digits, '-' or '_'");
        }
        std::string stored = store.getString(kKey);
        if (isValidDeviceId(stored)) return stored;
        // A store that never had the key gets its first id without a warning.
        if (store.hasKey(kKey) || store.skippedKey(kKey)) {
            // The old identity may still matter to its owner: the file is kept as it was before it is replaced.
            auto aside = store.keepCopyAside();
            engine::log::warn(kTag, "the stored device id is malformed; making a new one" +
                                        (aside ? "; the old file is kept as " + aside->string() : std::string()));
        }
        std::string made = makeRandomDeviceId();
        store.setString(kKey, made);
        if (store.dirty()) engine::log::error(kTag, "the new device id could not be stored; it lasts for this run only");
        return made;
    }();
    secret_ = store.getString(secretKey());
}

void StoredDeviceId::setSecret(std::string secret) {
    // An unchanged secret causes no write to the store.
    if (secret == secret_) return;
    secret_ = std::move(secret);
    store_.setString(secretKey(), secret_);
    if (store_.dirty()) engine::log::error(kTag, "the device secret could not be stored; it lasts for this run only");
}

}  // namespace platform
