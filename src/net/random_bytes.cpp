/*
 * Hands out random bytes from a 256-byte pool that each thread owns, going to the kernel only when
 * the pool is empty.
 */
#include "net/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace net {
namespace {

struct Pool {
    unsigned char bytes[256];
    std::size_t left = 0;

    bool refill() {
        std::size_t got = 0;
        while (got < sizeof bytes) {
            // getrandom() may return fewer bytes than asked or be interrupted by a signal, so the
            // loop continues from what it already has.
            const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                // left is still 0 here, so a partly filled pool is never served and the next call
                // starts over.
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        left = sizeof bytes;
        return true;
    }
};

thread_local Pool pool;

}  // namespace

bool randomBytes(void* out, std::size_t size) {
    auto* to = static_cast<unsigned char*>(out);
    while (size > 0) {
        if (pool.left == 0 && !pool.refill()) return false;
        // A request for 300 bytes on a full pool copies 256, refills, then copies 44 and leaves
        // 212.
        const std::size_t n = size < pool.left ? size : pool.left;
        // Taken from the end, and wiped: no byte is handed out twice.
        unsigned char* from = pool.bytes + pool.left - n;
        std::memcpy(to, from, n);
        std::memset(from, 0, n);
        pool.left -= n;
        to += n;
        size -= n;
    }
    return true;
}

}  // namespace net
