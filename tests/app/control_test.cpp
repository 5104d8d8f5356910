/*
 * Drives the control protocol in memory and its line input both through a real pipe and piece by
 * piece. A fixture stands in for the app: command lines go into the control object, its hooks
 * record what they were asked to do, and each output line is parsed back into JSON for the checks.
 * The reader tests then follow raw bytes as they are cut into lines, with overlong ones dropped up
 * to their newline.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <string>
#include <vector>

#include "app/control.h"
#include "engine/main_thread_queue.h"
#include "net/json_value.h"

using nlohmann::json;

namespace {

// The hooks capture this object's address, so a fixture must not be copied or moved. A hook
// reports failure by returning a text and success by returning nullopt; its failing branch returns
// before anything is recorded.
struct Fixture {
    std::vector<json> out;
    std::vector<std::string> clicks;
    double advanced = 0;
    bool quit = false;
    app::Control control{
        app::Control::Hooks{
            [this](const std::string& path, const std::string& action) -> std::optional<std::string> {
                if (path == "missing") return "no node at missing";
                // Both selectors are recorded around a bar, so a test sees which one was given: a
                // click by path leaves "LoginUI/panel0/login|", one by action "|okay".
                clicks.push_back(path + "|" + action);
                return std::nullopt;
            },
            [this](const std::string& path, const std::string& text) -> std::optional<std::string> {
                clicks.push_back("type " + path + "=" + text);
                return std::nullopt;
            },
            [] { return json{{"name", "root"}}; },
            [] { return json{{"screen", "LoginUI"}}; },
            [this](double seconds, double) -> std::optional<std::string> {
                advanced += seconds;
                return std::nullopt;
            },
            [this] { quit = true; },
            [this](const std::string& name) -> std::optional<std::string> {
                if (name != "ChangePasswordUI") return "no pop-up called " + name;
                clicks.push_back("open " + name);
                return std::nullopt;
            },
            [this](const std::string& key) -> std::optional<std::string> {
                if (key != "space" && key != "1") return "unknown key " + key;
                clicks.push_back("key " + key);
                return std::nullopt;
            },
            {},  // no window: no screenshots
            {}},
        [this](const std::string& line) { out.push_back(json::parse(line)); }};
};

}  // namespace

TEST(Control, CommandsAreAnsweredWithTheirIdAndCmd) {
    Fixture f;
    f.control.handleLine(R"({"cmd":"hello","id":1})");
    f.control.handleLine(R"({"cmd":"click","path":"LoginUI/panel0/login","id":"a"})");
    f.control.handleLine(R"({"cmd":"click","action":"okay"})");
    f.control.handleLine(R"({"cmd":"type","path":"LoginUI/email","text":"राज"})");
    f.control.handleLine(R"({"cmd":"advance","seconds":1.5})");
    f.control.handleLine(R"({"cmd":"snapshot","id":7})");
    f.control.handleLine(R"({"cmd":"open","name":"ChangePasswordUI"})");
    f.control.handleLine(R"({"cmd":"key","key":"space"})");
    f.control.handleLine(R"({"cmd":"quit"})");
    // Nine commands give exactly nine lines, in order, so out[5] below is the reply to the sixth
    // command, the snapshot.
    ASSERT_EQ(f.out.size(), 9u);
    EXPECT_EQ(f.out[0]["event"], "ok");
    EXPECT_EQ(f.out[0]["protocol"], app::Control::kProtocolVersion);
    EXPECT_EQ(f.out[0]["id"], 1);
    // An id comes back with its own type: the number 1 above, a text here.
    EXPECT_EQ(f.out[1]["id"], "a");
    EXPECT_EQ(f.clicks, (std::vector<std::string>{"LoginUI/panel0/login|", "|okay", "type LoginUI/email=राज",
                                                  "open ChangePasswordUI", "key space"}));
    EXPECT_DOUBLE_EQ(f.advanced, 1.5);
    EXPECT_EQ(f.out[5]["scene"]["name"], "root");
    EXPECT_EQ(f.out[5]["state"]["screen"], "LoginUI");
    EXPECT_EQ(f.out[8]["cmd"], "quit");
    EXPECT_TRUE(f.quit);
    // The state alone, for tests that poll it.
    f.control.handleLine(R"({"cmd":"snapshot","scene":false})");
    ASSERT_EQ(f.out.size(), 10u);
    EXPECT_EQ(f.out[9]["state"]["screen"], "LoginUI");
    EXPECT_FALSE(f.out[9].contains("scene"));
}

TEST(Control, BadCommandsGetAnErrorLineAndChangeNothing) {
    // The lines fail at different depths: some are not JSON or not an object, some lack a field or
    // give it a wrong type or range, and some are well formed but turned down by a hook, such as
    // "missing", "Nowhere" and "f13".
    const char* cases[] = {
        "not json",
        "[1,2]",
        R"({"id":3})",
        R"({"cmd":42})",
        R"({"cmd":"fly"})",
        R"({"cmd":"click"})",
        R"({"cmd":"click","path":"a","action":"b"})",
        R"({"cmd":"click","path":"missing"})",
        R"({"cmd":"type","path":"x"})",
        R"({"cmd":"advance"})",
        R"({"cmd":"advance","seconds":-1})",
        R"({"cmd":"advance","seconds":"1"})",
        R"({"cmd":"advance","seconds":1,"step":0})",
        R"({"cmd":"open"})",
        R"({"cmd":"open","name":"Nowhere"})",
        R"({"cmd":"key"})",
        R"({"cmd":"key","key":"f13"})",
        R"({"cmd":"snapshot","scene":"no"})",
    };
    for (const char* line : cases) {
        // A new fixture for each line keeps the count at one and stops an earlier case from hiding
        // a side effect.
        Fixture f;
        f.control.handleLine(line);
        ASSERT_EQ(f.out.size(), 1u) << line;
        EXPECT_EQ(f.out[0]["event"], "error") << line;
        EXPECT_FALSE(f.out[0]["message"].get<std::string>().empty()) << line;
        EXPECT_TRUE(f.clicks.empty()) << line;
        EXPECT_EQ(f.advanced, 0) << line;
    }
    // A line of spaces is no command: it gets no reply at all, not even an error.
    Fixture blank;
    blank.control.handleLine("   ");
    EXPECT_TRUE(blank.out.empty());
}

TEST(Control, EventsCarryTheirFieldsAndSurviveInvalidText) {
    Fixture f;
    f.control.emitEvent("screen", {{"name", "DashboardUI"}});
    // The byte 0xff can't occur in UTF-8, and the JSON library by default throws when it prints
    // such a text. The event must still come out as a line that parses; what becomes of the byte
    // is not checked.
    f.control.emitEvent("toast", {{"text", std::string("bad \xff byte")}});
    ASSERT_EQ(f.out.size(), 2u);
    EXPECT_EQ(f.out[0], (json{{"event", "screen"}, {"name", "DashboardUI"}}));
    EXPECT_EQ(f.out[1]["event"], "toast");
}

TEST(Control, AdvanceIsRefusedWithoutAHandClock) {
    std::vector<json> out;
    // All hooks are left unset, so there is nothing to move the clock with and the command must be
    // answered with an error.
    app::Control control({}, [&](const std::string& line) { out.push_back(json::parse(line)); });
    control.handleLine(R"({"cmd":"advance","seconds":1})");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["event"], "error");
}

// Copying or printing a parsed value recurses: a deeply nested command is
// refused before it is parsed, at the network parser's depth, and the next
// command is served as usual. Brackets inside texts do not count.
TEST(Control, DeeplyNestedCommandsAreRefused) {
    // Puts the nesting into the id, which a reply echoes: two levels give
    // {"cmd":"hello","id":[[1]]}.
    auto withId = [](int levels, const std::string& inner = "1") {
        return R"({"cmd":"hello","id":)" + std::string(levels, '[') + inner + std::string(levels, ']') + "}";
    };
    Fixture f;
    f.control.handleLine(withId(20000));  // a 40 KB line
    ASSERT_EQ(f.out.size(), 1u);
    EXPECT_EQ(f.out[0]["event"], "error");
    // The line is turned down before parsing, so its id is not known and can't be quoted.
    EXPECT_FALSE(f.out[0].contains("id"));
    EXPECT_NE(f.out[0]["message"].get<std::string>().find("deeper than"), std::string::npos);

    const int deepest = JsonValue::kMaxDepth - 1;  // the command object is one level
    f.control.handleLine(withId(deepest));
    ASSERT_EQ(f.out.size(), 2u);
    EXPECT_EQ(f.out[1]["event"], "ok");
    // At the limit the id must come back whole, bracket for bracket.
    EXPECT_EQ(f.out[1]["id"].dump(), std::string(deepest, '[') + "1" + std::string(deepest, ']'));
    // One array more, together with the command object, is one level past the limit.
    f.control.handleLine(withId(deepest + 1));
    ASSERT_EQ(f.out.size(), 3u);
    EXPECT_EQ(f.out[2]["event"], "error");

    // The escaped quote does not end the text, so the braces after it are still text and the
    // command is only one level deep.
    f.control.handleLine(R"({"cmd":"hello","id":")" + std::string(5000, '[') + R"(\"{{{{"})");
    ASSERT_EQ(f.out.size(), 4u);
    EXPECT_EQ(f.out[3]["event"], "ok");
}

// Sends each input through a pipe and compares the lines that the reader hands over before it
// reports the end.
TEST(LineReader, HandsWholeLinesAndDropsAnOverlongOneWithItsTail) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
        std::size_t cap = app::LineReader::kMaxLine;
    };
    // That is 1,048,586 bytes, which the cases below expect to be over the default cap.
    const std::string huge(1024 * 1024 + 10, 'x');
    const std::vector<Case> cases = {
        {"lines and a last one without a newline", "a\nbb\n\nccc", {"a", "bb", "", "ccc"}},
        {"an overlong line between two", "a\n" + huge + "\nb\n", {"a", "b"}},
        {"an overlong last line without a newline", "a\n" + huge, {"a"}},
        {"an overlong line ending in the read that crosses the cap", std::string(1024 * 1024 - 3, 'y') + "yyyyyy\nb\n", {"b"}},
        {"a smaller cap: a line at it and one past it", std::string(10, 'q') + "\n" + std::string(11, 'z') + "\nd", {std::string(10, 'q'), "d"}, 10},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // A pipe holds only a limited amount, so writing a megabyte from the test's own thread
        // would block before the reader exists. The thread writes at most 4096 bytes at a time,
        // goes on after a partial write and closes its end, which is how the reader learns that
        // the input is over.
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < c.input.size()) {
                auto n = ::write(fds[1], c.input.data() + done, std::min<std::size_t>(4096, c.input.size() - done));
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fds[1]);
        });
        engine::MainThreadQueue queue;
        std::vector<std::string> got;
        bool ended = false;
        {
            // The inner block ends the reader before its descriptor is closed; the queue and the
            // variables used by the callback are declared outside so that they outlive it.
            app::LineReader reader(
                fds[0], queue,
                [&](std::optional<std::string> line) {
                    // An empty optional marks the end of the input, while an empty line arrives as
                    // an empty string.
                    if (line) got.push_back(*line);
                    else ended = true;
                },
                c.cap);
            // Lines are handed over through the queue, so nothing arrives unless it is drained.
            // The loop gives up after 2000 waits of 2 ms, about four seconds.
            for (int i = 0; i < 2000 && !ended; ++i) {
                queue.drain();
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        writer.join();
        ::close(fds[0]);
        EXPECT_TRUE(ended) << c.name;
        // Shortening can't hide a wrong result, since no expected line is longer than 64 bytes.
        for (auto& line : got)
            if (line.size() > 64) line = "<" + std::to_string(line.size()) + " bytes>";  // readable on failure
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

TEST(LineSplitter, CutsTheSameLinesWhateverPiecesTheBytesComeIn) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
    };
    const std::size_t cap = 10;
    // With a cap of 10, a line of 10 is kept and one of 11 dropped. In the case of 25, the bytes
    // left after the cap is crossed must not turn up as a line of their own.
    const std::vector<Case> cases = {
        {"lines and a last one without a newline", "a\nbb\n\nccc", {"a", "bb", "", "ccc"}},
        {"a line at the cap", std::string(10, 'q') + "\n", {std::string(10, 'q')}},
        {"a line past the cap between two", "a\n" + std::string(11, 'z') + "\nb\n", {"a", "b"}},
        {"a line far past the cap, its tail not a line", "a\n" + std::string(25, 'z') + "\nb", {"a", "b"}},
        {"a last line past the cap without a newline", "a\n" + std::string(11, 'z'), {"a"}},
    };
    for (const auto& c : cases) {
        // Single bytes and threes put the cuts inside lines and around newlines; 4096 is longer
        // than any input here, so everything comes at once.
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            app::LineSplitter splitter(cap);
            std::vector<std::string> got;
            const std::function<void(std::string)> hand = [&got](std::string line) { got.push_back(std::move(line)); };
            for (std::size_t at = 0; at < c.input.size(); at += piece)
                splitter.feed(std::string_view(c.input).substr(at, piece), hand);
            // What follows the last newline is handed over only here. Nothing comes back if the
            // input ended with a newline or if that last line was over the cap.
            if (auto tail = splitter.finish()) got.push_back(*tail);
            EXPECT_EQ(got, c.lines) << c.name << ", in pieces of " << piece;
        }
    }
}
