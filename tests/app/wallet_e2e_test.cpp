// The store's exchange, the KYC form and withdrawals through the real binary
// against the local server: what the server keeps is what the client shows.
#include <gtest/gtest.h>

#include "e2e_player.h"
#include "table_e2e.h"

namespace {

using e2e::Player;
using nlohmann::json;

// Each test starts its own server on a fresh data folder and drives a client by typing into and
// clicking scene paths. It waits for the message, toast or alert that answers a step, then reads
// the client's profile and scene texts. The withdrawal test also asks the server's admin side, so
// both ends are compared. The path helpers below put this prefix in front, so their callers pass
// paths relative to the lobby screen, while textAt needs the full path.
constexpr const char* kLobby = "screens/DashboardUI/";

// A failed reply is reported with its path, but the check is not fatal: the test runs on and later
// steps may fail because of it.
json typeInto(Player& p, const std::string& path, const std::string& text) {
    auto reply = p.call({{"cmd", "type"}, {"path", kLobby + path}, {"text", text}});
    EXPECT_EQ(reply["event"], "ok") << path << ": " << reply.dump();
    return reply;
}

// The reply is handed back unchecked, so a caller that depends on the click compares its event
// with "ok". An "ok" does not mean the server agrees: the refused presses below get one too, and
// the refusal comes later as an alert.
json clickPath(Player& p, const std::string& path) { return p.call({{"cmd", "click"}, {"path", kLobby + path}}); }

// Looks at the name alone. Requests carry "en" as well, so the kind of event has to come from the
// first argument of until.
bool isMessage(const json& e, const std::string& en) { return e["en"] == en; }

}  // namespace

TEST(WalletE2E, AGemExchangeIsMadeOncePerPressAndShownInTheHeader) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    ServerProcess server(serverData.path().string());
    ASSERT_GT(server.port(), 0);
    Player p(server, "e2e-store-exchange");
    p.signInWithDevice();
    // A fatal assertion inside the sign-in helper only returns from that helper, so the test has
    // to stop itself here.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(p.until("message", [](const json& e) { return isMessage(e, "diamondPurchaseChipsStore"); }));
    const json before = p.state()["profile"];
    // Exactly the price of cell0 below: one exchange takes the gems to 0, and the next press must
    // be refused.
    ASSERT_EQ(before["diamonds"], 50);

    p.click("store");
    p.advance(0.5);
    // Kept without the lobby prefix because clickPath adds it; the textAt calls add it themselves.
    const std::string cell = "scrollSnap/content/store/StoreUI/cells/cell0";
    json scene = p.snapshot()["scene"];
    EXPECT_EQ(e2e::textAt(scene, kLobby + cell + "/coinsText"), "2K<sprite=1>");
    EXPECT_EQ(e2e::textAt(scene, kLobby + cell + "/price/priceText"), "50 <size=10><sprite=2>");
    // A second press before the reply is the screen tests' (here the reply may come between two commands).
    EXPECT_EQ(clickPath(p, cell)["event"], "ok");
    ASSERT_TRUE(p.until("message", [](const json& e) { return isMessage(e, "diamondsPurchaseChips"); }));
    p.advance(0.2);
    const json after = p.state()["profile"];
    EXPECT_EQ(after["chips"], before["chips"].get<double>() + 2000);
    EXPECT_EQ(after["diamonds"], 0);
    // With 2000 chips bought, 7K in the header means the account began with about 5K, so this text
    // depends on the server's starting balance. The prefix is made a string first, as two
    // character pointers cannot be added.
    EXPECT_EQ(e2e::textAt(p.snapshot()["scene"], std::string(kLobby) + "header/coins/usercoinTxt"), "7K <sprite=1>");
    int exchanges = 0;
    // Counts over the whole event log, whatever until has already passed. It runs before the
    // second press, which would add a request of its own.
    for (const auto& e : p.client->events()) exchanges += e["event"] == "request" && e["en"] == "diamondsPurchaseChips";
    EXPECT_EQ(exchanges, 1);
    // No gems left: the server refuses the next one, as an alert.
    EXPECT_EQ(clickPath(p, cell)["event"], "ok");
    ASSERT_TRUE(p.until("alert"));
    // The refused exchange must leave the chips where the first one put them.
    EXPECT_EQ(p.state()["profile"]["chips"], after["chips"]);

    // The control protocol opens the wallet by name too.
    EXPECT_EQ(p.call({{"cmd", "open"}, {"name", "WalletPopup"}})["event"], "ok");
    p.advance(0.4);
    // Opened by name, the pop-up stands directly under screens, not under the lobby as it does
    // when its button opens it.
    EXPECT_EQ(e2e::textAt(p.snapshot()["scene"], "screens/WalletPopup/Obj/balance/coinTxt"), "7K <sprite=1>");
}

TEST(WalletE2E, KycIsSavedAndShownAtTheNextSignInThenAWithdrawalIsHeldRejectedAndRefunded) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    ServerProcess server(serverData.path().string());
    ASSERT_GT(server.port(), 0);
    // Declared outside the block below so that the first client's files are still there when the
    // second client starts.
    TempFolder firstRun{"marigold-first-run"};
    {
        Player p(server, "e2e-wallet-kyc");
        p.signInWithDevice();
        ASSERT_FALSE(HasFatalFailure());
        // Without payout details the wallet does not open the withdrawal form.
        p.click("wallet");
        p.advance(0.4);
        EXPECT_EQ(clickPath(p, "WalletPopup/Obj/withdraw")["event"], "ok");
        ASSERT_TRUE(p.until("toast", [](const json& e) { return e["text"] == "Please Fill Your KYC Details!"; }));
        clickPath(p, "WalletPopup/Obj/closeBtn");
        p.advance(0.4);

        p.click("setting");
        p.advance(0.4);
        p.click("kyc");
        p.advance(0.4);
        typeInto(p, "KYCPopup/Obj/InputName", "Asha Rao");
        typeInto(p, "KYCPopup/Obj/InputBankName", "State Bank");
        // The last four digits, 9012, are what the withdrawal form shows for the bank method
        // later.
        typeInto(p, "KYCPopup/Obj/InputAccountNo", "123456789012");
        typeInto(p, "KYCPopup/Obj/InputConfirmAccountNo", "123456789012");
        typeInto(p, "KYCPopup/Obj/InputIFSC", "SBIN0001234");
        EXPECT_EQ(clickPath(p, "KYCPopup/Obj/save")["event"], "ok");
        ASSERT_TRUE(p.until("toast", [](const json& e) { return e["text"] == "KYC Details updated successfully!"; }));
        for (const auto& e : p.client->events())
            if (e["event"] == "request" && e["en"] == "paytmKyc") {
                EXPECT_EQ(e["data"]["bankAcNum"], "***");  // masked on the way out of the client
                EXPECT_EQ(e["data"]["hoderName"], "***");
            }
        p.advance(0.5);
        // The client is told to quit and given up to five seconds to exit before its folder is
        // copied, so that the copy is not taken while it still writes.
        p.call({{"cmd", "quit"}});
        p.client->waitExit(std::chrono::seconds(5));
        e2e::fs::copy(p.data.path(), firstRun.path(), e2e::fs::copy_options::recursive | e2e::fs::copy_options::overwrite_existing);
    }

    // Same device id and a copy of the first run's folder, against the server that kept running.
    // No sign-in step is called: reaching the lobby is itself the check.
    Player p(server, "e2e-wallet-kyc", true, firstRun.path());
    ASSERT_TRUE(p.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; })) << "no automatic sign-in";
    p.advance(0.5);
    p.click("setting");
    p.advance(0.4);
    p.click("kyc");
    p.advance(0.4);
    json scene = p.snapshot()["scene"];
    EXPECT_EQ(e2e::textAt(scene, std::string(kLobby) + "KYCPopup/Obj/InputName"), "Asha Rao");
    EXPECT_EQ(e2e::textAt(scene, std::string(kLobby) + "KYCPopup/Obj/InputAccountNo"), "123456789012");
    EXPECT_EQ(e2e::textAt(scene, std::string(kLobby) + "KYCPopup/Obj/InputConfirmAccountNo"), "123456789012");
    EXPECT_EQ(e2e::textAt(scene, std::string(kLobby) + "KYCPopup/Obj/InputIFSC"), "SBIN0001234");
    clickPath(p, "KYCPopup/Obj/closeBtn");
    p.advance(0.4);

    // The baseline for the rest of the test: the hold and the refund are both measured against it.
    const double chips = p.state()["profile"]["chips"];
    p.click("wallet");
    p.advance(0.4);
    // The same press that gave the KYC toast in the first run now opens the form, since the
    // details are saved.
    EXPECT_EQ(clickPath(p, "WalletPopup/Obj/withdraw")["event"], "ok");
    p.advance(0.4);
    scene = p.snapshot()["scene"];
    // Built from the saved details: "State Bank" in capitals and the end of 123456789012.
    EXPECT_EQ(e2e::textAt(scene, std::string(kLobby) + "WithdrawalPopup/Obj/methods/bank/text"),
              "STATE BANK\nEnding With - 9012");
    EXPECT_EQ(clickPath(p, "WithdrawalPopup/Obj/methods/bank")["event"], "ok");
    typeInto(p, "WithdrawalPopup/Obj/InputAmount", "300");
    EXPECT_EQ(clickPath(p, "WithdrawalPopup/Obj/withdraw")["event"], "ok");
    ASSERT_TRUE(p.until("message", [](const json& e) { return isMessage(e, "paytmWithDrawReq"); }));
    // This wait uses up the balance update of the hold, so the wait for the same message after the
    // rejection finds a new one.
    ASSERT_TRUE(p.until("message", [](const json& e) { return isMessage(e, "paytmBlcUpdate"); }));
    p.advance(0.2);
    // The amount leaves the balance when the request is made, before anyone decides on it.
    EXPECT_EQ(p.state()["profile"]["chips"], chips - 300);  // held

    // A second request while one is pending is refused; the form keeps its amount.
    EXPECT_EQ(clickPath(p, "WithdrawalPopup/Obj/withdraw")["event"], "ok");
    ASSERT_TRUE(p.until("alert", [](const json& e) {
        return e["text"].get<std::string>().find("already pending") != std::string::npos;
    }));
    // A second hold would show here as 600 less than the baseline.
    EXPECT_EQ(p.state()["profile"]["chips"], chips - 300);

    const json pending = e2e::adminGet(serverData.path(), server, "/admin/withdrawals");
    // One entry only: the refused second request must not have been queued on the server.
    ASSERT_EQ(pending["pending"].size(), 1u) << pending.dump();
    EXPECT_EQ(pending["pending"][0]["amount"], 300);
    EXPECT_EQ(pending["pending"][0]["type"], "bank");
    // The decision names the withdrawal by the id just read. The client gets no command for it, so
    // the balance update it reports next was sent by the server unasked.
    const json decided = e2e::adminCall(serverData.path(), server, "/admin/withdrawals",
                                        {{"id", pending["pending"][0]["id"]}, {"decision", "reject"}});
    EXPECT_EQ(decided["withdrawal"]["status"], "rejected") << decided.dump();
    ASSERT_TRUE(p.until("message", [](const json& e) { return isMessage(e, "paytmBlcUpdate"); }));
    p.advance(0.2);
    EXPECT_EQ(p.state()["profile"]["chips"], chips);  // refunded
    // The wallet, still open under the form, shows the balance as the header does.
    scene = p.snapshot()["scene"];
    EXPECT_EQ(e2e::textAt(scene, std::string(kLobby) + "WalletPopup/Obj/balance/coinTxt"),
              e2e::textAt(scene, std::string(kLobby) + "header/coins/usercoinTxt"));
}
