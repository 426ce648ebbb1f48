// Engine events applied to MailApp: sessions, notifications, superseded actions and answers.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_diagnostics/diagnostics.hpp"
#include "parvex_protocol/triage.hpp"

namespace events_test {
using namespace client_test;
using app::Intent;

class EngineEvents : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    std::uint64_t revision() const { return app_->snapshot->revision; }
};

TEST_F(EngineEvents, AnAnswerWithAnUnknownIdChangesNothingButRedraws) {
    const auto intents = app().intents.size();
    const auto status = app().notices.status;
    const auto calls = bridge.calls.size();
    const int notifies = window.notifies;
    respond(9999, load("snapshot_after_changes"), "state.snapshot");
    EXPECT_EQ(app().intents.size(), intents);
    EXPECT_EQ(app().notices.status, status);
    EXPECT_EQ(bridge.calls.size(), calls);
    EXPECT_EQ(app().snapshot->revision, load_snapshot("snapshot_inbox").revision);
    EXPECT_GT(window.notifies, notifies);
}

TEST_F(EngineEvents, StateChangedRefreshesOnlyPastWhatIsShown) {
    app().show_thread_with("demo-0");
    respond_last("thread.read", load("thread_read"));
    ASSERT_TRUE(app().conversation.thread);
    const auto shown = revision();
    app().reader_revision = shown;
    struct Case {
        std::uint64_t announced;
        bool refresh;
        bool reread;
    };
    for (const Case c : {Case{shown, false, false}, Case{shown + 1, true, true}}) {
        const auto snapshots = bridge.count("state.snapshot");
        const auto reads = bridge.count("thread.read");
        deliver(rpc::StateChanged{"demo", c.announced});
        EXPECT_EQ(bridge.count("state.snapshot"), snapshots + (c.refresh ? 1 : 0)) << c.announced;
        EXPECT_EQ(bridge.count("thread.read"), reads + (c.reread ? 1 : 0)) << c.announced;
    }
    EXPECT_EQ(app().announced_revision, shown + 1);
}

TEST_F(EngineEvents, APendingSplitChoiceOfThisGenerationHoldsTheRefresh) {
    app().change_split("Important");
    const auto snapshots = bridge.count("state.snapshot");
    deliver(rpc::StateChanged{"demo", revision() + 5});
    EXPECT_EQ(bridge.count("state.snapshot"), snapshots);
}

TEST_F(EngineEvents, OtherAccountsAreIgnoredAndASwitchOnlyRecordsRevisions) {
    const auto snapshots = bridge.count("state.snapshot");
    deliver(rpc::StateChanged{"someone-else", 90});
    EXPECT_TRUE(app().revisions.empty());
    app().connection.switch_transition = true;
    deliver(rpc::StateChanged{"someone-else", 91});
    deliver(rpc::StateChanged{"demo", 92});
    deliver(rpc::StateChanged{"demo", 50});
    EXPECT_EQ(app().revisions,
              (std::map<std::string, std::uint64_t>{{"demo", 92}, {"someone-else", 91}}));
    EXPECT_EQ(bridge.count("state.snapshot"), snapshots);
}

TEST_F(EngineEvents, SupersededKeepsOrDropsTheIntentAndItsUndoToast) {
    for (const bool dropped : {true, false}) {
        build();
        show_inbox();
        parvex_protocol::triage::TriageParams params{
            app().snapshot->account_id, {{"demo-1", "demo-2"}}, "archive"};
        auto id = app().dispatch_request("thread.triage", params,
                                         Intent::ThreadTriage{{"demo-1", "demo-2"}, {}, {}, {}, 0});
        ASSERT_TRUE(id);
        ASSERT_TRUE(app().notices.action);
        deliver(rpc::Superseded{*id, {"demo-1"}, dropped});
        EXPECT_EQ(app().intents.contains(*id), !dropped);
        EXPECT_EQ(app().notices.action.has_value(), !dropped);
        if (!dropped) {
            const auto* kept = app().intents.at(*id).get<Intent::ThreadTriage>();
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(kept->thread_ids, std::vector<std::string>{"demo-2"});
        }
    }
}

TEST_F(EngineEvents, ABulkOperationLeftWithFiftyConversationsTurnsBackIntoItsTriage) {
    std::vector<std::string> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back("t" + std::to_string(i));
    struct Case {
        bool from_thread_triage;
        std::size_t lost;
        bool stays_bulk;
    };
    for (const Case c : {Case{true, 10, false}, Case{false, 10, false}, Case{true, 9, true}}) {
        build();
        show_inbox();
        Intent intent = c.from_thread_triage ? Intent(Intent::ThreadTriage{ids, {}, {}, {}, 0})
                                             : Intent(Intent::Mutation{});
        auto id = app().dispatch_request(
            "thread.triage", parvex_protocol::triage::TriageParams{"demo", ids, "archive"}, intent);
        ASSERT_TRUE(id);
        ASSERT_TRUE(app().paging.bulk_change_sent);
        deliver(rpc::Superseded{*id, std::vector<std::string>(ids.begin(), ids.begin() + c.lost),
                                false});
        const Intent& now = app().intents.at(*id);
        EXPECT_EQ(now.is_paging(parvex_client::paging::PagingKind::Bulk), c.stays_bulk);
        EXPECT_EQ(app().paging.bulk_change_sent, c.stays_bulk);
        if (!c.stays_bulk) {
            if (c.from_thread_triage) {
                const auto* triage = now.get<Intent::ThreadTriage>();
                ASSERT_NE(triage, nullptr);
                EXPECT_EQ(triage->thread_ids.size(), 50u);
            } else {
                EXPECT_TRUE(now.is<Intent::Mutation>());
            }
        }
    }
}

TEST_F(EngineEvents, AGoneLabelFolderFallsBackToTheInboxSilently) {
    const std::string gone = load_error("error_label_folder_gone");
    struct Case {
        std::string folder;
        std::optional<std::string> scope_account;
        bool back_to_inbox;
        std::string status;  // request_failed reports only for the shown account
    };
    const Case cases[] = {
        {"label:no-such-label", "demo", true, "before"},
        {"Starred", "demo", false, "That label no longer exists."},
        {"label:no-such-label", "someone-else", false, "before"},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        app().list.folder = c.folder;
        app().refresh();
        auto& call = bridge.calls.back();
        ASSERT_EQ(call.method, "state.snapshot");
        auto* snap = app().intents.at(call.id).get<Intent::Snapshot>();
        ASSERT_NE(snap, nullptr);
        snap->scope.account_id = c.scope_account;
        app().notices.status = "before";
        fail(call.id, gone);
        EXPECT_EQ(app().list.folder == "Inbox", c.back_to_inbox) << c.folder;
        EXPECT_EQ(app().notices.status, c.status) << c.folder;
    }
}

TEST_F(EngineEvents, ConnectedAfterALossReportsDiscardsThatWereNotConfirmed) {
    struct Case {
        std::uint32_t lost;
        bool unconfirmed;
        std::string status;
    };
    const Case cases[] = {
        {0, false, "Mail engine connected"},
        {1, false, "Draft not discarded. The mail engine stopped before deleting it."},
        {3, false, "Drafts not discarded. The mail engine stopped before deleting them."},
        {3, true, "Couldn't confirm the discard. Check Drafts."},
    };
    for (const auto& c : cases) {
        deliver(rpc::Failed{"socket closed"});
        app().lost_discards = c.lost;
        app().discard_unconfirmed = c.unconfirmed;
        deliver(rpc::Connected{});
        EXPECT_EQ(app().notices.status, c.status);
        EXPECT_EQ(app().lost_discards, 0u);
        EXPECT_FALSE(app().discard_unconfirmed);
    }
}

TEST_F(EngineEvents, ConnectedClearsTheOldSessionAndAsksForTheShownAccount) {
    app().intents.emplace(555, Intent(Intent::SystemSync{}));
    const auto generation = app().reader_generation;
    deliver(rpc::Failed{"gone"});
    deliver(rpc::Connected{});
    EXPECT_FALSE(app().intents.contains(555));
    EXPECT_EQ(app().reader_generation, generation + 1);
    EXPECT_EQ(app().max_revision, 0u);
    EXPECT_FALSE(app().account_id);
    EXPECT_EQ(app().connection.restore_account, std::optional<std::string>("demo"));
    const auto& ask = bridge.last("state.snapshot");
    EXPECT_EQ(ask.params.value("folder", ""), "Inbox");
    EXPECT_FALSE(ask.params.contains("accountId"));
    EXPECT_EQ(bridge.last("mail.setFrontmost").params, json({{"frontmost", false}}));
    EXPECT_EQ(bridge.last("mail.setNetwork").params, json({{"network", "unmetered"}}));
}

TEST_F(EngineEvents, ConnectedKeepsOnlyBodyFailuresThatCarryAnImageChoice) {
    using parvex_client::reader::HtmlFailure;
    using parvex_client::reader::ImageChoice;
    app().reader.html_failures = {{"a", HtmlFailure::failed()},
                                  {"b", HtmlFailure::interrupted(ImageChoice::Allow)},
                                  {"c", HtmlFailure::interrupted(ImageChoice::None)}};
    // A document still being rendered when the session ends keeps the choice it was asked with.
    app().intents.emplace(700, Intent(Intent::Document{"d", "d:1", app().reader_generation, 1,
                                                       ImageChoice::Block, false, false}));
    app().reader.document_requests["d"] = 1;
    deliver(rpc::Failed{"gone"});
    deliver(rpc::Connected{});
    EXPECT_EQ(
        app().reader.html_failures,
        (std::map<std::string, HtmlFailure>{{"b", HtmlFailure::interrupted(ImageChoice::Allow)},
                                            {"d", HtmlFailure::interrupted(ImageChoice::Block)}}));
    EXPECT_TRUE(app().reader.document_requests.empty());
}

TEST_F(EngineEvents, ConnectedDuringASignInPollsInsteadOfAskingForTheMailbox) {
    app().connection.sign_in = app::connect::AccountConnection{};
    app().connection.sign_in->account_id = "demo";
    app().connection.sign_in->started = true;
    const auto notifies = window.notifies;
    deliver(rpc::Connected{});
    const auto& ask = bridge.last("state.snapshot");
    EXPECT_TRUE(app().intents.at(ask.id).is<Intent::ConnectionPoll>());
    EXPECT_EQ(ask.params, json({{"folder", "Inbox"}, {"split", "All"}, {"limit", 1}}));
    EXPECT_GT(window.notifies, notifies);
}

TEST_F(EngineEvents, FailedAndStoppedGiveTheirMessages) {
    deliver(rpc::Failed{"websocket: connection reset"});
    EXPECT_FALSE(app().connected);
    EXPECT_EQ(app().notices.status, "Parvex's mail engine stopped.");
    EXPECT_EQ(app().notices.loss_details,
              std::optional<std::string>("websocket: connection reset"));
    deliver(rpc::Connected{});
    deliver(rpc::Stopped{"Another Parvex instance owns this mailbox."});
    EXPECT_EQ(app().notices.status, "Another Parvex instance owns this mailbox.");
    EXPECT_EQ(app().notices.loss_details,
              std::optional<std::string>("Another Parvex instance owns this mailbox."));
    EXPECT_TRUE(app().status_view().restart_engine);
}

TEST_F(EngineEvents, DeliveryUnconfirmedOnlyForTheComposersPendingDelivery) {
    parvex_client::composer::Composer c;
    c.draft_id = "d1";
    c.account_id = "demo";
    c.delivery = parvex_client::composer::DeliveryRequest{42, 0, false};
    app().composer = std::move(c);
    deliver(rpc::DeliveryUnconfirmed{41});
    EXPECT_FALSE(app().composer->delivery->unconfirmed);
    EXPECT_EQ(app().composer->status, "");
    deliver(rpc::DeliveryUnconfirmed{42});
    ASSERT_TRUE(app().composer);
    EXPECT_EQ(app().composer->status, "Delivery unconfirmed");
}

TEST_F(EngineEvents, AnAnswerThatCannotBeAppliedIsLoggedAndFailsItsRequest) {
    struct Sink final : parvex_diagnostics::LogSink {
        bool enabled(std::string_view, parvex_diagnostics::Level) override { return true; }
        void emit(std::string_view category, parvex_diagnostics::Level, std::string_view,
                  std::string_view event, std::string_view line) override {
            events.push_back(std::string(category) + " " + std::string(event) + " | " +
                             std::string(line));
        }
        std::vector<std::string> events;
    };
    auto sink = std::make_shared<Sink>();
    parvex_diagnostics::DiagnosticsLayer layer{
        sink, *parvex_diagnostics::TargetFilter::parse("info"), {"app", "rpc", "default"}, {}};
    parvex_diagnostics::ScopedSubscriber scope{layer};

    app().change_split("Important");
    respond_last("split.select", json{{"revision", 3}});
    ASSERT_EQ(sink->events.size(), 1u);
    EXPECT_EQ(sink->events[0].rfind("rpc rpc_response_apply_failed", 0), 0u) << sink->events[0];
    EXPECT_NE(sink->events[0].find("error_kind=response_decode"), std::string::npos);
    EXPECT_EQ(app().notices.status, "Something went wrong. Try again.");
    EXPECT_EQ(app().notices.details,
              std::optional<std::string>("Response to split.select: invalid response"));

    app().change_split("Other");
    fail(bridge.last("split.select").id, load_error("error_account_changed"));
    ASSERT_EQ(sink->events.size(), 2u);
    EXPECT_EQ(sink->events[1].rfind("rpc rpc_request_failed", 0), 0u) << sink->events[1];
    EXPECT_NE(sink->events[1].find("method=split.select"), std::string::npos);
    EXPECT_EQ(app().notices.status, "Account changed. Refresh the mailbox.");
}

TEST_F(EngineEvents, EventsWaitWhileMailAppIsInAnUpdateAndKeepTheirOrder) {
    EXPECT_EQ(app::pump_retry_delay(0).count(), 10);
    EXPECT_EQ(app::pump_retry_delay(1).count(), 20);
    EXPECT_EQ(app::pump_retry_delay(4).count(), 160);
    EXPECT_EQ(app::pump_retry_delay(5).count(), 250);
    EXPECT_EQ(app::pump_retry_delay(40).count(), 250);

    events.queue.push_back(rpc::StateChanged{"demo", revision() + 1});
    events.queue.push_back(rpc::Failed{"gone"});
    {
        app::UpdateScope busy(app());
        EXPECT_EQ(app().pump_events(), app::PumpResult::Retry);
        EXPECT_EQ(events.queue.size(), 2u);
    }
    const auto snapshots = bridge.count("state.snapshot");
    EXPECT_EQ(app().pump_events(), app::PumpResult::Drained);
    EXPECT_EQ(bridge.count("state.snapshot"), snapshots + 1) << "applied before the loss";
    EXPECT_FALSE(app().connected);
    events.is_closed = true;
    EXPECT_EQ(app().pump_events(), app::PumpResult::Closed);
}

}  // namespace events_test
