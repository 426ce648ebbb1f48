// Bulk selection and jobs: the whole-view selection and its answer, the selection statistics, and
// bulk jobs from the accepted change through their polls to their end, reconciled with snapshots.
#include <gtest/gtest.h>

#include "../support/paging_fixture.hpp"

namespace bulk_test {
using namespace client_test;
using app::Intent;
using parvex_client::paging::PagingKind;
using parvex_client::paging::SelectionStats;
using Snap = parvex_protocol::snapshot::Snapshot;

json operation(const std::string& id, const std::string& state, std::uint64_t done = 0,
               json result = nullptr, json error = nullptr) {
    return json{{"accountId", "demo"},
                {"operationId", id},
                {"kind", "label"},
                {"state", state},
                {"total", 100},
                {"saved", 100},
                {"done", done},
                {"revision", 8},
                {"result", std::move(result)},
                {"error", std::move(error)}};
}

json outcome(std::vector<std::string> succeeded, std::vector<std::string> failed = {}) {
    return json{{"succeeded", succeeded},
                {"failed", failed},
                {"unchanged", json::array()},
                {"undoId", nullptr}};
}

json accepted(const std::string& id) {
    return json{{"accepted", true}, {"accountId", "demo"}, {"revision", 8},    {"operationId", id},
                {"total", 60},      {"saved", 0},          {"undoId", nullptr}};
}

class Bulk : public PagingFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_view(100);
    }
    // Sends a change of `n` conversations, which the gate turns into a bulk change.
    std::uint64_t send_bulk(std::size_t n = 60, Intent intent = Intent::Mutation{}) {
        json params = {{"accountId", "demo"}, {"threadIds", view_ids(0, n)}, {"action", "archive"}};
        auto id = app().dispatch_json("thread.triage", params, std::move(intent));
        EXPECT_TRUE(id);
        return id.value_or(0);
    }
    // A bulk change accepted as job `op`, its first poll sent.
    void start_job(const std::string& op, Intent intent = Intent::Mutation{}) {
        respond(send_bulk(60, std::move(intent)), accepted(op));
        ASSERT_TRUE(app().paging.bulk_jobs.contains(op)) << app().notices.status;
    }
    // The next snapshot of the shown view, changed by `change`.
    void next_snapshot(const std::function<void(Snap&)>& change) {
        app().refresh();
        answer_snapshot([&](Snap& s) {
            s.revision = 7;
            change(s);
        });
    }
};

TEST_F(Bulk, TheWholeViewIsAskedFromItsAnchor) {
    struct Case {
        std::optional<std::string> anchor;
        json from_id;
        json from_position;
    };
    json rows = view_rows(0, 3);
    const Case cases[] = {
        {std::nullopt, nullptr, nullptr},
        {"t2", "t2", nullptr},
        {"draft", "draft", nullptr},
        {"draft:d1", nullptr, 3},
    };
    for (const auto& c : cases) {
        build();
        show_view(100);
        // A draft-only row stands fourth in the loaded window.
        auto s = *app().snapshot;
        s.rows.insert(s.rows.begin() + 3, s.rows.front());
        s.rows[3].id = "draft:d1";
        s.rows[3].draft_only = true;
        app().snapshot = std::make_shared<Snap>(s);
        const auto generation = app().list.selection_generation;
        app().select_whole_view(c.anchor);
        EXPECT_EQ(app().list.selection_generation, generation + 1);
        const auto& call = bridge.last("selection.ids");
        EXPECT_EQ(call.params.value("fromId", json(nullptr)), c.from_id);
        EXPECT_EQ(call.params.value("fromPosition", json(nullptr)), c.from_position);
        EXPECT_EQ(call.params["includeDrafts"], true);
        const auto* filed = app().intents.at(call.id).get<Intent::Paging>();
        ASSERT_NE(filed, nullptr);
        EXPECT_EQ(filed->request.kind, PagingKind::Selection);
        EXPECT_EQ(filed->request.view_key, app().view_key());
    }

    app().account_id.reset();
    const auto calls = bridge.calls.size();
    app().select_whole_view(std::nullopt);
    EXPECT_EQ(bridge.calls.size(), calls) << "no account, nothing sent";
}

TEST_F(Bulk, SelectingTheWholeViewTwiceClearsTheChecks) {
    app().select_whole_view(std::nullopt);
    respond_last("selection.ids", selection(view_ids(0, 100), 100));
    EXPECT_EQ(app().list.checked.size(), 100u);
    EXPECT_EQ(app().notices.status, "100 conversations selected");
    ASSERT_TRUE(app().paging.selected);
    EXPECT_EQ(app().paging.selected->ids.size(), 100u);
    EXPECT_EQ(app().paging.selected->revision, 7u);

    app().list.check_mode = true;
    app().select_whole_view(std::nullopt);
    respond_last("selection.ids", selection(view_ids(0, 100), 100));
    EXPECT_TRUE(app().list.checked.empty());
    EXPECT_FALSE(app().list.check_mode);
    EXPECT_EQ(app().notices.status, "0 conversations selected");
    EXPECT_TRUE(app().paging.selected->ids.empty());
}

TEST_F(Bulk, ATruncatedSelectionChecksWhatCameAndSaysSo) {
    app().select_whole_view(std::nullopt);
    respond_last("selection.ids", selection(view_ids(0, 60), 5000, {}, true));
    EXPECT_EQ(app().list.checked.size(), 60u);
    EXPECT_EQ(app().notices.status,
              "Selected 60 of 5000 conversations. The engine selection limit was reached.");
}

TEST_F(Bulk, SelectionAnswersForAnotherViewOrRequestAreDropped) {
    struct Case {
        std::string name;
        std::function<void(app::MailApp&)> change;
    };
    const Case cases[] = {
        {"another search", [](app::MailApp& a) { a.search.query = "maya"; }},
        {"a newer selection", [](app::MailApp& a) { ++a.list.selection_generation; }},
        {"a filter", [](app::MailApp& a) { a.search.unread_only = true; }},
    };
    for (const auto& c : cases) {
        build();
        show_view(100);
        app().select_whole_view(std::nullopt);
        const auto id = bridge.last("selection.ids").id;
        c.change(app());
        app().notices.status = "before";
        respond(id, selection(view_ids(0, 100), 100));
        EXPECT_TRUE(app().list.checked.empty()) << c.name;
        EXPECT_FALSE(app().paging.selected) << c.name;
        EXPECT_EQ(app().notices.status, "before") << c.name;
    }
}

TEST_F(Bulk, DraftRowsAreNeverChecked) {
    app().select_whole_view(std::nullopt);
    respond_last("selection.ids", selection({"t0", "draft:d1", "t1"}, 100));
    EXPECT_EQ(app().list.checked, (std::set<std::string>{"t0", "t1"}));
    EXPECT_EQ(app().notices.status, "2 conversations selected");
}

TEST_F(Bulk, AWholeViewLoadedKeepsOnlyItsOwnRowsOfTheSelection) {
    build();
    show_view(20, 20);
    app().select_whole_view(std::nullopt);
    auto ids = view_ids(0, 20);
    ids.push_back("vanished");
    respond_last("selection.ids", selection(ids, 20));
    EXPECT_EQ(app().list.checked.size(), 20u);
    EXPECT_FALSE(app().list.checked.contains("vanished"));
}

TEST_F(Bulk, StatisticsOfNothingAreZeroAndOfAnEmptySelectionTheEngines) {
    EXPECT_EQ(app().stats_for_ids({}), SelectionStats{});
    SelectionStats engine{4, 3, 2, 1, 1, {{"L", 2}}};
    app().paging.selected = parvex_client::paging::SelectedMetadata{{}, engine, 7};
    EXPECT_EQ(app().stats_for_ids({}), engine);
}

TEST_F(Bulk, TheEnginesCountsStandForRowsNotLoaded) {
    // 1,000 selected; the loaded window holds t0 to t24, of which t0 is unread.
    auto s = *app().snapshot;
    for (auto& row : s.rows) {
        row.unread = row.id == "t0";
        row.starred = false;
        row.muted = false;
        row.active_labels = {"INBOX"};
    }
    app().snapshot = std::make_shared<Snap>(s);
    const auto all = view_ids(0, 1000);
    const std::set<std::string> ids(all.begin(), all.end());
    SelectionStats engine{400, 10, 0, 3, 0, {{"INBOX", 1000}, {"L", 50}}};
    app().paging.selected = parvex_client::paging::SelectedMetadata{
        std::unordered_set<std::string>(all.begin(), all.end()), engine, 7};
    EXPECT_EQ(app().stats_for_ids(ids), engine) << "nothing pending: the engine's counts";

    // Starring t0 and t1 shows at once.
    auto star = app().dispatch_json(
        "thread.triage", {{"accountId", "demo"}, {"threadIds", {"t0", "t1"}}, {"action", "star"}},
        Intent::Mutation{});
    ASSERT_TRUE(star);
    auto stats = app().stats_for_ids(ids);
    EXPECT_EQ(stats.starred, 12u);
    EXPECT_EQ(stats.unread, 400u);
    EXPECT_EQ(stats.label_counts["STARRED"], 2u);

    // Marking the whole selection read: the 975 rows not loaded count as read too.
    auto read = app().dispatch_json(
        "thread.label",
        {{"accountId", "demo"}, {"threadIds", all}, {"labelId", "UNREAD"}, {"action", "remove"}},
        Intent::Mutation{});
    ASSERT_TRUE(read);
    ASSERT_TRUE(app().paging.field_triages.contains(*read));
    EXPECT_EQ(app().stats_for_ids(ids).unread, 0u);

    // Once the engine confirms it at a revision its counts already include, it counts as is.
    app().paging.field_triages.at(*read).answered = true;
    app().paging.field_triages.at(*read).revision = 7;
    EXPECT_EQ(app().stats_for_ids(ids).unread, 399u) << "only t0's own change is corrected";
}

TEST_F(Bulk, CountedStatisticsCoverLoadedRowsAndTheOpenConversationOnly) {
    auto s = *app().snapshot;
    s.rows[0].unread = true;
    s.rows[0].starred = true;
    s.rows[0].labels = {"INBOX", "SPAM"};
    s.rows[0].active_labels = {"INBOX", "L"};
    s.rows[1].unread = false;
    s.rows[1].muted = true;
    s.rows[1].active_labels = {"L"};
    app().snapshot = std::make_shared<Snap>(s);
    auto stats = app().stats_for_ids({"t0", "t1", "not-loaded"});
    EXPECT_EQ(stats.unread, 1u);
    EXPECT_EQ(stats.starred, 1u);
    EXPECT_EQ(stats.muted, 1u);
    EXPECT_EQ(stats.spam, 1u);
    EXPECT_EQ(stats.label_counts["L"], 2u);
    EXPECT_EQ(stats.label_counts.size(), 2u);

    app().show_thread_with("elsewhere");
    json t = load("thread_read");
    t["revision"] = 7;
    t["thread"]["id"] = "elsewhere";
    t["thread"]["labels"] = {"STARRED", "IMPORTANT"};
    t["thread"]["muted"] = true;
    respond_last("thread.read", t);
    ASSERT_TRUE(app().conversation.thread);
    stats = app().stats_for_ids({"elsewhere"});
    EXPECT_EQ(stats.starred, 1u);
    EXPECT_EQ(stats.important, 1u);
    EXPECT_EQ(stats.muted, 1u);
    EXPECT_EQ(stats.label_counts["IMPORTANT"], 1u);
}

TEST_F(Bulk, AnAcceptedChangeIsFollowedUntilItEnds) {
    app().list.checked = {"t0", "t1", "t70"};
    app().paging.settled_jobs = {"op-1"};
    start_job("op-1");
    EXPECT_FALSE(app().paging.bulk_change_sent);
    EXPECT_FALSE(app().paging.settled_jobs.contains("op-1"));
    EXPECT_EQ(app().list.checked, (std::set<std::string>{"t70"}));
    ASSERT_EQ(bridge.count("operation.get"), 1u);
    EXPECT_EQ(bridge.last("operation.get").params,
              (json{{"accountId", "demo"}, {"operationId", "op-1"}}));

    respond_last("operation.get", operation("op-1", "running", 5));
    EXPECT_EQ(app().notices.status, "Updating Gmail: 5 of 100 conversations…");
    ASSERT_TRUE(app().next_poll_due());
    clock.advance(std::chrono::milliseconds(349));
    app().run_due_polls();
    EXPECT_EQ(bridge.count("operation.get"), 1u) << "not before the pause";
    clock.advance(std::chrono::milliseconds(1));
    app().run_due_polls();
    ASSERT_EQ(bridge.count("operation.get"), 2u);
    EXPECT_FALSE(app().next_poll_due());

    const auto snapshots = bridge.count("state.snapshot");
    respond_last("operation.get", operation("op-1", "done", 100, outcome({"t0", "t1", "other"})));
    EXPECT_TRUE(app().paging.bulk_jobs.empty());
    EXPECT_TRUE(app().paging.settled_jobs.contains("op-1"));
    EXPECT_EQ(app().notices.status, "Updated 2 conversations")
        << "a conversation the change did not name is not counted";
    EXPECT_EQ(bridge.count("state.snapshot"), snapshots + 1);
}

TEST_F(Bulk, TheEndOfAJobReportsItsOutcome) {
    struct Case {
        std::string name;
        json result;
        json error;
        std::string status;
    };
    const Case cases[] = {
        {"failures", outcome({"t1", "t2"}, {"t3"}), nullptr,
         "Updated 2 conversations; 1 could not be updated"},
        {"an error", nullptr, "Gmail refused the change.", "Gmail refused the change."},
        {"nothing", nullptr, nullptr, "Mailbox operation failed"},
        {"an undo", json{{"ok", true}}, nullptr, ""},
    };
    for (const auto& c : cases) {
        build();
        show_view(100);
        start_job("op-1");
        respond_last("operation.get", operation("op-1", "failed", 100, c.result, c.error));
        EXPECT_EQ(app().notices.status, c.status) << c.name;
        EXPECT_TRUE(app().paging.bulk_jobs.empty()) << c.name;
    }
}

TEST_F(Bulk, AnswersThatDoNotFitTheJobAreRefused) {
    struct Case {
        std::string name;
        json answer;
        bool refused;  // else dropped without a word
    };
    const Case cases[] = {
        {"another job", operation("op-2", "running", 5), true},
        {"no account named", json::array({1, 2}), false},
    };
    for (const auto& c : cases) {
        build();
        show_view(100);
        start_job("op-1");
        app().notices.status = "before";
        respond_last("operation.get", c.answer);
        EXPECT_EQ(app().notices.status, c.refused ? "Something went wrong. Try again." : "before")
            << c.name;
        EXPECT_TRUE(app().paging.bulk_jobs.contains("op-1")) << c.name;
        EXPECT_FALSE(app().next_poll_due()) << c.name;
    }

    // A change answered as finished at once was not run as a job.
    build();
    show_view(100);
    respond(send_bulk(), json{{"accountId", "demo"},
                              {"revision", 8},
                              {"succeeded", {"t1"}},
                              {"failed", json::array()},
                              {"unchanged", json::array()},
                              {"undoId", nullptr}});
    EXPECT_FALSE(app().paging.bulk_change_sent);
    EXPECT_TRUE(app().paging.bulk_jobs.empty());
    EXPECT_EQ(app().notices.details.value_or(""), "Response to thread.triage: invalid response");
}

TEST_F(Bulk, APollForAJobNoLongerFollowedStopsTheChain) {
    start_job("op-1");
    respond_last("operation.get", operation("op-1", "running", 5));
    app().paging.bulk_jobs.clear();
    clock.advance(std::chrono::seconds(1));
    app().run_due_polls();
    EXPECT_EQ(bridge.count("operation.get"), 1u);
    EXPECT_EQ(app().notices.status, "Updating Gmail: 5 of 100 conversations…");

    start_job("op-2");
    respond_last("operation.get", operation("op-2", "running", 5));
    app().account_id = "work";
    clock.advance(std::chrono::seconds(1));
    app().run_due_polls();
    EXPECT_EQ(bridge.count("operation.get"), 2u) << "the account changed";
}

TEST_F(Bulk, ASnapshotPollDuringThePauseStartsNoSecondChainOfPolls) {
    start_job("op-1");
    respond_last("operation.get", operation("op-1", "running", 5));
    // The job moves the engine's revision on: a snapshot lists it while the pause runs.
    next_snapshot([](Snap& s) {
        s.bulk_operations.push_back({"demo", "op-1", "label", "running", 100, 100, 6});
    });
    ASSERT_EQ(bridge.count("operation.get"), 2u);
    respond_last("operation.get", operation("op-1", "running", 6));
    EXPECT_EQ(app().paging.repolls.size(), 1u);
    for (int round = 0; round < 3; ++round) {
        clock.advance(std::chrono::milliseconds(350));
        app().run_due_polls();
        respond_last("operation.get", operation("op-1", "running", 7));
    }
    EXPECT_EQ(bridge.count("operation.get"), 5u) << "one poll per pause";
}

TEST_F(Bulk, ARunningJobListedByTwoSnapshotsIsPolledOnce) {
    const auto listed = [](Snap& s) {
        s.bulk_operations.push_back({"demo", "op-9", "label", "running", 100, 100, 10});
    };
    next_snapshot(listed);
    next_snapshot(listed);
    EXPECT_EQ(bridge.count("operation.get"), 1u);
    ASSERT_TRUE(app().paging.bulk_jobs.contains("op-9"));
    const auto& adopted = app().paging.bulk_jobs.at("op-9");
    EXPECT_TRUE(adopted.thread_ids.empty());
    EXPECT_FALSE(adopted.advance_reader);
}

TEST_F(Bulk, JobsOfOtherAccountsAndEndedJobsNeverFollowedAreIgnored) {
    next_snapshot([](Snap& s) {
        s.bulk_operations.push_back({"demo", "ended", "label", "done", 100, 100, 100});
        s.bulk_operations.push_back({"work", "elsewhere", "label", "running", 100, 100, 1});
    });
    EXPECT_TRUE(app().paging.bulk_jobs.empty());
    EXPECT_EQ(bridge.count("operation.get"), 0u);
    EXPECT_FALSE(app().bulk_pending());
}

TEST_F(Bulk, AfterAReconnectionLostJobsAreDroppedWithOneMessage) {
    for (const char* op : {"op-1", "op-2", "op-3"})
        app().paging.bulk_jobs.emplace(op, parvex_client::paging::BulkContinuation{});
    deliver(rpc::Failed{"gone"});
    deliver(rpc::Connected{});
    answer_snapshot([](Snap& s) {
        s.revision = 7;
        s.bulk_operations.push_back({"demo", "op-3", "label", "running", 100, 100, 50});
    });
    EXPECT_EQ(app().paging.bulk_jobs.size(), 1u);
    EXPECT_TRUE(app().paging.bulk_jobs.contains("op-3"));
    EXPECT_EQ(app().notices.status, "Check your mailbox: the last change may not have finished.");
    EXPECT_FALSE(app().paging.reconcile_jobs);
    next_snapshot([](Snap&) {});
    EXPECT_EQ(app().paging.bulk_jobs.size(), 1u) << "only the first snapshot after it reconciles";
}

TEST_F(Bulk, ABulkChangeWhoseAnswerNeverCameIsGivenUp) {
    send_bulk();
    ASSERT_TRUE(app().paging.bulk_change_sent);
    next_snapshot([](Snap&) {});
    EXPECT_TRUE(app().paging.bulk_change_sent) << "its answer is still pending";
    app().intents.clear();
    next_snapshot([](Snap&) {});
    EXPECT_FALSE(app().paging.bulk_change_sent);
    EXPECT_EQ(app().notices.status, "Check your selection: the last change may not have started.");
}

TEST_F(Bulk, AJobOfTheOpenConversationMovesTheReaderOnWhenItEnds) {
    app().show_thread_with("t0");
    parvex_client::triage::ThreadTriage triage;
    triage.thread_ids = view_ids(0, 60);
    triage.position.next_id = "t60";
    triage.successor = "t60";  // the first row after the triaged ones, as a triage records it
    triage.reader_generation = app().reader_generation;
    json params = {{"accountId", "demo"}, {"threadIds", triage.thread_ids}, {"action", "archive"}};
    auto id = app().dispatch_json("thread.triage", params, Intent(triage));
    respond(*id, accepted("op-1"));
    respond_last("operation.get", operation("op-1", "done", 100, outcome(view_ids(0, 60))));
    EXPECT_EQ(app().selected, std::optional<std::string>("t60"));
    EXPECT_TRUE(app().reader_shown);
}

}  // namespace bulk_test
