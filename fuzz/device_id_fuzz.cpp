// device.json as the next start reads it. Checks: no crash; the identity is
// always a valid id; a valid stored id is kept; a new one is stored and read
// back by the next start; the file's other keys survive; a file that cannot
// be read, or whose id cannot be used, is kept byte for byte beside the new one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/settings.h"
#include "fuzz_support.h"
#include "platform/device_id.h"
#include "stored_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    const std::string_view bytes = fuzz::text(data, size);
    const auto& folder = fuzz::freshFolder();
    const auto file = folder / "device.json";
    fuzz::writeFile(file, bytes);

    const auto expected = fuzz::expectedValues(bytes);
    std::string storedId;
    if (expected)
        if (auto it = expected->find(platform::StoredDeviceId::kKey); it != expected->end())
            if (auto* text = std::get_if<std::string>(&it->second)) storedId = *text;
    const bool keepsStored = platform::isValidDeviceId(storedId);
    // A readable file that names an id (of any kind) that cannot be used.
    bool replacesStored = false;
    if (expected && !keepsStored) {
        auto doc = nlohmann::json::parse(bytes, nullptr, false);
        replacesStored = doc.contains(platform::StoredDeviceId::kKey);
    }

    std::string id;
    {
        engine::Settings store(folder, "device.json");
        platform::StoredDeviceId device(store);
        id = device.get();
        fuzz::check(platform::isValidDeviceId(id), "the identity is not a valid device id");
        if (keepsStored) fuzz::check(id == storedId, "a valid stored id was replaced");
        fuzz::check(!store.dirty(), "the identity was not stored");
    }
    engine::Settings next(folder, "device.json");
    fuzz::check(next.getString(platform::StoredDeviceId::kKey) == id, "the next start reads another identity");
    if (expected) {
        fuzz::StoredValues kept = *expected;
        kept[platform::StoredDeviceId::kKey] = id;
        fuzz::checkHolds(next, kept, "after the identity was stored");
    }
    if (!expected || replacesStored) {
        auto aside = file;
        aside += ".corrupt";
        fuzz::check(fuzz::readFile(aside) == bytes, "a device file whose identity was replaced was not kept as it was");
    }
    return 0;
}
