// The answer dispatcher: staleness, refusals and the follow-up steps every kind shares.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace responses_test {
using namespace client_test;
using app::Intent;

class Responses : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    void start_sign_in() {
        app().prepare_account_connection(false);
        ASSERT_TRUE(app().connection.sign_in_started());
    }
};

TEST_F(Responses, AnswersThatOnlyConfirmStillLetAWaitingQuitFinish) {
    struct Case {
        std::string method;
        Intent intent;
        json answer;
    };
    const Case cases[] = {
        {"mail.systemSync", Intent::SystemSync{}, json{{"ok", true}}},
        {"mail.setNetwork", Intent::Network{1}, json{{"accountId", "demo"}, {"revision", 1}}},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        auto id = app().dispatch_json(c.method, json::object(), c.intent);
        ASSERT_TRUE(id);
        app().quit_pending = true;
        const int quits = platform.quits;
        respond(*id, c.answer);
        EXPECT_EQ(platform.quits, quits + 1)
            << c.method << ": no deferred quit, so the client quits";
    }
}

TEST_F(Responses, ANetworkAnswerResetsTheFailureCount) {
    app().network_failures = 2;
    auto id = app().dispatch_json("mail.setNetwork", json::object(), Intent::Network{0});
    respond(*id, json::object());
    EXPECT_EQ(app().network_failures, 0u);
}

TEST_F(Responses, AConnectAnswerAfterTheUserCancelledSendsTheCancel) {
    start_sign_in();
    app().cancel_sign_in();
    EXPECT_EQ(bridge.count("account.connectCancel"), 0u) << "waits for the operation id";
    respond_last(
        "account.connect",
        json{{"accountId", "demo"},
             {"operation", {{"id", "op-7"}, {"message", "Finish…"}, {"state", "running"}}}});
    ASSERT_EQ(bridge.count("account.connectCancel"), 1u);
    EXPECT_EQ(bridge.last("account.connectCancel").params,
              json({{"accountId", "demo"}, {"operationId", "op-7"}}));
    EXPECT_EQ(app().connection.sign_in->operation_id, std::optional<std::string>("op-7"));
}

TEST_F(Responses, AConnectAnswerWithoutAnOperationIdFailsTheSignIn) {
    start_sign_in();
    respond_last("account.connect", json{{"accountId", "demo"}, {"operation", {{"state", "x"}}}});
    EXPECT_FALSE(app().connection.sign_in);
    EXPECT_FALSE(app().connection.switch_transition);
    EXPECT_EQ(app().notices.status, "Something went wrong. Try again.");
}

TEST_F(Responses, AConnectAnswerStartsPollingWithTheOperationsMessage) {
    start_sign_in();
    const auto polls = bridge.count("state.snapshot");
    respond_last("account.connect",
                 json{{"operation", {{"id", "op-1"}, {"message", "Waiting for Google…"}}}});
    EXPECT_EQ(app().notices.status, "Waiting for Google…");
    EXPECT_EQ(app().settings_panel.sign_in_status,
              std::optional<std::string>("Waiting for Google…"));
    EXPECT_EQ(bridge.count("state.snapshot"), polls + 1);
}

TEST_F(Responses, ACallbackRunsOnceAndAnEmptiedSlotOnlyRunsTheFollowUps) {
    auto slot = std::make_shared<app::CallbackSlot>();
    int calls = 0;
    std::optional<json> seen;
    slot->callback = [&](app::MailApp&, const app::CallbackOutcome& outcome) {
        ++calls;
        seen = *outcome.value;
    };
    auto first = app().dispatch_json("schedule.presets", json::object(),
                                     Intent::Callback{"schedule.presets", slot});
    auto second = app().dispatch_json("schedule.presets", json::object(),
                                      Intent::Callback{"schedule.presets", slot});
    respond(*first, json{{"presets", json::array()}});
    app().quit_pending = true;
    respond(*second, json{{"presets", 1}});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, json({{"presets", json::array()}}));
    EXPECT_EQ(platform.quits, 1) << "the follow-up steps still ran";
}

TEST_F(Responses, SelectAccountRefreshesOnlyForTheAccountToReturnTo) {
    struct Case {
        std::optional<std::string> restore;
        json answer;
        bool refresh;
    };
    const Case cases[] = {
        {"demo", json{{"accountId", "demo"}}, true},
        {"demo", json{{"accountId", "other"}}, false},
        {std::nullopt, json::object(), true},
        {std::nullopt, json{{"accountId", "demo"}}, false},
    };
    for (const auto& c : cases) {
        auto id = app().dispatch_json("account.select", json::object(), Intent::SelectAccount{});
        app().connection.restore_account = c.restore;
        app().list.window_start += 50;  // a new view, so a refresh is not held back
        const auto before = bridge.count("state.snapshot");
        respond(*id, c.answer);
        EXPECT_EQ(bridge.count("state.snapshot"), before + (c.refresh ? 1 : 0)) << c.answer;
    }
}

TEST_F(Responses, AMutationWithFailedConversationsIsReported) {
    auto id = app().dispatch_json("sender.block", json::object(), Intent::Mutation{});
    respond(*id, json{{"accountId", "demo"}, {"revision", 99}, {"failed", {"t1"}}});
    EXPECT_EQ(app().notices.status, "Some messages could not be updated");
    EXPECT_EQ(app().max_revision, 99u);
}

}  // namespace responses_test
