/*
 * Turns login, profile and picture requests into HTTP GETs whose answers come back through
 * callbacks tied to the caller's scope; a second implementation only queues the calls until it is
 * told to answer them. A successful login stores the user id and token, which me() and the "me"
 * picture need, so a login has to finish before either can succeed. A request that cannot be sent
 * is refused through the scheduler, after the call has returned. Answers that fail a status, type
 * or size check become a result with an error text.
 */
#include "platform/social_login.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/scheduler.h"
#include "platform/http.h"
#include "platform/web_address.h"

namespace platform {

namespace {

constexpr const char* kTag = "social";

// Spelled out as ASCII ranges because isalnum depends on the C locale and could let other bytes
// through unencoded.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Printable ASCII without spaces: what a token or an id may hold.
bool isPlainToken(std::string_view text, std::size_t maxBytes) {
    if (text.empty() || text.size() > maxBytes) return false;
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned they fail the second. DEL (127) is refused as well.
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
}

// Lets "login" or "me" be appended directly: bases ending in "fb" and "fb/" both lead to
// "fb/login". An empty base stays empty, which isWebAddress refuses.
std::string withSlash(std::string base) {
    if (!base.empty() && base.back() != '/') base += '/';
    return base;
}

// The false turns parse exceptions off: malformed text gives a discarded value whose is_object()
// is false, so callers need only that test.
nlohmann::json parseJson(const std::string& body) { return nlohmann::json::parse(body, nullptr, false); }

// The Graph API's own words for a refusal, when it gave any.
std::string graphError(const HttpResponse& response) {
    if (!response.error.empty()) return response.error;
    std::string text = "status " + std::to_string(response.status);
    auto json = parseJson(response.body);
    // Types are tested before reading, because get<std::string>() throws on anything but a string.
    // A 400 whose error message is "Bad field" gives "status 400: Bad field"; a body of another
    // shape leaves "status 400".
    if (json.is_object() && json.contains("error") && json["error"].is_object()) {
        const auto& error = json["error"];
        if (error.contains("message") && error["message"].is_string())
            text += ": " + error["message"].get<std::string>();
    }
    return text;
}

// A size of 0 or less becomes 1, and 5000 becomes 2048.
int clampPixels(int pixels) { return std::clamp(pixels, 1, HttpSocialLogin::kMaxPicturePixels); }

}  // namespace

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Without the cast, a signed char from 0x80 up would be negative and the shift below would
        // index before kHex.
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else {
            // High four bits first, then the low four: a space (0x20) becomes %20, and a two-byte
            // UTF-8 character becomes two such triples.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// ---- HttpSocialLogin ----

HttpSocialLogin::HttpSocialLogin(Http& http, engine::Scheduler& scheduler, HttpSocialLoginOptions options)
    : http_(http), scheduler_(scheduler), options_(std::move(options)) {
    options_.loginBase = withSlash(options_.loginBase);
    options_.graphBase = withSlash(options_.graphBase);
    // A bad base is only logged here and construction goes on; the requests test their base again
    // and answer with an error.
    if (!isWebAddress(options_.loginBase)) engine::log::error(kTag, "the login base is not an http or https address");
    if (!isWebAddress(options_.graphBase)) engine::log::error(kTag, "the Graph base is not an http or https address");
}

HttpSocialLogin::~HttpSocialLogin() = default;

// Delivers refusals with a zero delay on real time, so the caller sees the same order as with an
// HTTP answer: its call returns first, then done runs.
void HttpSocialLogin::later(engine::Scope& owner, std::function<void()> fn) {
    scheduler_.invoke(owner, 0, std::move(fn), engine::TimeBase::Real);
}

void HttpSocialLogin::init(InitDone onInitComplete, AppShown onAppShown) {
    (void)onAppShown;  // the desktop login never covers the app
    // Runs inside init itself, as there is nothing to wait for.
    if (onInitComplete) onInitComplete(true);
}

void HttpSocialLogin::logIn(engine::Scope& owner, std::vector<std::string> readPermissions, LoginDone done) {
    (void)readPermissions;  // the emulation grants what it has
    if (!isWebAddress(options_.loginBase)) {
        later(owner, [done] { done({SocialLoginResult::Status::Failed, {}, {}, "no login address is configured"}); });
        return;
    }
    std::string url = options_.loginBase + "login";
    if (!options_.testUserId.empty()) url += "?user_id=" + percentEncode(options_.testUserId);
    // The owner scope may outlive this object, so the callback needs its own way to tell whether
    // userId_ and token_ still exist.
    std::weak_ptr<int> alive = alive_;
    http_.get(
        owner, url,
        [this, alive, done](const HttpResponse& response) {
            // Starts as Failed, so a path that sets only the error reports a failure.
            SocialLoginResult result;
            if (!response.ok()) {
                result.error = response.error.empty() ? "status " + std::to_string(response.status) : response.error;
            } else {
                auto json = parseJson(response.body);
                const bool hasToken = json.is_object() && json.contains("access_token") &&
                                      json["access_token"].is_string();
                std::string id;
                // The id may be a string or a bare number: "123" and 123 both give "123". A
                // negative or fractional number leaves it empty, which is refused below.
                if (json.is_object() && json.contains("user_id")) {
                    if (json["user_id"].is_string()) id = json["user_id"].get<std::string>();
                    else if (json["user_id"].is_number_unsigned()) id = std::to_string(json["user_id"].get<std::uint64_t>());
                }
                std::string token = hasToken ? json["access_token"].get<std::string>() : std::string();
                // Missing values are empty strings by now, so this test covers absent, oversized
                // and unprintable ones alike.
                if (!isPlainToken(token, kMaxTokenBytes) || !isPlainToken(id, kMaxUserIdBytes)) {
                    result.error = "the login answer has no usable access token and user id";
                } else {
                    result.status = SocialLoginResult::Status::LoggedIn;
                    result.userId = std::move(id);
                    result.accessToken = std::move(token);
                }
            }
            // Stored before done runs, so the callback can call me() at once. A failed login
            // leaves an earlier id and token as they were.
            if (!alive.expired()) {
                if (result.loggedIn()) {
                    userId_ = result.userId;
                    token_ = result.accessToken;
                } else {
                    engine::log::warn(kTag, "login failed: " + result.error);
                }
            }
            // Outside the alive check: done and result belong to the callback, so the caller is
            // answered even when this object is gone.
            done(result);
        },
        options_.timeoutSeconds);
}

// Local only: no request goes out, and me() answers "not logged in" from here on.
void HttpSocialLogin::logOut() {
    userId_.clear();
    token_.clear();
}

void HttpSocialLogin::me(engine::Scope& owner, std::string fields, GraphDone done) {
    // With both problems present, the missing login is the one reported.
    if (token_.empty() || !isWebAddress(options_.graphBase)) {
        std::string why = token_.empty() ? "not logged in" : "no Graph address is configured";
        later(owner, [done, why] { done({why, nlohmann::json::object()}); });
        return;
    }
    // The token goes in the query, as the Graph API takes it; the address is never logged here.
    std::string url = options_.graphBase + "me?fields=" + percentEncode(fields) + "&access_token=" + percentEncode(token_);
    // The callback captures done and nothing of this object, so it needs no alive check as logIn's
    // does.
    http_.get(
        owner, url,
        [done](const HttpResponse& response) {
            GraphResult result;
            if (!response.ok()) {
                result.error = graphError(response);
            } else {
                // Malformed JSON and valid JSON of another kind, such as an array, end in the same
                // error.
                auto json = parseJson(response.body);
                if (json.is_object()) result.data = std::move(json);
                else result.error = "the Graph answer is not a JSON object";
            }
            done(result);
        },
        options_.timeoutSeconds);
}

void HttpSocialLogin::picture(engine::Scope& owner, std::string userId, int width, int height, PictureDone done) {
    const bool self = userId == "me";
    // The first reason found is reported; when it stays empty, the request can go out.
    std::string why;
    if (!isWebAddress(options_.graphBase)) why = "no Graph address is configured";
    // "." and ".." (even encoded) are folded away by URL parsers: never a user id.
    else if (userId.empty() || userId == "." || userId == "..") why = "not a user id";
    else if (self && token_.empty()) why = "not logged in";
    if (!why.empty()) {
        later(owner, [done, why] { done({why, {}}); });
        return;
    }
    std::string url = options_.graphBase + (self ? std::string("me") : percentEncode(userId)) +
                      "/picture?type=square&width=" + std::to_string(clampPixels(width)) +
                      "&height=" + std::to_string(clampPixels(height));
    // Another user's picture is asked for without the token, so that request also works when
    // logged out.
    if (self) url += "&access_token=" + percentEncode(token_);
    http_.get(
        owner, url,
        [done](const HttpResponse& response) {
            PictureResult result;
            // An empty body is an error, so ok() means there are bytes; they are not decoded here.
            if (!response.ok()) result.error = graphError(response);
            else if (response.body.empty()) result.error = "the picture is empty";
            else result.bytes = response.body;
            done(result);
        },
        options_.timeoutSeconds);
}

// ---- RecordingSocialLogin ----

void RecordingSocialLogin::init(InitDone onInitComplete, AppShown onAppShown) {
    // Answers nothing yet: isInitialized() keeps its value until completeInit(). A second init
    // replaces a callback still pending.
    ++initCalls_;
    initDone_ = std::move(onInitComplete);
    appShown_ = std::move(onAppShown);
}

bool RecordingSocialLogin::completeInit(bool ok) {
    if (!initDone_) return false;
    initialized_ = ok;
    // Moved out and cleared before the call, so done may call init() again without its new
    // callback being wiped.
    auto done = std::move(initDone_);
    initDone_ = nullptr;
    done(ok);
    return true;
}

void RecordingSocialLogin::showApp(bool shown) {
    if (appShown_) appShown_(shown);
}

void RecordingSocialLogin::logIn(engine::Scope& owner, std::vector<std::string> readPermissions, LoginDone done) {
    // Only a weak reference to the owner is kept, so the record does not prolong its life.
    logins_.push_back({std::move(readPermissions), std::move(done), owner.token()});
}

void RecordingSocialLogin::logOut() {
    ++logOuts_;
    userId_.clear();
}

void RecordingSocialLogin::me(engine::Scope& owner, std::string fields, GraphDone done) {
    graph_.push_back({std::move(fields), std::move(done), owner.token()});
}

void RecordingSocialLogin::picture(engine::Scope& owner, std::string userId, int width, int height, PictureDone done) {
    pictures_.push_back({std::move(userId), width, height, std::move(done), owner.token()});
}

namespace {
// Serves calls in the order they were made: with the first answered and two waiting, the second
// gets the result.
template <class Call, class Result>
bool answerOldest(std::vector<Call>& calls, const Result& result) {
    for (auto& call : calls) {
        if (call.answered) continue;
        // Marked before done runs, so an answer given from inside it goes to the next call. A call
        // whose owner is gone is used up too, without trying the one after it.
        call.answered = true;
        if (call.owner.expired()) return false;
        // A copy, because done may make another call, and the push_back could move the vector's
        // elements while the function is running.
        auto done = call.done;
        done(result);
        return true;
    }
    return false;
}
}  // namespace

bool RecordingSocialLogin::answerLogin(SocialLoginResult result) {
    // Set first, so isLoggedIn() is already true inside the callback; it is set even when no login
    // waits.
    if (result.loggedIn()) userId_ = result.userId;
    return answerOldest(logins_, result);
}

bool RecordingSocialLogin::answerMe(GraphResult result) { return answerOldest(graph_, result); }

bool RecordingSocialLogin::answerPicture(PictureResult result) { return answerOldest(pictures_, result); }

}  // namespace platform
