// The desktop social login against the local server's Facebook emulation,
// started on a free loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "engine/assets.h"
#include "engine/main_thread_queue.h"
#include "net/fixtures/node_process.h"
#include "platform/curl_http.h"
#include "platform/social_login.h"
#include "support/temp_folder.h"
#include "engine/runtime.h"

namespace {

struct LocalServer {
    TempFolder data;
    fixtures::NodeProcess node;
    bool start() {
        return node.startServer({fixtures::sourceDir() + "/server/src/main.js", "--port", "0", "--data-dir",
                                 data.path().string(), "--log-level", "error"});
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(node.port()) + "/"; }
};

// Runs frames until `done` or a generous deadline: the answers come from another process.
bool pump(engine::MainThreadQueue& queue, engine::Runtime& runtime, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        queue.drain();
        runtime.frame(0.016);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(LoginSocialE2E, LogsInAsATestUserAndGetsTheNameAndAPicture) {
    if (!fixtures::findNode()) GTEST_SKIP() << "node is not installed";
    LocalServer server;
    ASSERT_TRUE(server.start());
    engine::MainThreadQueue queue;
    engine::Runtime runtime;
    engine::Scope owner;
    platform::CurlHttp http(queue);
    // The config defaults for the local server: facebookLoginBase <server>/fb/, graphBase <server>/graph/.
    platform::HttpSocialLogin social(http, runtime.scheduler, {server.base() + "fb/", server.base() + "graph/", {}, 10});

    std::optional<platform::SocialLoginResult> login;
    social.logIn(owner, {"public_profile", "email"}, [&](const platform::SocialLoginResult& r) { login = r; });
    ASSERT_TRUE(pump(queue, runtime, [&] { return login.has_value(); }));
    ASSERT_TRUE(login->loggedIn()) << login->error;
    EXPECT_EQ(login->userId, "100000000000001");  // the server's first test user

    std::optional<platform::GraphResult> me;
    social.me(owner, "name", [&](const platform::GraphResult& r) { me = r; });
    ASSERT_TRUE(pump(queue, runtime, [&] { return me.has_value(); }));
    ASSERT_TRUE(me->ok()) << me->error;
    EXPECT_EQ(me->data["name"], "Test Player");

    std::optional<platform::PictureResult> mine, other;
    social.picture(owner, "me", 256, 256, [&](const platform::PictureResult& r) { mine = r; });
    social.picture(owner, "100000000000002", 64, 64, [&](const platform::PictureResult& r) { other = r; });
    ASSERT_TRUE(pump(queue, runtime, [&] { return mine && other; }));
    ASSERT_TRUE(mine->ok()) << mine->error;
    ASSERT_TRUE(other->ok()) << other->error;
    auto& assets = engine::Assets::get();
    ASSERT_TRUE(assets.registerImage("test/fbPicture", mine->bytes.data(), mine->bytes.size()));
    EXPECT_TRUE(assets.spriteSize("test/fbPicture"));
    assets.unregisterImage("test/fbPicture");

    // An id that tries to leave its path segment stays one segment, which the Graph refuses.
    for (const char* id : {"../me", "..%2Fme", "1/../../ping"}) {
        std::optional<platform::PictureResult> sneaky;
        social.picture(owner, id, 64, 64, [&](const platform::PictureResult& r) { sneaky = r; });
        ASSERT_TRUE(pump(queue, runtime, [&] { return sneaky.has_value(); }));
        EXPECT_FALSE(sneaky->ok()) << id;
        EXPECT_NE(sneaky->error.find("status 400"), std::string::npos) << id << ": " << sneaky->error;
    }

    // After logging out the Graph call is refused without a request.
    social.logOut();
    me.reset();
    social.me(owner, "name", [&](const platform::GraphResult& r) { me = r; });
    ASSERT_TRUE(pump(queue, runtime, [&] { return me.has_value(); }));
    EXPECT_EQ(me->error, "not logged in");
}
