#pragma once
// Social sign-in (Facebook): a login that yields the user's id and an access
// token, the Graph call "me?fields=..." and profile pictures.
//
// Results arrive on the main thread, never inside the call that asked for
// them, and not at all once the owner scope is gone. The access token is a
// secret: it is kept in memory only and never written to a log.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/scope.h"

namespace engine {
class Scheduler;
}

namespace platform {

class Http;

// RFC 3986 percent-encoding: everything but A-Z a-z 0-9 - . _ ~ becomes %XX,
// so an id can never add a path segment or a query key.
std::string percentEncode(std::string_view text);

struct SocialLoginResult {
    enum class Status { LoggedIn, Cancelled, Failed };
    Status status = Status::Failed;
    std::string userId;
    std::string accessToken;
    std::string error;  // why it failed; never holds the token
    bool loggedIn() const { return status == Status::LoggedIn; }
};

struct GraphResult {
    std::string error;                               // empty on success
    nlohmann::json data = nlohmann::json::object();  // the answer's dictionary
    bool ok() const { return error.empty(); }
};

struct PictureResult {
    std::string error;  // empty on success
    std::string bytes;  // the encoded picture (PNG, JPEG ...)
    bool ok() const { return error.empty(); }
};

class SocialLogin {
public:
    using InitDone = std::function<void(bool initialized)>;
    using AppShown = std::function<void(bool shown)>;
    using LoginDone = std::function<void(const SocialLoginResult&)>;
    using GraphDone = std::function<void(const GraphResult&)>;
    using PictureDone = std::function<void(const PictureResult&)>;

    virtual ~SocialLogin() = default;

    // Starts the service. `onInitComplete` is told once whether it is ready;
    // `onAppShown(false)` while the service's own screens cover the app, true again after.
    virtual void init(InitDone onInitComplete, AppShown onAppShown) = 0;
    virtual bool isInitialized() const = 0;
    virtual void activateApp() = 0;

    virtual void logIn(engine::Scope& owner, std::vector<std::string> readPermissions, LoginDone done) = 0;
    virtual bool isLoggedIn() const = 0;
    // The logged-in user's id; empty when logged out.
    virtual std::string userId() const = 0;
    virtual void logOut() = 0;

    // Graph GET "me?fields=<fields>" for the logged-in user.
    virtual void me(engine::Scope& owner, std::string fields, GraphDone done) = 0;
    // A square picture of a user ("me": the logged-in one), in pixels.
    virtual void picture(engine::Scope& owner, std::string userId, int width, int height, PictureDone done) = 0;
};

struct HttpSocialLoginOptions {
    std::string loginBase;   // the login service, e.g. "http://127.0.0.1:3210/fb/"
    std::string graphBase;   // the Graph API, e.g. "http://127.0.0.1:3210/graph/"
    std::string testUserId;  // the account the login picks; empty: the service's default
    double timeoutSeconds = 15.0;
};

// Desktop: the login is an HTTP GET of <loginBase>login that answers
// {access_token, user_id, name, expires_in} (the local server's emulation);
// Graph calls are GETs under <graphBase>. Only http and https bases are used.
class HttpSocialLogin : public SocialLogin {
public:
    static constexpr int kMaxPicturePixels = 2048;
    static constexpr std::size_t kMaxTokenBytes = 512;
    static constexpr std::size_t kMaxUserIdBytes = 128;

    // `scheduler` delivers the answers that need no request (refusals) on a later frame.
    HttpSocialLogin(Http& http, engine::Scheduler& scheduler, HttpSocialLoginOptions options);
    ~HttpSocialLogin() override;

    void init(InitDone onInitComplete, AppShown onAppShown) override;
    bool isInitialized() const override { return true; }  // nothing to start on the desktop
    void activateApp() override {}

    void logIn(engine::Scope& owner, std::vector<std::string> readPermissions, LoginDone done) override;
    bool isLoggedIn() const override { return !token_.empty(); }
    std::string userId() const override { return userId_; }
    void logOut() override;

    void me(engine::Scope& owner, std::string fields, GraphDone done) override;
    void picture(engine::Scope& owner, std::string userId, int width, int height, PictureDone done) override;

private:
    void later(engine::Scope& owner, std::function<void()> fn);

    Http& http_;
    engine::Scheduler& scheduler_;
    HttpSocialLoginOptions options_;
    std::string userId_;
    std::string token_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // answers arriving after we are gone are dropped
};

// Tests: keeps every call and lets the test answer it.
class RecordingSocialLogin : public SocialLogin {
public:
    struct LoginCall {
        std::vector<std::string> permissions;
        LoginDone done;
        std::weak_ptr<const void> owner;
        bool answered = false;
    };
    struct GraphCall {
        std::string fields;
        GraphDone done;
        std::weak_ptr<const void> owner;
        bool answered = false;
    };
    struct PictureCall {
        std::string userId;
        int width = 0, height = 0;
        PictureDone done;
        std::weak_ptr<const void> owner;
        bool answered = false;
    };

    explicit RecordingSocialLogin(bool initialized = true) : initialized_(initialized) {}

    void init(InitDone onInitComplete, AppShown onAppShown) override;
    bool isInitialized() const override { return initialized_; }
    void activateApp() override { ++activations_; }
    void logIn(engine::Scope& owner, std::vector<std::string> readPermissions, LoginDone done) override;
    bool isLoggedIn() const override { return !userId_.empty(); }
    std::string userId() const override { return userId_; }
    void logOut() override;
    void me(engine::Scope& owner, std::string fields, GraphDone done) override;
    void picture(engine::Scope& owner, std::string userId, int width, int height, PictureDone done) override;

    // Ends a pending init; false when none is pending.
    bool completeInit(bool ok);
    // What the service's own screens do to the app.
    void showApp(bool shown);
    // Answer the oldest unanswered call of each kind; false when none waits
    // or its owner is gone.
    bool answerLogin(SocialLoginResult result);
    bool answerMe(GraphResult result);
    bool answerPicture(PictureResult result);

    const std::vector<LoginCall>& logins() const { return logins_; }
    const std::vector<GraphCall>& graphCalls() const { return graph_; }
    const std::vector<PictureCall>& pictureCalls() const { return pictures_; }
    int initCalls() const { return initCalls_; }
    int activations() const { return activations_; }
    int logOuts() const { return logOuts_; }

private:
    bool initialized_;
    int initCalls_ = 0, activations_ = 0, logOuts_ = 0;
    InitDone initDone_;
    AppShown appShown_;
    std::string userId_;
    std::vector<LoginCall> logins_;
    std::vector<GraphCall> graph_;
    std::vector<PictureCall> pictures_;
};

}  // namespace platform
