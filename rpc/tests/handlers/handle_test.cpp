// Request handling: framing errors, notifications, ids, the undo stamp and the answer limit.
#include "support.hpp"

using parvex_rpc::testing::DemoEngineFixture;

namespace {
std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}
}  // namespace

TEST_F(DemoEngineFixture, FramingErrorsAnswerWithANullId) {
    struct Case {
        std::string text;
        std::int64_t code;
        std::string message;
    };
    const Case cases[] = {
        {"not json", -32700, "Parse error."},
        {R"({"id":1,"method":"mail.systemSync"} {"id":2})", -32700, "Parse error."},
        {nested(128), -32700, "Parse error."},
        {nested(127), -32600, "Batch requests are not supported."},
        {"[]", -32600, "Batch requests are not supported."},
        {"{}", -32600, "Invalid request."},
        {R"({"id":1,"method":5})", -32600, "Invalid request."},
        {R"({"id":1,"jsonrpc":2,"method":"mail.systemSync"})", -32600, "Invalid request."},
        {"5", -32600, "Invalid request."},
    };
    for (const auto& c : cases) {
        auto answer = request(c.text);
        ASSERT_TRUE(answer) << c.text.substr(0, 40);
        EXPECT_TRUE((*answer)["id"].is_null()) << c.text.substr(0, 40);
        EXPECT_EQ((*answer)["error"]["code"], c.code) << c.text.substr(0, 40);
        EXPECT_EQ((*answer)["error"]["message"], c.message) << c.text.substr(0, 40);
    }
}

TEST_F(DemoEngineFixture, IdsAreEchoedAndNotificationsGetNothing) {
    auto served = request(R"({"jsonrpc":"1.0","id":{"k":[1]},"method":"mail.systemSync"})");
    ASSERT_TRUE(served);
    EXPECT_EQ((*served)["id"], (nlohmann::json{{"k", {1}}}));
    EXPECT_EQ((*served)["result"], (nlohmann::json{{"ok", true}}));
    auto no_version = request(R"({"id":"7","method":"nope.method"})");
    ASSERT_TRUE(no_version);
    EXPECT_EQ((*no_version)["id"], "7");
    EXPECT_EQ((*no_version)["error"]["code"], -32601);
    EXPECT_FALSE(request(R"({"method":"nope.method"})"));
    EXPECT_FALSE(request(R"({"id":null,"method":"mail.systemSync"})"));
}

TEST_F(DemoEngineFixture, UndoableAnswersCarryTheUndoIdAndARaisedRevision) {
    nlohmann::json answer = {{"accountId", "demo"}, {"revision", 41}, {"undoId", "999"}};
    const auto before = shared->revision();
    parvex_rpc::rpc::stamp_undoable("thread.triage", answer, 12, *shared);
    EXPECT_EQ(answer["undoId"], "12");
    EXPECT_EQ(answer["revision"], before + 1);
    EXPECT_EQ(shared->revision(), before + 1);

    nlohmann::json none = {{"accountId", "demo"}, {"revision", 1}};
    parvex_rpc::rpc::stamp_undoable("thread.markRead", none, std::nullopt, *shared);
    EXPECT_TRUE(none["undoId"].is_null());

    nlohmann::json no_revision = {{"ok", true}};
    const auto kept = shared->revision();
    parvex_rpc::rpc::stamp_undoable("sender.block", no_revision, 3, *shared);
    EXPECT_EQ(no_revision["undoId"], "3");
    EXPECT_FALSE(no_revision.contains("revision"));
    EXPECT_EQ(shared->revision(), kept);

    nlohmann::json not_undoable = {{"revision", 1}};
    parvex_rpc::rpc::stamp_undoable("sender.unblock", not_undoable, 3, *shared);
    EXPECT_FALSE(not_undoable.contains("undoId"));
}

TEST_F(DemoEngineFixture, AnswersOverTheLimitBecomeAnError) {
    shared->set_extra_methods([](const std::string& method, const nlohmann::json& params)
                                  -> std::optional<parvex_rpc::rpc::Task<
                                      parvex_rpc::rpc::RpcResult<nlohmann::json>>> {
        if (method != "test.bytes")
            return std::nullopt;
        const auto n = params.at("size").get<std::uint64_t>();
        return [](std::uint64_t size) -> parvex_rpc::rpc::Task<parvex_rpc::rpc::RpcResult<nlohmann::json>> {
            co_return nlohmann::json(std::string(size - 2, 'x'));
        }(n);
    });
    auto over = request(R"({"id":1,"method":"test.bytes","params":{"size":4194305}})");
    EXPECT_EQ((*over)["error"]["code"], -32012);
    auto exact = request(R"({"id":1,"method":"test.bytes","params":{"size":4194304}})");
    EXPECT_EQ((*exact)["error"]["code"], -32012);
    EXPECT_EQ((*exact)["error"]["message"], "Response exceeds the RPC response limit.");
    auto under = request(R"({"id":1,"method":"test.bytes","params":{"size":4194200}})");
    EXPECT_TRUE(under->contains("result"));
}

// The connection answers these methods itself, without a task: only methods whose handlers never
// wait qualify, and only while the request lock lets a shared taker pass at once.
TEST_F(DemoEngineFixture, OnlyMethodsThatNeverWaitAreAnsweredAtOnce) {
    struct Case {
        const char* method;
        bool at_once;
        bool at_once_while_exclusive;
    };
    const Case cases[] = {
        {"mail.systemSync", true, false},
        {"mail.setFrontmost", true, false},
        {"mail.setNetwork", true, true},  // takes no request lock
        {"account.select", false, false},
        {"thread.read", false, false},
        {"notifications.ack", false, false},
        {"nope.method", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rpc->answers_at_once(c.method), c.at_once) << c.method;

    // While an exclusive taker (an account selection) holds the lock, shared takers wait.
    auto held = parvex_rpc::testing::run_on(rt, rpc->request_lock().exclusive());
    for (const auto& c : cases)
        EXPECT_EQ(rpc->answers_at_once(c.method), c.at_once_while_exclusive) << c.method;
    held.unlock();
    EXPECT_TRUE(rpc->answers_at_once("mail.systemSync"));
}
