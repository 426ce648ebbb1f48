// Signing in an account: start, polling, cancelling and the three ends.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace sign_in_test {
using namespace client_test;
using app::Intent;
using Phase = app::connect::ConnectionPhase::Kind;

class SignIn : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    void start(bool answered = true) {
        app().prepare_account_connection(false);
        ASSERT_TRUE(app().connection.sign_in_started());
        if (answered)
            respond_last("account.connect",
                         json{{"operation", {{"id", "op-1"}, {"message", "Signing in…"}}}});
    }
    // The latest poll answered with a snapshot of `account` showing `operation` (or none).
    void poll_answer(std::optional<json> operation, std::string account = "demo") {
        auto s = snapshot_json(load_snapshot("snapshot_inbox"));
        s["accountId"] = account;
        s["operation"] = operation ? *operation : json(nullptr);
        respond_last("state.snapshot", s);
    }
    static json op(std::string id, std::string state, std::string message = "m") {
        return json{{"id", id}, {"kind", "connect"}, {"state", state}, {"message", message}};
    }
    void tick_after(std::chrono::milliseconds d) {
        clock.advance(d);
        app().tick();
    }
};

TEST_F(SignIn, StartingSendsTheConnectRequestAndHoldsTheView) {
    const auto generation = app().reader_generation;
    app().prepare_account_connection(true);
    EXPECT_EQ(bridge.last("account.reconnect").params, json({{"accountId", "demo"}}));
    EXPECT_TRUE(app().connection.switch_transition);
    EXPECT_EQ(app().reader_generation, generation + 1);
    EXPECT_EQ(app().notices.status, "Finish signing in with Google in your browser…");
    EXPECT_TRUE(app().status_view().cancel_sign_in);
}

TEST_F(SignIn, CancellingBeforeTheRequestWentOutIsSilent) {
    app().connection.sign_in = app::connect::AccountConnection{};
    app().connection.sign_in->account_id = "demo";
    const auto status = app().notices.status;
    app().cancel_sign_in();
    EXPECT_FALSE(app().connection.sign_in);
    EXPECT_EQ(bridge.count("account.connectCancel"), 0u);
    EXPECT_EQ(app().notices.status, status);
}

TEST_F(SignIn, CancellingTwiceOrOutsideWaitingOnlyRecordsTheWish) {
    start();
    app().cancel_sign_in();
    EXPECT_EQ(bridge.count("account.connectCancel"), 1u);
    EXPECT_EQ(app().notices.status, "Cancelling sign-in…");
    app().notices.status = "unchanged";
    app().cancel_sign_in();
    EXPECT_EQ(bridge.count("account.connectCancel"), 1u);
    EXPECT_EQ(app().notices.status, "unchanged");

    build();
    show_inbox();
    start();
    app().connection.sign_in->phase = {Phase::Unreachable, std::chrono::milliseconds(2000)};
    app().notices.status = "unchanged";
    app().cancel_sign_in();
    EXPECT_TRUE(app().connection.sign_in->cancel_requested);
    EXPECT_EQ(app().notices.status, "unchanged");
    EXPECT_EQ(bridge.count("account.connectCancel"), 0u);
}

TEST_F(SignIn, ACancelWithoutAnOperationIdLeavesItOut) {
    start(false);
    app().intents.clear();  // the connect request was given up
    app().cancel_sign_in();
    EXPECT_EQ(bridge.last("account.connectCancel").params, json({{"accountId", "demo"}}));
}

TEST_F(SignIn, TheOperationSeenBeforeTheSignInIsNotItsOwn) {
    app().snapshot->operation =
        parvex_protocol::snapshot::ConnectOperation{"old-op", "connect", "failed", "x"};
    start(false);
    app().intents.clear();
    for (int i = 1; i <= 3; ++i) {
        tick_after(std::chrono::seconds(1));
        poll_answer(op("old-op", "running"));
        if (i < 3) {
            EXPECT_EQ(app().connection.sign_in->unconfirmed, static_cast<std::uint32_t>(i));
        }
    }
    EXPECT_EQ(bridge.count("account.connectCancel"), 1u) << "three unconfirmed polls cancel";
}

TEST_F(SignIn, ASnapshotShowingTheRunningOperationResetsTheCount) {
    start();
    tick_after(std::chrono::seconds(1));
    poll_answer(std::nullopt);  // op id known: refused as unavailable
    EXPECT_EQ(app().notices.status.rfind("Checking account connection again… ", 0), 0u);
    EXPECT_EQ(app().connection.sign_in->unconfirmed, 1u);
    tick_after(std::chrono::seconds(1));
    poll_answer(op("op-1", "running", "Still waiting"));
    EXPECT_EQ(app().connection.sign_in->unconfirmed, 0u);
    EXPECT_EQ(app().notices.status, "Still waiting");
}

TEST_F(SignIn, ARunningOperationFoundAfterTheEngineWasUnreachableIsCancelledAgain) {
    start();
    poll_answer(op("op-1", "running"));  // the poll the connect answer sent
    app().connection_unreachable();      // retry in 2 s
    const auto polls = bridge.count("state.snapshot");
    tick_after(std::chrono::seconds(1));
    EXPECT_EQ(bridge.count("state.snapshot"), polls) << "nothing before the retry time";
    tick_after(std::chrono::seconds(1));
    EXPECT_EQ(bridge.count("state.snapshot"), polls + 1);
    poll_answer(op("op-1", "running"));
    EXPECT_EQ(bridge.count("account.connectCancel"), 1u);
    EXPECT_EQ(app().connection.sign_in->phase.kind, Phase::CancelSent);
}

TEST_F(SignIn, SucceededOnAnotherAccountSwitchesWithoutAReport) {
    start();
    tick_after(std::chrono::seconds(1));
    app().notices.status = "before";
    poll_answer(op("op-1", "succeeded", "Signed in."), "new-account");
    EXPECT_FALSE(app().connection.sign_in);
    EXPECT_EQ(app().account_id, std::optional<std::string>("new-account"));
    EXPECT_EQ(bridge.last("account.switch").params["targetAccountId"], "new-account");
}

TEST_F(SignIn, TheEndsOnTheSameAccount) {
    struct Case {
        std::string state;
        std::string message;
        bool reported;
    };
    for (const auto& c : {Case{"succeeded", "Signed in.", false},
                          Case{"failed", "Google refused the sign-in.", true}}) {
        build();
        show_inbox();
        start();
        tick_after(std::chrono::seconds(1));
        app().quit_pending = true;
        const auto snapshots = bridge.count("state.snapshot");
        poll_answer(op("op-1", c.state, c.message));
        EXPECT_FALSE(app().connection.sign_in);
        EXPECT_FALSE(app().connection.switch_transition);
        EXPECT_EQ(bridge.count("state.snapshot"), snapshots + 1) << "the mailbox is refreshed";
        EXPECT_EQ(app().quit_pending, !c.reported);
        if (c.reported) {
            EXPECT_EQ(app().notices.status, c.message);
            EXPECT_EQ(app().settings_panel.status, c.message);
        }
    }
}

TEST_F(SignIn, TheBackOffDoublesUpToThirtySeconds) {
    start();
    std::vector<long> delays;
    for (int i = 0; i < 6; ++i) {
        app().connection_unreachable();
        delays.push_back(static_cast<long>(app().connection.sign_in->phase.delay.count()));
    }
    EXPECT_EQ(delays, (std::vector<long>{2000, 4000, 8000, 16000, 30000, 30000}));
}

TEST_F(SignIn, ARequestOlderThanTwentySecondsNoLongerBlocksPolling) {
    start(false);  // the connect request stays unanswered
    const auto connect = bridge.last("account.connect").id;
    tick_after(std::chrono::seconds(19));
    EXPECT_EQ(bridge.sent("state.snapshot").back().id < connect, true) << "still waiting";
    tick_after(std::chrono::seconds(1));
    EXPECT_GT(bridge.last("state.snapshot").id, connect) << "given up: the poll goes out";
    respond(connect, json{{"operation", {{"id", "late"}}}});
    EXPECT_FALSE(app().connection.sign_in->operation_id) << "its late answer is ignored";
}

TEST(SignInRules, NeedsSignInOnlyForADemoThatCouldConnect) {
    parvex_protocol::snapshot::Snapshot s;
    s.mode = "gmail";
    s.capabilities.can_connect_gmail = true;
    EXPECT_FALSE(app::connect::needs_sign_in(s));
    s.mode = "demo";
    EXPECT_TRUE(app::connect::needs_sign_in(s));
    s.capabilities.can_connect_gmail = false;
    EXPECT_FALSE(app::connect::needs_sign_in(s));
}

}  // namespace sign_in_test
