/*
 * Checks how JSON payloads become the profile and configuration records, from untouched defaults
 * to malformed input. Each test parses its text through one helper, hands the value to a reader
 * and compares the resulting fields. The readers treat a missing key differently: a sign-in resets
 * the field to its default, while balances and progress keep the current value. Progress is also
 * taken whole or not at all. The tests share no state, and the table-driven ones print the JSON of
 * the failing row.
 */
#include "core/records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bad text fails the test but still yields an empty object, so the caller carries on without
// reading an empty optional.
JsonValue parse(const std::string& text) {
    auto v = JsonValue::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(JsonValue::object());
}

TEST(Records, Defaults) {
    const UserDetail u;
    for (const std::string* s : {&u._id, &u.userId, &u.userName, &u.firstName, &u.lastName, &u.playerId, &u.email, &u.pp})
        EXPECT_TRUE(s->empty());
    EXPECT_EQ(u.country, "in");
    EXPECT_EQ(u.level, 0);
    EXPECT_EQ(u.experience, 0);
    EXPECT_EQ(u.nextExperience, 0);
    EXPECT_EQ(u.mobile, 0);
    EXPECT_EQ(u.chips, 0);
    EXPECT_EQ(u.diamonds, 0);
    EXPECT_FALSE(u.isGameReg);

    const Config c;
    EXPECT_FALSE(c.isPaytm);
    EXPECT_TRUE(c.av.empty() && c.iv.empty() && c.hoderName.empty() && c.bankName.empty() && c.bankAcNum.empty() &&
                c.ifsc.empty() && c.paytmNumber.empty() && c.privateBetList.empty());

    const CountryDETAIL country;
    EXPECT_TRUE(country.name.empty());
    EXPECT_TRUE(country.code.empty());
}

TEST(Records, FillsProfileFromSignIn) {
    UserDetail u;
    u.chips = 50;
    u.fillFromSignIn(parse(R"({"_id":"64ab","userId":"u1","userName":"\u0930\u093e\u091c","firstName":"Raj",
        "lastName":"K","playerId":"P-77","level":"5","exp":120,"nexp":500.0,"pp":"3","country":"us",
        "isGameReg":1,"chips":999})"));
    EXPECT_EQ(u._id, "64ab");
    EXPECT_EQ(u.userId, "u1");
    // The three escaped characters in the payload arrive as UTF-8, three bytes each.
    EXPECT_EQ(u.userName, "\xe0\xa4\xb0\xe0\xa4\xbe\xe0\xa4\x9c");
    EXPECT_EQ(u.firstName, "Raj");
    EXPECT_EQ(u.lastName, "K");
    EXPECT_EQ(u.playerId, "P-77");
    // The level comes as the text "5" and the next threshold as 500.0; the integer reader takes
    // both forms.
    EXPECT_EQ(u.level, 5);
    EXPECT_EQ(u.experience, 120);
    EXPECT_EQ(u.nextExperience, 500);
    EXPECT_EQ(u.pp, "3");
    EXPECT_EQ(u.country, "us");
    EXPECT_TRUE(u.isGameReg);
    EXPECT_EQ(u.chips, 50);  // balances are a separate step

    // A later reply without the keys resets them to their defaults.
    u.fillFromSignIn(parse(R"({"isGameReg":true})"));
    EXPECT_EQ(u.country, "in");
    EXPECT_EQ(u.playerId, "");
    EXPECT_EQ(u.level, 0);
    EXPECT_FALSE(u.isGameReg);  // the integer reader does not take true
}

TEST(Records, BalancesOnlyFromPresentKeys) {
    UserDetail u;
    u.chips = 100;
    u.diamonds = 7;
    // Only diamonds is present, so 100 chips must survive while 7 diamonds become 12.
    u.takeBalances(parse(R"({"diamonds":12})"));
    EXPECT_EQ(u.chips, 100);
    EXPECT_EQ(u.diamonds, 12);
    // Balances may come as text with thousands separators: "9,000" reads as 9000.
    u.takeBalances(parse(R"({"chips":12345678,"diamonds":"9,000"})"));
    EXPECT_EQ(u.chips, 12345678);  // exact, not rounded to 7 digits
    EXPECT_EQ(u.diamonds, 9000);
    // This is 2 to the power 53, up to which a double holds every whole number exactly.
    u.takeBalances(parse(R"({"chips":9007199254740992})"));
    EXPECT_EQ(u.chips, 9007199254740992.0);
    u.takeBalances(parse(R"({"chips":"junk"})"));
    EXPECT_EQ(u.chips, 0);  // present but unreadable: 0, as every reader does
}

TEST(Records, BuildsConfig) {
    const Config c(parse(R"({"av":"1.2","iv":"\"q\"","isPaytm":"1","privateBet":[10,"20","x",2.5,null,"1,000"],
        "kyc":{"hoderName":"A","bankName":"B","bankAcNum":1234567890123,"ifsc":"I","paytmNumber":"P"}})"));
    EXPECT_EQ(c.av, "1.2");
    EXPECT_EQ(c.iv, "\"q\"");
    EXPECT_TRUE(c.isPaytm);
    // An unreadable entry becomes 0 and is not dropped, so the list keeps the payload's length and
    // order: "x" and null give 0, and "1,000" gives 1000.
    EXPECT_EQ(c.privateBetList, (std::vector<double>{10, 20, 0, 2.5, 0, 1000}));
    EXPECT_EQ(c.hoderName, "A");
    EXPECT_EQ(c.bankName, "B");
    // The account number is a JSON number here, and must turn into text with all thirteen digits
    // and no exponent.
    EXPECT_EQ(c.bankAcNum, "1234567890123");
    EXPECT_EQ(c.ifsc, "I");
    EXPECT_EQ(c.paytmNumber, "P");
}

TEST(Records, ConfigEdgeCases) {
    struct Case { const char* json; bool isPaytm; std::size_t bets; };
    // The flag is set by 1 but not by true or 2, and bets are read only from an array, so a lone
    // "10" or an object gives an empty list.
    const Case cases[] = {
        {R"({})", false, 0},
        {R"({"isPaytm":1})", true, 0},
        {R"({"isPaytm":true})", false, 0},
        {R"({"isPaytm":2})", false, 0},
        {R"({"privateBet":"10"})", false, 0},
        {R"({"privateBet":{"a":1}})", false, 0},
        {R"({"privateBet":[]})", false, 0},
    };
    for (const auto& c : cases) {
        const Config config(parse(c.json));
        EXPECT_EQ(config.isPaytm, c.isPaytm) << c.json;
        EXPECT_EQ(config.privateBetList.size(), c.bets) << c.json;
        EXPECT_TRUE(config.av.empty() && config.hoderName.empty() && config.paytmNumber.empty()) << c.json;
    }

    Config kyc(parse(R"({"kyc":{"hoderName":"A","ifsc":"I"}})"));
    // The second read replaces the whole group: naming only the bank clears the holder and the
    // code set before.
    kyc.readKyc(parse(R"({"bankName":"New"})"));
    EXPECT_EQ(kyc.hoderName, "");
    EXPECT_EQ(kyc.ifsc, "");
    EXPECT_EQ(kyc.bankName, "New");

    const Config noObject(parse(R"({"kyc":"none"})"));
    EXPECT_EQ(noObject.hoderName, "");
}

TEST(Records, ThePayoutDecidesTheWinnersPrize) {
    const Config c(parse(R"({"privateBet":[100],"payout":{"2":[90],"3":[60,30],"4":[50,30,10]}})"));
    // The prize is the stake times the seats times the first share in percent. Two seats at 100
    // make a pot of 200, and 90 percent is 180; three seats make 300, and 60 percent is again 180.
    EXPECT_EQ(c.winnerPrize(100, 2), 180);
    EXPECT_EQ(c.winnerPrize(100, 3), 180);
    EXPECT_EQ(c.winnerPrize(500, 4), 1000);
    EXPECT_DOUBLE_EQ(c.winnerPrize(2500.5, 3), 4500.9);
    EXPECT_EQ(Config().winnerPrize(100, 2), 200);  // no payout: the whole pot

    // A malformed payout, or entry, pays the whole pot for its seat count and changes nothing else.
    struct Case { const char* payout; double two, three, four; };
    // Each seat count is judged alone. In the fourth row the text "90" is refused, so two seats
    // pay the full 200, while three seats still pay 180. Shares adding up to more than 100, such
    // as 70 and 40, are refused too. A share of 0 is valid and pays 0, unlike an empty list, which
    // falls back to the pot.
    const Case cases[] = {
        {R"("90")", 200, 300, 400},
        {R"([90])", 200, 300, 400},
        {R"(null)", 200, 300, 400},
        {R"({"2":["90"],"3":[60,30]})", 200, 180, 400},
        {R"({"2":90,"4":[50,30,10]})", 200, 300, 200},
        {R"({"2":[],"3":[-10,30],"4":[101]})", 200, 300, 400},
        {R"({"2":[90,10],"3":[60,30,10],"4":[50,30,10,5]})", 200, 300, 400},  // a share for every seat
        {R"({"3":[70,40],"4":[50,60]})", 200, 300, 400},                      // more than the pot
        {R"({"5":[90],"two":[90],"2":[80]})", 160, 300, 400},
        {R"({"2":[0]})", 0, 300, 400},
    };
    for (const auto& k : cases) {
        // The flag and the bets travel beside the bad payout to show that refusing it leaves them
        // readable.
        const Config config(parse(std::string(R"({"isPaytm":1,"privateBet":[100],"payout":)") + k.payout + "}"));
        EXPECT_EQ(config.winnerPrize(100, 2), k.two) << k.payout;
        EXPECT_EQ(config.winnerPrize(100, 3), k.three) << k.payout;
        EXPECT_EQ(config.winnerPrize(100, 4), k.four) << k.payout;
        EXPECT_TRUE(config.isPaytm) << k.payout;
        EXPECT_EQ(config.privateBetList, std::vector<double>{100}) << k.payout;
    }
}

TEST(Records, ProgressTakesWhatIsThereOrNothingAtAll) {
    struct Case { const char* payload; bool taken; std::int32_t level, exp, nexp; };
    // Rows start from level 2, 350 and 1000. One bad value rejects the payload: level 4 is fine in
    // the fourth row, but "120" as text keeps it from being applied. Unlike the sign-in reader,
    // this one takes no text, and 99999999999 does not fit 32 bits.
    const Case cases[] = {
        {R"({"level":3,"exp":120,"nexp":2000})", true, 3, 120, 2000},
        {R"({"exp":700})", true, 2, 700, 1000},
        {R"({})", true, 2, 350, 1000},
        {R"({"level":4,"exp":"120","nexp":2000})", false, 2, 350, 1000},
        {R"({"level":4,"exp":-1})", false, 2, 350, 1000},
        {R"({"level":4.5})", false, 2, 350, 1000},
        {R"({"level":3,"nexp":99999999999})", false, 2, 350, 1000},
        {R"({"level":null})", false, 2, 350, 1000},
    };
    for (const auto& c : cases) {
        UserDetail user;
        user.level = 2;
        user.experience = 350;
        user.nextExperience = 1000;
        // Chips are set only to show that neither an accepted nor a refused payload touches them.
        user.chips = 5;
        EXPECT_EQ(user.takeProgress(parse(c.payload)), c.taken) << c.payload;
        EXPECT_EQ(user.level, c.level) << c.payload;
        EXPECT_EQ(user.experience, c.exp) << c.payload;
        EXPECT_EQ(user.nextExperience, c.nexp) << c.payload;
        EXPECT_EQ(user.chips, 5) << c.payload;
    }
}

}  // namespace
