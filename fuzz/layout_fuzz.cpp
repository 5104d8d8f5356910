// Layout files: parsed, built into nodes (including the game's own layouts
// by name), drawn (their texts laid out), and written out
// as the control channel's scene snapshot. Checks: no crash; a refusal says
// why; clips pushed in a frame are popped in it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/assets.h"
#include "engine/layout.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/snapshot.h"
#include "fuzz_support.h"
#include "text_canvas.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    static const bool assets = [] {
        Assets::get().setRoot(MARIGOLD_SOURCE_DIR "/assets");
        return true;
    }();
    (void)assets;
    std::string error;
    std::unique_ptr<Node> root = Layouts::fromText(fuzz::text(data, size), "fuzz", &error);
    if (!root) {
        fuzz::check(!error.empty(), "a refused layout without a reason");
        return 0;
    }
    fuzz::TextCanvas canvas;
    drawTree(*root, canvas);
    fuzz::check(canvas.depth() == 0, "clips left pushed after a frame");
    (void)snapshot(*root).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    root.reset();
    Node::collectGarbage();
    return 0;
}
