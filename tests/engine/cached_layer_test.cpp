// Cached layers: a subtree drawn once into a picture and copied from it must
// look exactly like the subtree drawn as usual, in the very next frame after
// any change below it.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/assets.h"
#include "engine/sdl_renderer.h"
#include "engine/widgets.h"
#include "support/pixels.h"

using namespace engine;

namespace {

// Pixels that differ between two pictures of the same size.
int differing(SDL_Surface* a, SDL_Surface* b) {
    if (a->w != b->w || a->h != b->h) return a->w * a->h;
    int n = 0;
    for (int y = 0; y < a->h; ++y) {
        const auto* ra = static_cast<const Uint8*>(a->pixels) + y * a->pitch;
        const auto* rb = static_cast<const Uint8*>(b->pixels) + y * b->pitch;
        for (int x = 0; x < a->w; ++x) n += std::memcmp(ra + x * 4, rb + x * 4, 4) != 0;
    }
    return n;
}

std::vector<char> png(Color c) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
    std::vector<char> bytes(4096);
    SDL_RWops* rw = SDL_RWFromMem(bytes.data(), int(bytes.size()));
    IMG_SavePNG_RW(s.get(), rw, 0);
    bytes.resize(size_t(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    return bytes;
}

// A screen with a cached bottom layer (an opaque backdrop, pictures, text, a
// nested group, a half-transparent panel) and a moving part above it. Each
// frame is drawn twice: with the layer cached, and as usual for reference.
struct LayerScene {
    Node root{"root"};
    Node* holder = nullptr;
    Node* layer = nullptr;
    Image* backdrop = nullptr;
    Image* card = nullptr;
    Image* panel = nullptr;
    Label* label = nullptr;
    Node* group = nullptr;
    Image* dot = nullptr;
    Button* button = nullptr;
    Image* above = nullptr;
    std::unique_ptr<SdlRenderer> cached = SdlRenderer::createOffscreen(360, 640);
    std::unique_ptr<SdlRenderer> plain = SdlRenderer::createOffscreen(360, 640);

    LayerScene() {
        root.setSize({kLogicalWidth, kLogicalHeight});
        holder = root.emplaceChild<Node>("holder");
        holder->setSize({kLogicalWidth, kLogicalHeight});
        layer = holder->emplaceChild<Node>("layer");
        layer->setSize({kLogicalWidth, kLogicalHeight});
        layer->setCachedLayer(true);
        backdrop = layer->emplaceChild<Image>("backdrop");
        backdrop->setSize({kLogicalWidth, kLogicalHeight});
        backdrop->setColor({40, 60, 90, 255});
        card = layer->emplaceChild<Image>("card");
        card->setSprite("settings/card");
        card->setSize({320, 450});
        card->setLocalPosition({-120, 200});
        panel = layer->emplaceChild<Image>("panel");
        panel->setSize({300, 120});
        panel->setColor({255, 200, 0, 140});
        panel->setLocalPosition({100, -300});
        label = layer->emplaceChild<Label>("label", "Board");
        label->setSize({300, 60});
        label->setLocalPosition({0, -450});
        group = layer->emplaceChild<Node>("group");
        group->setLocalPosition({150, 300});
        dot = group->emplaceChild<Image>("dot");
        dot->setSize({60, 60});
        dot->setColor({200, 30, 30, 255});
        button = layer->emplaceChild<Button>("button", "go");
        button->setSize({120, 60});
        button->setLocalPosition({-200, -150});
        above = root.emplaceChild<Image>("above");
        above->setSize({80, 80});
        above->setColor({0, 255, 0, 200});
        if (plain) plain->setLayerCaching(false);
    }

    // Draws the frame both ways; returns how many pixels differ.
    int frame() {
        cached->draw(root);
        plain->draw(root);
        return differing(cached->surface(), plain->surface());
    }
    int built() const { return cached->lastFrame().layersBuilt; }
    int copied() const { return cached->lastFrame().layersCopied; }
};

}  // namespace

// Every kind of change below the layer shows in the next frame; a change
// elsewhere leaves the picture as it is.
TEST(CachedLayer, ChangesBelowTheLayerShowInTheNextFrame) {
    LayerScene s;
    ASSERT_TRUE(s.cached && s.plain);
    ASSERT_EQ(s.frame(), 0);
    EXPECT_EQ(s.built(), 1);
    EXPECT_EQ(s.frame(), 0);
    EXPECT_EQ(s.built(), 0);
    EXPECT_EQ(s.copied(), 1);
    // Under the copied picture nothing of the layer is drawn: one copy and the part above.
    EXPECT_EQ(s.cached->lastFrame().quads, 2);
    EXPECT_EQ(s.cached->lastFrame().texts, 0);

    auto red = png({255, 0, 0, 255});
    auto blue = png({0, 0, 255, 255});
    ASSERT_TRUE(Assets::get().registerImage("dyn/layer-face", red.data(), red.size()));
    Image* face = nullptr;
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"position", [&] { s.card->setLocalPosition({-100, 210}); }},
        {"size", [&] { s.panel->setSize({280, 100}); }},
        {"rotation", [&] { s.panel->setRotation(10); }},
        {"scale", [&] { s.dot->setLocalScale(1.5f); }},
        {"sprite", [&] { s.dot->setSprite("settings/chevron"); }},
        {"colour", [&] { s.backdrop->setColor({90, 40, 60, 255}); }},
        {"alpha", [&] { s.panel->setAlpha(0.5f); }},
        {"hidden", [&] { s.card->setActive(false); }},
        {"shown", [&] { s.card->setActive(true); }},
        {"scale zero", [&] { s.group->setLocalScale(0.0f); }},
        {"scale back", [&] { s.group->setLocalScale(1.0f); }},
        {"text", [&] { s.label->setText("Board two"); }},
        {"text style", [&] { s.label->setFontSize(40); }},
        {"pressed", [&] { s.button->onPointerDown({}); }},
        {"pressed tint", [&] { s.button->setPressedTint({100, 100, 100, 255}); }},
        {"disabled from outside", [&] { s.holder->setInteractable(false); }},
        {"child added", [&] { face = s.group->emplaceChild<Image>("face"); face->setSprite("dyn/layer-face"); face->setSize({40, 40}); }},
        {"picture replaced", [&] { ASSERT_TRUE(Assets::get().registerImage("dyn/layer-face", blue.data(), blue.size())); }},
        {"order", [&] { s.card->makeLastChild(); }},
        {"moved out", [&] { s.dot->setParent(s.root); }},
        {"destroyed", [&] { s.panel->destroy(); }},
        {"layer scaled", [&] { s.layer->setLocalScale(1.1f); }},
        {"parent scaled", [&] { s.holder->setLocalScale(1.2f); }},
        {"parent moved", [&] { s.holder->setLocalPosition({-20, 10}); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        EXPECT_EQ(s.frame(), 0);
        EXPECT_EQ(s.built(), 1);
        // A picture at a new size takes a few frames to be drawn exact; then the copy stands.
        for (int i = 0; i < 5 && s.copied() == 0; ++i) EXPECT_EQ(s.frame(), 0);
        EXPECT_EQ(s.copied(), 1);
    }

    // The part above moves every frame over the same picture.
    for (int i = 0; i < 3; ++i) {
        s.above->setLocalPosition({float(30 * i), float(-20 * i)});
        s.dot->setLocalPosition({0, 0});  // outside the layer now
        EXPECT_EQ(s.frame(), 0);
        EXPECT_EQ(s.built(), 0);
        EXPECT_EQ(s.copied(), 1);
    }
    Assets::get().unregisterImage("dyn/layer-face");
}

// A vector picture drawn at a new size is drawn scaled until the size holds,
// then at its exact size: the layer follows it, frame by frame.
TEST(CachedLayer, PictureAtANewSizeIsDrawnAgainOnceExact) {
    LayerScene s;
    ASSERT_TRUE(s.cached && s.plain);
    s.frame();
    s.card->setSize({300, 420});
    int builds = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(s.frame(), 0) << "frame " << i;
        builds += s.built();
    }
    EXPECT_GE(builds, 2);  // scaled first, then exact
    EXPECT_EQ(s.built(), 0);
    EXPECT_FALSE(s.cached->wantsRedraw());
}

// What cannot be kept as one opaque picture is drawn as usual, the same picture either way.
TEST(CachedLayer, LayersThatDoNotHideTheScreenAreDrawnAsUsual) {
    LayerScene s;
    ASSERT_TRUE(s.cached && s.plain);
    struct Case {
        const char* what;
        std::function<void()> apply, undo;
    };
    Node* clip = nullptr;
    Image* cover = nullptr;
    const std::vector<Case> cases = {
        {"translucent backdrop", [&] { s.backdrop->setColor({40, 60, 90, 200}); }, [&] { s.backdrop->setColor({40, 60, 90, 255}); }},
        {"backdrop short of the screen", [&] { s.backdrop->setSize({700, 1280}); }, [&] { s.backdrop->setSize({720, 1280}); }},
        {"turned", [&] { s.layer->setRotation(1); }, [&] { s.layer->setRotation(0); }},
        {"moved off an edge", [&] { s.layer->setLocalPosition({20, 0}); }, [&] { s.layer->setLocalPosition({0, 0}); }},
        {"parent translucent", [&] { s.holder->setAlpha(0.99f); }, [&] { s.holder->setAlpha(1.0f); }},
        {"under a clip",
         [&] {
             clip = s.root.emplaceChild<Node>("clip");
             clip->setSize({kLogicalWidth, kLogicalHeight});
             clip->setClipsChildren(true);
             s.holder->setParent(*clip);
             clip->makeFirstChild();
         },
         [&] {
             s.holder->setParent(s.root);
             s.holder->makeFirstChild();
             clip->destroy();
         }},
        {"caching off", [&] { s.cached->setLayerCaching(false); }, [&] { s.cached->setLayerCaching(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.apply();
        EXPECT_EQ(s.frame(), 0);
        EXPECT_EQ(s.built() + s.copied(), 0);
        c.undo();
        EXPECT_EQ(s.frame(), 0);
        EXPECT_EQ(s.built() + s.copied(), 1);  // cached again (the old picture, when nothing below changed)
    }

    // Hidden whole under a later cover: neither drawn nor kept.
    cover = s.root.emplaceChild<Image>("cover");
    cover->setSize({kLogicalWidth, kLogicalHeight});
    cover->setColor({10, 10, 10, 255});
    s.label->setText("changed while covered");
    EXPECT_EQ(s.frame(), 0);
    EXPECT_EQ(s.built(), 0);
    EXPECT_EQ(s.copied(), 0);
    cover->destroy();
    EXPECT_EQ(s.frame(), 0);
    EXPECT_EQ(s.built(), 1);

    // A layer inside a layer is part of the outer one's picture.
    Node* inner = s.group->emplaceChild<Node>("inner");
    inner->setCachedLayer(true);
    inner->emplaceChild<Image>("innerDot")->setColor({0, 0, 0, 255});
    EXPECT_EQ(s.frame(), 0);
    EXPECT_EQ(s.built(), 1);
    EXPECT_EQ(s.frame(), 0);
    EXPECT_EQ(s.copied(), 1);
    inner->find<Image>("innerDot")->setColor({255, 255, 255, 255});
    EXPECT_EQ(s.frame(), 0);
    EXPECT_EQ(s.built(), 1);
}

// The device may lose what was drawn into textures: the picture is drawn
// again, whether told directly or by SDL's event.
TEST(CachedLayer, LostPicturesAreDrawnAgain) {
    LayerScene s;
    ASSERT_TRUE(s.cached && s.plain);
    s.frame();
    s.frame();
    ASSERT_EQ(s.copied(), 1);
    s.cached->resetLayers();
    EXPECT_EQ(s.frame(), 0);
    EXPECT_EQ(s.built(), 1);
    for (Uint32 type : {Uint32(SDL_RENDER_TARGETS_RESET), Uint32(SDL_RENDER_DEVICE_RESET)}) {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
        EXPECT_EQ(s.frame(), 0);
        EXPECT_EQ(s.built(), 1);
        EXPECT_EQ(s.frame(), 0);
        EXPECT_EQ(s.copied(), 1);
    }
    SDL_FlushEvents(SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET);
}

// A window of another size gets a picture of its own size; on SDL's own
// software renderer and, where there is one, on a GPU renderer drawing into
// its frame texture.
TEST(CachedLayer, AResizedWindowGetsAPictureOfItsNewSize) {
    for (bool software : {true, false}) {
        SdlRenderer::Options options;
        options.width = 360;
        options.height = 640;
        options.vsync = false;
        options.preferSoftware = software;
        auto window = SdlRenderer::createWindow(options);
        if (!window) GTEST_SKIP() << "no window here";
        SCOPED_TRACE(window->rendererName());
        LayerScene s;
        auto shot = [&](const char* name) {
            const auto file = testpixels::screenshotDir() / name;
            EXPECT_TRUE(window->saveScreenshot(file.string()));
            return SurfacePtr(IMG_Load(file.string().c_str()));
        };
        window->draw(s.root);
        EXPECT_EQ(window->lastFrame().layersBuilt, 1);
        window->draw(s.root);
        EXPECT_EQ(window->lastFrame().layersCopied, 1);
        SDL_SetWindowSize(window->window(), 500, 700);
        window->draw(s.root);
        EXPECT_EQ(window->lastFrame().layersBuilt, 1);
        for (int i = 0; i < 5 && window->lastFrame().layersCopied == 0; ++i) window->draw(s.root);
        ASSERT_EQ(window->lastFrame().layersCopied, 1);
        SurfacePtr fromPicture = shot("layer-resized-cached.png");
        window->setLayerCaching(false);
        window->draw(s.root);
        SurfacePtr usual = shot("layer-resized-plain.png");
        ASSERT_TRUE(fromPicture && usual);
        EXPECT_EQ(fromPicture->w, 500);
        EXPECT_EQ(differing(fromPicture.get(), usual.get()), 0);
    }
}
