#pragma once
// Two scale effects for items inside scroll views, recomputed every frame
// (tickWidgets) from where the item is on screen:
//
//   fishEyeView  shrinks towards the sides: scale 1 at world x = 0, downScale
//                at |x| >= widthLimit, linear between.
//   CustomeFish  shrinks with the distance from a centre node: scale 1 there,
//                0.7 at divident or more away, linear between.
//
// A zero or negative widthLimit / divident (or a centre that is gone) is
// logged once per item; the item then takes the far scale anywhere off the
// point itself (fishEyeView) or keeps its scale (CustomeFish without centre).
#include <string>

#include "engine/node.h"

namespace engine {

class fishEyeView : public Node {
public:
    explicit fishEyeView(std::string name = {});
    ~fishEyeView() override;
    const char* typeName() const override { return "fishEyeView"; }

    float downScale = 0.6f;
    float widthLimit = 70.0f;
    float dist = 0.0f;  // the last clamped distance

    // One frame's scale from the world x position.
    void updateScale();

protected:
    fishEyeView(const fishEyeView& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new fishEyeView(*this)); }

private:
    bool warned_ = false;
};

class CustomeFish : public Node {
public:
    static constexpr float kFarScale = 0.7f;

    explicit CustomeFish(std::string name = {});
    ~CustomeFish() override;
    const char* typeName() const override { return "CustomeFish"; }

    // The reference point; a layout names it by its path from this node ("centre").
    NodeRef<Node> center;
    std::string centerPath;
    float divident = 128.0f;

    // One frame's scale from the distance to the centre.
    void updateScale();

protected:
    CustomeFish(const CustomeFish& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new CustomeFish(*this)); }

private:
    Node* findCenter();
    bool warned_ = false;
};

// Recomputes every live scale effect (called from tickWidgets).
void updateScaleEffects();

}  // namespace engine
