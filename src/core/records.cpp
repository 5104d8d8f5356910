#include "core/records.h"

#include "net/kq_utility.h"

void UserDetail::fillFromSignIn(const JsonValue& data) {
    _id = KQUtility::STRING_ParseAndGetValue(data, "_id", "");
    userId = KQUtility::STRING_ParseAndGetValue(data, "userId", "");
    userName = KQUtility::STRING_ParseAndGetValue(data, "userName", "");
    firstName = KQUtility::STRING_ParseAndGetValue(data, "firstName", "");
    lastName = KQUtility::STRING_ParseAndGetValue(data, "lastName", "");
    playerId = KQUtility::STRING_ParseAndGetValue(data, "playerId", "");
    level = KQUtility::INT_ParseAndGetValue(data, "level", 0);
    experience = KQUtility::INT_ParseAndGetValue(data, "exp", 0);
    nextExperience = KQUtility::INT_ParseAndGetValue(data, "nexp", 0);
    pp = KQUtility::STRING_ParseAndGetValue(data, "pp", "");
    country = KQUtility::STRING_ParseAndGetValue(data, "country", "in");
    isGameReg = KQUtility::INT_ParseAndGetValue(data, "isGameReg", 0) == 1;
}

void UserDetail::takeBalances(const JsonValue& payload, Balances which) {
    if (payload.has("chips")) chips = KQUtility::DOUBLE_ParseAndGetValue(payload, "chips", chips);
    if (which == Balances::Both && payload.has("diamonds")) diamonds = KQUtility::DOUBLE_ParseAndGetValue(payload, "diamonds", diamonds);
}

Config::Config(const JsonValue& config) {
    av = KQUtility::STRING_ParseAndGetValue(config, "av", "");
    iv = KQUtility::STRING_ParseAndGetValue(config, "iv", "");
    isPaytm = KQUtility::INT_ParseAndGetValue(config, "isPaytm", 0) == 1;
    if (config.has("privateBet")) {
        const JsonValue bets = config.get("privateBet");
        for (std::size_t i = 0; i < bets.size(); ++i) privateBetList.push_back(KQUtility::doubleOf(bets[i]));
    }
    readKyc(config.has("kyc") ? config.get("kyc") : JsonValue::object());
}

void Config::readKyc(const JsonValue& kyc) {
    hoderName = KQUtility::STRING_ParseAndGetValue(kyc, "hoderName", "");
    bankName = KQUtility::STRING_ParseAndGetValue(kyc, "bankName", "");
    bankAcNum = KQUtility::STRING_ParseAndGetValue(kyc, "bankAcNum", "");
    ifsc = KQUtility::STRING_ParseAndGetValue(kyc, "ifsc", "");
    paytmNumber = KQUtility::STRING_ParseAndGetValue(kyc, "paytmNumber", "");
}

CountryDETAIL::CountryDETAIL(const JsonValue& entry)
    : name(KQUtility::STRING_ParseAndGetValue(entry, "name", "India")),
      code(KQUtility::STRING_ParseAndGetValue(entry, "code", "in")) {}
