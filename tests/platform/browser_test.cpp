/*
 * Checks which strings count as web addresses, and that both browser classes turn away the ones
 * that do not. The address test is a plain table run through one function. The SDL test replaces
 * the opener with a lambda, so it can see which addresses get through and choose what the opener
 * returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log.h"
#include "platform/browser.h"
#include "platform/web_address.h"

TEST(WebAddress, OnlyAbsoluteHttpAndHttpsAddressesWithAHostPass) {
    struct Case {
        const char* url;
        bool ok;
    };
    const Case cases[] = {
        {"https://example.com", true},
        {"http://127.0.0.1:8080/deposit?amount=10&userid=u1", true},
        {"HTTPS://Example.com/Path#top", true},
        {"http://user@host/", true},
        {"http://[::1]:3000/", true},
        {"http://", false},
        {"https:///path", false},
        {"http://user@/x", false},
        {"http://:80/", false},
        {"http://[]/", false},
        {"http://[::1/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"market://details?id=x", false},
        {"ftp://host/file", false},
        {"//host/path", false},
        {"example.com", false},
        {"", false},
        {"http://host/a b", false},
        {"http://host/\n--flag", false},
        {"http://host\\evil", false},
        {"http://h\xc3\xa9llo.com/", false},
        {" http://host/", false},
    };
    // The address is streamed into the message so that a failure names its row.
    for (const auto& c : cases) EXPECT_EQ(platform::isWebAddress(c.url), c.ok) << c.url;
}

TEST(SdlBrowser, HandsOnlyCheckedAddressesToTheOpenerAndReportsItsFailure) {
    std::vector<std::string> opened;
    int result = 0;
    // The lambda holds result by reference, so setting it later changes what this same browser
    // object gets from its opener.
    platform::SdlBrowser browser([&](const char* url) {
        opened.emplace_back(url);
        return result;
    });
    engine::log::Capture capture;
    EXPECT_TRUE(browser.open("https://example.com/privacy"));
    EXPECT_FALSE(browser.open("file:///home/user/.ssh/id_rsa"));
    EXPECT_FALSE(browser.open("-a evil https://example.com"));
    EXPECT_TRUE(capture.contains("refused"));
    // One entry proves that neither refused address reached the opener.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/privacy"}));

    // The next address passes the check, so the false result can only stem from the opener's -1.
    result = -1;
    EXPECT_FALSE(browser.open("https://example.com/store"));
    EXPECT_TRUE(capture.contains("cannot open the browser"));
}

TEST(RecordingBrowser, RecordsWhatWouldBeOpenedAndRefusesTheRest) {
    platform::RecordingBrowser browser;
    engine::log::Capture capture;
    EXPECT_TRUE(browser.open("http://127.0.0.1/apk"));
    EXPECT_FALSE(browser.open("intent://scan"));
    EXPECT_EQ(browser.opened(), (std::vector<std::string>{"http://127.0.0.1/apk"}));
}
