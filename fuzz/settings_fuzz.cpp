// The stored settings file as the next start reads it, whatever a crash, a
// disk or a hand left in it. Checks: no crash; every 32-bit integer and text
// of a readable file is read as stored and survives the next write; an
// unreadable file is kept byte for byte beside the new one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/settings.h"
#include "fuzz_support.h"
#include "stored_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    const std::string_view bytes = fuzz::text(data, size);
    const auto& folder = fuzz::freshFolder();
    const auto file = folder / engine::Settings::kFileName;
    fuzz::writeFile(file, bytes);

    const auto expected = fuzz::expectedValues(bytes);
    {
        engine::Settings settings(folder);
        fuzz::check(settings.loadFailed() == !expected, "a file read as unreadable, or the other way round");
        if (expected) fuzz::checkHolds(settings, *expected, "on reading");
        fuzz::check(settings.setInt("fuzz.probe", 7), "a plain key was refused");
        fuzz::check(!settings.dirty(), "a write to a memory folder failed");
    }
    engine::Settings again(folder);
    fuzz::check(!again.loadFailed(), "a file we wrote cannot be read back");
    fuzz::check(again.getInt("fuzz.probe") == 7, "the value just written is not there");
    if (expected) {
        fuzz::StoredValues kept = *expected;
        kept["fuzz.probe"] = 7;
        fuzz::checkHolds(again, kept, "after a write");
    } else {
        auto aside = file;
        aside += ".corrupt";
        fuzz::check(fuzz::readFile(aside) == bytes, "an unreadable file was not kept as it was");
    }
    return 0;
}
