// The wallet: the balance pop-up, the deposit checks and the payment page's
// address, the withdrawal form and its checks, and the KYC form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alert_ui.h"
#include "core/socket_handler.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "screens/lobby/kyc_popup.h"
#include "screens/lobby/wallet_popup.h"
#include "support/open_popup.h"
#include "tables_fixture.h"

namespace {

// Fills in the money forms, presses their buttons and checks what comes out: a toast, an address
// handed to the browser, or a request recorded by the sender. The forms work from the user id and
// balance in the session profile and from the payout details in serverConfig, and replies passed
// through route() change that state while a form is open. The tests with a table of cases build a
// new Wallet for each row, so no toast or request carries over to the next. The debug log test
// does without this fixture and wires a SocketHandler to a recording transport, so that real log
// lines can be searched.
struct Wallet : TablesFixture {
    Wallet() {
        gs().session.myProfile._id = "u-1";
        gs().session.myProfile.chips = 500;
        gs().config.depositPageUrl = "http://127.0.0.1:9/deposit";
    }
    // Feeds a server message to the client as text. A failed ASSERT leaves only this helper, not
    // the calling test, so after bad JSON the test runs on without the message having been routed.
    void route(const std::string& json) {
        auto message = JsonValue::parse(json);
        ASSERT_TRUE(message) << json;
        gs().routeMessage(*message);
    }
    // Writes straight into the stored server settings, without a reply. The tests that check
    // prefilled text call it before they open the form.
    void kycOnRecord(const std::string& bank, const std::string& account, const std::string& paytm) {
        gs().serverConfig.bankName = bank;
        gs().serverConfig.bankAcNum = account;
        gs().serverConfig.paytmNumber = paytm;
    }
    // Takes the lobby's own route and waits out the opening. The result comes from a search under
    // the screens node, so callers check it before use.
    WalletPopup* wallet() {
        lobby->onButton("wallet");
        advance(0.35);
        return openPopup<WalletPopup>(screens);
    }
    // Gives "" when there was no toast, which avoids back() on an empty list.
    std::string lastToast() const { return toasts().empty() ? "" : toasts().back(); }
};

}  // namespace

TEST(WalletPopup, TheHeadersCoinBalanceOpensItAndItFollowsTheBalance) {
    Wallet w;
    auto* pill = w.lobby->find<engine::Button>("header/coins/pill");
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->action(), "wallet");
    ASSERT_TRUE(pill->performClick());
    w.advance(0.35);
    WalletPopup* popup = openPopup<WalletPopup>(w.screens);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->coinTxt->text(), "500 <sprite=1>");
    // The balance arrives while the pop-up is open, and its label has to change without reopening.
    w.route(R"({"en":"paytmBlcUpdate","message":"Deposit received","data":{"chips":1500}})");
    EXPECT_EQ(popup->coinTxt->text(), "1.5K <sprite=1>");
    popup->onButton("close");
    w.advance(0.35);
    EXPECT_EQ(openPopup<WalletPopup>(w.screens), nullptr);
}

TEST(WalletPopup, WithdrawalNeedsPayoutDetailsOnRecord) {
    Wallet w;
    WalletPopup* popup = w.wallet();
    ASSERT_TRUE(popup);
    popup->onButton("withdraw");
    EXPECT_EQ(w.lastToast(), "Please Fill Your KYC Details!");
    EXPECT_EQ(openPopup<WithdrawalPopup>(w.screens), nullptr);
    // A Paytm number alone is enough, with both bank fields empty. The same pop-up is pressed
    // again, so the details are looked up at each press.
    w.kycOnRecord("", "", "9876543210");
    popup->onButton("withdraw");
    EXPECT_TRUE(openPopup<WithdrawalPopup>(w.screens));
    popup->onButton("deposit");
    EXPECT_TRUE(openPopup<DepositPopup>(w.screens));
}

TEST(Deposit, ChecksRunInOrderAndOnlyAnAcceptedAmountOpensThePaymentPage) {
    // The rows follow the order of the checks. Without a method even "abc" gets the method
    // message. 99999999999 exceeds 32 bits and counts as no valid number, and -5 shares the
    // message for 0. 99 and 10001 lie just outside the limits, while 100 and 10000 themselves
    // pass.
    struct Case {
        bool method;
        const char* amount;
        const char* toast;  // "" when the page opens
    } cases[] = {
        {false, "abc", "Please Select a deposit method first"},
        {true, "", "Please enter amount to deposit"},
        {true, "12a", "Please enter a valid number"},
        {true, "99999999999", "Please enter a valid number"},
        {true, "0", "Amount cannot be 0"},
        {true, "-5", "Amount cannot be 0"},
        {true, "99", "The minimum deposit coins should be 100"},
        {true, "10001", "The maximum deposit coins should be 10000"},
        {true, "100", ""},
        {true, " +10000 ", ""},
    };
    for (const auto& c : cases) {
        Wallet w;
        DepositPopup* form = DepositPopup::open(*w.ctx, *w.lobby);
        if (c.method) w.ctx->gs.session.myProfile._id = "u-1";
        if (c.method) form->ToggleDepositMethod->toggles().front()->setIsOn(true);
        form->InputAmount->setText(c.amount);
        form->onButton("deposit");
        // Looks at the first character: an empty string means that no toast is expected and the
        // page must open.
        if (*c.toast) {
            EXPECT_EQ(w.lastToast(), c.toast) << c.amount;
            EXPECT_TRUE(w.f.browser.opened().empty()) << c.amount;
        } else {
            EXPECT_TRUE(w.toasts().empty()) << c.amount;
            ASSERT_EQ(w.f.browser.opened().size(), 1u) << c.amount;
            // The address is built from the parsed number, not the typed text, so " +10000 "
            // arrives without its spaces and plus sign.
            EXPECT_EQ(w.f.browser.opened()[0], "http://127.0.0.1:9/deposit?amount=" + std::to_string(form->Amount) +
                                                   "&userid=u-1");
        }
        EXPECT_TRUE(w.sender.sent.empty());  // a deposit goes to the payment page, never to the game server
    }
}

TEST(Deposit, TheAddressKeepsTheBasesQueryAndEncodesTheId) {
    // A base without a query gets its first parameter after "?".
    EXPECT_EQ(wallet::depositAddress("http://h:1/", 100, "u-1"), "http://h:1/?amount=100&userid=u-1");
    // A base that already has a query is continued with "&". The id is percent-encoded, because a
    // raw "&" or "=" in it would be read as the start of another parameter.
    EXPECT_EQ(wallet::depositAddress("http://h:1/pay?src=app", 250, "a b&c=d/e"),
              "http://h:1/pay?src=app&amount=250&userid=a%20b%26c%3Dd%2Fe");
    // The balance panel the deposit screen carries follows the coins.
    Wallet w;
    DepositPopup* form = DepositPopup::open(*w.ctx, *w.lobby);
    ASSERT_TRUE(form->balance && form->balance->coinTxt);
    EXPECT_EQ(form->balance->coinTxt->text(), "500 <sprite=1>");
    w.route(R"({"en":"paytmBlcUpdate","message":"ok","data":{"chips":750}})");
    EXPECT_EQ(form->balance->coinTxt->text(), "750 <sprite=1>");
    // An address the browser must not open is refused there.
    w.gs().config.depositPageUrl = "file:///etc/passwd";
    // A method and a valid amount are set, so the empty browser list is down to the address and
    // not to an earlier check.
    form->ToggleDepositMethod->toggles().front()->setIsOn(true);
    form->InputAmount->setText("100");
    form->onButton("deposit");
    EXPECT_TRUE(w.f.browser.opened().empty());
}

TEST(Withdrawal, ThePayoutChoicesShowWhatIsOnRecord) {
    // Bank names are shown in capitals. An account number of six digits or more is cut to its last
    // four, so 123456 becomes 3456, while the five digits of 12345 are shown whole. A choice
    // without details is hidden.
    struct Case {
        const char* bank;
        const char* account;
        const char* paytm;
        const char* bankText;   // "" when hidden
        const char* paytmText;  // "" when hidden
    } cases[] = {
        {"State Bank", "123456", "", "STATE BANK\nEnding With - 3456", ""},
        {"sbi", "12345", "", "SBI\nEnding With - 12345", ""},
        {"", "", "9876543210", "", "PAYTM\n9876543210"},
        {"hdfc", "99887766", "9876543210", "HDFC\nEnding With - 7766", "PAYTM\n9876543210"},
    };
    for (const auto& c : cases) {
        Wallet w;
        w.kycOnRecord(c.bank, c.account, c.paytm);
        WithdrawalPopup* form = WithdrawalPopup::open(*w.ctx, *w.lobby);
        // The expected text doubles as the expected visibility: empty means hidden.
        EXPECT_EQ(form->BankDetails->activeSelf(), *c.bankText != 0) << c.bank;
        EXPECT_EQ(form->PaytmDetails->activeSelf(), *c.paytmText != 0) << c.paytm;
        if (*c.bankText) {
            EXPECT_EQ(form->TextBankDetails->text(), c.bankText);
        }
        if (*c.paytmText) {
            EXPECT_EQ(form->TextPaytmDetails->text(), c.paytmText);
        }
        // Nothing is chosen in advance, even when only one payout is on record, so the user has to
        // pick one.
        EXPECT_EQ(form->ToggleWithdrawMethod->activeToggle(), nullptr);
    }
}

TEST(Withdrawal, ChecksRunInOrderAndTheRequestNamesTheMethod) {
    // With a balance of 500, a withdrawal of 501 is refused and one of 500 goes out. A negative
    // amount is stopped here, whereas 0 passes these checks.
    struct Case {
        const char* method;  // "" for none
        const char* amount;
        const char* toast;   // "" when sent
    } cases[] = {
        {"", "10", "Please Choose Withdraw Options!"},
        {"bank", "", "Please enter coin to withdraw"},
        {"bank", "ten", "Please enter a valid number"},
        {"bank", "-1", "Please provide a valid amount"},
        {"paytm", "501", "Withdraw coins needs to be equal or less than your account balance"},
        {"paytm", "500", ""},
        {"bank", "0", ""},  // the server refuses it
    };
    for (const auto& c : cases) {
        Wallet w;
        w.kycOnRecord("sbi", "123456", "9876543210");
        WithdrawalPopup* form = WithdrawalPopup::open(*w.ctx, *w.lobby);
        // The row's method serves twice: as the name of the toggle's node and, further down, as
        // the type in the request. The cast is unchecked, so the name must match a toggle in the
        // layout.
        if (*c.method) static_cast<engine::Toggle*>(form->find(std::string("Obj/methods/") + c.method))->setIsOn(true);
        form->InputAmount->setText(c.amount);
        form->onButton("withdraw");
        const auto sent = w.sender.payloads("paytmWithDrawReq");
        if (*c.toast) {
            EXPECT_EQ(w.lastToast(), c.toast) << c.amount;
            EXPECT_TRUE(sent.empty()) << c.amount;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.amount;
        // The amount is pasted in without quotes because the request carries it as a number; the
        // type is a string.
        EXPECT_EQ(sent[0].dump(), std::string(R"({"userId":"u-1","amount":)") + c.amount + R"(,"type":")" + c.method + "\"}");
        EXPECT_TRUE(w.preloader->isShowing());
        EXPECT_FALSE(form->closing());  // the form stays open
    }
}

TEST(Withdrawal, ADoublePressSendsOneRequestAndARefusalLetsItTryAgain) {
    Wallet w;
    w.kycOnRecord("sbi", "123456", "");
    WithdrawalPopup* form = WithdrawalPopup::open(*w.ctx, *w.lobby);
    // Waits until the form has opened, since this test presses the real button instead of calling
    // onButton().
    w.advance(0.35);
    static_cast<engine::Toggle*>(form->find("Obj/methods/bank"))->setIsOn(true);
    form->InputAmount->setText("100");
    ASSERT_TRUE(form->withdrawButton->performClick());
    // The first press disables the button, so performClick() reports false and no second request
    // follows.
    EXPECT_FALSE(form->withdrawButton->performClick());
    EXPECT_EQ(w.sender.payloads("paytmWithDrawReq").size(), 1u);
    // The error reply ends the wait: its message goes into an alert and the button can be pressed
    // again.
    w.route(R"({"en":"paytmWithDrawReq","status":"error","message":"A withdrawal is already pending."})");
    EXPECT_EQ(openPopup<AlertUI>(w.screens)->msg->text(), "A withdrawal is already pending.");
    EXPECT_EQ(form->InputAmount->text(), "100");  // the form keeps its contents
    EXPECT_TRUE(form->withdrawButton->usable());
}

TEST(Kyc, TheFormIsPrefilledFromWhatTheServerHolds) {
    Wallet w;
    w.gs().serverConfig.hoderName = "Asha Rao";
    w.kycOnRecord("SBI", "123456", "");
    w.gs().serverConfig.ifsc = "SBIN0001";
    KYCPopup* form = KYCPopup::open(*w.ctx, *w.lobby);
    EXPECT_EQ(form->InputName->text(), "Asha Rao");
    EXPECT_EQ(form->InputBankName->text(), "SBI");
    EXPECT_EQ(form->InputAccountNo->text(), "123456");
    // The confirmation is filled with the same number, so saving unchanged details passes the
    // check that the two match.
    EXPECT_EQ(form->InputConfirmAccountNo->text(), "123456");
    EXPECT_EQ(form->InputIFSC->text(), "SBIN0001");
    EXPECT_EQ(form->InputPaytmId->text(), "");
}

TEST(Kyc, BankChecksRunOnlyWithoutAPaytmNumber) {
    // The first five rows each break one check, in the order in which the form makes them. The
    // last two give a Paytm number, which switches the bank checks off: empty fields pass, and so
    // do the differing account numbers 1 and 2.
    struct Case {
        const char* name;
        const char* bank;
        const char* account;
        const char* confirm;
        const char* ifsc;
        const char* paytm;
        const char* toast;  // "" when sent
    } cases[] = {
        {"", "SBI", "1", "1", "I", "", "Please enter name"},
        {"A", "", "1", "1", "I", "", "Please bank name"},
        {"A", "SBI", "", "", "I", "", "Please fill account number"},
        {"A", "SBI", "123", "124", "I", "", "Account Number do not match"},
        {"A", "SBI", "123", "123", "", "", "Please enter IFSC code"},
        {"A", "SBI", "123", "123", "I", "", ""},
        {"", "", "", "", "", "9876543210", ""},
        {"", "", "1", "2", "", "9876543210", ""},
    };
    for (const auto& c : cases) {
        Wallet w;
        KYCPopup* form = KYCPopup::open(*w.ctx, *w.lobby);
        form->InputName->setText(c.name);
        form->InputBankName->setText(c.bank);
        form->InputAccountNo->setText(c.account);
        form->InputConfirmAccountNo->setText(c.confirm);
        form->InputIFSC->setText(c.ifsc);
        form->InputPaytmId->setText(c.paytm);
        form->onButton("save");
        const auto sent = w.sender.payloads("paytmKyc");
        if (*c.toast) {
            EXPECT_EQ(w.lastToast(), c.toast) << c.name << c.bank << c.account;
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.paytm;
        // Every detail is sent, empty or not. The repeated account number is missing from the
        // request, as it only serves the comparison in the form.
        EXPECT_EQ(sent[0].dump(), std::string(R"({"userId":"u-1","hoderName":")") + c.name + R"(","bankName":")" +
                                      c.bank + R"(","bankAcNum":")" + c.account + R"(","ifsc":")" + c.ifsc +
                                      R"(","paytmNumber":")" + c.paytm + "\"}");
        EXPECT_TRUE(w.preloader->isShowing());
    }
}

TEST(Kyc, OneSaveUntilTheReplyWhichStoresTheDetailsAndClosesTheForm) {
    Wallet w;
    KYCPopup* form = KYCPopup::open(*w.ctx, *w.lobby);
    w.advance(0.35);
    form->InputPaytmId->setText("9876543210");
    ASSERT_TRUE(form->saveButton->performClick());
    // The button stays disabled until the reply, so a double press cannot save twice.
    EXPECT_FALSE(form->saveButton->performClick());
    EXPECT_EQ(w.sender.payloads("paytmKyc").size(), 1u);
    // The reply does three things in turn visible below: it stores the number, shows the toast and
    // starts closing the form.
    w.route(R"({"en":"paytmKyc","data":{"paytmNumber":"9876543210","bankName":""}})");
    EXPECT_EQ(w.gs().serverConfig.paytmNumber, "9876543210");
    EXPECT_EQ(w.lastToast(), "KYC Details updated successfully!");
    // closing() is true at once, but the node is gone only after the closing time has passed.
    EXPECT_TRUE(form->closing());
    w.advance(0.35);
    EXPECT_EQ(openPopup<KYCPopup>(w.screens), nullptr);
    // Details that are no object keep what is on record.
    w.route(R"({"en":"paytmKyc","data":"cleared"})");
    EXPECT_EQ(w.gs().serverConfig.paytmNumber, "9876543210");
    // With no form open the reply only stores the details.
    const auto toasts = w.toasts().size();
    w.route(R"({"en":"paytmKyc","data":{"paytmNumber":"111"}})");
    EXPECT_EQ(w.gs().serverConfig.paytmNumber, "111");
    EXPECT_EQ(w.toasts().size(), toasts);
}

TEST(Kyc, TheDetailsNeverReachTheDebugLog) {
    GSFixture f;
    ClientConfig values = testSceneValues();
    values.serverUrls = {"http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9"};
    GS& gs = f.make(values);
    gs.Activate();
    auto transport = std::make_unique<net::RecordingTransport>();
    // The handler takes ownership of the transport, so a plain pointer is kept beforehand to
    // inspect it. It is valid only as long as the handler lives.
    net::RecordingTransport* socket = transport.get();
    // Debug logging is on so that there are lines to search, and encryption is off so that the
    // emitted request can be read as plain text.
    SocketHandler handler(f.runtime, gs, std::move(transport), /*debugLog=*/true, /*encrypt=*/false);
    handler.Activate();
    socket->transportConnected = true;
    engine::Node screens{"screens"};
    ScreenContext ctx{f.runtime, gs, f.browser, f.http, f.toast, nullptr, screens};
    // Starts before the form is saved, so the request and the reply both fall within the captured
    // lines.
    engine::log::Capture capture;
    KYCPopup* form = KYCPopup::open(ctx, screens);
    form->InputName->setText("Asha Rao");
    form->InputBankName->setText("Canara");
    form->InputAccountNo->setText("55501234");
    form->InputConfirmAccountNo->setText("55501234");
    form->InputIFSC->setText("CNRB0009");
    form->onButton("save");
    ASSERT_EQ(socket->emitted.size(), 1u);
    EXPECT_NE(socket->emitted[0].json.find("55501234"), std::string::npos);  // the server gets them
    // The two literals join into one message. It returns the same details, which tests the log for
    // incoming traffic as well as outgoing.
    socket->deliver("res", R"({"en":"paytmKyc","data":{"hoderName":"Asha Rao","bankName":"Canara",)"
                           R"("bankAcNum":"55501234","ifsc":"CNRB0009","paytmNumber":""}})");
    EXPECT_EQ(gs.serverConfig.bankAcNum, "55501234");
    // Guards against an empty success: if nothing were logged, the search for the details would
    // pass without having looked at a line.
    bool logged = false;
    for (const auto& line : capture.lines()) {
        logged |= line.text.find("paytmKyc") != std::string::npos;
        for (const char* secret : {"Asha Rao", "Canara", "55501234", "CNRB0009"})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
    EXPECT_TRUE(logged);
    // Removes the form while the context and the game state it was opened with still exist; both
    // go out of scope right after.
    screens.destroyChildren();
    engine::Node::collectGarbage();
}

TEST(WalletAmounts, OnlyWholeNumbersInThe32BitRangeAreAmounts) {
    // Spaces around the number are ignored, and a single leading sign is accepted.
    EXPECT_EQ(wallet::parseAmount(" 42 "), 42);
    EXPECT_EQ(wallet::parseAmount("+7"), 7);
    // The lowest 32-bit value is still valid. The literal needs LL because 2147483648, without its
    // minus, does not fit a 32-bit int.
    EXPECT_EQ(wallet::parseAmount("-2147483648"), -2147483648LL);
    EXPECT_EQ(wallet::parseAmount("2147483647"), 2147483647);
    // The first entry is one above the highest value. "1.5", "1e3", "0x10" and "1 2" begin with a
    // digit, so a parser that stopped at the first odd character would wrongly return 1 or 0.
    for (const char* bad : {"2147483648", "", " ", "+", "1.5", "1e3", "0x10", "1 2", "--1"})
        EXPECT_FALSE(wallet::parseAmount(bad)) << bad;
}
