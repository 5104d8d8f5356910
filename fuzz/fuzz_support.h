#pragma once
// What the fuzz targets share: silence, a way to fail loudly, and a scratch
// folder on a memory file system (settings are fsynced on every write).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <stdlib.h>
#include <unistd.h>

#include "engine/log.h"

// On the harness's own loops (splitting, framing, checks): its edges tell the fuzzer nothing about the
// code under test, and counting them cost a tenth of a short input. AddressSanitizer still applies.
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace fuzz {

// A broken property: print it and stop, so libFuzzer keeps the input.
[[noreturn]] inline void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool ok, std::string_view what) {
    if (!ok) fail(what);
}

// Log lines cost more than the code under test; set MARIGOLD_FUZZ_LOG=1 to see them.
inline void quietLog() {
    static const bool once = [] {
        if (!std::getenv("MARIGOLD_FUZZ_LOG"))
            engine::log::setSink([](engine::log::Level, std::string_view, std::string_view) {});
        return true;
    }();
    (void)once;
}

// A fresh folder of this process, removed at exit.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string tmpl = base + "/marigold-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl.data())) fail("cannot make a scratch folder");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchFolder(), ec);
        });
        return std::filesystem::path(tmpl);
    }();
    return folder;
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
