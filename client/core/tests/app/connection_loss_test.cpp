// Losing the engine: optimistic changes come back, unsent work is kept and marked.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_protocol/triage.hpp"

namespace connection_loss_test {
using namespace client_test;
using app::Intent;
using parvex_client::composer::SyncState;

class ConnectionLoss : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
};

TEST_F(ConnectionLoss, APendingTriageShowsItsConversationsAgain) {
    parvex_protocol::triage::TriageParams params{"demo", {{"demo-1"}}, "archive"};
    app().list.provisional.insert("demo-1");
    ASSERT_TRUE(app().dispatch_request(
        "thread.triage", params, Intent::ThreadTriage{{"demo-1"}, {}, {}, app().list_scope(), 0}));
    ASSERT_TRUE(app().notices.action);
    deliver(rpc::Failed{"gone"});
    EXPECT_FALSE(app().list.provisional.contains("demo-1"));
    EXPECT_FALSE(app().notices.action);
    EXPECT_TRUE(app().intents.empty());
    const auto& rows = app().rows_shown();
    auto row =
        std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.id == "demo-1"; });
    ASSERT_NE(row, rows.end());
    EXPECT_NE(std::find(row->labels.begin(), row->labels.end(), "INBOX"), row->labels.end())
        << "the archive is no longer shown";
}

TEST_F(ConnectionLoss, TheComposerSaysWhatIsNotSavedOrConfirmed) {
    struct Case {
        bool delivering;
        std::string status;
    };
    for (const auto& c : {Case{true, "Delivery unconfirmed until the mail engine restarts."},
                          Case{false, "Not saved until the mail engine restarts."}}) {
        build();
        show_inbox();
        app().install_draft_in("demo", parvex_client::model::Draft{}, false);
        app().composer->save_in_flight = true;
        app().composer->pending_action = parvex_client::composer::PendingAction::Send;
        if (c.delivering)
            app().composer->delivery = parvex_client::composer::DeliveryRequest{9, 0, false};
        deliver(rpc::Failed{"gone"});
        EXPECT_EQ(app().composer->status, c.status);
        EXPECT_EQ(app().composer->sync, SyncState::Interrupted);
        EXPECT_FALSE(app().composer->save_in_flight);
        EXPECT_FALSE(app().composer->pending_action);
    }
}

TEST_F(ConnectionLoss, AFailedDraftWithoutAnEngineCopyKeepsItsState) {
    app().install_draft_in("demo", parvex_client::model::Draft{}, false);
    app().composer->sync = SyncState::Failed;
    app().composer->status = "Draft creation failed.";
    deliver(rpc::Failed{"gone"});
    EXPECT_EQ(app().composer->sync, SyncState::Failed);
    EXPECT_EQ(app().composer->status, "Draft creation failed.");
}

TEST_F(ConnectionLoss, TheSwitchTargetIsRestoredAtTheNextStart) {
    ASSERT_TRUE(
        app().dispatch_json("account.switch", json::object(), Intent::AccountSwitch{"work"}));
    app().connection.switch_transition = true;
    deliver(rpc::Failed{"gone"});
    EXPECT_EQ(app().connection.restore_account, std::optional<std::string>("work"));
    EXPECT_FALSE(app().connection.switch_transition);
    deliver(rpc::Connected{});
    EXPECT_EQ(app().connection.restore_account, std::optional<std::string>("work"))
        << "kept over the shown account";
}

TEST_F(ConnectionLoss, AWaitingQuitIsCalledOff) {
    app().quit_pending = true;
    app().quit_waits_for_snapshot = true;
    app().quit_problem_sequence = 3;
    deliver(rpc::Failed{"gone"});
    EXPECT_FALSE(app().quit_pending);
    EXPECT_FALSE(app().quit_waits_for_snapshot);
    EXPECT_FALSE(app().quit_problem_sequence);
    EXPECT_EQ(platform.quits, 0);
}

TEST_F(ConnectionLoss, ASignInNotYetSentFails) {
    app().connection.sign_in = app::connect::AccountConnection{};
    app().connection.sign_in->account_id = "demo";
    deliver(rpc::Stopped{"Mail engine stopped before it was ready"});
    EXPECT_FALSE(app().connection.sign_in);
    EXPECT_EQ(app().notices.status, "Restart the mail engine before signing in.");
    EXPECT_EQ(app().settings_panel.status, "Restart the mail engine before signing in.");
}

TEST_F(ConnectionLoss, AStartedSignInWaitsForTheEngine) {
    app().prepare_account_connection(false);
    ASSERT_TRUE(app().connection.sign_in_started());
    deliver(rpc::Failed{"gone"});
    ASSERT_TRUE(app().connection.sign_in);
    EXPECT_TRUE(app().connection.sign_in->interrupted);
    EXPECT_EQ(app().connection.sign_in->phase.kind,
              app::connect::ConnectionPhase::Kind::Unreachable);
    EXPECT_EQ(app().notices.status, "Can't reach Parvex's mail engine.");
}

TEST_F(ConnectionLoss, DiscardsAndQuickRepliesWaitForTheNextSession) {
    app().discard_later("demo", "demo", "d1", 5, std::nullopt);
    app().hidden_drafts["d9"] = 3;
    using State = parvex_client::composer::QuickReplyState;
    const auto reply = [](std::optional<std::string> draft, State state) {
        parvex_client::composer::QuickReply r;
        r.text = "text";
        r.draft_id = std::move(draft);
        r.state = state;
        return r;
    };
    app().quick_replies[{"demo", "t1"}] = reply("q1", State::Saved);
    app().quick_replies[{"demo", "t1"}].saving = true;
    app().quick_replies[{"demo", "t1"}].unsettled = true;
    app().quick_replies[{"demo", "t2"}] = reply(std::nullopt, State::NoDraft);
    app().quick_replies[{"demo", "t3"}] = reply("q3", State::Conflict);
    deliver(rpc::Failed{"gone"});
    EXPECT_EQ(app().lost_discards, 1u);
    EXPECT_FALSE(app().notices.discard);
    EXPECT_TRUE(app().hidden_drafts.empty()) << "discarded drafts show again";
    EXPECT_EQ(app().quick_replies.at({"demo", "t1"}).state, State::WaitingCheck);
    EXPECT_FALSE(app().quick_replies.at({"demo", "t1"}).saving);
    EXPECT_EQ(app().quick_replies.at({"demo", "t2"}).state, State::NoDraft);
    EXPECT_EQ(app().quick_replies.at({"demo", "t3"}).state, State::Conflict);
    EXPECT_EQ(app().settings_panel.status,
              "Settings can't be saved until the mail engine restarts.");

    // The first snapshot after the restart checks the quick reply that waits.
    deliver(rpc::Connected{});
    respond_last("state.snapshot", load("snapshot_inbox"));
    ASSERT_GE(bridge.count("draft.resume"), 1u);
    EXPECT_EQ(bridge.last("draft.resume").params,
              json({{"accountId", "demo"}, {"draftId", "q1"}, {"format", "html"}}));
    EXPECT_EQ(app().settings_panel.status, "");
}

}  // namespace connection_loss_test
