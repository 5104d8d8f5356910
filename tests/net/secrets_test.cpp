/*
 * Checks which JSON keys count as secret and that their values are masked at any depth of a
 * message. Keys are compared whole and without regard to case, so "tokens" and "passwordHint" stay
 * readable although they contain a secret word.
 */
#include "net/secrets.h"

#include <gtest/gtest.h>

namespace {

TEST(Secrets, KeysMatchWhateverTheirCaseOrForm) {
    for (const char* key : {"password", "Password", "PASSWORD", "newPassword", "new_password", "pwd", "Pwd", "userPwd",
                            "token", "Token", "authToken", "auth_token", "accessToken", "access_token", "deviceSecret",
                            "hoderName", "HODERNAME", "bank_name", "bankAcNum", "ifsc", "IFSC", "paytmNumber"})
        EXPECT_TRUE(net::isSecretKey(key)) << key;
    for (const char* key : {"userName", "playerId", "tokens", "passwordHint", "chips", "bank", "en", ""})
        EXPECT_FALSE(net::isSecretKey(key)) << key;
}

TEST(Secrets, MaskedAtEveryDepthAndInTheDump) {
    auto message = JsonValue::parse(
        R"({"en":"buyChipsDiamond","Token":"t-1","data":{"authToken":"t-2","list":[{"Password":"p-1","pwd":"p-2","n":1}],"chips":5}})");
    ASSERT_TRUE(message);
    const std::string masked = R"({"en":"buyChipsDiamond","Token":"***","data":{"authToken":"***","list":[{"Password":"***","pwd":"***","n":1}],"chips":5}})";
    // There are two ways to the same text: masking into a new value and printing that, or printing
    // with the mask applied. They must agree.
    EXPECT_EQ(net::maskSecrets(*message).dump(), masked);
    EXPECT_EQ(net::maskedDump(*message), masked);
    EXPECT_EQ(net::maskedDump(JsonValue("plain")), R"("plain")");
    // The original is untouched: the server still gets what was typed.
    EXPECT_EQ((*message)["data"]["authToken"].text(), "t-2");
}

}  // namespace
