/*
 * Turns the server's JSON into the plain records and supplies a default where a field is missing.
 * Sign-in fields are overwritten as a whole, while balances and progress change only for keys that
 * are present. The payout table is checked once, when Config is built, and winnerPrize relies on
 * that check later.
 */
#include "core/records.h"

#include <cstdint>
#include <string>

#include "engine/log.h"
#include "net/field.h"

namespace {

// One seat count's shares: an array of at most seats - 1 numbers, each 0-100, summing to at most 100.
bool readShares(const JsonValue& value, int seats, std::vector<double>& out) {
    // For 4 seats this allows one to three shares. Refusing an empty array is what lets
    // winnerPrize read the first share without a check.
    if (!value.isArray() || value.size() == 0 || value.size() >= static_cast<std::size_t>(seats)) return false;
    double sum = 0;
    for (const JsonValue& share : value.elements()) {
        const auto percent = share.number();
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!percent || !(*percent >= 0 && *percent <= 100)) return false;
        sum += *percent;
        out.push_back(*percent);
    }
    return sum <= 100;
}

std::map<int, std::vector<double>> readPayout(const JsonValue& payout) {
    std::map<int, std::vector<double>> out;
    if (payout.isNull()) return out;
    if (!payout.isObject()) {
        engine::log::warn("config", "a \"payout\" that is not an object was ignored: " + payout.dump());
        return out;
    }
    for (const auto& [key, value] : payout.members()) {
        // Only the exact keys "2", "3" and "4" are taken; others give 0 and are logged and
        // skipped, without harming the entries around them.
        const int seats = key == "2" ? 2 : key == "3" ? 3 : key == "4" ? 4 : 0;
        std::vector<double> shares;
        if (!seats || !readShares(value, seats, shares)) {
            engine::log::warn("config", "the payout for \"" + key + "\" was ignored: " + value.dump());
            continue;
        }
        out.emplace(seats, std::move(shares));  // of duplicate keys the first wins
    }
    return out;
}

}  // namespace

// A missing key resets its field to the default given here instead of keeping the previous user's
// value. `mobile`, `email` and the balances are not touched.
void UserDetail::fillFromSignIn(const JsonValue& data) {
    _id = field::string(data, "_id", "");
    userId = field::string(data, "userId", "");
    userName = field::string(data, "userName", "");
    firstName = field::string(data, "firstName", "");
    lastName = field::string(data, "lastName", "");
    playerId = field::string(data, "playerId", "");
    level = field::integer(data, "level", 0);
    experience = field::integer(data, "exp", 0);
    nextExperience = field::integer(data, "nexp", 0);
    pp = field::string(data, "pp", "");
    country = field::string(data, "country", "in");
    isGameReg = field::integer(data, "isGameReg", 0) == 1;
}

void UserDetail::takeBalances(const JsonValue& payload, Balances which) {
    if (payload.has("chips")) chips = field::number(payload, "chips", chips);
    if (which == Balances::Both && payload.has("diamonds")) diamonds = field::number(payload, "diamonds", diamonds);
}

// Works in two passes so that an update applies whole or not at all: the first checks and
// collects, the second writes. With "level" 5 and "exp" -1 the level has passed its check but is
// never written. A payload with none of the three keys changes nothing and still returns true.
bool UserDetail::takeProgress(const JsonValue& payload) {
    struct Field {
        const char* key;
        std::int32_t* into;
        std::int32_t value = 0;
        bool present = false;
    };
    Field fields[] = {{"level", &level}, {"exp", &experience}, {"nexp", &nextExperience}};
    for (Field& f : fields) {
        const JsonValue* v = payload.find(f.key);
        if (!v) continue;
        const auto n = v->integer();
        if (!n || *n < 0 || *n > INT32_MAX) {
            engine::log::warn("profile", std::string("progress with \"") + f.key + "\" " + v->dump() + " was ignored");
            return false;
        }
        f.value = static_cast<std::int32_t>(*n);
        f.present = true;
    }
    for (const Field& f : fields)
        if (f.present) *f.into = f.value;
    return true;
}

Config::Config(const JsonValue& config) {
    av = field::string(config, "av", "");
    iv = field::string(config, "iv", "");
    isPaytm = field::integer(config, "isPaytm", 0) == 1;
    if (config.has("privateBet")) {
        const JsonValue bets = config.get("privateBet");
        for (std::size_t i = 0; i < bets.size(); ++i) privateBetList.push_back(field::numberOf(bets[i]));
    }
    // Without a "kyc" entry an empty object is read, which leaves the five fields empty.
    readKyc(config.has("kyc") ? config.get("kyc") : JsonValue::object());
    payout = readPayout(config["payout"]);
}

// With a stake of 10, 4 seats and shares of 70 and 20, the pot is 40 and the winner gets 40 x 70 /
// 100 = 28. Without an entry for 4 seats it would be the full 40.
double Config::winnerPrize(double stake, int seats) const {
    const double pot = stake * seats;
    auto it = payout.find(seats);
    if (it == payout.end()) return pot;
    return pot * it->second.front() / 100.0;
}

void Config::readKyc(const JsonValue& kyc) {
    hoderName = field::string(kyc, "hoderName", "");
    bankName = field::string(kyc, "bankName", "");
    bankAcNum = field::string(kyc, "bankAcNum", "");
    ifsc = field::string(kyc, "ifsc", "");
    paytmNumber = field::string(kyc, "paytmNumber", "");
}

CountryDETAIL::CountryDETAIL(const JsonValue& entry)
    : name(field::string(entry, "name", "India")),
      code(field::string(entry, "code", "in")) {}

// A payload without "modeType" gives 0 here, whereas a default-constructed record holds 4.
L_TableDetail::L_TableDetail(const JsonValue& data)
    : _id(field::string(data, "_id", "")),
      _name(field::string(data, "name", "")),
      ms(field::number(data, "ms", 0)),
      ap(field::number(data, "ap", 0)),
      userTurnTimer(field::number(data, "userTurnTimer", 0)),
      tblBootedAmount(field::number(data, "tblBootedAmount", 0)),
      pv(field::number(data, "pv", 0)),
      modeType(field::integer(data, "modeType", 0)) {}

// Members are initialised in the order they are declared, so both ids are read before `seat` is
// moved into `data`. Declaring `data` first would leave them reading from a moved-from value.
LudoPlayerInformation::LudoPlayerInformation(JsonValue seat)
    : _id(field::string(seat, "_id", "")),
      _playerID(field::string(seat, "playerId", "")),
      data(std::move(seat)) {}
