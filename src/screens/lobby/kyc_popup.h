#pragma once
// KYCPopup: the payout details (account holder, bank, account number twice,
// IFSC code, Paytm number), prefilled from what the server holds and sent with
// "paytmKyc". Opened from the settings' "kyc"; the server's "paytmKyc" reply
// closes it. Actions: "save", "close".
#include <string>

#include "core/popup_node.h"
#include "core/request_guard.h"
#include "core/screen_context.h"

namespace engine {
class Button;
class TextInput;
}  // namespace engine

class KYCPopup : public core::PopupNode {
public:
    static constexpr const char* kReplyCode = "paytmKyc";

    static KYCPopup* open(ScreenContext& ctx, engine::Node& parent);
    explicit KYCPopup(ScreenContext& ctx);
    ~KYCPopup() override;

    void onButton(const std::string& id);
    void initKyc();
    void saveDetails();
    // Scales out, then goes.
    void closePopup();

    engine::TextInput* InputName = nullptr;
    engine::TextInput* InputBankName = nullptr;
    engine::TextInput* InputAccountNo = nullptr;
    engine::TextInput* InputConfirmAccountNo = nullptr;
    engine::TextInput* InputIFSC = nullptr;
    engine::TextInput* InputPaytmId = nullptr;
    engine::Button* saveButton = nullptr;

private:
    ScreenContext& ctx_;
    core::RequestGuard guard_;
};
