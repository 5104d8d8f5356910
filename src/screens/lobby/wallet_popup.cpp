/*
 * Shows the player's coin balance and runs the two forms that pay coins in and out. Depositing
 * checks the typed amount and hands over to an outside page in the browser, so the form itself
 * sends nothing to the game server; withdrawing checks the amount against the balance in the
 * session and sends a request. Both forms read amounts through one parser, and the three popups
 * ignore clicks once closing has started.
 */
#include "screens/lobby/wallet_popup.h"

#include <cctype>
#include <limits>

#include "core/format.h"
#include "core/gs.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "platform/browser.h"
#include "platform/social_login.h"

namespace {
constexpr std::string_view kTag = "wallet";

// The toggles of a group that are on, in the group's order.
engine::Toggle* firstOn(engine::ToggleGroup* group) {
    if (!group) return nullptr;
    for (engine::Toggle* t : group->toggles())
        if (t->isOn()) return t;
    return nullptr;
}
}  // namespace

namespace wallet {

std::optional<std::int32_t> parseAmount(std::string_view text) {
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    // One sign at most: "-5" gives -5, while "--5" and "- 5" fail at the digit check because their
    // second character is not a digit.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches blank text and a lone sign; without it the loop would not run and the result would
    // be 0.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // The limit is one above the 32-bit maximum because the sign is applied later: 2147483648
        // has to pass here so that -2147483648 can be read. Stopping at once also keeps a long run
        // of digits from overflowing the 64-bit value.
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    // Refuses the one value the loop lets through too many, a positive 2147483648.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string depositAddress(const std::string& base, std::int32_t amount, const std::string& userId) {
    // A base that already has a query gets '&': "pay?lang=en" with 500 and "u1" becomes
    // "pay?lang=en&amount=500&userid=u1"; a plain "pay" gets '?' instead.
    const char join = base.find('?') == std::string::npos ? '?' : '&';
    return base + join + "amount=" + std::to_string(amount) + "&userid=" + platform::percentEncode(userId);
}

std::string bankDetailsText(const std::string& bankName, const std::string& accountNumber) {
    std::string upper = bankName;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The length test keeps the subtraction from wrapping below zero on short numbers, which are
    // shown whole; "123456789" is cut to "6789".
    const std::string ending = accountNumber.size() > 5 ? accountNumber.substr(accountNumber.size() - 4) : accountNumber;
    return upper + "\nEnding With - " + ending;
}

}  // namespace wallet

// ---------------------------------------------------------------- the wallet

WalletPopup* WalletPopup::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<WalletPopup*>(parent.addChild(std::make_unique<WalletPopup>(ctx)));
}

WalletPopup::WalletPopup(ScreenContext& ctx) : PopupNode("WalletPopup", ctx.runtime), ctx_(ctx) {
    coinTxt = require<engine::Label>("Obj/balance/coinTxt");
    setClickHandler([this](const std::string& action) { onButton(action); });
    // The callback holds a bare this, so the subscription has to be gone before the popup is;
    // onClosing and the destructor both see to that.
    ctx_.gs.userDataChanged.subscribe(this, [this] { refresh(); });
    refresh();
}

WalletPopup::~WalletPopup() { ctx_.gs.userDataChanged.unsubscribeAll(this); }

void WalletPopup::onClosing() { ctx_.gs.userDataChanged.unsubscribeAll(this); }

void WalletPopup::refresh() {
    if (coinTxt) coinTxt->setText(FormatNumber(ctx_.gs.session.myProfile.chips) + " <sprite=1>");
}

void WalletPopup::onButton(const std::string& id) {
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    // The forms open beside the wallet, in the lobby.
    engine::Node& lobby = parent() ? *parent() : ctx_.screens;
    if (id == "deposit") {
        DepositPopup::open(ctx_, lobby);
    } else if (id == "withdraw") {
        const Config& kyc = ctx_.gs.serverConfig;
        // One payout method on record is enough: with only a Paytm number the form opens and shows
        // just that row. The refusal leaves the wallet open.
        if (kyc.bankName.empty() && kyc.paytmNumber.empty()) {
            ctx_.gs.showToast("Please Fill Your KYC Details!");
            return;
        }
        WithdrawalPopup::open(ctx_, lobby);
    } else if (id == "close") {
        closeAnimated();
    }
}

// ---------------------------------------------------------------- deposit

DepositPopup* DepositPopup::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<DepositPopup*>(parent.addChild(std::make_unique<DepositPopup>(ctx)));
}

DepositPopup::DepositPopup(ScreenContext& ctx) : PopupNode("DepositPopup", ctx.runtime), ctx_(ctx) {
    InputAmount = require<engine::TextInput>("Obj/InputAmount");
    ToggleDepositMethod = require<engine::ToggleGroup>("Obj/methods");
    paytmDetails = require("Obj/paytmDetails");
    closePanel = require("Obj/closePanel");
    balance = std::make_unique<InAppListing>(ctx_.gs, require<engine::Label>("Obj/coins/coinTxt"));
    setClickHandler([this](const std::string& action) { onButton(action); });
    showDepositPopup();
}

void DepositPopup::onClosing() { balance.reset(); }

void DepositPopup::showDepositPopup() {
    setActive(true);
    if (paytmDetails) paytmDetails->setActive(true);
}

void DepositPopup::onButton(const std::string& id) {
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (id == "deposit") depositAmount();
    else if (id == "close") closeAnimated();
    // "closeweb": the payment page opens in the system's browser, so there is nothing to close here.
}

void DepositPopup::depositAmount() {
    GS& gs = ctx_.gs;
    // Checks stop at the first failure, so the player sees one toast at a time. Which method is on
    // is not passed on to the address.
    if (!firstOn(ToggleDepositMethod)) return gs.showToast("Please Select a deposit method first");
    const std::string text = InputAmount ? InputAmount->text() : "";
    if (text.empty()) return gs.showToast("Please enter amount to deposit");
    // Cleared before parsing so that unreadable text leaves 0 and not the amount of an earlier
    // try. A number outside the limits does stay in the field.
    Amount = 0;
    const auto parsed = wallet::parseAmount(text);
    if (!parsed) return gs.showToast("Please enter a valid number");
    Amount = *parsed;
    // Negative input ends here too. Of the rest, 100 and 10000 themselves are accepted, 99 and
    // 10001 are not.
    if (Amount <= 0) return gs.showToast("Amount cannot be 0");
    if (Amount < kMinimum) return gs.showToast("The minimum deposit coins should be 100");
    if (Amount > kMaximum) return gs.showToast("The maximum deposit coins should be 10000");
    const std::string address = wallet::depositAddress(gs.config.depositPageUrl, Amount, gs.session.myProfile._id);
    if (!ctx_.browser.open(address)) engine::log::warn(kTag, "the payment page address is not a web address; not opened");
}

// ---------------------------------------------------------------- withdrawal

WithdrawalPopup* WithdrawalPopup::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<WithdrawalPopup*>(parent.addChild(std::make_unique<WithdrawalPopup>(ctx)));
}

WithdrawalPopup::WithdrawalPopup(ScreenContext& ctx)
    : PopupNode("WithdrawalPopup", ctx.runtime), ctx_(ctx), guard_(ctx.gs, ctx.runtime, scope()) {
    InputAmount = require<engine::TextInput>("Obj/InputAmount");
    ToggleWithdrawMethod = require<engine::ToggleGroup>("Obj/methods");
    BankDetails = require("Obj/methods/bank");
    PaytmDetails = require("Obj/methods/paytm");
    TextBankDetails = BankDetails ? BankDetails->find<engine::Label>("text") : nullptr;
    TextPaytmDetails = PaytmDetails ? PaytmDetails->find<engine::Label>("text") : nullptr;
    withdrawButton = require<engine::Button>("Obj/withdraw");
    setClickHandler([this](const std::string& action) { onButton(action); });
    // Both rows start hidden because init() only shows rows; it does not hide one.
    if (BankDetails) BankDetails->setActive(false);
    if (PaytmDetails) PaytmDetails->setActive(false);
    init();
}

void WithdrawalPopup::init() {
    if (ToggleWithdrawMethod)
        for (engine::Toggle* t : ToggleWithdrawMethod->toggles()) t->setIsOn(false, true);
    const Config& kyc = ctx_.gs.serverConfig;
    if (!kyc.bankName.empty() && BankDetails) {
        BankDetails->setActive(true);
        if (TextBankDetails) TextBankDetails->setText(wallet::bankDetailsText(kyc.bankName, kyc.bankAcNum));
    }
    if (!kyc.paytmNumber.empty() && PaytmDetails) {
        PaytmDetails->setActive(true);
        if (TextPaytmDetails) TextPaytmDetails->setText("PAYTM\n" + kyc.paytmNumber);
    }
}

void WithdrawalPopup::onButton(const std::string& id) {
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (id == "withdraw") withdrawAmount();
    else if (id == "close") closeAnimated();
}

void WithdrawalPopup::withdrawAmount() {
    GS& gs = ctx_.gs;
    engine::Toggle* method = firstOn(ToggleWithdrawMethod);
    if (!method) return gs.showToast("Please Choose Withdraw Options!");
    const std::string text = InputAmount ? InputAmount->text() : "";
    if (text.empty()) return gs.showToast("Please enter coin to withdraw");
    const auto amount = wallet::parseAmount(text);
    if (!amount) return gs.showToast("Please enter a valid number");
    if (*amount < 0) return gs.showToast("Please provide a valid amount");
    if (gs.session.myProfile.chips < *amount)
        return gs.showToast("Withdraw coins needs to be equal or less than your account balance");
    // 0 is the server's to refuse. The form stays open.
    if (!guard_.begin(kReplyCode, {withdrawButton})) return;
    // The guard comes after the input checks, so refused input does not occupy it; when begin()
    // returns false neither the overlay nor the request follows.
    gs.showLoading(GS::kRequestOverlaySeconds);
    JsonValue data = JsonValue::object();
    data.set("userId", gs.session.myProfile._id);
    data.set("amount", *amount);
    // The toggle's node name is the value sent to the server, so renaming a toggle in the layout
    // changes the request.
    data.set("type", method->name());
    // The same text as kReplyCode, spelled out separately; a change to one needs the other to
    // follow.
    gs.request("paytmWithDrawReq", data);
}
