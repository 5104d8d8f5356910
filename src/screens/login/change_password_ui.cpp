/*
 * Checks the three typed passwords on the client and, when they pass, sends the change request and
 * closes without waiting for the reply. One index ties each field name to its input and its red
 * line, and the submit check relies on the same order. A failed check shows that field's line and
 * a toast; typing in the field hides the line again.
 */
#include "screens/login/change_password_ui.h"

#include "core/gs.h"
#include "engine/widgets.h"

namespace {
constexpr std::array<const char*, 3> kFields{"current", "newPassword", "confirm"};
}

ChangePasswordUI* ChangePasswordUI::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<ChangePasswordUI*>(parent.addChild(std::make_unique<ChangePasswordUI>(ctx)));
}

ChangePasswordUI::ChangePasswordUI(ScreenContext& ctx) : PopupNode("ChangePasswordUI", ctx.runtime), ctx_(ctx) {
    _UI = this;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const std::string path = std::string("Obj/fields/") + kFields[i];
        passwordInputs[i] = require<engine::TextInput>(path);
        passwordMarks[i] = require(path + "/redLine");
        if (passwordMarks[i]) passwordMarks[i]->setActive(false);
        if (passwordInputs[i])
            passwordInputs[i]->setOnValueChanged(
                [this, i](const std::string&) { clearMark(static_cast<int>(i)); });
    }
    setClickHandler([this](const std::string& action) { onButton(action); });
}

// The index is not range-checked here: callers pass 0, 1 or 2.
void ChangePasswordUI::mark(int index, const char* toast) {
    if (auto* line = passwordMarks[static_cast<std::size_t>(index)]) line->setActive(true);
    ctx_.gs.showToast(toast);
}

void ChangePasswordUI::onButton(const std::string& name) {
    if (closing()) return;  // a press while it closes changes nothing
    ctx_.gs.playSound(GS::kClipClick);
    if (name == "close") return close();
    if (name != "submit") return;
    // A missing input leaves its text empty, so the form is refused and not sent.
    std::array<std::string, 3> text;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (passwordInputs[i]) text[i] = passwordInputs[i]->text();
    // Compared exactly as typed: a trailing space makes a different password.
    if (text[0].empty()) return mark(0, "Please enter current password!");
    if (text[1].empty()) return mark(1, "Please enter new password!");
    if (text[2].empty()) return mark(2, "Please enter confirm password!");
    if (text[1] != text[2]) return mark(2, "Password does not match!");

    ctx_.gs.showLoading(kOverlaySeconds);
    JsonValue payload = JsonValue::object();
    payload.set("username", ctx_.gs.session.myProfile.userName);
    payload.set("password", text[0]);
    // Equal to text[1] by now, so either could be sent.
    payload.set("newPassword", text[2]);
    ctx_.gs.request("changePassword", payload);
    close();
}

// Callable from outside, so an index out of range is ignored, and a missing line too.
void ChangePasswordUI::clearMark(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < passwordMarks.size() && passwordMarks[index])
        passwordMarks[index]->setActive(false);
}

