#pragma once
// What core asks of the loading overlay (the screens' Preloader implements it
// and sets GS::loadingOverlay while it lives): cover the screen while a
// request is under way.
#include <limits>
#include <string>

class LoadingOverlay {
public:
    static constexpr double kForever = std::numeric_limits<double>::infinity();

    virtual ~LoadingOverlay() = default;
    // Shows the overlay with `text` ("Loading ..." when empty) and hides it `seconds`
    // of game time after this latest show (never for kForever).
    virtual void show(double seconds, const std::string& text) = 0;
    // Hides the overlay and cancels the pending hide.
    virtual void hide() = 0;
    virtual bool isShowing() const = 0;
};
