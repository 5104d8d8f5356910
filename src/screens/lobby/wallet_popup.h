#pragma once
// The wallet: coins are paid in through an outside payment page and paid out
// by the game server to a bank account or a Paytm number.
//   WalletPopup      the coin balance; "deposit", "withdraw", "close"
//   DepositPopup     checks an amount and opens the payment page for it; "deposit", "close", "closeweb"
//   WithdrawalPopup  the payout methods on record, an amount checked against the balance,
//                    and the request ("paytmWithDrawReq"); "withdraw", "close"
// KYCPopup (kyc_popup.h) keeps the payout details.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/popup_node.h"
#include "core/request_guard.h"
#include "core/screen_context.h"
#include "screens/lobby/store_ui.h"

namespace engine {
class Button;
class Label;
class TextInput;
class ToggleGroup;
}  // namespace engine

namespace wallet {
// A 32-bit decimal integer with spaces around it and a leading sign allowed; nothing otherwise.
std::optional<std::int32_t> parseAmount(std::string_view text);
// The payment page's address for `amount` coins and the player `userId`: the base address with
// "amount" and "userid" added to its query (the id percent-encoded).
std::string depositAddress(const std::string& base, std::int32_t amount, const std::string& userId);
// The withdrawal form's line for a bank on record: its name in capitals and the account's ending.
std::string bankDetailsText(const std::string& bankName, const std::string& accountNumber);
}  // namespace wallet

class WalletPopup : public core::PopupNode {
public:
    static WalletPopup* open(ScreenContext& ctx, engine::Node& parent);
    explicit WalletPopup(ScreenContext& ctx);
    ~WalletPopup() override;

    void onButton(const std::string& id);
    void refresh();

    engine::Label* coinTxt = nullptr;

private:
    void onClosing() override;
    ScreenContext& ctx_;
};

class DepositPopup : public core::PopupNode {
public:
    static constexpr std::int32_t kMinimum = 100;
    static constexpr std::int32_t kMaximum = 10000;

    static DepositPopup* open(ScreenContext& ctx, engine::Node& parent);
    explicit DepositPopup(ScreenContext& ctx);

    void onButton(const std::string& id);
    void depositAmount();
    void showDepositPopup();

    engine::TextInput* InputAmount = nullptr;
    engine::ToggleGroup* ToggleDepositMethod = nullptr;
    engine::Node* paytmDetails = nullptr;
    engine::Node* closePanel = nullptr;
    std::int32_t Amount = 0;
    // The coin balance panel the deposit screen carries.
    std::unique_ptr<InAppListing> balance;

private:
    void onClosing() override;
    ScreenContext& ctx_;
};

class WithdrawalPopup : public core::PopupNode {
public:
    static constexpr const char* kReplyCode = "paytmWithDrawReq";

    static WithdrawalPopup* open(ScreenContext& ctx, engine::Node& parent);
    explicit WithdrawalPopup(ScreenContext& ctx);

    void onButton(const std::string& id);
    void init();
    void withdrawAmount();

    engine::TextInput* InputAmount = nullptr;
    engine::ToggleGroup* ToggleWithdrawMethod = nullptr;
    engine::Node* BankDetails = nullptr;
    engine::Node* PaytmDetails = nullptr;
    engine::Label* TextBankDetails = nullptr;
    engine::Label* TextPaytmDetails = nullptr;
    engine::Button* withdrawButton = nullptr;

private:
    ScreenContext& ctx_;
    core::RequestGuard guard_;
};
