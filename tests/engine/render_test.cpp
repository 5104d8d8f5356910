#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "engine/assets.h"
#include "engine/layout.h"
#include "engine/null_renderer.h"
#include "engine/sdl_renderer.h"
#include "engine/widgets.h"
#include "support/pixels.h"

using namespace engine;

namespace {

using testpixels::pixel;
std::filesystem::path shotDir() { return testpixels::screenshotDir(); }

bool near(Color a, Color b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

int countNear(SDL_Surface* s, Rect r, Color c, int tolerance) {
    return testpixels::count(s, r, [&](Color p) { return near(p, c, tolerance); });
}

struct Scene {
    Node root{"root"};
    Scene() { root.setSize({kLogicalWidth, kLogicalHeight}); }
};

}  // namespace

TEST(Render, PreloaderScreenshotShowsArtAndItsText) {
    auto renderer = SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    Scene scene;
    Node* pre = Layouts::instantiate("Preloader", scene.root);
    ASSERT_TRUE(pre);
    auto* loadTxt = pre->find<Label>("loadTxt");
    ASSERT_TRUE(loadTxt);
    EXPECT_EQ(loadTxt->text(), "Loading ...");

    renderer->draw(scene.root);
    const auto file = shotDir() / "preloader.png";
    ASSERT_TRUE(renderer->saveScreenshot(file.string()));
    SurfacePtr shot(IMG_Load(file.string().c_str()));
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->w, 720);
    EXPECT_EQ(shot->h, 1280);

    // Not blank: gradients and art give many colours.
    std::set<Uint32> colours;
    for (int y = 0; y < shot->h; y += 3)
        for (int x = 0; x < shot->w; x += 3) {
            Color c = pixel(shot.get(), x, y);
            colours.insert(Uint32(c.r) << 16 | Uint32(c.g) << 8 | c.b);
        }
    EXPECT_GT(colours.size(), 1000u);

    // The label's white text is inside its rectangle, and goes when the label does.
    const Rect box = loadTxt->screenRect();
    const int withText = countNear(shot.get(), box, Color::white(), 40);
    EXPECT_GT(withText, 150);
    loadTxt->setActive(false);
    renderer->draw(scene.root);
    EXPECT_LT(countNear(renderer->surface(), box, Color::white(), 40), withText / 10);
}

TEST(Render, TextIsRenderedOnlyWhenItChanges) {
    auto renderer = SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    Scene scene;
    auto* a = scene.root.emplaceChild<Label>("a", "first <color=red>rich</color> <sprite=1>");
    auto* b = scene.root.emplaceChild<Label>("b", "second");
    a->setSize({400, 60});
    b->setSize({400, 60});
    b->setLocalPosition({0, 100});
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().textRenders, 2);
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().texts, 2);
    EXPECT_EQ(renderer->lastFrame().textRenders, 0);
    // Moving, fading or scaling reuses the picture; new text does not.
    a->setLocalPosition({10, 10});
    a->setAlpha(0.5f);
    b->setLocalScale(1.5f);
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().textRenders, 0);
    b->setText("changed");
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().textRenders, 1);
    // A new box size wraps differently.
    a->setSize({200, 60});
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().textRenders, 1);
}

TEST(Render, RadialFillCoversClockwiseFromTheTop) {
    auto renderer = SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    Scene scene;
    auto* img = scene.root.emplaceChild<Image>("timer");
    img->setSize({400, 400});
    img->setColor({0, 200, 0, 255});
    img->setFillMethod(Image::FillMethod::Radial);
    img->setFillAmount(0.25f);
    renderer->draw(scene.root);
    SDL_Surface* s = renderer->surface();
    const Color green{0, 200, 0, 255};
    // Screen centre is (360, 640); quadrant centres 100 units out.
    EXPECT_TRUE(near(pixel(s, 460, 540), green, 10));    // top right: filled
    EXPECT_FALSE(near(pixel(s, 460, 740), green, 10));   // bottom right
    EXPECT_FALSE(near(pixel(s, 260, 740), green, 10));   // bottom left
    EXPECT_FALSE(near(pixel(s, 260, 540), green, 10));   // top left
    img->setFillAmount(0.75f);
    renderer->draw(scene.root);
    EXPECT_TRUE(near(pixel(s, 460, 740), green, 10));
    EXPECT_TRUE(near(pixel(s, 260, 740), green, 10));
    EXPECT_FALSE(near(pixel(s, 260, 540), green, 10));
    img->setFillAmount(0.0f);
    renderer->draw(scene.root);
    EXPECT_FALSE(near(pixel(s, 460, 540), green, 10));
}

TEST(Render, TransformsAlphaClipAndLetterbox) {
    // A wide output: the layout is centred with bars left and right.
    auto renderer = SdlRenderer::createOffscreen(1440, 1280);
    ASSERT_TRUE(renderer);
    Scene scene;
    auto* bg = scene.root.emplaceChild<Image>("bg");
    bg->setSize({720, 1280});
    bg->setColor({0, 0, 255, 255});
    auto* group = scene.root.emplaceChild<Node>("group");
    group->setAlpha(0.5f);
    auto* red = group->emplaceChild<Image>("red");
    red->setSize({100, 100});
    red->setColor({255, 0, 0, 255});
    red->setLocalPosition({0, 300});
    auto* bar = scene.root.emplaceChild<Image>("bar");
    bar->setSize({200, 20});
    bar->setColor({255, 255, 0, 255});
    bar->setRotation(90);  // now 20 wide, 200 tall
    bar->setLocalPosition({-200, 0});
    auto* clip = scene.root.emplaceChild<Node>("clip");
    clip->setSize({100, 100});
    clip->setClipsChildren(true);
    clip->setLocalPosition({200, 0});
    auto* big = clip->emplaceChild<Image>("big");
    big->setSize({300, 300});
    big->setColor({0, 255, 0, 255});
    renderer->draw(scene.root);
    SDL_Surface* s = renderer->surface();
    const int ox = 360;  // (1440 - 720) / 2
    EXPECT_TRUE(near(pixel(s, 10, 640), Color::black(), 0));             // the bar
    EXPECT_TRUE(near(pixel(s, ox + 10, 640), {0, 0, 255, 255}, 0));      // the layout
    EXPECT_TRUE(near(pixel(s, ox + 360, 340), {128, 0, 127, 255}, 3));   // half-transparent red
    EXPECT_TRUE(near(pixel(s, ox + 160, 640 + 80), {255, 255, 0, 255}, 0));  // rotated bar: tall
    EXPECT_FALSE(near(pixel(s, ox + 160 + 60, 640), {255, 255, 0, 255}, 0));  // ... and thin
    EXPECT_TRUE(near(pixel(s, ox + 560 + 40, 640), {0, 255, 0, 255}, 0));     // inside the clip
    EXPECT_FALSE(near(pixel(s, ox + 560 + 80, 640), {0, 255, 0, 255}, 0));    // cut off
    // Window points map back to layout units through the same letterbox.
    auto p = renderer->windowToLogical({ox + 360.0f, 640.0f});
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->x, 360.0f);
    EXPECT_FLOAT_EQ(p->y, 640.0f);
}

TEST(Render, MissingSpriteAndDestroyedNodesAreHarmless) {
    auto renderer = SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    Scene scene;
    auto* img = scene.root.emplaceChild<Image>("img");
    img->setSprite("no/such/sprite");
    auto* popup = scene.root.emplaceChild<Label>("popup", "bye");
    renderer->draw(scene.root);
    popup->destroy();
    EXPECT_EQ(Node::pendingGarbage(), 1u);
    renderer->draw(scene.root);  // frees it after drawing
    EXPECT_EQ(Node::pendingGarbage(), 0u);
    EXPECT_TRUE(Assets::get().hasSprite("icons/coin"));
    EXPECT_TRUE(Assets::get().hasSprite("art/icons/coin.svg"));
    EXPECT_FALSE(Assets::get().hasSprite("icons/../../CMakeLists.txt"));
    EXPECT_FALSE(Assets::get().hasSprite("/etc/passwd"));
    NullRenderer null;
    null.draw(scene.root);
    EXPECT_EQ(null.frames(), 1u);
}

TEST(Render, RegisteredPictureIsDrawnAndReplaced) {
    auto renderer = SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    // Make two small PNGs in memory: a red one and a green one.
    auto png = [](Color c) {
        SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888));
        SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, 255));
        std::vector<char> bytes(4096);
        SDL_RWops* rw = SDL_RWFromMem(bytes.data(), int(bytes.size()));
        IMG_SavePNG_RW(s.get(), rw, 0);
        bytes.resize(size_t(SDL_RWtell(rw)));
        SDL_RWclose(rw);
        return bytes;
    };
    auto red = png({255, 0, 0, 255});
    ASSERT_TRUE(Assets::get().registerImage("dyn/avatar", red.data(), red.size()));
    EXPECT_FALSE(Assets::get().registerImage("dyn/bad", "not a picture", 13));
    Scene scene;
    auto* img = scene.root.emplaceChild<Image>("avatar");
    img->setSprite("dyn/avatar");
    img->setSize({100, 100});
    renderer->draw(scene.root);
    EXPECT_TRUE(near(pixel(renderer->surface(), 360, 640), {255, 0, 0, 255}, 0));
    auto green = png({0, 255, 0, 255});
    const auto changes = Node::changeCount();
    ASSERT_TRUE(Assets::get().registerImage("dyn/avatar", green.data(), green.size()));
    EXPECT_NE(Node::changeCount(), changes);  // the frame loop must draw again
    renderer->draw(scene.root);
    EXPECT_TRUE(near(pixel(renderer->surface(), 360, 640), {0, 255, 0, 255}, 0));
    Assets::get().unregisterImage("dyn/avatar");
}

TEST(Render, OpenGlOnTheCpuIsToldApartFromAGpu) {
    const std::pair<const char*, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"", false},
    };
    for (auto [name, software] : cases) EXPECT_EQ(SdlRenderer::isSoftwareRasteriser(name), software) << name;
}

// Decided before any GL context exists, from what the environment and the device nodes say.
TEST(Render, OpenGlOnTheCpuIsForeseenWithoutAContext) {
    struct Case {
        SdlRenderer::GlHints hints;
        bool cpu;
    };
    const Case cases[] = {
        {{"x11", "", "", false}, true},           // Xvfb, a container: no device node
        {{"x11", "", "", true}, false},
        {{"wayland", "", "", false}, true},
        {{"x11", "1", "", true}, true},           // LIBGL_ALWAYS_SOFTWARE
        {{"x11", "0", "", true}, false},
        {{"x11", "", "llvmpipe", true}, true},
        {{"x11", "", "radeonsi", true}, false},
        {{"windows", "", "", false}, false},      // other systems' drivers are not second-guessed
        {{"cocoa", "", "", false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SdlRenderer::glWouldRunOnCpu(c.hints), c.cpu)
            << c.hints.videoDriver << " '" << c.hints.alwaysSoftware << "' '" << c.hints.galliumDriver << "' "
            << c.hints.gpuDevice;
    EXPECT_EQ(SdlRenderer::parseBackend("software"), SdlRenderer::Options::Backend::Software);
    EXPECT_EQ(SdlRenderer::parseBackend("gpu"), SdlRenderer::Options::Backend::Gpu);
    EXPECT_EQ(SdlRenderer::parseBackend("auto"), SdlRenderer::Options::Backend::Auto);
    EXPECT_FALSE(SdlRenderer::parseBackend("vulkan"));
}

// Vector art is copied 1:1 once its size holds: the first picture is made at
// the size first drawn; a new size is drawn scaled (it may be a step of an
// animation) and rasterised when it has held for three frames.
TEST(Render, VectorArtIsRasterisedAtTheSizeItIsDrawnAt) {
    auto renderer = SdlRenderer::createOffscreen(720, 1280);
    ASSERT_TRUE(renderer);
    Scene scene;
    auto* flag = scene.root.emplaceChild<Image>("flag");
    flag->setSprite("flags/in");
    flag->setSize({144, 96});  // twice its own size
    auto drawnMatches = [&](int w, int h, const char* name = "flags/in") {
        SurfacePtr expected = Assets::get().loadVectorSprite(name, w, h);
        if (!expected) return -1;
        SDL_Surface* s = renderer->surface();
        const int x0 = 360 - w / 2, y0 = 640 - h / 2;
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Color e = pixel(expected.get(), x, y);
                const Color over{static_cast<std::uint8_t>(e.r * e.a / 255), static_cast<std::uint8_t>(e.g * e.a / 255),
                                 static_cast<std::uint8_t>(e.b * e.a / 255), 255};
                if (!near(pixel(s, x0 + x, y0 + y), over, 2)) ++wrong;
            }
        return wrong;
    };
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().rasterised, 1);
    EXPECT_FALSE(renderer->wantsRedraw());
    EXPECT_EQ(drawnMatches(144, 96), 0);

    flag->setSize({216, 144});
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().rasterised, 0);
    EXPECT_EQ(renderer->lastFrame().scaledVectors, 1);
    EXPECT_TRUE(renderer->wantsRedraw());  // one more frame shows it sharp
    EXPECT_GT(drawnMatches(216, 144), 0);
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().rasterised, 0);
    EXPECT_TRUE(renderer->wantsRedraw());
    renderer->draw(scene.root);  // the third frame at this size
    EXPECT_EQ(renderer->lastFrame().rasterised, 1);
    EXPECT_FALSE(renderer->wantsRedraw());
    EXPECT_EQ(drawnMatches(216, 144), 0);

    // Back to a size seen before: kept, nothing rasterised.
    flag->setSize({144, 96});
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().rasterised, 0);
    EXPECT_EQ(drawnMatches(144, 96), 0);

    // A card with see-through corners is copied in its opaque middle and blended
    // at its edges: the same picture as blending it all.
    flag->setSprite("settings/card");
    flag->setSize({320, 450});
    renderer->draw(scene.root);
    EXPECT_EQ(drawnMatches(320, 450, "settings/card"), 0);
}

// What lies under an opaque picture that hides the whole screen is not drawn;
// a translucent or clipped cover hides nothing. The picture is the same either way.
TEST(Render, NothingIsDrawnUnderAnOpaquePictureOfTheWholeScreen) {
    auto renderer = SdlRenderer::createOffscreen(360, 640);
    ASSERT_TRUE(renderer);
    Scene scene;
    for (int i = 0; i < 5; ++i) {
        auto* below = scene.root.emplaceChild<Image>("below" + std::to_string(i));
        below->setSize({300, 300});
        below->setColor({255, 0, 0, 255});
    }
    auto* cover = scene.root.emplaceChild<Image>("cover");
    cover->setSize({720, 1280});
    cover->setColor({0, 0, 255, 255});
    auto* top = scene.root.emplaceChild<Image>("top");
    top->setSize({100, 100});
    top->setColor({0, 255, 0, 255});
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().hidden, 5);
    EXPECT_TRUE(near(pixel(renderer->surface(), 180, 320), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near(pixel(renderer->surface(), 120, 320), {0, 0, 255, 255}, 0));

    cover->setColor({0, 0, 255, 200});
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().hidden, 0);
    EXPECT_GT(pixel(renderer->surface(), 120, 320).r, 0);  // the red shows through

    cover->setColor({0, 0, 255, 255});
    cover->setSize({700, 1280});  // not quite the whole screen
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().hidden, 0);

    cover->setSize({720, 1280});
    auto* clip = scene.root.emplaceChild<Node>("clip");
    clip->setSize({200, 200});
    clip->setClipsChildren(true);
    cover->setParent(*clip);  // the cut shows what is under it
    renderer->draw(scene.root);
    EXPECT_EQ(renderer->lastFrame().hidden, 0);
    EXPECT_TRUE(near(pixel(renderer->surface(), 5, 5), {0, 0, 0, 255}, 0));
}

TEST(Render, LargeTranslucentFillsBlendEveryRowOnce) {
    // The software renderer copies big translucent fills from a solid strip: every row of the fill, the last
    // partial strip included, is blended once, and nothing outside it.
    struct Case {
        float w, h;
    };
    for (const Case c : {Case{720, 1280}, Case{300, 130}, Case{250, 64}, Case{400, 65}, Case{90, 333}}) {
        SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)));
        auto renderer = SdlRenderer::createOffscreen(720, 1280);
        ASSERT_TRUE(renderer);
        Scene scene;
        auto* bg = scene.root.emplaceChild<Image>("bg");
        bg->setSize({720, 1280});
        bg->setColor({0, 0, 255, 255});
        auto* dim = scene.root.emplaceChild<Image>("dim");
        dim->setSize({c.w, c.h});
        dim->setColor({255, 0, 0, 128});
        renderer->draw(scene.root);
        SDL_Surface* s = renderer->surface();
        const Rect all{0, 0, 720, 1280};
        const int area = int(c.w) * int(c.h);
        EXPECT_EQ(countNear(s, all, {128, 0, 127, 255}, 3), area);
        EXPECT_EQ(countNear(s, all, {0, 0, 255, 255}, 0), 720 * 1280 - area);
    }
}
