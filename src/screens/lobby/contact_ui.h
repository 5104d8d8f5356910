#pragma once
// ContactUI: the contact pop-up. It shows the app's version beside the
// contact details its layout carries (those labels are never written).
// Actions: "close".
#include <string>

#include "core/popup_node.h"
#include "core/screen_context.h"

namespace engine {
class Label;
}
namespace platform {
class AppInfo;
}

class ContactUI : public core::PopupNode {
public:


    // Creates the pop-up under `parent` and scales it in; `info` defaults to this build's.
    static ContactUI* open(ScreenContext& ctx, engine::Node& parent, const platform::AppInfo* info = nullptr);

    explicit ContactUI(ScreenContext& ctx, const platform::AppInfo* info = nullptr);

    // Plays the click first; "close" scales out, then close().
    void onButton(const std::string& id);
    // Destroys the pop-up at once.
    void close() { destroyNow(); }

    engine::Label* versionTxt = nullptr;
    engine::Label* mailTxt = nullptr;
    engine::Label* fbTxt = nullptr;
    engine::Label* twitterTxt = nullptr;
    engine::Label* msgTxt = nullptr;

private:

    ScreenContext& ctx_;
};
