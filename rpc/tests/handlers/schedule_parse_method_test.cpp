// "schedule.parse" through the dispatcher: its answers always carry the four keys, the engine's
// clock decides what "now" is, and its parameter refusals.
#include "support.hpp"

namespace handlers_schedule_parse {

using namespace parvex_rpc::testing;
using nlohmann::json;

struct ScheduleParseMethodTest : DemoEngineFixture {};

TEST_F(ScheduleParseMethodTest, AnswersCarryAllFourKeys) {
    const std::string a = rpc->account_id();
    auto empty = call("schedule.parse", {{"accountId", a}, {"text", "   "}});
    ASSERT_TRUE(empty.ok()) << empty.error().message;
    EXPECT_EQ(*empty, (json{{"accountId", a}, {"at", nullptr}, {"label", nullptr},
                            {"revision", shared->revision()}}));
    auto unreadable = call("schedule.parse", {{"accountId", a}, {"text", std::string(512, 'x')}});
    ASSERT_TRUE(unreadable.ok()) << "512 characters are read";
    EXPECT_TRUE((*unreadable)["at"].is_null());

    const std::int64_t before = engine->now();
    auto later = call("schedule.parse", {{"accountId", a}, {"text", "in 2 hours"}});
    const std::int64_t after = engine->now();
    ASSERT_TRUE(later.ok());
    const std::int64_t at = (*later)["at"];
    EXPECT_GE(at, before + 7'200'000);
    EXPECT_LE(at, after + 7'200'000);
    EXPECT_TRUE((*later)["label"].is_string());
}

TEST_F(ScheduleParseMethodTest, ParameterRefusals) {
    const std::string a = rpc->account_id();
    struct Case {
        json params;
        std::int64_t code;
        const char* message;
    };
    const Case cases[] = {
        {{{"accountId", a}}, -32602, "Invalid RPC parameters."},
        {{{"text", "now"}}, -32602, "Invalid RPC parameters."},
        {{{"accountId", a}, {"text", 5}}, -32602, "Invalid RPC parameters."},
        {{{"accountId", a}, {"text", nullptr}}, -32602, "Invalid RPC parameters."},
        {{{"accountId", a}, {"text", "now"}, {"zone", "UTC"}}, -32602, "Invalid RPC parameters."},
        {json::array({a, "now"}), -32602, "Invalid RPC parameters."},
        {{{"accountId", a}, {"text", std::string(513, 'x')}}, -32602, "Invalid RPC parameters."},
        {{{"accountId", a}, {"text", std::string("to\0morrow", 9)}}, -32602,
         "Invalid RPC parameters."},
        {{{"accountId", std::string(513, 'a')}, {"text", "now"}}, -32602,
         "Invalid RPC parameters."},
        {{{"accountId", "someone else"}, {"text", "now"}}, -32001,
         "Account changed. Refresh the mailbox."},
    };
    for (const auto& c : cases) {
        auto r = call("schedule.parse", c.params);
        ASSERT_FALSE(r.ok()) << c.params.dump().substr(0, 80);
        EXPECT_EQ(r.error().code, c.code) << c.params.dump().substr(0, 80);
        EXPECT_EQ(r.error().message, c.message) << c.params.dump().substr(0, 80);
    }
}

}  // namespace handlers_schedule_parse
