// The lobby's own picture: from the image server for a device sign-in, from
// Facebook for a Facebook one, and the address rules of the picture loader.
#include <gtest/gtest.h>

#include "screen_openers.h"
#include "core/picture_address.h"

#include <memory>
#include <string>

#include "engine/assets.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "platform/social_login.h"
#include "screens/lobby/dashboard_ui.h"

namespace {

// A small valid SVG that serves as the body of every successful download here.
const std::string kPicture =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="#2a9d50"/></svg>)";

// The position in this list decides which server setting uses which base: Dev takes the second
// entry and Live needs the third. The second base has a path of its own, so a test can see that
// the picture path is appended to it.
ClientConfig pictureScene() {
    ClientConfig values = testSceneValues();
    values.uploadImagePaths = {"http://127.0.0.1:3210/", "http://127.0.0.1:4000/img/", "https://127.0.0.1:5000/"};
    return values;
}

// A lobby wired to recording HTTP and social login, so a test signs a player in, looks at the
// request made and answers it by hand. The lobby node is built on ctx, and ctx is declared after
// screens and therefore destroyed before it. That is why the destructor body removes the children
// first, while everything they refer to still exists.
struct PictureLobby {
    GSFixture f;
    platform::RecordingSocialLogin social;
    engine::Node screens{"screens"};
    std::unique_ptr<ScreenContext> ctx;
    DashboardUI* ui = nullptr;

    // `facebook`: what the stored sign-in kind says; `withSocial`: whether the platform has a social login.
    explicit PictureLobby(bool facebook, ClientConfig values = pictureScene(), bool withSocial = true,
                          platform::SocialLogin* socialLogin = nullptr) {
        // Stored before GS and the lobby are built, so the sign-in kind is already in place when
        // either of them reads it.
        f.settings->setInt("isFB", facebook ? 1 : 0);
        GS& gs = f.make(std::move(values));
        // A social login passed in wins over withSocial; otherwise it is the fixture's own
        // recorder or null.
        platform::SocialLogin* use = socialLogin ? socialLogin : (withSocial ? &social : nullptr);
        ctx = std::make_unique<ScreenContext>(ScreenContext{f.runtime, gs, f.browser, f.http, f.toast, use, screens});
        wireOpeners(*ctx);
        ui = static_cast<DashboardUI*>(screens.addChild(std::make_unique<DashboardUI>(*ctx)));
    }
    ~PictureLobby() {
        screens.destroyChildren();
        engine::Node::collectGarbage();
    }
    GS& gs() { return *f.gs; }
    IMGLoader& loader() { return *ui->profileImg; }
    std::string shown() { return loader().icon->sprite(); }
    bool spinning() { return loader().preloader->activeSelf(); }
    // Both fields are set before the signal goes out, so listeners see the id and the picture path
    // of the same player. The emit is what makes the lobby look at the picture again.
    void signIn(std::string playerId, std::string pp) {
        gs().session.myProfile.playerId = std::move(playerId);
        gs().session.myProfile.pp = std::move(pp);
        gs().userDataChanged.emit();
    }
};

}  // namespace

// The path is cleaned first and then percent-encoded under the base. An existing escape such as
// %3A stays as it is, while a % with no two hex digits after it becomes %25, so "pictures/100%"
// ends in 100%25. Non-ASCII text is encoded byte by byte. A "." or ".." segment refuses the whole
// path, also when written as %2e%2E.
TEST(DashboardPicture, PicturePathsAreFixedEncodedAndKeptUnderTheBase) {
    const std::string base = "http://127.0.0.1:3210/";
    struct Case {
        std::string path;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {"pictures/dev-1", base + "pictures/dev-1"},
        {"pictures\\/dev 1", base + "pictures/dev%201"},                 // escaped slash and a space
        {"http:\\/\\/cdn\\/pictures\\/a b", base + "cdn/pictures/a%20b"},  // the escaped scheme goes
        {"pictures/a%3Ab", base + "pictures/a%3Ab"},                       // already encoded by the server
        {"pictures/100%", base + "pictures/100%25"},
        {"pictures/a?b=1#c", base + "pictures/a%3Fb%3D1%23c"},             // no query, no fragment
        {"pictures/\xC3\xA9t\xC3\xA9", base + "pictures/%C3%A9t%C3%A9"},
        {"pictures/a@b:c", base + "pictures/a%40b%3Ac"},
        {"", std::nullopt},
        {"\\", std::nullopt},
        {"../admin/status", std::nullopt},
        {"pictures/../../admin", std::nullopt},
        {"pictures/%2e%2E/admin", std::nullopt},
        {"pictures/./x", std::nullopt},
        {"pictures/..x", base + "pictures/..x"},  // dots inside a name are fine
    };
    for (const auto& c : cases) EXPECT_EQ(pictureAddress(base, c.path), c.url) << c.path;
    // The base is checked as well: an empty one, or one with a file or javascript scheme, gives no
    // address however plain the path is.
    EXPECT_EQ(pictureAddress("", "pictures/a"), std::nullopt);
    EXPECT_EQ(pictureAddress("file:///etc/", "passwd"), std::nullopt);
    EXPECT_EQ(pictureAddress("javascript:", "alert(1)"), std::nullopt);
}

TEST(DashboardPicture, ADeviceUserGetsThePictureFromTheImageServer) {
    PictureLobby l(false);
    EXPECT_EQ(l.shown(), DashboardUI::kDefaultPicture);
    EXPECT_TRUE(l.f.http.calls().empty());  // nobody signed in yet

    l.signIn("dev 1", "pictures/dev%201");
    ASSERT_EQ(l.f.http.calls().size(), 1u);
    EXPECT_EQ(l.f.http.calls()[0].request.url, "http://127.0.0.1:3210/pictures/dev%201");
    EXPECT_TRUE(l.spinning());
    EXPECT_EQ(l.shown(), DashboardUI::kDefaultPicture);  // until the picture is there

    // Answering the request runs the loader's completion: the spinner stops, the picture is
    // registered as a sprite under the name in tmp, and the icon switches to that name.
    ASSERT_TRUE(l.f.http.respondNext({200, kPicture, ""}));
    EXPECT_FALSE(l.spinning());
    EXPECT_TRUE(l.loader().isLoaded);
    EXPECT_EQ(l.shown(), l.loader().tmp);
    EXPECT_TRUE(engine::Assets::get().hasSprite(l.loader().tmp));

    // A balance change does not download it again; a new picture path does.
    l.gs().session.myProfile.chips = 99;
    // The signal fires for any profile change, so the loader must recognise the path it already
    // has; otherwise each balance update would cost a download.
    l.gs().userDataChanged.emit();
    EXPECT_EQ(l.f.http.calls().size(), 1u);
    l.signIn("dev 1", "pictures/dev%201?v=2");
    ASSERT_EQ(l.f.http.calls().size(), 2u);
    // The existing %20 is kept while "?v=2" is encoded into the path as %3Fv%3D2, so the server
    // gets no query string.
    EXPECT_EQ(l.f.http.calls()[1].request.url, "http://127.0.0.1:3210/pictures/dev%201%3Fv%3D2");
}

TEST(DashboardPicture, TheSelectedServerPicksTheImageServer) {
    ClientConfig values = pictureScene();
    values.server = ChooseSERVER::Dev;
    PictureLobby l(false, values);
    l.signIn("p", "pictures/p");
    ASSERT_EQ(l.f.http.calls().size(), 1u);
    EXPECT_EQ(l.f.http.calls()[0].request.url, "http://127.0.0.1:4000/img/pictures/p");

    ClientConfig none = pictureScene();
    none.server = ChooseSERVER::Live;
    none.uploadImagePaths.resize(2);  // no entry for Live
    PictureLobby missing(false, none);
    // The capture has to exist before signIn, since the missing server is logged during that call.
    engine::log::Capture log;
    missing.signIn("p", "pictures/p");
    EXPECT_TRUE(missing.f.http.calls().empty());
    EXPECT_TRUE(log.contains("no picture server"));
    EXPECT_EQ(missing.shown(), DashboardUI::kDefaultPicture);
}

// Failure is not remembered as done: the path never changes between rounds, yet each signIn must
// send one more request. The cases cover an HTTP error status, a transport failure with status 0
// and its own message, a body that doesn't decode, an empty body, and one a single byte over
// kMaxPictureBytes.
TEST(DashboardPicture, AFailedOrBadDownloadKeepsTheDefaultAndIsTriedAgainLater) {
    PictureLobby l(false);
    engine::log::Capture log;
    struct Case {
        platform::HttpResponse response;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {{404, "", ""}, "HTTP 404"},
        {{0, "", "connection refused"}, "connection refused"},
        {{200, "not a picture at all", ""}, ""},
        {{200, "", ""}, "empty or too large"},
        {{200, std::string(IMGLoader::kMaxPictureBytes + 1, 'x'), ""}, "empty or too large"},
    };
    std::size_t calls = 0;
    for (const auto& c : cases) {
        l.signIn("dev", "pictures/dev");  // the same path: asked again because the last one failed
        // The expected total is raised before the comparison, so each round proves exactly one new
        // request.
        ASSERT_EQ(l.f.http.calls().size(), ++calls);
        ASSERT_TRUE(l.f.http.respondNext(c.response));
        EXPECT_FALSE(l.spinning());
        EXPECT_FALSE(l.loader().isLoaded);
        EXPECT_EQ(l.shown(), DashboardUI::kDefaultPicture);
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    }
}

// The refusal comes before the request, so the spinner must not be left turning for an answer that
// will never arrive.
TEST(DashboardPicture, ARefusedPathIsNeverFetched) {
    PictureLobby l(false);
    engine::log::Capture log;
    l.signIn("dev", "../admin/status");
    EXPECT_TRUE(l.f.http.calls().empty());
    EXPECT_FALSE(l.spinning());
    EXPECT_TRUE(log.contains("refused a picture path"));
    EXPECT_EQ(l.shown(), DashboardUI::kDefaultPicture);
}

// With the stored flag set and a social login present, the picture is asked for by player id and
// the profile's own path is ignored. A repeated signal for the same id asks nothing again.
TEST(DashboardPicture, AFacebookUserGetsTheFacebookPicture) {
    PictureLobby l(true);
    l.signIn("10203040", "pictures/10203040");
    EXPECT_TRUE(l.f.http.calls().empty());  // not the image server
    ASSERT_EQ(l.social.pictureCalls().size(), 1u);
    EXPECT_EQ(l.social.pictureCalls()[0].userId, "10203040");
    EXPECT_EQ(l.social.pictureCalls()[0].width, 256);
    EXPECT_EQ(l.social.pictureCalls()[0].height, 256);
    EXPECT_TRUE(l.spinning());
    ASSERT_TRUE(l.social.answerPicture({"", kPicture}));
    EXPECT_EQ(l.shown(), l.loader().tmp);
    EXPECT_FALSE(l.spinning());

    l.gs().userDataChanged.emit();
    EXPECT_EQ(l.social.pictureCalls().size(), 1u);

    // Another account on the same device: the old picture goes at once.
    l.signIn("555", "");
    EXPECT_EQ(l.shown(), DashboardUI::kDefaultPicture);
    engine::log::Capture log;
    // The first field is the error text and the second the picture bytes, so this is a failed
    // answer.
    ASSERT_TRUE(l.social.answerPicture({"no such user", ""}));
    EXPECT_TRUE(log.contains("Error FB Profile"));
    EXPECT_EQ(l.shown(), DashboardUI::kDefaultPicture);
}

// The id is encoded as one path segment: in "12/../me?x" the slashes become %2F and the question
// mark %3F, so it can neither climb to another Graph path nor start the query early.
TEST(DashboardPicture, AFacebookIdIsEncodedInTheGraphAddress) {
    // A separate recorder keeps the Graph request apart from the lobby's own HTTP, which must stay
    // unused. These objects are declared before the lobby so that they outlive it.
    platform::RecordingHttp graphHttp;
    engine::Runtime graphRuntime;
    platform::HttpSocialLoginOptions options;
    options.loginBase = "http://127.0.0.1:9/fb/";
    options.graphBase = "http://127.0.0.1:9/graph/";
    platform::HttpSocialLogin graph(graphHttp, graphRuntime.scheduler, options);
    PictureLobby l(true, pictureScene(), true, &graph);
    l.signIn("12/../me?x", "");
    ASSERT_EQ(graphHttp.calls().size(), 1u);
    EXPECT_EQ(graphHttp.calls()[0].request.url,
              "http://127.0.0.1:9/graph/12%2F..%2Fme%3Fx/picture?type=square&width=256&height=256");
    EXPECT_TRUE(l.f.http.calls().empty());
}

// The Facebook flag alone is not enough: with a null social login the loader falls back to the
// image server and the profile's path.
TEST(DashboardPicture, WithoutASocialLoginAFacebookUserGetsTheServersPicture) {
    PictureLobby l(true, pictureScene(), false);
    l.signIn("10203040", "pictures/10203040");
    ASSERT_EQ(l.f.http.calls().size(), 1u);
    EXPECT_EQ(l.f.http.calls()[0].request.url, "http://127.0.0.1:3210/pictures/10203040");
    l.signIn("10203040", "");  // no picture any more: the one on its way must not land
    EXPECT_FALSE(l.spinning());
    // False means no request was left to answer, because clearing the path cancelled the one in
    // flight.
    EXPECT_FALSE(l.f.http.respondNext({200, kPicture, ""}));
    EXPECT_EQ(l.shown(), DashboardUI::kDefaultPicture);
}

TEST(DashboardPicture, ANewerLoadAbandonsTheOneInFlightAndTheLobbyGoingAbandonsAll) {
    PictureLobby l(false);
    l.signIn("a", "pictures/a");
    // The id is kept so the older request can be answered by name after a second one has been
    // sent.
    const auto first = l.f.http.calls()[0].id;
    l.signIn("b", "pictures/b");
    ASSERT_EQ(l.f.http.calls().size(), 2u);
    EXPECT_FALSE(l.f.http.respond(first, {200, kPicture, ""}));  // dropped: the newer one wins
    // Dropping the old request must not stop the spinner, which now belongs to the newer one.
    EXPECT_TRUE(l.spinning());
    const auto second = l.f.http.calls()[1].id;
    l.ui->destroy();
    // destroy() only starts the removal and this completes it, so the late answer below arrives
    // after the lobby is gone. l.ui must not be used from here on; the fixture's destructor goes
    // through screens instead.
    engine::Node::collectGarbage();
    EXPECT_FALSE(l.f.http.respond(second, {200, kPicture, ""}));
}

// load takes either a Picture, which names a sprite to show at once, or a string, which is an
// address to fetch. An empty Picture leaves the current sprite alone, and an empty address turns
// the spinner off without sending a request.
TEST(DashboardPicture, TheLoaderShowsGivenSpritesAndIgnoresAnEmptyAddress) {
    PictureLobby l(false);
    l.loader().load(IMGLoader::Picture{"icons/star"});
    EXPECT_EQ(l.shown(), "icons/star");
    l.loader().load(IMGLoader::Picture{""});
    EXPECT_EQ(l.shown(), "icons/star");
    l.loader().showSpinner(true);
    l.loader().load(std::string());
    EXPECT_FALSE(l.spinning());
    EXPECT_TRUE(l.f.http.calls().empty());
}
