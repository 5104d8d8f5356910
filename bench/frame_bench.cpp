// One frame of update and draw on the renderer a window gets here (the one
// the client uses: with an X display, SDL's software renderer when OpenGL runs
// on the CPU; without one, SDL's dummy video driver and the software
// renderer). Each benchmark reports the median and the 99th percentile of its
// frames besides the mean, and names the renderer in its label.
//   - 400 nodes (pictures, panels, rich-text labels) with 40 tweens: a busy table.
//   - the loading screen with its spinner turning: the client waiting for a server.
//   - a pop-up opening and closing over the lobby, again and again.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <vector>

#include "engine/assets.h"
#include "engine/layout.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/sdl_renderer.h"
#include "engine/widgets.h"

namespace {

using namespace engine;

// A window as the client makes one, shown at the client's default size.
std::unique_ptr<SdlRenderer> openWindow() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    Assets::get().setRoot(MARIGOLD_SOURCE_ASSETS);
    SdlRenderer::Options options;
    options.title = "frame_bench";
    options.vsync = false;  // the bench measures work, not the display's pace
    return SdlRenderer::createWindow(options);
}

// Times each frame, for the median and the 99th percentile.
class FrameTimes {
public:
    template <class Fn>
    void run(benchmark::State& state, Fn&& frame) {
        samples_.clear();
        samples_.reserve(4096);
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(seconds);
            samples_.push_back(seconds * 1e6);
        }
        if (samples_.empty()) return;
        std::sort(samples_.begin(), samples_.end());
        auto at = [&](double q) { return samples_[std::min(samples_.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples_.size())))]; };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
    }

private:
    std::vector<double> samples_;
};

void finish(benchmark::State& state, Node& root, std::unique_ptr<SdlRenderer>& renderer) {
    state.SetLabel(renderer->rendererName() + " " + std::to_string(static_cast<int>(renderer->pixelScale() * 720)) + "x" +
                   std::to_string(static_cast<int>(renderer->pixelScale() * 1280)));
    root.destroyChildren();
    Node::collectGarbage();
    renderer.reset();
    SDL_Quit();
}

void restartTween(Runtime& rt, Node& node, int i) {
    float x = static_cast<float>((i * 37) % 600 - 300);
    tweenPosition(rt.tweens, node, {x, -node.localPosition().y}, 0.5 + (i % 5) * 0.1, Ease::OutBack,
                  [&rt, &node, i] { restartTween(rt, node, i); });
}

void BM_Frame400Nodes40Tweens(benchmark::State& state) {
    auto renderer = openWindow();
    if (!renderer) {
        state.SkipWithError("no window renderer");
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
    for (int i = 0; i < 3; ++i) {  // warm the text and sprite caches
        rt.frame(1.0 / 60);
        renderer->draw(root);
    }
    FrameTimes times;
    times.run(state, [&] {
        rt.frame(1.0 / 60);
        renderer->draw(root);
    });
    state.counters["tweens"] = static_cast<double>(rt.tweens.count());
    finish(state, root, renderer);
}

void BM_LoadingScreenSpinner(benchmark::State& state) {
    auto renderer = openWindow();
    if (!renderer) {
        state.SkipWithError("no window renderer");
        return;
    }
    Node root("root");
    root.setSize({720, 1280});
    Node* screen = Layouts::instantiate("Preloader", root);
    Node* spinner = screen ? screen->find("busy/spinner") : nullptr;
    if (!spinner) {
        state.SkipWithError("no Preloader layout with busy/spinner");
        return;
    }
    for (int i = 0; i < 3; ++i) renderer->draw(root);
    FrameTimes times;
    times.run(state, [&] {
        spinner->setRotation(spinner->rotation() - 270.0f / 60.0f);
        renderer->draw(root);
    });
    finish(state, root, renderer);
}

void BM_PopupOpensOverTheLobby(benchmark::State& state) {
    auto renderer = openWindow();
    if (!renderer) {
        state.SkipWithError("no window renderer");
        return;
    }
    Runtime rt;
    Node root("root");
    root.setSize({720, 1280});
    Node* lobby = Layouts::instantiate("DashboardUI", root);
    Node* popup = Layouts::instantiate("SettingUI", root);
    Node* card = popup ? popup->find("Obj") : nullptr;
    if (!lobby || !card) {
        state.SkipWithError("no DashboardUI or SettingUI layout");
        return;
    }
    // Open (0.3 s), rest (0.2 s), close (0.3 s), over and over, as a player tapping the settings would.
    Scope scope;
    std::function<void()> open, close;
    open = [&] {
        card->setLocalScale({0, 0});
        tweenScale(rt.tweens, *card, {1, 1}, 0.3, Ease::OutBack, [&] { rt.scheduler.invoke(scope, 0.2, close); });
    };
    close = [&] { tweenScale(rt.tweens, *card, {0, 0}, 0.3, Ease::InBack, [&] { open(); }); };
    open();
    for (int i = 0; i < 60; ++i) {  // one whole cycle warms the caches
        rt.frame(1.0 / 60);
        renderer->draw(root);
    }
    FrameTimes times;
    times.run(state, [&] {
        rt.frame(1.0 / 60);
        renderer->draw(root);
    });
    finish(state, root, renderer);
}

// The same screen at rest, redrawn: the floor under the animation above.
void BM_PopupAtRestOverTheLobby(benchmark::State& state) {
    auto renderer = openWindow();
    if (!renderer) {
        state.SkipWithError("no window renderer");
        return;
    }
    Node root("root");
    root.setSize({720, 1280});
    Node* lobby = Layouts::instantiate("DashboardUI", root);
    Node* popup = Layouts::instantiate("SettingUI", root);
    if (!lobby || !popup) {
        state.SkipWithError("no DashboardUI or SettingUI layout");
        return;
    }
    for (int i = 0; i < 3; ++i) renderer->draw(root);
    FrameTimes times;
    times.run(state, [&] { renderer->draw(root); });
    finish(state, root, renderer);
}

}  // namespace

BENCHMARK(BM_Frame400Nodes40Tweens)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_LoadingScreenSpinner)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_PopupOpensOverTheLobby)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_PopupAtRestOverTheLobby)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK_MAIN();
