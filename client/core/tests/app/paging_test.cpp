// List window paging: the bulk gate, list window and extension answers, retained windows, failed
// paging requests, the view key and which triage actions take a conversation out of the view.
#include <gtest/gtest.h>

#include "../support/paging_fixture.hpp"

namespace paging_test {
using namespace client_test;
using app::Intent;
using parvex_client::paging::PagingKind;

class ListPaging : public PagingFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_view(100);
    }
};

TEST_F(ListPaging, LargeChangesOfTheFourThreadMethodsBecomeBulkChanges) {
    struct Case {
        std::string method;
        std::size_t entries;
        bool bulk;
    };
    const Case cases[] = {
        {"thread.triage", 50, false},      {"thread.triage", 51, true},
        {"thread.label", 51, true},        {"thread.snooze", 51, true},
        {"thread.removeLabels", 51, true}, {"thread.markRead", 51, false},
        {"thread.remind", 51, false},      {"thread.cancelReminder", 51, false},
    };
    for (const auto& c : cases) {
        build();
        show_view(100);
        json ids = json::array();
        for (std::size_t i = 0; i + 1 < c.entries; ++i)
            ids.push_back("t" + std::to_string(i));
        ids.push_back(7);  // counted as an entry, but no conversation id
        const json params = {{"accountId", "demo"}, {"threadIds", ids}, {"action", "archive"}};
        auto id = app().dispatch_json(c.method, params, Intent::Mutation{});
        ASSERT_TRUE(id) << c.method;
        const Intent& filed = app().intents.at(*id);
        EXPECT_EQ(filed.is_paging(PagingKind::Bulk), c.bulk) << c.method << " " << c.entries;
        EXPECT_EQ(app().paging.bulk_change_sent, c.bulk) << c.method;
        EXPECT_EQ(bridge.last(c.method).params, params) << "the call itself is sent unchanged";
        if (const auto* bulk = filed.get<Intent::Paging>(); c.bulk && bulk != nullptr) {
            EXPECT_EQ(bulk->request.ids.size(), c.entries - 1)
                << "only string entries are conversation ids";
            EXPECT_EQ(app().notices.status, "Updating selected conversations…");
        }
    }
}

TEST_F(ListPaging, ABulkChangeOfTheOpenConversationKeepsItsTriage) {
    parvex_client::triage::ThreadTriage triage;
    triage.thread_ids = view_ids(0, 60);
    triage.position.index = 4;
    triage.position.next_id = "t5";
    triage.successor = "t5";
    triage.reader_generation = 42;
    json params = {{"accountId", "demo"}, {"threadIds", triage.thread_ids}, {"action", "archive"}};
    auto id = app().dispatch_json("thread.triage", params, Intent(triage));
    ASSERT_TRUE(id);
    const auto* filed = app().intents.at(*id).get<Intent::Paging>();
    ASSERT_NE(filed, nullptr);
    const auto& bulk = filed->request;
    EXPECT_TRUE(bulk.advance);
    EXPECT_EQ(bulk.position, triage.position);
    EXPECT_EQ(bulk.successor, std::optional<std::string>("t5"));
    EXPECT_EQ(bulk.generation, 42u);

    build();
    show_view(100);
    app().reader_generation = 9;
    id = app().dispatch_json("thread.triage", params, Intent::Mutation{});
    ASSERT_TRUE(id);
    const auto* unchanged = app().intents.at(*id).get<Intent::Paging>();
    ASSERT_NE(unchanged, nullptr);
    const auto& plain = unchanged->request;
    EXPECT_FALSE(plain.advance);
    EXPECT_FALSE(plain.successor);
    EXPECT_EQ(plain.generation, 9u);
}

TEST_F(ListPaging, ABulkChangeSettlesTheJobsTheSnapshotListsAsEnded) {
    app().refresh();
    answer_snapshot([](parvex_protocol::snapshot::Snapshot& s) {
        s.revision = 7;
        s.bulk_operations.push_back({"demo", "old-done", "label", "done", 10, 10, 10});
        s.bulk_operations.push_back({"demo", "old-failed", "label", "failed", 10, 10, 3});
    });
    json params = {{"accountId", "demo"}, {"threadIds", view_ids(0, 51)}, {"action", "archive"}};
    ASSERT_TRUE(app().dispatch_json("thread.triage", params, Intent::Mutation{}));
    EXPECT_EQ(app().paging.settled_jobs, (std::set<std::string>{"old-done", "old-failed"}));
}

TEST_F(ListPaging, WhileABulkChangeRunsMailboxChangesWait) {
    json big = {{"accountId", "demo"}, {"threadIds", view_ids(0, 60)}, {"action", "archive"}};
    ASSERT_TRUE(app().dispatch_json("thread.triage", big, Intent::Mutation{}));
    struct Case {
        std::string method;
        Intent intent;
        bool sent;
    };
    const Case cases[] = {
        {"account.select", Intent::SelectAccount{}, true},
        {"thread.remind", Intent::Mutation{}, false},
        {"mail.undo", Intent::Mutation{}, false},
        {"account.switch", Intent::AccountSwitch{"work"}, false},
        {"thread.cancelReminder", Intent::Mutation{}, false},
        {"thread.markRead", Intent::Mutation{}, true},
        {"thread.read", Intent::Mutation{}, true},
    };
    for (const auto& c : cases) {
        app().notices.status = "before";
        const auto calls = bridge.calls.size();
        const auto pending = app().intents.size();
        auto id = app().dispatch_json(c.method, {{"accountId", "demo"}}, c.intent);
        EXPECT_EQ(id.has_value(), c.sent) << c.method;
        EXPECT_EQ(bridge.calls.size(), calls + (c.sent ? 1 : 0)) << c.method;
        if (!c.sent) {
            EXPECT_EQ(app().notices.status, "Wait for the current mailbox operation to finish.");
            EXPECT_EQ(app().intents.size(), pending) << "nothing is filed for " << c.method;
        }
    }
}

TEST_F(ListPaging, AWindowThatFitsReplacesTheRowsAndKeepsTheOldOnes) {
    app().selected = "t3";
    const auto first_rows = app().snapshot->rows;
    const auto id = ask_window(25);
    respond(id, window(25, 25, 100));
    ASSERT_EQ(app().snapshot->rows.size(), 25u);
    EXPECT_EQ(app().snapshot->rows.front().id, "t25");
    EXPECT_EQ(app().list.window_start, 25u);
    EXPECT_TRUE(app().snapshot->has_more);
    EXPECT_TRUE(app().paging.window_recheck);
    EXPECT_FALSE(app().selected) << "the selected row left the loaded window";
    ASSERT_EQ(app().paging.retained_windows.size(), 1u);
    const auto& kept = app().paging.retained_windows.back();
    EXPECT_EQ(kept.start, 0u);
    EXPECT_EQ(kept.scope.offset, 0u);
    EXPECT_EQ(kept.revision, 7u);
    EXPECT_EQ(kept.rows, first_rows);
    ASSERT_NE(app().retained_row(3), nullptr);
    EXPECT_EQ(app().retained_row(3)->id, "t3") << "a row above the window is drawn from it";
    EXPECT_EQ(app().retained_row(30), nullptr) << "the loaded window is no retained one";
    EXPECT_EQ(app().view_key(), app().view_key());

    // The last window of the view: no more rows after it.
    respond(ask_window(75), window(75, 25, 100));
    EXPECT_FALSE(app().snapshot->has_more);
}

TEST_F(ListPaging, WindowsThatNoLongerFitChangeNothingOrAskForTheView) {
    struct Case {
        std::string name;
        std::uint64_t offset;
        std::uint64_t total;
        std::uint64_t revision;
        std::string account;
        std::uint64_t window_start;  // after
        bool refreshed;
    };
    const Case cases[] = {
        {"older revision", 25, 100, 6, "demo", 0, false},
        {"another account", 25, 100, 7, "work", 0, false},
        {"shrunken view", 50, 40, 8, "demo", 25, true},
        {"emptied view", 25, 0, 8, "demo", 0, true},
        {"newer revision", 25, 100, 8, "demo", 25, true},
    };
    for (const auto& c : cases) {
        build();
        show_view(100);
        const auto shown = app().snapshot;
        const auto id = ask_window(c.offset);
        const auto snapshots = bridge.count("state.snapshot");
        json answer = window(c.offset, c.total == 0 ? 0 : 10, c.total, c.revision);
        answer["accountId"] = c.account;
        respond(id, answer);
        EXPECT_EQ(app().snapshot, shown) << c.name << ": the rows stay";
        EXPECT_EQ(app().list.window_start, c.window_start) << c.name;
        EXPECT_EQ(bridge.count("state.snapshot"), snapshots + (c.refreshed ? 1 : 0)) << c.name;
        EXPECT_TRUE(app().paging.retained_windows.empty()) << c.name;
    }
}

TEST_F(ListPaging, AWindowForAnotherViewGenerationOrAnOpenReaderIsDropped) {
    struct Case {
        std::string name;
        std::function<void(app::MailApp&)> change;
    };
    const Case cases[] = {
        {"reader open", [](app::MailApp& a) { a.show_thread_with("t1"); }},
        {"newer snapshot asked", [](app::MailApp& a) { ++a.snapshot_generation; }},
        {"other split", [](app::MailApp& a) { a.list.split = "Important"; }},
    };
    for (const auto& c : cases) {
        build();
        show_view(100);
        const auto id = ask_window(25);
        c.change(app());
        const auto shown = app().snapshot;
        const auto start = app().list.window_start;
        const auto calls = bridge.calls.size();
        respond(id, window(25, 25, 100));
        EXPECT_EQ(app().snapshot, shown) << c.name;
        EXPECT_EQ(app().list.window_start, start) << c.name;
        EXPECT_EQ(bridge.calls.size(), calls) << c.name << ": nothing asked";
    }
}

TEST_F(ListPaging, AnUnreadableWindowIsReportedAndChangesNothing) {
    const auto shown = app().snapshot;
    const auto id = ask_window(25);
    respond(id, json{{"accountId", "demo"}, {"revision", "seven"}});
    EXPECT_EQ(app().snapshot, shown);
    EXPECT_EQ(app().list.window_start, 0u);
    EXPECT_EQ(app().notices.status, "Something went wrong. Try again.");
    EXPECT_FALSE(app().paging.window_recheck) << "a failed window is not asked again at once";
}

TEST_F(ListPaging, OnlyTheSixNewestReplacedWindowsAreKept) {
    for (std::uint64_t i = 1; i <= 8; ++i) {
        const std::uint64_t offset = (i % 4) * 25;
        respond(ask_window(offset), window(offset, 25, 100));
    }
    ASSERT_EQ(app().paging.retained_windows.size(), 6u);
    // The windows replaced by the 3rd to the 8th answer, oldest first.
    const std::uint64_t starts[] = {50, 75, 0, 25, 50, 75};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(app().paging.retained_windows[i].start, starts[i]) << i;

    // A new revision keeps only the window it replaced.
    app().max_revision = 8;
    auto s = *app().snapshot;
    s.revision = 8;
    app().snapshot = std::make_shared<app::Snapshot>(s);
    respond(ask_window(25), window(25, 25, 100, 8));
    ASSERT_EQ(app().paging.retained_windows.size(), 1u);
    EXPECT_EQ(app().paging.retained_windows.back().revision, 8u);
    EXPECT_EQ(app().retained_row(80), nullptr) << "rows of the old revision are not drawn";
}

TEST_F(ListPaging, AnExtensionAnswerAsksForTheViewOnlyWhileItIsShown) {
    for (const bool same : {true, false}) {
        build();
        show_view(100);
        parvex_client::paging::PagingRequest wanted;
        wanted.kind = PagingKind::ListExtension;
        wanted.scope = app().list_scope();
        auto id =
            app().dispatch_json("cache.loadOlder", {{"accountId", "demo"}}, Intent::Paging{wanted});
        if (!same)
            app().list.folder = "Archive";
        const auto snapshots = bridge.count("state.snapshot");
        respond(*id, json{{"accountId", "demo"}, {"loaded", 3}});
        EXPECT_EQ(bridge.count("state.snapshot"), snapshots + (same ? 1 : 0)) << same;
    }
}

TEST_F(ListPaging, FailedPagingRequestsUndoTheirOwnMarks) {
    struct Case {
        PagingKind kind;
        std::string method;
    };
    for (const auto& c :
         {Case{PagingKind::ListWindow, "list.window"},
          Case{PagingKind::ListExtension, "search.more"}, Case{PagingKind::Bulk, "thread.triage"},
          Case{PagingKind::Operation, "operation.get"}}) {
        build();
        show_view(100);
        app().paging.window_recheck = true;
        app().paging.bulk_change_sent = true;
        app().paging.settled_jobs = {"op-1", "op-2"};
        parvex_client::paging::PagingRequest wanted;
        wanted.kind = c.kind;
        wanted.scope = app().list_scope();
        wanted.operation_id = "op-1";
        // Straight into the table: the gate would refuse while a bulk change is marked.
        app().intents.emplace(900, Intent::Paging{wanted});
        bridge.calls.push_back({900, c.method, json::object()});
        fail(900, load_error("error_account_changed"));
        const bool window = c.kind == PagingKind::ListWindow || c.kind == PagingKind::ListExtension;
        EXPECT_EQ(app().paging.window_recheck, !window) << c.method;
        EXPECT_EQ(app().paging.bulk_change_sent, c.kind != PagingKind::Bulk) << c.method;
        EXPECT_EQ(app().paging.settled_jobs.contains("op-1"), c.kind != PagingKind::Operation)
            << c.method;
        EXPECT_TRUE(app().paging.settled_jobs.contains("op-2")) << c.method;
    }
}

TEST_F(ListPaging, TheViewKeyNamesAccountFolderSplitSearchAndFilters) {
    EXPECT_EQ(app().view_key(), R"(["demo","Inbox","All","",false,false,false])");
    app().search.query = "invoice \"2024\"";
    app().search.starred_only = true;
    app().list.folder = "label:Receipts";
    EXPECT_EQ(app().view_key(),
              R"(["demo","label:Receipts","All","invoice \"2024\"",false,true,false])");
    app().account_id.reset();
    app().search.query.clear();
    app().search.starred_only = false;
    EXPECT_EQ(app().view_key(), R"([null,"label:Receipts","All","",false,false,false])");
    app().list.window_start = 50;
    EXPECT_EQ(app().view_key(), R"([null,"label:Receipts","All","",false,false,false])")
        << "the window start is no part of the view";
}

TEST_F(ListPaging, TriageActionsTakeConversationsOutOfTheViewsTheyNoLongerBelongTo) {
    struct Case {
        std::string action;
        std::string folder;
        std::string split;
        std::string query;
        bool unread_only;
        bool starred_only;
        bool drops;
    };
    const Case cases[] = {
        {"archive", "Inbox", "All", "", false, false, true},
        {"archive", "Inbox", "All", "from:maya", false, false, false},
        {"archive", "Inbox", "All", "   ", false, false, true},
        {"archive", "Archive", "All", "", false, false, false},
        {"mute", "Reminders", "All", "", false, false, true},
        {"spam", "Starred", "All", "", false, false, true},
        {"spam", "Spam", "All", "", false, false, false},
        {"spam", "Trash", "All", "", false, false, false},
        {"trash", "Spam", "All", "", false, false, true},
        {"trash", "Trash", "All", "", false, false, false},
        {"restore", "Archive", "All", "", false, false, true},
        {"restore", "Inbox", "All", "", false, false, false},
        {"not-done", "Muted", "All", "", false, false, true},
        {"not-done", "Inbox", "All", "", false, false, false},
        {"not-spam", "Spam", "All", "", false, false, true},
        {"unmute", "Muted", "All", "", false, false, true},
        {"unstar", "Starred", "All", "", false, false, true},
        {"unstar", "Starred", "All", "x", false, false, false},
        {"unstar", "Inbox", "All", "x", false, true, true},
        {"read", "Inbox", "All", "x", true, false, true},
        {"read", "Inbox", "All", "", false, false, false},
        {"other", "Inbox", "Important", "", false, false, true},
        {"other", "Inbox", "Other", "", false, false, false},
        {"important", "Inbox", "Other", "", false, false, true},
        {"important", "inbox", "Other", "", false, false, false},
        {"star", "Inbox", "All", "", false, false, false},
    };
    for (const auto& c : cases) {
        app().list.folder = c.folder;
        app().list.split = c.split;
        app().search.query = c.query;
        app().search.unread_only = c.unread_only;
        app().search.starred_only = c.starred_only;
        EXPECT_EQ(app().view_drops_after(c.action), c.drops)
            << c.action << " in " << c.folder << "/" << c.split << " '" << c.query << "'";
    }
}

}  // namespace paging_test
