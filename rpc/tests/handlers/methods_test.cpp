// The server's own methods over a demo engine: the account gates and account selection, notices,
// refresh, the client's state reports, the reader methods, bulk jobs and the account pages.
#include "support.hpp"

#include <parvex_base/async/watch.hpp>
#include <parvex_core/documents/services.hpp>

using parvex_rpc::testing::DemoEngineFixture;
using parvex_rpc::testing::run_on;
namespace rpc = parvex_rpc::rpc;
namespace async = parvex_base::async;

TEST_F(DemoEngineFixture, ConnectionStartsOnTheFirstAccountAndGatesCompareWithIt) {
    EXPECT_EQ(rpc->account_id(), "demo");
    EXPECT_EQ(code_of(call("notifications.ack", {{"accountId", "demo-2"}, {"through", 0}})),
              -32001);
    EXPECT_EQ(code_of(call("notifications.ack", {{"accountId", std::string(513, 'a')},
                                                 {"through", 0}})),
              -32602);
    EXPECT_TRUE(call("notifications.ack", {{"accountId", "demo"}, {"through", 0}}).ok());
    // The settings gate takes another stored account outside product mode.
    auto other = run_on(rt, rpc->settings_params<parvex_protocol::AccountParams>(
                                {{"accountId", "demo-2"}}));
    EXPECT_TRUE(other.ok());
    auto unknown = run_on(rt, rpc->settings_params<parvex_protocol::AccountParams>(
                                  {{"accountId", "nobody"}}));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code, -32001);
}

namespace {
struct ProductModeFixture : DemoEngineFixture {
    void SetUp() override { open(true); }
};
}  // namespace

TEST_F(ProductModeFixture, SettingsGateCountsOnlyGmailAccountsInProductMode) {
    auto other = run_on(rt, rpc->settings_params<parvex_protocol::AccountParams>(
                                {{"accountId", "demo-2"}}));
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().code, -32001);
}

TEST_F(DemoEngineFixture, AccountSelectChecksBeforeItMoves) {
    EXPECT_EQ(code_of(call("account.select", {{"accountId", ""}})), -32602);
    EXPECT_EQ(code_of(call("account.select", {{"accountId", std::string(513, 'x')}})), -32602);
    auto unknown = call("account.select", {{"accountId", std::string(512, 'x')}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code, -32004);
    EXPECT_EQ(unknown.error().message, "Unknown account.");
    EXPECT_EQ(rpc->account_id(), "demo");

    shared->with_sign_in([](std::optional<rpc::ConnectOperationState>& op) {
        op.emplace();
        op->state = "running";
    });
    auto busy = call("account.select", {{"accountId", "demo-2"}});
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().code, -32003);
    shared->with_sign_in([](std::optional<rpc::ConnectOperationState>& op) { op->state = "failed"; });

    const auto revision = shared->revision();
    auto moved = call("account.select", {{"accountId", "demo-2"}});
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ((*moved)["accountId"], "demo-2");
    EXPECT_EQ((*moved)["revision"], revision);
    EXPECT_EQ(rpc->account_id(), "demo-2");
    // Requests naming the account left behind are refused now.
    EXPECT_EQ(code_of(call("notifications.ack", {{"accountId", "demo"}, {"through", 0}})), -32001);
}

TEST_F(DemoEngineFixture, AccountSwitchChecksThenRestoresThePreviousAccount) {
    struct Case {
        nlohmann::json params;
        std::int64_t code;
    };
    const Case cases[] = {
        {{{"accountId", "demo"}, {"targetAccountId", "demo-2"}, {"limit", 0}}, -32602},
        {{{"accountId", "demo"}, {"targetAccountId", "demo-2"}, {"limit", 51}}, -32602},
        {{{"accountId", "demo"}, {"targetAccountId", "demo-2"}, {"folder", "Elsewhere"}}, -32602},
        {{{"accountId", "demo"}, {"targetAccountId", "demo-2"}, {"split", "Mine"}}, -32602},
        {{{"accountId", "demo"}, {"targetAccountId", "nobody"}}, -32602},
        {{{"accountId", "demo-2"}, {"targetAccountId", "demo"}}, -32001},
        {{{"accountId", "demo"}, {"targetAccountId", ""}}, -32602},
        {{{"accountId", "demo"}, {"targetAccountId", "demo-2"}, {"extra", 1}}, -32602},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code_of(call("account.switch", c.params)), c.code) << c.params.dump();
    // Nothing above changed the account; an unknown label opens the Inbox and an unknown custom
    // split the target's inbox split. The revision is read, not raised.
    EXPECT_EQ(rpc->account_id(), "demo");
    const auto revision = shared->revision();
    auto switched = call("account.switch", {{"accountId", "demo"},
                                            {"targetAccountId", "demo-2"},
                                            {"folder", "label:Nope"},
                                            {"split", "custom:none"},
                                            {"limit", 50}});
    ASSERT_TRUE(switched.ok()) << switched.error().message;
    EXPECT_EQ((*switched)["accountId"], "demo-2");
    EXPECT_EQ((*switched)["revision"], revision);
    EXPECT_EQ(shared->revision(), revision);
    EXPECT_EQ((*switched)["snapshot"]["accountId"], "demo-2");
    EXPECT_EQ(rpc->account_id(), "demo-2");
    // Requests naming the account left behind are refused now.
    EXPECT_EQ(code_of(call("account.switch", {{"accountId", "demo"}, {"targetAccountId", "demo"}})),
              -32001);
}

TEST_F(DemoEngineFixture, NoticeClearRemovesOnlyTheNamedNotice) {
    shared->record_notice({std::nullopt, std::nullopt, "demo", "Marked Done", false});
    const auto number = shared->notice("demo").number;
    const auto revision = shared->revision();
    auto other = call("mail.notice.clear", {{"accountId", "demo"},
                                            {"noticeId", std::to_string(number + 1)}});
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(shared->notice("demo").number, number);
    EXPECT_EQ(shared->revision(), revision);
    auto named = call("mail.notice.clear", {{"accountId", "demo"},
                                            {"noticeId", std::to_string(number)}});
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(shared->notice("demo").number, 0u);
    EXPECT_EQ((*named)["revision"], revision + 1);
    // Without a notice in memory the stored expired-schedule notice is looked for (none here).
    auto nothing = call("mail.notice.clear", {{"accountId", "demo"}, {"noticeId", nullptr}});
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ((*nothing)["revision"], revision + 1);
    EXPECT_EQ(code_of(call("mail.notice.clear",
                           {{"accountId", "demo"}, {"noticeId", std::string(65, '1')}})),
              -32602);
    EXPECT_EQ(code_of(call("mail.notice.clear", {{"accountId", "demo"}, {"undoId", "1"}})),
              -32602);
}

TEST_F(DemoEngineFixture, RefreshOfAnAccountWithoutGmailIsNoError) {
    auto r = call("mail.refresh", {{"accountId", "demo"}});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, (nlohmann::json{{"accountId", "demo"}, {"ok", true}, {"revision", shared->revision()}}));
}

TEST_F(DemoEngineFixture, ClientStateReports) {
    EXPECT_TRUE(call("mail.setFrontmost", {{"frontmost", true}}).ok());
    EXPECT_TRUE(engine->frontmost.load());
    EXPECT_TRUE(call("mail.setFrontmost", {{"frontmost", false}}).ok());
    EXPECT_FALSE(engine->frontmost.load());
    for (const auto& bad : {nlohmann::json{{"frontmost", 1}}, nlohmann::json::object(),
                            nlohmann::json{{"frontmost", true}, {"x", 1}}})
        EXPECT_EQ(code_of(call("mail.setFrontmost", bad)), -32602) << bad.dump();

    EXPECT_TRUE(call("mail.systemSync", nullptr).ok());
    EXPECT_TRUE(call("mail.systemSync", nlohmann::json::object()).ok());
    EXPECT_EQ(code_of(call("mail.systemSync", {{"a", 1}})), -32602);

    auto& documents = engine->documents();
    EXPECT_FALSE(documents.network.get());
    EXPECT_EQ(code_of(call("mail.setNetwork", {{"network", "wifi"}})), -32602);
    EXPECT_FALSE(documents.network.get());
    EXPECT_TRUE(call("mail.setNetwork", {{"network", "metered"}}).ok());
    ASSERT_TRUE(documents.network.get());
    EXPECT_EQ(documents.network.get()->network, parvex_core::attachments::NetworkKind::Metered);
    // The list form is recorded by the wrapper but refused by the handler.
    EXPECT_EQ(code_of(call("mail.setNetwork", nlohmann::json::array({"constrained"}))), -32602);
    EXPECT_EQ(documents.network.get()->network, parvex_core::attachments::NetworkKind::Constrained);
}

TEST_F(DemoEngineFixture, TheEngineOwnsOneDocumentsServicesWithTheNetworkReport) {
    auto& documents = engine->documents();
    EXPECT_EQ(&documents, &engine->documents());
    EXPECT_EQ(documents.html.budget, std::chrono::seconds(2));
    EXPECT_TRUE(static_cast<bool>(documents.fetch));
    // The engine's report and the attachment downloads' report are one slot.
    EXPECT_FALSE(engine->network());
    engine->note_network(parvex_core::attachments::NetworkKind::Metered, 1234);
    ASSERT_TRUE(documents.network.get());
    EXPECT_EQ(documents.network.get()->wall_ms, 1234);
    EXPECT_EQ(engine->network()->network, parvex_core::attachments::NetworkKind::Metered);
    EXPECT_TRUE(call("mail.setNetwork", {{"network", "unmetered"}}).ok());
    EXPECT_EQ(engine->network()->network, parvex_core::attachments::NetworkKind::Unmetered);
    EXPECT_GT(engine->network()->wall_ms, 1234);
}

TEST_F(DemoEngineFixture, NotificationsAckTrimsTheConnectionsQueue) {
    parvex_core::notifications::NewMail m;
    m.id = "demo/x";
    shared->announce({m, m, m});
    EXPECT_EQ(code_of(call("notifications.ack", {{"accountId", "demo"}, {"through", 4}})), -32602);
    EXPECT_EQ(rpc->alerts()->size(), 3u);
    EXPECT_EQ(code_of(call("notifications.ack", {{"accountId", "demo"}, {"through", -1}})), -32602);
    ASSERT_TRUE(call("notifications.ack", {{"accountId", "demo"}, {"through", 2}}).ok());
    EXPECT_EQ(rpc->alerts()->size(), 1u);
    ASSERT_TRUE(call("notifications.ack", {{"accountId", "demo"}, {"through", 3.0}}).ok());
    EXPECT_EQ(rpc->alerts()->size(), 0u);
}

TEST_F(DemoEngineFixture, ReaderMethodsServeTheStoredMessage) {
    auto body = call("message.body", {{"accountId", "demo"}, {"threadId", "demo-0"},
                                      {"messageId", "msg-0"}});
    ASSERT_TRUE(body.ok()) << body.error().message;
    EXPECT_FALSE((*body)["body"].get<std::string>().empty());
    EXPECT_EQ(body->size(), 5u);

    auto attachments = call("message.attachments", {{"accountId", "demo"},
                                                    {"threadId", "demo-7"},
                                                    {"messageId", "msg-7"}});
    ASSERT_TRUE(attachments.ok()) << attachments.error().message;
    EXPECT_EQ((*attachments)["attachments"].size(), 2u);
    EXPECT_EQ((*attachments)["embeddedTotal"], 1);
    EXPECT_FALSE((*attachments)["attachments"][0].contains("inlineData"));

    auto missing = call("message.body", {{"accountId", "demo"}, {"threadId", "demo-0"},
                                         {"messageId", "msg-7"}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, -32004);
    EXPECT_EQ(missing.error().message, "Message not found.");
    for (const char* method : {"message.body", "message.attachments", "thread.document"}) {
        EXPECT_EQ(code_of(call(method, {{"accountId", "demo"},
                                        {"threadId", std::string(513, 't')},
                                        {"messageId", "m"}})),
                  -32602)
            << method;
    }

    auto document = call("thread.document", {{"accountId", "demo"},
                                              {"threadId", "demo-7"},
                                              {"messageId", "msg-7"},
                                              {"loadRemoteImages", nullptr}});
    ASSERT_TRUE(document.ok()) << document.error().message;
    EXPECT_TRUE((*document)["document"].is_string());
    EXPECT_TRUE(document->contains("appearance"));
    EXPECT_EQ((*document)["truncated"], false);
    EXPECT_EQ((*document)["contentKey"].get<std::string>().rfind("msg-7:", 0), 0u);

    auto prefetch = call("thread.document", {{"accountId", "demo"},
                                              {"threadId", "demo-7"},
                                              {"messageId", "msg-7"},
                                              {"prefetch", true},
                                              {"loadRemoteImages", true}});
    ASSERT_TRUE(prefetch.ok());
    EXPECT_EQ((*prefetch)["loadRemoteImages"], false);

    auto plain = call("thread.document", {{"accountId", "demo"},
                                           {"threadId", "demo-0"},
                                           {"messageId", "msg-0"},
                                           {"platform", "ios"}});
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE((*plain)["document"].is_null());
    EXPECT_FALSE(plain->contains("appearance"));
    EXPECT_EQ(code_of(call("thread.document", {{"accountId", "demo"},
                                               {"threadId", "demo-0"},
                                               {"messageId", "msg-0"},
                                               {"platform", "android"}})),
              -32602);
}

TEST_F(DemoEngineFixture, BulkJobsAreFollowedWithOperationGet) {
    auto release = std::make_shared<async::Watch<int>>(0);
    rpc::MailRpc::Preparation prepare = [release]() -> rpc::Task<parvex_core::EngineResult<
                                                         std::pair<std::uint64_t, rpc::MailRpc::JobWork>>> {
        rpc::MailRpc::JobWork work =
            [release](std::shared_ptr<std::atomic<std::uint64_t>> progress)
            -> rpc::Task<parvex_core::EngineResult<parvex_protocol::changes::JobResult>> {
            progress->store(70);  // never reported above the total
            auto seen = release->get().version;
            co_await release->changed(seen);
            co_return parvex_protocol::changes::JobResult{
                parvex_protocol::changes::BulkOutcome{{"t1"}, {}, {}, std::nullopt}};
        };
        co_return std::pair<std::uint64_t, rpc::MailRpc::JobWork>{60, work};
    };
    auto accepted = run_on(rt, rpc->run_job("demo", "label", 60, prepare));
    ASSERT_TRUE(accepted.ok());
    EXPECT_EQ(accepted->saved, 60u);
    EXPECT_EQ(accepted->operation_id.size(), 36u);
    EXPECT_EQ(accepted->operation_id[14], '4');

    auto running = call("operation.get", {{"accountId", "demo"},
                                          {"operationId", accepted->operation_id}});
    ASSERT_TRUE(running.ok());
    EXPECT_EQ((*running)["state"], "running");
    EXPECT_TRUE((*running)["result"].is_null());
    EXPECT_LE((*running)["done"].get<int>(), 60);
    EXPECT_TRUE(shared->bulk_running("demo"));

    // A second change of the account waits; an undo may start.
    auto second = run_on(rt, rpc->run_job("demo", "triage", 60, prepare));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code, -32003);
    EXPECT_EQ(code_of(call("account.select", {{"accountId", "demo-2"}})), -32003);

    release->set(1);
    for (int i = 0; i < 1000 && shared->bulk_running("demo"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto done = call("operation.get", {{"accountId", "demo"},
                                       {"operationId", accepted->operation_id}});
    ASSERT_TRUE(done.ok());
    EXPECT_EQ((*done)["state"], "succeeded");
    EXPECT_EQ((*done)["result"]["succeeded"], nlohmann::json::array({"t1"}));
    EXPECT_EQ(call("operation.get", {{"accountId", "demo"},
                                     {"operationId", accepted->operation_id}})
                  .value(),
              *done);

    EXPECT_EQ(code_of(call("operation.get", {{"accountId", "demo"}, {"operationId", "nope"}})),
              -32004);
    EXPECT_EQ(code_of(call("operation.get", {{"accountId", "demo"},
                                             {"operationId", accepted->operation_id},
                                             {"x", 1}})),
              -32602);
}

TEST_F(DemoEngineFixture, VacationPageAndSchedulePresets) {
    EXPECT_EQ(rpc::vacation_url("a+b c@x.example"),
              "https://mail.google.com/mail/u/?authuser=a%2Bb+c%40x.example#settings/general");
    auto page = call("account.vacation", {{"accountId", "demo"}});
    ASSERT_TRUE(page.ok()) << page.error().message;
    EXPECT_NE((*page)["url"].get<std::string>().find("authuser=alex%40parvex.example"),
              std::string::npos);
    auto presets = call("schedule.presets", {{"accountId", "demo"}});
    ASSERT_TRUE(presets.ok());
    EXPECT_GE((*presets)["presets"].size(), 1u);
    EXPECT_EQ((*presets)["presets"][0]["label"], "In one hour");
}
