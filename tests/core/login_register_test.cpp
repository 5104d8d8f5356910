// The registration form's checks and request, and the forgot-password panel.
#include <gtest/gtest.h>

#include "login_fixture.h"
#include "screens/login/email_pattern.h"

namespace {

// The defaults form a valid registration, so a case only has to spoil the field it is about. The
// order of the members matters, because the "everything empty" case fills them by position.
struct Form {
    std::string userName = "marigold_fan", firstName = "Asha", lastName = "Rao", email = "asha.rao@example.com",
                mobile = "9876543210", password = "s3cret pass";
};

// Types the form into the screen field by field. The order of this array has to match
// registerInputs, since the two are paired by index alone: a swap would put the e-mail into the
// mobile input.
void fill(LoginFixture& f, const Form& form) {
    const std::array<const std::string*, 6> values{&form.userName, &form.firstName, &form.lastName,
                                                   &form.email,    &form.mobile,    &form.password};
    for (std::size_t i = 0; i < values.size(); ++i) f.type(f.login->registerInputs[i], *values[i]);
}

// Reads the marks in input order, so entry 3 tells about the e-mail, as registerInputs[3] does.
std::vector<bool> redLines(const LoginFixture& f) {
    std::vector<bool> out;
    for (auto* line : f.login->registerMarks) out.push_back(line->activeSelf());
    return out;
}

}  // namespace

TEST(LoginRegister, EachInvalidFieldMarksItsLineAndToastsAndSendsNothing) {
    struct Case {
        const char* what;
        // Called on a fresh valid Form just before it is typed in.
        std::function<void(Form&)> spoil;
        // Index of the expected mark, and of the input that is edited afterwards to clear it.
        int line;
        const char* toast;
    };
    const std::vector<Case> cases{
        {"no user name", [](Form& f) { f.userName.clear(); }, 0, "Please enter username!"},
        {"no first name", [](Form& f) { f.firstName.clear(); }, 1, "Please enter firstname!"},
        {"no last name", [](Form& f) { f.lastName.clear(); }, 2, "Please enter lastname!"},
        {"no e-mail", [](Form& f) { f.email.clear(); }, 3, "Please enter email!"},
        {"bad e-mail", [](Form& f) { f.email = "asha@localhost"; }, 3, "Please enter valid email!"},
        {"e-mail with a space", [](Form& f) { f.email = " asha@example.com"; }, 3, "Please enter valid email!"},
        {"no mobile", [](Form& f) { f.mobile.clear(); }, 4, "Please enter mobile number!"},
        {"short mobile", [](Form& f) { f.mobile = "987654321"; }, 4, "Please enter valid mobile number!"},
        {"no password", [](Form& f) { f.password.clear(); }, 5, "Please enter password!"},
        // Checked in order: the first failure is the one shown.
        {"everything empty", [](Form& f) { f = Form{"", "", "", "", "", ""}; }, 0, "Please enter username!"},
        {"mobile and password", [](Form& f) { f.mobile.clear(); f.password.clear(); }, 4, "Please enter mobile number!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoginFixture f;
        // Opening the panel plays a click as well, which is why two clips are expected further
        // down.
        f.login->onButton("show-register");
        Form form;
        c.spoil(form);
        // Typed after the spoiling. An empty string is typed too, so cleared fields go the same
        // way as the others.
        fill(f, form);
        f.login->onButton("register:register");
        // Six entries, one for each input. Only the first failing field may be lit: with mobile
        // and password both empty, entry 4 is true and entry 5 stays false.
        std::vector<bool> expected(6, false);
        expected[static_cast<std::size_t>(c.line)] = true;
        EXPECT_EQ(redLines(f), expected);
        EXPECT_EQ(f.toasts(), std::vector<std::string>{c.toast});
        EXPECT_TRUE(f.sender.sent.empty());
        // The loading overlay belongs to a request that was sent, so a refused form must not leave
        // it up.
        EXPECT_FALSE(f.preloader->isShowing());
        EXPECT_EQ(f.audio.played(), (std::vector<int>{GS::kClipClick, GS::kClipClick}));

        // Editing the marked input takes its line away.
        f.type(f.login->registerInputs[static_cast<std::size_t>(c.line)], "x");
        // Editing clears the mark without checking the text again: "x" is no valid e-mail, yet its
        // line goes out.
        EXPECT_EQ(redLines(f), std::vector<bool>(6, false));
    }
}

TEST(LoginRegister, ValidFormSendsTheInputsAsTypedWithTheDevice) {
    LoginFixture f;
    // Set before the press, as it shows up in the request as "det".
    f.gs->deviceType = "android";
    Form form;
    form.userName = " spaced ";  // not trimmed
    form.mobile = "abcdefghij";  // ten characters pass; the server checks digits
    fill(f, form);
    f.login->onButton("register:register");
    auto sent = f.sender.payloads("userRegister");
    ASSERT_EQ(sent.size(), 1u);
    // The dumped text also fixes the key order. One device id fills "fid", "DeviceId" and
    // "SerialNumber".
    EXPECT_EQ(sent[0].dump(),
              R"({"ue":"EN","userName":" spaced ","firstName":"Asha","lastName":"Rao","email":"asha.rao@example.com",)"
              R"("mobile":"abcdefghij","password":"s3cret pass","fid":"device-123","ult":"login","det":"android",)"
              R"("DeviceId":"device-123","SerialNumber":"device-123"})");
    // The overlay stays up after the press, as the reply is still to come.
    EXPECT_TRUE(f.preloader->isShowing());
    EXPECT_EQ(redLines(f), std::vector<bool>(6, false));
    EXPECT_TRUE(f.toasts().empty());
}

TEST(LoginRegister, MobileLengthCountsCharactersNotBytes) {
    LoginFixture f;
    Form form;
    form.mobile = "९८७६५४३२१०";  // ten Devanagari digits, thirty bytes
    fill(f, form);
    f.login->onButton("register:register");
    // A request was sent, so the length check counted ten and not thirty.
    EXPECT_EQ(f.sender.payloads("userRegister").size(), 1u);
}

TEST(LoginRegister, PanelsOpenAndCloseBackToTheSignInPanel) {
    LoginFixture f;
    // Gives the state of all panels at once: index 0 is sign-in, 1 registration, 2 the forgot
    // panel. Comparing the whole list proves that one panel is open and the others are closed.
    auto shown = [&] {
        std::vector<bool> out;
        for (auto* panel : f.login->subObjects) out.push_back(panel->activeSelf());
        return out;
    };
    // Stops here if the count is off, since the lists compared below have three entries.
    ASSERT_EQ(f.login->subObjects.size(), 3u);
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    // Each of these buttons leads back to the sign-in panel. "register:privacy" does so too, and
    // opens no web page, as the browser check at the end confirms.
    for (const char* back : {"register:login", "register:close", "register:privacy"}) {
        f.login->onButton("show-register");
        EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));
        f.login->onButton(back);
        EXPECT_EQ(shown(), (std::vector<bool>{true, false, false})) << back;
    }
    f.login->onButton("show-forgot");
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, true}));
    f.login->onButton("forgot:close");
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(f.sender.sent.empty());
    EXPECT_TRUE(f.browser.opened().empty());
}

TEST(LoginRegister, ForgotPanelAsksForTheEmailAndSendsNothing) {
    LoginFixture f;
    f.login->onButton("show-forgot");
    f.login->onButton("forgot:next");
    EXPECT_EQ(f.toasts(), std::vector<std::string>{"Please fill mandatory fields!"});
    f.type(f.login->forgotEmailInput, "asha@example.com");
    f.login->onButton("forgot:next");
    // Still the one toast from the empty attempt: with an address filled in, pressing next adds
    // none.
    EXPECT_EQ(f.toasts().size(), 1u);
    EXPECT_TRUE(f.sender.sent.empty());
    // The panel stays open after both presses.
    EXPECT_TRUE(f.login->subObjects[2]->activeSelf());
    // One click for opening the panel and one for each press of next, whether or not the input was
    // empty.
    EXPECT_EQ(f.audio.played().size(), 3u);
}

TEST(LoginEmail, PatternTable) {
    struct Case {
        const char* email;
        bool valid;
    };
    const Case cases[] = {
        {"a@example.com", true},                 // one-letter local part
        {"1@example.com", false},                // one digit is not enough
        {"12@example.com", true},
        {"first.last@example.com", true},        // dotted local part
        {"first.last.x-y@example.co", true},
        {"a_b-c@mail-host.example.org", true},
        {"ab@x1.com", true},
        {"ab@x.com", false},                     // a label before the last needs two characters
        {"ab@1x.com", false},                    // ... the first a letter
        {"ab@example.c", false},                 // last label: 2 to 4 letters
        {"ab@example.info", true},
        {"ab@example.museum", false},
        {"ab@example.COM", true},                // either case
        {"ab@localhost", false},                 // a domain needs a dot
        {"ab@192.168.1.25", true},               // a dotted IPv4 address
        {"ab@255.255.255.255", true},
        {"ab@256.1.1.1", false},
        {"ab@1.2.3", false},
        {"ab@@example.com", false},
        {"ab example@example.com", false},
        {"", false},
        {"ab@example.com ", false},              // matched as a whole
        {"ab@exa mple.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TestEmail::isEmail(std::string_view(c.email)), c.valid) << c.email;
    // A missing address is a separate input from an empty one, and both are refused.
    EXPECT_FALSE(TestEmail::isEmail(std::nullopt));
}

TEST(LoginEmail, OverLongTextIsRefusedWithoutRunningThePattern) {
    // "@example.com" has 12 characters, so this local part brings the address to exactly
    // kMaxLength. The next check adds one more "a" and goes one over.
    const std::string local(TestEmail::kMaxLength - 12, 'a');
    EXPECT_TRUE(TestEmail::isEmail(local + "@example.com"));
    EXPECT_FALSE(TestEmail::isEmail(local + "a@example.com"));
    // Long texts a backtracking engine would chew on: refused at once, no stack exhaustion.
    EXPECT_FALSE(TestEmail::isEmail(std::string(100000, 'a') + "@example.com"));
    // 402 characters ending in "!", which cannot end a domain, so a match has to fail at the very
    // end of the text.
    EXPECT_FALSE(TestEmail::isEmail(std::string(200, 'a') + "@" + std::string(200, 'b') + "!"));
}
