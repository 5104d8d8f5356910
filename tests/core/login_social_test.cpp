// The desktop social login over Http, against the local server's emulation.
#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/runtime.h"
#include "platform/recording_http.h"
#include "platform/social_login.h"

namespace {

// `social` is built from `http` and `runtime.scheduler`, and members are initialised in
// declaration order, so it has to stay below both. The login base has no closing slash here, yet
// the tests expect `/fb/login`, so the join must cope with either form.
struct SocialFixture {
    engine::Runtime runtime;
    platform::RecordingHttp http;
    engine::Scope owner;
    platform::HttpSocialLogin social{http, runtime.scheduler,
                                     {"http://127.0.0.1:3210/fb", "http://127.0.0.1:3210/graph/", {}, 15.0}};

    // Needs at least one recorded call, since it reads the last element of the list.
    const std::string& lastUrl() const { return http.calls().back().request.url; }
    // Runs a whole login in one step by queuing the request and answering it at once, so the next
    // line of a test can already make Graph calls. Both arguments are pasted into the JSON text
    // unescaped, so they must not hold quotes or backslashes. The default token holds `/`, `+` and
    // `=` so that a URL which forgets to encode it shows up.
    void logIn(const std::string& token = "tok/en+1=", const std::string& id = "100000000000001") {
        social.logIn(owner, {"public_profile"}, [](const platform::SocialLoginResult&) {});
        http.respondNext({200, R"({"access_token":")" + token + R"(","user_id":")" + id +
                                   R"(","name":"Test Player","expires_in":3600})", {}});
    }
};

}  // namespace

TEST(LoginSocial, PercentEncodingKeepsOnlyUnreservedCharacters) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Encoding works byte by byte, so the two UTF-8 bytes of é give two escapes. A space becomes
    // `%20` rather than `+`, and `%` itself becomes `%25`, so text that already looks escaped is
    // escaped again.
    for (auto c : {Case{"100000000000001", "100000000000001"}, Case{"A-z_0.9~", "A-z_0.9~"},
                   Case{"../me", "..%2Fme"}, Case{"a/b?c=d&e#f", "a%2Fb%3Fc%3Dd%26e%23f"},
                   Case{"sp ace+%", "sp%20ace%2B%25"}, Case{"é", "%C3%A9"}, Case{"", ""}})
        EXPECT_EQ(platform::percentEncode(c.in), c.out) << c.in;
}

TEST(LoginSocial, LoginAsksTheServiceAndKeepsTheTokenForGraphCalls) {
    SocialFixture f;
    platform::SocialLoginResult got;
    // Started before the login so that the token check near the end covers the login, the Graph
    // call and the picture together.
    engine::log::Capture log;
    f.social.logIn(f.owner, {"public_profile", "email"}, [&](const platform::SocialLoginResult& r) { got = r; });
    ASSERT_EQ(f.http.calls().size(), 1u);
    EXPECT_EQ(f.lastUrl(), "http://127.0.0.1:3210/fb/login");
    // Sending the request does not count as being logged in; the state changes when the answer is
    // taken.
    EXPECT_FALSE(f.social.isLoggedIn());
    // The answer reaches the callback inside `respondNext`, which is why `got` is checked straight
    // away without running a frame.
    f.http.respondNext({200, R"({"access_token":"tok/en+1=","user_id":"100000000000001","name":"Test Player","expires_in":3600})", {}});
    EXPECT_TRUE(got.loggedIn());
    EXPECT_EQ(got.userId, "100000000000001");
    EXPECT_EQ(got.accessToken, "tok/en+1=");
    EXPECT_TRUE(f.social.isLoggedIn());
    EXPECT_EQ(f.social.userId(), "100000000000001");

    platform::GraphResult me;
    f.social.me(f.owner, "name", [&](const platform::GraphResult& r) { me = r; });
    // The token is kept raw in the result but encoded in the query: `/`, `+` and `=` become `%2F`,
    // `%2B` and `%3D`.
    EXPECT_EQ(f.lastUrl(), "http://127.0.0.1:3210/graph/me?fields=name&access_token=tok%2Fen%2B1%3D");
    f.http.respondNext({200, R"({"name":"Test Player","id":"100000000000001"})", {}});
    ASSERT_TRUE(me.ok());
    EXPECT_EQ(me.data["name"], "Test Player");

    platform::PictureResult picture;
    f.social.picture(f.owner, "me", 256, 256, [&](const platform::PictureResult& r) { picture = r; });
    EXPECT_EQ(f.lastUrl(),
              "http://127.0.0.1:3210/graph/me/picture?type=square&width=256&height=256&access_token=tok%2Fen%2B1%3D");
    // Just the eight signature bytes of a PNG. They are enough for a good result, so the login
    // code hands the bytes on without decoding an image.
    f.http.respondNext({200, std::string("\x89PNG\r\n\x1a\n", 8), {}});
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.bytes.size(), 8u);
    EXPECT_FALSE(log.contains("tok/en+1="));

    f.social.logOut();
    EXPECT_FALSE(f.social.isLoggedIn());
    EXPECT_EQ(f.social.userId(), "");
}

TEST(LoginSocial, AConfiguredTestUserIsAskedForByEncodedId) {
    engine::Runtime runtime;
    platform::RecordingHttp http;
    engine::Scope owner;
    // The third setting picks the test user and the fourth is the request timeout in seconds. The
    // id holds `&` and `=` to show that it stays a single query value and cannot add a parameter
    // of its own.
    platform::HttpSocialLogin social{http, runtime.scheduler, {"http://h/fb/", "http://h/graph/", "1&admin=1", 5.0}};
    social.logIn(owner, {}, [](const platform::SocialLoginResult&) {});
    EXPECT_EQ(http.calls().at(0).request.url, "http://h/fb/login?user_id=1%26admin%3D1");
    EXPECT_EQ(http.calls().at(0).request.timeoutSeconds, 5.0);
}

// Each case gets its own fixture, so no login state carries over. The bodies cover refusals by
// status, a transport failure with status 0, text that is not a JSON object, and objects whose
// token or user id is absent or unusable.
TEST(LoginSocial, BadLoginAnswersFailAndLeaveTheUserLoggedOut) {
    struct Case {
        const char* what;
        platform::HttpResponse response;
    };
    const std::vector<Case> cases{
        {"unknown test user", {404, R"({"error":"no such test user"})", {}}},
        {"no connection", {0, {}, "Couldn't connect to server"}},
        {"not JSON", {200, "<html>", {}}},
        {"no token", {200, R"({"user_id":"1"})", {}}},
        {"empty token", {200, R"({"access_token":"","user_id":"1"})", {}}},
        {"token with a newline", {200, R"({"access_token":"a\nb","user_id":"1"})", {}}},
        {"no user id", {200, R"({"access_token":"t"})", {}}},
        {"user id not text", {200, R"({"access_token":"t","user_id":{"x":1}})", {}}},
        {"array", {200, "[1,2]", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SocialFixture f;
        engine::log::Capture log;
        platform::SocialLoginResult got;
        // Starts from the opposite status, so the check for `Failed` can pass only if the callback
        // really ran.
        got.status = platform::SocialLoginResult::Status::LoggedIn;
        f.social.logIn(f.owner, {}, [&](const platform::SocialLoginResult& r) { got = r; });
        f.http.respondNext(c.response);
        EXPECT_EQ(got.status, platform::SocialLoginResult::Status::Failed);
        EXPECT_FALSE(got.error.empty());
        EXPECT_TRUE(got.accessToken.empty());
        EXPECT_FALSE(f.social.isLoggedIn());
        EXPECT_TRUE(log.contains("login failed"));
    }
}

TEST(LoginSocial, NumericUserIdIsTakenAsText) {
    SocialFixture f;
    platform::SocialLoginResult got;
    f.social.logIn(f.owner, {}, [&](const platform::SocialLoginResult& r) { got = r; });
    // The id is far above the 32-bit limit of 2147483647, so reading it through a plain `int`
    // would lose digits.
    f.http.respondNext({200, R"({"access_token":"t","user_id":100000000000002})", {}});
    EXPECT_EQ(got.userId, "100000000000002");
}

// The fixture is logged in, so a token is available, and the exact URL shows that it is still left
// out when the id is not "me".
TEST(LoginSocial, OtherUsersPicturesGoByEncodedIdWithoutTheToken) {
    SocialFixture f;
    f.logIn();
    for (auto [id, path] : {std::pair<const char*, const char*>{"100000000000002", "100000000000002"},
                            {"../admin/status?x=", "..%2Fadmin%2Fstatus%3Fx%3D"}}) {
        // The requests stay unanswered because just the URL matters. A width of 128 passes through
        // unchanged while a height of 9000 comes out as 2048.
        f.social.picture(f.owner, id, 128, 9000, [](const platform::PictureResult&) {});
        EXPECT_EQ(f.lastUrl(), std::string("http://127.0.0.1:3210/graph/") + path +
                                   "/picture?type=square&width=128&height=2048");  // sizes are capped
    }
}

TEST(LoginSocial, GraphRefusalsCarryTheServiceMessage) {
    SocialFixture f;
    f.logIn();
    platform::GraphResult me;
    f.social.me(f.owner, "name", [&](const platform::GraphResult& r) { me = r; });
    f.http.respondNext({400, R"({"error":{"message":"Invalid OAuth access token.","type":"OAuthException","code":190}})", {}});
    // The text joins the HTTP status with the `message` found inside the `error` object of the
    // body.
    EXPECT_EQ(me.error, "status 400: Invalid OAuth access token.");

    f.social.me(f.owner, "name", [&](const platform::GraphResult& r) { me = r; });
    // Valid JSON with status 200 is still a failure when it is an array, because Graph data is
    // read by field name.
    f.http.respondNext({200, "[]", {}});
    EXPECT_FALSE(me.ok());

    platform::PictureResult picture;
    f.social.picture(f.owner, "42", 64, 64, [&](const platform::PictureResult& r) { picture = r; });
    // A 200 answer with an empty body does not count as a picture.
    f.http.respondNext({200, "", {}});
    EXPECT_FALSE(picture.ok());
}

TEST(LoginSocial, CallsThatNeedALoginAreRefusedOnALaterFrameWithoutARequest) {
    SocialFixture f;
    int answers = 0;
    std::string error;
    f.social.me(f.owner, "name", [&](const platform::GraphResult& r) { ++answers; error = r.error; });
    f.social.picture(f.owner, "me", 64, 64, [&](const platform::PictureResult&) { ++answers; });
    // Percent encoding leaves dots as they are, so it cannot defuse "." and ".."; such ids have to
    // be refused before a URL is built.
    for (const char* id : {"", ".", ".."})  // not ids: a path parser would fold them away
        f.social.picture(f.owner, id, 64, 64, [&](const platform::PictureResult&) { ++answers; });
    EXPECT_EQ(answers, 0);  // never inside the call
    EXPECT_TRUE(f.http.calls().empty());
    // Refusals wait in the scheduler, and one frame delivers them all: one from `me`, one from the
    // "me" picture and three from the bad ids make five.
    f.runtime.frame(0.016);
    EXPECT_EQ(answers, 5);
    EXPECT_EQ(error, "not logged in");
}

// Covers both ways an answer can be pending: the login waits for HTTP, while the `me` call,
// refused for want of a login, waits in the scheduler. Closing the scope has to cancel both.
TEST(LoginSocial, NothingIsCalledBackOnceTheOwnerIsGone) {
    SocialFixture f;
    int answers = 0;
    {
        engine::Scope shortLived;
        f.social.logIn(shortLived, {}, [&](const platform::SocialLoginResult&) { ++answers; });
        f.social.me(shortLived, "name", [&](const platform::GraphResult&) { ++answers; });
    }
    // False means that no callback took the answer. The token in it is dropped too, so the user
    // stays logged out.
    EXPECT_FALSE(f.http.respondNext({200, R"({"access_token":"t","user_id":"1"})", {}}));
    f.runtime.frame(0.016);
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(f.social.isLoggedIn());
}

TEST(LoginSocial, ABaseThatIsNotAWebAddressSendsNothing) {
    engine::Runtime runtime;
    platform::RecordingHttp http;
    engine::Scope owner;
    engine::log::Capture log;
    // Both bases are bad, and the login base is reported on construction, before any call is made.
    platform::HttpSocialLogin social{http, runtime.scheduler, {"file:///etc/", "javascript:alert(1)//", {}, 15.0}};
    EXPECT_TRUE(log.contains("login base is not an http or https address"));
    platform::SocialLoginResult got;
    got.status = platform::SocialLoginResult::Status::LoggedIn;
    social.logIn(owner, {}, [&](const platform::SocialLoginResult& r) { got = r; });
    // A numeric id needs no login, so here it is the Graph base that keeps the request from being
    // sent.
    social.picture(owner, "42", 64, 64, [](const platform::PictureResult&) {});
    runtime.frame(0.016);
    EXPECT_EQ(got.status, platform::SocialLoginResult::Status::Failed);
    EXPECT_TRUE(http.calls().empty());
}
