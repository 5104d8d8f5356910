// One frame of update and draw on the software renderer: 400 nodes (pictures,
// plain panels and labels with rich text) with 40 tweens running, the load of
// a busy table screen.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include "engine/assets.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/sdl_renderer.h"
#include "engine/widgets.h"

namespace {

using namespace engine;

void restartTween(Runtime& rt, Node& node, int i) {
    float x = static_cast<float>((i * 37) % 600 - 300);
    tweenPosition(rt.tweens, node, {x, -node.localPosition().y}, 0.5 + (i % 5) * 0.1, Ease::OutBack,
                  [&rt, &node, i] { restartTween(rt, node, i); });
}

void BM_Frame400Nodes40Tweens(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    SDL_Init(SDL_INIT_VIDEO);
    Assets::get().setRoot(MARIGOLD_SOURCE_ASSETS);
    auto renderer = SdlRenderer::createOffscreen(720, 1280);
    if (!renderer) {
        state.SkipWithError("no software renderer");
        return;
    }
    Runtime rt;
    Node root("root");
    root.setSize({720, 1280});
    std::vector<Node*> movers;
    for (int i = 0; i < 400; ++i) {
        Vec2 pos{static_cast<float>((i * 53) % 680 - 340), static_cast<float>((i * 29) % 1240 - 620)};
        Node* node = nullptr;
        if (i % 4 == 0) {
            auto* label = root.emplaceChild<Label>("label" + std::to_string(i));
            label->setText("<color=#ffd54a>" + std::to_string(i * 125) + "</color> <sprite=1> coins");
            label->setSize({220, 40});
            node = label;
        } else {
            auto* image = root.emplaceChild<Image>("image" + std::to_string(i));
            image->setColor(Color(static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 3), 180, 220));
            if (i % 4 == 1) image->setSprite("art/flags/in.svg");
            image->setSize({48, 48});
            node = image;
        }
        node->setLocalPosition(pos);
        if (i % 10 == 0) movers.push_back(node);
    }
    for (std::size_t i = 0; i < movers.size(); ++i) restartTween(rt, *movers[i], static_cast<int>(i));
    rt.frame(1.0 / 60);
    renderer->draw(root);  // warm the text and sprite caches
    for (auto _ : state) {
        rt.frame(1.0 / 60);
        renderer->draw(root);
    }
    state.counters["tweens"] = static_cast<double>(rt.tweens.count());
    root.destroyChildren();
    Node::collectGarbage();
    renderer.reset();
    SDL_Quit();
}

}  // namespace

BENCHMARK(BM_Frame400Nodes40Tweens)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
