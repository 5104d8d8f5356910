/*
 * Collects the player's payout details, checks them and sends them to the server. The constructor
 * finds the inputs, registers the hook that closes the form from outside, and prefills the fields
 * from serverConfig. saveDetails() leaves the form open after sending; it closes through the hook
 * or the player's own "close".
 */
#include "screens/lobby/kyc_popup.h"

#include "core/gs.h"
#include "engine/runtime.h"
#include "engine/widgets.h"

KYCPopup* KYCPopup::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<KYCPopup*>(parent.addChild(std::make_unique<KYCPopup>(ctx)));
}

KYCPopup::KYCPopup(ScreenContext& ctx)
    : PopupNode("KYCPopup", ctx.runtime), ctx_(ctx), guard_(ctx.gs, ctx.runtime, scope()) {
    InputName = require<engine::TextInput>("Obj/InputName");
    InputBankName = require<engine::TextInput>("Obj/InputBankName");
    InputAccountNo = require<engine::TextInput>("Obj/InputAccountNo");
    InputConfirmAccountNo = require<engine::TextInput>("Obj/InputConfirmAccountNo");
    InputIFSC = require<engine::TextInput>("Obj/InputIFSC");
    InputPaytmId = require<engine::TextInput>("Obj/InputPaytmId");
    saveButton = require<engine::Button>("Obj/save");
    setClickHandler([this](const std::string& action) { onButton(action); });
    // The most recent form is the one the server's reply closes.
    engine::NodeRef<KYCPopup> self(this);
    ctx_.gs.links.closeKycPopup = [self] {
        KYCPopup* form = self.get();
        if (!form || form->closing() || form->isDestroyed()) return false;
        form->closePopup();
        return true;
    };
    initKyc();
}

KYCPopup::~KYCPopup() = default;

void KYCPopup::initKyc() {
    const Config& kyc = ctx_.gs.serverConfig;
    auto prefill = [](engine::TextInput* input, const std::string& value) {
        // An empty stored value leaves the field as it is, so calling this again does not wipe
        // what was typed.
        if (input && !value.empty()) input->setText(value);
    };
    prefill(InputName, kyc.hoderName);
    prefill(InputBankName, kyc.bankName);
    prefill(InputAccountNo, kyc.bankAcNum);
    // Both account fields get the stored number, so an untouched form passes the comparison and a
    // changed number has to be typed in both.
    prefill(InputConfirmAccountNo, kyc.bankAcNum);
    prefill(InputIFSC, kyc.ifsc);
    prefill(InputPaytmId, kyc.paytmNumber);
}

void KYCPopup::onButton(const std::string& id) {
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (id == "save") saveDetails();
    else if (id == "close") closePopup();
}

void KYCPopup::closePopup() {
    if (closing() || isDestroyed()) return;
    closeAnimated();
}

void KYCPopup::saveDetails() {
    GS& gs = ctx_.gs;
    // A missing input reads as empty text and so fails the same check as an unfilled one.
    auto text = [](const engine::TextInput* input) { return input ? input->text() : std::string(); };
    // The bank checks only when no Paytm number is given.
    if (text(InputPaytmId).empty()) {
        if (text(InputName).empty()) return gs.showToast("Please enter name");
        if (text(InputBankName).empty()) return gs.showToast("Please bank name");
        if (text(InputAccountNo).empty()) return gs.showToast("Please fill account number");
        if (text(InputAccountNo) != text(InputConfirmAccountNo)) return gs.showToast("Account Number do not match");
        if (text(InputIFSC).empty()) return gs.showToast("Please enter IFSC code");
    }
    // Comes after the checks, so a form that fails them never starts a guarded request. When the
    // guard refuses, nothing is sent and no overlay appears.
    if (!guard_.begin(kReplyCode, {saveButton})) return;
    gs.showLoading(GS::kRequestOverlaySeconds);
    // The details are secrets by key: the request log and the control events mask them.
    JsonValue data = JsonValue::object();
    data.set("userId", gs.session.myProfile._id);
    data.set("hoderName", text(InputName));
    data.set("bankName", text(InputBankName));
    data.set("bankAcNum", text(InputAccountNo));
    data.set("ifsc", text(InputIFSC));
    data.set("paytmNumber", text(InputPaytmId));
    gs.request("paytmKyc", data);
}
