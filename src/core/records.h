#pragma once
// Plain records of what the server says about the user and its
// configuration, and one entry of the country list.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/json_value.h"

// The signed-in user. Filled in place at every sign-in reply, never replaced.
struct UserDetail {
    std::string _id;
    std::string userId;
    std::string userName;
    std::string firstName;
    std::string lastName;
    std::string playerId;
    std::int32_t level = 0;
    std::int32_t experience = 0;
    std::int32_t nextExperience = 0;
    double mobile = 0;
    std::string email;
    std::string pp;
    std::string country = "in";
    // Balances as 64-bit floats: whole amounts up to 2^53 stay exact.
    double chips = 0;
    double diamonds = 0;
    bool isGameReg = false;

    // The profile fields of the sign-in reply's payload ("_id" … "nexp",
    // "pp", "country", "isGameReg"); balances are taken separately.
    void fillFromSignIn(const JsonValue& data);
    // The one rule by which a message changes the balances: "chips" then
    // "diamonds", each only if present; a missing key keeps the current value.
    enum class Balances { Both, CoinsOnly };
    void takeBalances(const JsonValue& payload, Balances which = Balances::Both);
    // The progress a game's result carries: "level", "exp", "nexp", each only if present. A present
    // one that is not a whole number from 0 up refuses the whole update (false), so the three never
    // disagree; the caller raises GS::userDataChanged after a change.
    bool takeProgress(const JsonValue& payload);
};

// The server configuration sent with the sign-in reply.
struct Config {
    std::string av;
    std::string iv;
    bool isPaytm = false;
    std::string hoderName;
    std::string bankName;
    std::string bankAcNum;
    std::string ifsc;
    std::string paytmNumber;
    std::vector<double> privateBetList;
    // "payout": per seat count, the percent of the pot each rank is paid, best rank first.
    // Only well-formed entries are kept; a seat count without one pays the whole pot.
    std::map<int, std::vector<double>> payout;

    Config() = default;
    // Builds the record from the sign-in reply's "config" object.
    explicit Config(const JsonValue& config);
    // Replaces the five KYC fields from an object holding them (absent = empty).
    void readKyc(const JsonValue& kyc);
    // What the winner of a table of `seats` seats at `stake` a seat is paid:
    // the winner's share of stake x seats, or all of it without a payout for that seat count.
    double winnerPrize(double stake, int seats) const;
};

// One entry of the country list.
struct CountryDETAIL {
    std::string name;
    std::string code;

    CountryDETAIL() = default;
    // "name" (default "India") and "code" (default "in") of one list element.
    explicit CountryDETAIL(const JsonValue& entry);
};

// The current table, from a "GT" payload.
struct L_TableDetail {
    std::string _id;
    std::string _name;
    double ms = 0;             // seats: 2, 3 or 4
    double ap = 0;
    double userTurnTimer = 0;  // full length of a turn in seconds
    double tblBootedAmount = 0;  // stake per seat
    double pv = 0;             // pot
    std::int32_t modeType = 4;

    L_TableDetail() = default;
    explicit L_TableDetail(const JsonValue& data);
};

// One seated player as the server described him. `data` is the whole seat
// object; "dvp" is taken out once the tokens stand on it, "chips" follows a
// chips update.
struct LudoPlayerInformation {
    std::string _id;
    std::string _playerID;
    JsonValue data;

    LudoPlayerInformation() = default;
    explicit LudoPlayerInformation(JsonValue seat);
};
