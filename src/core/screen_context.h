#pragma once
// What every screen controller is given when it is created: the engine, the
// app state, the outside services and the layer the screens and their pop-ups
// live in.
namespace engine {
class Node;
class Runtime;
}  // namespace engine
namespace platform {
class Browser;
class Http;
class Share;
class SocialLogin;
class Toast;
class Vibration;
}  // namespace platform
class GS;

struct ScreenContext {
    engine::Runtime& runtime;
    GS& gs;
    platform::Browser& browser;
    platform::Http& http;
    platform::Toast& toast;
    platform::SocialLogin* socialLogin;  // may be absent (tests of other screens)
    engine::Node& screens;               // parent of the main screens; pop-ups go under it too
    platform::Share* share = nullptr;    // the share sheet; may be absent
    platform::Vibration* vibration = nullptr;  // may be absent
};
