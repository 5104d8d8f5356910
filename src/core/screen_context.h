#pragma once
// What every screen controller is given when it is created: the engine, the
// app state, the outside services and the layer the screens and their pop-ups
// live in.
#include <functional>
#include <string>

namespace engine {
class Node;
class Runtime;
}  // namespace engine
namespace platform {
class Browser;
class Http;
class SaveFile;
class Share;
class SocialLogin;
class Toast;
class Vibration;
}  // namespace platform
class GS;
class AdsManager;
namespace core {
class PopupNode;
}

// The screens of another folder that a screen opens. The composition root
// (app/game.cpp) fills them in; one left empty opens nothing (a log line).
struct ScreenOpeners {
    std::function<core::PopupNode*(engine::Node& parent)> settings;  // the lobby's SettingUI
    std::function<void(engine::Node& parent)> changePassword;        // the sign-in folder's ChangePasswordUI
    std::function<void(engine::Node& parent)> onlineTables;          // OnlineTableSelection
    std::function<void(engine::Node& parent)> privateTables;         // PrivateTableUI
    std::function<void()> closeTableScreens;  // every table screen the lobby opened: the table shows
    std::function<void(const std::string& file)> replayGame;  // a game record, played on the table
};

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
    ScreenOpeners opens = {};
    AdsManager* ads = nullptr;  // the video ads; may be absent
    platform::SaveFile* saveFile = nullptr;  // saving a file where the player chooses; may be absent
    std::string gamesFolder = {};  // where the game records are kept; empty when they are not
};
