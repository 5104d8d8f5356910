// The deposit through the real binary and a real browser: the client opens the
// payment page at its address, the page's form is submitted twice in headless
// Chromium, and the coins are credited once and pushed to the client.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "e2e_player.h"
#include "table_e2e.h"

namespace {

using e2e::Player;
using nlohmann::json;

constexpr const char* kLobby = "screens/DashboardUI/";

// Only exit status 0 counts as installed; a shell that can't find the command returns another
// status, and the test is skipped.
bool chromiumAvailable() { return std::system("chromium --version >/dev/null 2>&1") == 0; }

// What the browser showed, from tests/app/payment_page.mjs.
json driveBrowser(const std::string& url) {
    // Built from the source directory, so the script is found whatever folder the test runs in.
    const std::string script = std::string(MARIGOLD_SOURCE_DIR) + "/tests/app/payment_page.mjs";
    // The address came from the client: single-quoted for the shell, and it holds no quote of its own.
    if (url.find('\'') != std::string::npos) return nullptr;
    std::string output;
    // Only the script's standard output is collected, since stray error text would spoil the JSON.
    // If the pipe can't be opened, the output stays empty.
    if (FILE* pipe = ::popen(("node '" + script + "' '" + url + "' 2>/dev/null").c_str(), "r")) {
        char chunk[4096];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
        ::pclose(pipe);
    }
    // With exceptions off, empty or broken output gives a discarded value instead of a throw. That
    // value is not an object, and neither is the null returned above, so the caller's is_object
    // check covers both failures.
    return json::parse(output, nullptr, false);
}

}  // namespace

TEST(PaymentPageE2E, TheClientsAddressOpensTheFormThatCreditsOnceAndPushesTheBalance) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    if (!chromiumAvailable()) GTEST_SKIP() << "chromium is not installed";
    TempFolder serverData{"marigold-server"};
    ServerProcess server(serverData.path().string());
    ASSERT_GT(server.port(), 0);
    // The deposit address has to name this test's own server, whose port is known only once it
    // runs.
    Player p(server, "e2e-payment-page", true, {}, {{"depositUrl", server.url() + "/deposit"}});
    p.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    // Read before the deposit, because the later checks compare against this balance plus 250.
    const double chips = p.state()["profile"]["chips"];

    p.click("wallet");
    p.advance(0.4);
    ASSERT_EQ(p.call({{"cmd", "click"}, {"path", std::string(kLobby) + "WalletPopup/Obj/deposit"}})["event"], "ok");
    p.advance(0.4);
    ASSERT_EQ(p.call({{"cmd", "click"}, {"path", std::string(kLobby) + "DepositPopup/Obj/methods/upi"}})["event"], "ok");
    p.call({{"cmd", "type"}, {"path", std::string(kLobby) + "DepositPopup/Obj/InputAmount"}, {"text", "250"}});
    ASSERT_EQ(p.call({{"cmd", "click"}, {"path", std::string(kLobby) + "DepositPopup/Obj/depositBtn"}})["event"], "ok");
    const auto opened = p.until("browser");
    ASSERT_TRUE(opened) << "no payment page opened";
    const std::string url = (*opened)["url"];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It ties the typed 250 to the address and leaves the user id after it open.
    EXPECT_EQ(url.rfind(server.url() + "/deposit?amount=250&userid=", 0), 0u) << url;

    const json shown = driveBrowser(url);
    ASSERT_TRUE(shown.is_object()) << "the browser run failed";
    EXPECT_NE(shown["form"]["text"].get<std::string>().find("Amount: 250 coins"), std::string::npos) << shown.dump();
    EXPECT_NE(shown["first"]["text"].get<std::string>().find("250 coins were added to your balance."),
              std::string::npos) << shown.dump();
    // The second submit must be answered as already paid, not with another credit.
    EXPECT_NE(shown["second"]["text"].get<std::string>().find("This payment was already made."), std::string::npos)
        << shown.dump();

    ASSERT_TRUE(p.until("message", [](const json& e) { return e["en"] == "paytmBlcUpdate"; }));
    ASSERT_TRUE(p.until("alert", [](const json& e) { return e["text"] == "Deposit of 250 coins added successfully!"; }));
    p.advance(1.0);
    EXPECT_EQ(p.state()["profile"]["chips"], chips + 250);
    // The first push was found above, so finding another here would mean the second submit also
    // paid out.
    EXPECT_FALSE(p.until("message", [](const json& e) { return e["en"] == "paytmBlcUpdate"; }, 1)) << "credited twice";
    // The server's own account is checked as well as the client's figure. Starting from 1000
    // chips, both must read 1250; a double credit would leave 1500 on the account even if no
    // second push arrived.
    const json account = e2e::adminGet(serverData.path(), server, "/admin/players/e2e-payment-page");
    EXPECT_EQ(account["chips"], chips + 250) << account.dump();
}
