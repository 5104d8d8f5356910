#pragma once
// Unpredictable bytes for the WebSocket's masks and handshake nonce, taken
// from a small per-thread pool that the kernel's generator refills: one
// getrandom() per few dozen frames instead of a library call (and a getpid())
// per frame.
#include <cstddef>

namespace net {

// False (and `out` untouched past what was filled) only when the kernel
// gives nothing.
bool randomBytes(void* out, std::size_t size);

}  // namespace net
