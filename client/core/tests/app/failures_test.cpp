// Failed requests: what each Intent rolls back, and what the user is told.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_protocol/triage.hpp"

namespace failures_test {
using namespace client_test;
using app::Intent;
using Snap = parvex_protocol::snapshot::Snapshot;

class Failures : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    std::uint64_t dispatch(const std::string& method, Intent intent) {
        return app().dispatch_json(method, json::object(), std::move(intent)).value_or(0);
    }
    void next_snapshot(std::uint64_t revision) {
        app().intents.clear();
        app().list.window_start = app().list.window_start;  // same view
        app().refresh();
        answer_snapshot([&](Snap& s) { s.revision = revision; });
    }
};

TEST_F(Failures, ADiscardOfADraftAlreadyGoneStaysHiddenUntilASnapshotPastIt) {
    app().max_revision = 20;
    app().hidden_drafts["d1"] = std::nullopt;
    const auto id = dispatch("draft.delete", Intent::DiscardDrafts{"d1", false});
    fail(id, load_error("error_draft_save_missing"));
    EXPECT_EQ(app().hidden_drafts.at("d1"), std::optional<std::uint64_t>(20));
    next_snapshot(20);
    EXPECT_TRUE(app().hidden_drafts.contains("d1"));
    next_snapshot(21);
    EXPECT_FALSE(app().hidden_drafts.contains("d1"));
}

TEST_F(Failures, ADiscardThatFailedOtherwiseShowsTheDraftAgain) {
    struct Case {
        std::string error;
        std::string status;
    };
    const Case cases[] = {
        {"socket closed", "Couldn't confirm the discard. Check Drafts."},
        {load_error("error_draft_save_changed"),
         "Draft not discarded. It changed after you discarded it."},
        {load_error("error_account_changed"),
         "Draft not discarded. Account changed. Refresh the mailbox."},
    };
    for (const auto& c : cases) {
        app().hidden_drafts["d1"] = std::nullopt;
        const auto snapshots = bridge.count("state.snapshot");
        app().list.window_start += 50;
        const auto id = dispatch("draft.delete", Intent::DiscardDrafts{"d1", false});
        fail(id, c.error);
        EXPECT_FALSE(app().hidden_drafts.contains("d1")) << c.error;
        EXPECT_EQ(app().notices.status, c.status);
        EXPECT_EQ(bridge.count("state.snapshot"), snapshots + 1);
    }
}

TEST_F(Failures, AFailedListTriageBringsTheRowsBack) {
    app().list.provisional = {"demo-1", "demo-2"};
    app().rebuild_list_preview();
    ASSERT_EQ(app().rows_shown().size(), app().snapshot->rows.size() - 2);
    Intent::ListTriage triage;
    triage.scope = app().list_scope();
    triage.account_id = "demo";
    triage.thread_ids = {"demo-1", "demo-2"};
    const auto snapshots = bridge.count("state.snapshot");
    const auto id = dispatch("thread.triage", triage);
    fail(id, load_error("error_account_changed"));
    EXPECT_TRUE(app().list.provisional.empty());
    EXPECT_EQ(app().rows_shown().size(), app().snapshot->rows.size());
    EXPECT_EQ(app().list.checked, (std::set<std::string>{"demo-1", "demo-2"}))
        << "the triaged rows are checked again";
    EXPECT_EQ(bridge.count("state.snapshot"), snapshots + 1);
    EXPECT_EQ(app().notices.status, "Account changed. Refresh the mailbox.");
}

TEST_F(Failures, OnlyTheLatestSnapshotOfTheShownAccountIsReported) {
    struct Case {
        std::uint64_t generation_offset;
        std::optional<std::string> account;
        bool reported;
    };
    for (const auto& c :
         {Case{0, "demo", true}, Case{1, "demo", false}, Case{0, "someone-else", false}}) {
        app().notices.status = "before";
        app::SnapshotScope scope = app().list_scope();
        scope.account_id = c.account;
        const auto id =
            dispatch("state.snapshot",
                     Intent::Snapshot{scope, app().snapshot_generation - c.generation_offset});
        fail(id, load_error("error_account_changed"));
        EXPECT_EQ(app().notices.status == "before", !c.reported);
    }
}

TEST_F(Failures, NetworkReportsAreRetriedAfterAtMostTwoFailures) {
    for (int i = 1; i <= 4; ++i) {
        app().network_sent = 1;
        const auto id = dispatch("mail.setNetwork", Intent::Network{1});
        fail(id, rpc::transport_error());
        EXPECT_EQ(app().network_failures, i);
        EXPECT_EQ(app().network_sent == 255, i <= 2) << "failure " << i;
    }
    const auto id = dispatch("mail.setNetwork", Intent::Network{1});
    respond(id, json::object());
    EXPECT_EQ(app().network_failures, 0);
}

TEST_F(Failures, AFailedFrontmostReportIsSentAgainByTheTick) {
    app().frontmost_sent = true;
    const auto id = dispatch("mail.setFrontmost", Intent::Frontmost{true});
    const auto status = app().notices.status;
    fail(id, rpc::transport_error());
    EXPECT_FALSE(app().frontmost_sent);
    EXPECT_EQ(app().notices.status, status) << "not reported";
    respond(bridge.sent("mail.setFrontmost").front().id, json::object());  // the connect report
    app().frontmost_sent.reset();
    app().tick();
    EXPECT_EQ(bridge.last("mail.setFrontmost").params, json({{"frontmost", false}}));
}

TEST_F(Failures, AFailedSaveWhileQuittingCallsTheQuitOff) {
    app().install_draft_in("demo", parvex_client::model::Draft{}, false);
    app().composer->draft_id = "d1";
    app().composer->closing = true;
    app().quit_pending = true;
    const auto id = dispatch("draft.save", Intent::SaveDraft{"d1", 0});
    fail(id, load_error("error_account_changed"));
    EXPECT_FALSE(app().quit_pending);
    EXPECT_FALSE(app().composer->closing);
    EXPECT_EQ(app().composer->status, "Not saved. Account changed. Refresh the mailbox.");
    EXPECT_EQ(app().notices.status, "Account changed. Refresh the mailbox.");

    app().quit_pending = true;
    const auto warm = dispatch("thread.document", Intent::Warm{});
    fail(warm, load_error("error_account_changed"));
    EXPECT_TRUE(app().quit_pending) << "a failed warm-up leaves the quit alone";
}

TEST_F(Failures, TooLongToShowOrPrint) {
    const std::string too_long = R"({"code":-32012,"message":"Too large."})";
    struct Case {
        parvex_client::paging::PagingKind kind;
        std::string status;
    };
    using parvex_client::paging::PagingKind;
    for (const auto& c :
         {Case{PagingKind::Print, "This conversation is too long to print from Parvex."},
          Case{PagingKind::MessagePage, "This message is too long to show in full here."}}) {
        parvex_client::paging::PagingRequest request;
        request.kind = c.kind;
        request.generation = app().reader_generation;
        const auto id = dispatch("thread.print", Intent::Paging{request});
        fail(id, too_long);
        EXPECT_EQ(app().notices.status, c.status);
        EXPECT_EQ(app().notices.details, std::optional<std::string>("RPC -32012"));
    }
}

TEST_F(Failures, ASelectionOfTheAccountToReturnToKeepsItsError) {
    app().connection.restore_account = "work";
    const auto status = app().notices.status;
    const auto id = dispatch("account.select", Intent::SelectAccount{});
    fail(id, load_error("error_account_changed"));
    EXPECT_EQ(app().connection.restore_error,
              std::optional<std::string>(load_error("error_account_changed")));
    EXPECT_EQ(app().notices.status, status) << "told by the next snapshot";
}

TEST_F(Failures, DraftCreationFailures) {
    // Reopening a discarded draft that is gone elsewhere.
    auto number = ++app().draft_generation;
    app().reopened_discard = app::ReopenedDiscard{"d1", number, 5, true};
    auto id = dispatch("draft.create", Intent::ComposeDraft{"demo", {}, {}, number, {}, false});
    fail(id, load_error("error_draft_save_missing"));
    EXPECT_FALSE(app().reopened_discard);
    EXPECT_EQ(app().notices.status,
              "Draft not restored. It was sent or deleted on another device.");
    EXPECT_EQ(app().notices.details, std::optional<std::string>("Error; RPC -32004"));

    // The open composer's own draft: the user's text stays.
    number = ++app().draft_generation;
    app().install_draft_in("demo", parvex_client::model::Draft{}, false);
    app().composer->sync = parvex_client::composer::SyncState::Creating;
    app().composer->content.body = "typed";
    id = dispatch("draft.create", Intent::ComposeDraft{"demo", {}, {}, number, {}, false});
    fail(id, load_error("error_account_changed"));
    EXPECT_EQ(app().composer->sync, parvex_client::composer::SyncState::Failed);
    EXPECT_EQ(app().composer->status,
              "Draft creation failed. Your edits remain here. Account changed. Refresh the "
              "mailbox.");
    EXPECT_EQ(app().composer->content.body, "typed");
}

TEST_F(Failures, ACallbackHearsItsFailure) {
    auto slot = std::make_shared<app::CallbackSlot>();
    std::string heard;
    slot->callback = [&](app::MailApp&, const app::CallbackOutcome& o) { heard = o.error; };
    const auto id = dispatch("schedule.parse", Intent::Callback{"schedule.parse", slot});
    fail(id, "no time");
    EXPECT_EQ(heard, "no time");
}

TEST_F(Failures, AFailedOpenOfAConversationClosesTheReader) {
    app().show_thread_with("demo-0");
    const auto generation = app().reader_generation;
    fail(bridge.last("thread.read").id, load_error("error_account_changed"));
    EXPECT_FALSE(app().reader_shown);
    EXPECT_EQ(app().reader_generation, generation + 1);
}

}  // namespace failures_test
