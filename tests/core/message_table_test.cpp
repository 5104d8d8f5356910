// The message table: one entry per event code, the routers run what it holds.
#include <gtest/gtest.h>

#include "core/message_table.h"
#include "engine/log.h"
#include "router_fixture.h"

namespace {

const JsonValue kNone;
const std::string kEmpty;

}  // namespace

TEST(MessageTable, OneEntryPerCodeRefusesASecondHandlerWhateverItsRouter) {
    MessageTable table;
    std::vector<std::string> ran;
    table.general("a", [&](const Message&) { ran.push_back("general a"); });
    engine::log::Capture log;
    table.table("a", [&](const Message&) { ran.push_back("table a"); });
    table.general("a", [&](const Message&) { ran.push_back("general a again"); });
    table.refusal("a", [&](const Message&) { ran.push_back("refused a"); });
    table.refusal("a", [&](const Message&) { ran.push_back("refused a again"); });
    EXPECT_TRUE(log.contains("\"a\" already has a handler"));

    const std::string en = "a";
    const MessageTable::Entry* entry = table.find(en);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->router, MessageTable::Router::General);
    entry->handler(Message{en, kNone, kNone, kEmpty, kEmpty});
    entry->refused(Message{en, kNone, kNone, kEmpty, kEmpty});
    EXPECT_EQ(ran, (std::vector<std::string>{"general a", "refused a"}));
    EXPECT_EQ(table.find("b"), nullptr);

    // A refusal alone makes an entry with no handler for other replies.
    table.refusal("c", [](const Message&) {});
    ASSERT_NE(table.find("c"), nullptr);
    EXPECT_FALSE(table.find("c")->handler);
}

TEST(MessageTable, TheTableRouterRunsTableCodesOnlyAndTheGeneralRouterRunsBoth) {
    RouterFixture f;
    int general = 0, table = 0;
    f.gs->messages.general("generalOnly", [&](const Message&) { ++general; });
    f.gs->messages.table("tableOnly", [&](const Message&) { ++table; });

    f.gs->routeTableMessage("generalOnly", kNone);  // not a table code: nothing runs
    f.gs->routeTableMessage("tableOnly", kNone);
    EXPECT_EQ(general, 0);
    EXPECT_EQ(table, 1);

    // Through the general router both run after the shared steps: the overlay goes, analytics hears of it.
    for (const char* en : {"generalOnly", "tableOnly"}) {
        f.preloader->show(10, "");
        f.gs->routeMessage(*JsonValue::parse(std::string(R"({"en":")") + en + R"(","data":{}})"));
        EXPECT_FALSE(f.preloader->isShowing()) << en;
    }
    EXPECT_EQ(general, 1);
    EXPECT_EQ(table, 2);
}
