// The real-money wallet: balance pushes, KYC details and withdrawals.
#include "core/gs.h"
#include "core/messages/handoff.h"
#include "core/messages/messages.h"
#include "engine/log.h"

namespace messages {

void registerWallet(GS& gs) {
    auto& table = gs.messages;
    table.general("paytmBlcUpdate", [&gs](const Message& m) {
        gs.session.myProfile.takeBalances(m.data, UserDetail::Balances::CoinsOnly);
        gs.userDataChanged.emit();
        gs.showAlert(m.text);
    });
    table.general("paytmKyc", [&gs](const Message& m) {
        if (!m.data.isObject()) {
            engine::log::warn("wallet", "KYC details that are not an object were ignored");
            return;
        }
        gs.serverConfig.readKyc(m.data);
        if (gs.links.closeKycPopup && gs.links.closeKycPopup()) gs.showToast("KYC Details updated successfully!");
    });
    // Nothing beyond the shared steps; registered so that it stops at the general router.
    table.general("paytmWithDrawReq", [](const Message&) {});
}

}  // namespace messages
