// The change-password pop-up: its checks, its request and its closing.
#include <gtest/gtest.h>

#include "support/open_popup.h"
#include "login_fixture.h"
#include "screens/login/change_password_ui.h"

namespace {

// The constructor body runs after LoginFixture has built the context and the root, so the pop-up
// can be opened right here and each test starts with it on screen. popup is a plain pointer to a
// node in the tree under root: it may be read after the node is destroyed, but not once
// collectGarbage() has run.
struct PopupFixture : LoginFixture {
    ChangePasswordUI* popup = nullptr;
    PopupFixture() {
        gs->session.myProfile.userName = "marigold_fan";
        popup = ChangePasswordUI::open(*ctx, root);
        runtime.advance(0.3);
    }
    // The index order is the contract with the screen: 0 is the current password, 1 the new one, 2
    // its repeat.
    void fill(const std::string& current, const std::string& fresh, const std::string& again) {
        type(popup->passwordInputs[0], current);
        type(popup->passwordInputs[1], fresh);
        type(popup->passwordInputs[2], again);
    }
    std::vector<bool> lines() const {
        std::vector<bool> out;
        for (auto* line : popup->passwordMarks) out.push_back(line->activeSelf());
        return out;
    }
};

}  // namespace

TEST(ChangePassword, OpensScaledInAsTheLatestPopUp) {
    LoginFixture f;
    auto* popup = ChangePasswordUI::open(*f.ctx, f.root);
    EXPECT_EQ(openPopup<ChangePasswordUI>(f.root), popup);
    EXPECT_EQ(popup->Obj->localScale().x, 0.0f);
    // The two steps add up to 0.31 s. The first looks at the pop-up on its way up, the second
    // after the scale has settled at exactly 1.
    f.runtime.advance(0.15);
    EXPECT_GT(popup->Obj->localScale().x, 0.5f);
    f.runtime.advance(0.16);
    EXPECT_FLOAT_EQ(popup->Obj->localScale().x, 1.0f);
    for (auto* line : popup->passwordMarks) EXPECT_FALSE(line->activeSelf());
}

TEST(ChangePassword, EachFailedCheckMarksItsLineAndKeepsThePopUp) {
    struct Case {
        const char *current, *fresh, *again;
        // Used as an index into both passwordMarks and passwordInputs, which run in the same
        // order.
        int line;
        const char* toast;
    };
    const Case cases[] = {
        {"", "new-pass", "new-pass", 0, "Please enter current password!"},
        {"old-pass", "", "new-pass", 1, "Please enter new password!"},
        {"old-pass", "new-pass", "", 2, "Please enter confirm password!"},
        {"old-pass", "new-pass", "new-pasS", 2, "Password does not match!"},
        {"old-pass", "new-pass ", "new-pass", 2, "Password does not match!"},  // compared exactly as typed
        {"", "", "", 0, "Please enter current password!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast);
        // A new fixture for each row, since toasts and played clips pile up and are compared as
        // whole lists below.
        PopupFixture f;
        f.fill(c.current, c.fresh, c.again);
        f.popup->onButton("submit");
        std::vector<bool> expected(3, false);
        expected[static_cast<std::size_t>(c.line)] = true;
        EXPECT_EQ(f.lines(), expected);
        EXPECT_EQ(f.toasts(), std::vector<std::string>{c.toast});
        EXPECT_TRUE(f.sender.sent.empty());
        EXPECT_FALSE(f.popup->closing());
        EXPECT_EQ(f.audio.played(), std::vector<int>{GS::kClipClick});
        // Typing any text takes the mark away at once, without pressing submit again.
        f.type(f.popup->passwordInputs[static_cast<std::size_t>(c.line)], "typed");
        EXPECT_EQ(f.lines(), std::vector<bool>(3, false));
    }
}

TEST(ChangePassword, SubmitSendsTheRequestAndClosesBeforeTheReply) {
    PopupFixture f;
    f.fill("old pass", "new pass", "new pass");
    f.popup->onButton("submit");
    auto sent = f.sender.payloads("changePassword");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the dumped text pins the key order and the inner spaces as well as the values. The
    // repeated password stays out of the request.
    EXPECT_EQ(sent[0].dump(), R"({"username":"marigold_fan","password":"old pass","newPassword":"new pass"})");
    EXPECT_TRUE(f.preloader->isShowing());
    EXPECT_TRUE(f.popup->closing());
    // A closing pop-up no longer counts as open, although its node is still in the tree.
    EXPECT_EQ(openPopup<ChangePasswordUI>(f.root), nullptr);

    f.popup->onButton("submit");  // a second press while it closes does nothing
    EXPECT_EQ(f.sender.sent.size(), 1u);
    f.runtime.advance(0.31);
    // Asked before the garbage collection, while the pointer can still be read.
    EXPECT_TRUE(f.popup->isDestroyed());
    engine::Node::collectGarbage();
    EXPECT_FALSE(f.root.find("ChangePasswordUI"));
}

TEST(ChangePassword, CloseSendsNothingAndOtherNamesDoNothing) {
    PopupFixture f;
    f.fill("old", "new", "new");
    // An unknown button name must leave the pop-up open.
    f.popup->onButton("ok");
    EXPECT_FALSE(f.popup->closing());
    f.popup->onButton("close");
    EXPECT_TRUE(f.popup->closing());
    // Part of the way through the closing it is still partly scaled. At 0.31 s in total it is
    // gone.
    f.runtime.advance(0.15);
    EXPECT_GT(f.popup->Obj->localScale().x, 0.0f);
    f.runtime.advance(0.16);
    EXPECT_TRUE(f.popup->isDestroyed());
    EXPECT_TRUE(f.sender.sent.empty());
    EXPECT_FALSE(f.preloader->isShowing());
}
