// The list triage preview, finishing and restoring after a list triage, destination lookups and
// printing.
#include <gtest/gtest.h>

#include "../support/paging_fixture.hpp"

namespace list_preview_test {
using namespace client_test;
using app::Intent;
using parvex_client::paging::ListTriageChange;
using parvex_client::triage::AdvanceTarget;
using Snap = parvex_protocol::snapshot::Snapshot;

std::vector<std::string> ids_of(const std::vector<parvex_protocol::snapshot::ThreadRow>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    return ids;
}

AdvanceTarget target_of(AdvanceTarget::Kind kind, bool forward = true,
                        std::optional<std::string> successor = std::nullopt) {
    AdvanceTarget t;
    t.kind = kind;
    t.forward = forward;
    t.successor = std::move(successor);
    return t;
}

bool shows(app::MailApp& a, const std::string& id) {
    const auto ids = ids_of(a.rows_shown());
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class ListPreview : public PagingFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    // A row-hiding triage of `ids` in the view now shown, as the triage files it when the bridge
    // accepts it.
    void hide(std::vector<std::string> ids, std::uint64_t request_id = 500) {
        app().paging.list_triages.push_back(
            ListTriageChange{request_id, app().list_scope(), std::move(ids), false, 0});
        app().rebuild_list_preview();
    }
    void install(const std::function<void(Snap&)>& change,
                 const std::string& name = "snapshot_inbox") {
        app().refresh();
        answer_snapshot(change, name);
    }
};

TEST_F(ListPreview, APartlyAnsweredTriageBringsBackWhatDidNotChange) {
    app().selected = "demo-2";
    hide({"demo-1", "demo-2", "demo-3"});
    EXPECT_FALSE(shows(app(), "demo-1"));
    EXPECT_FALSE(shows(app(), "demo-3"));
    EXPECT_EQ(app().list_snapshot_shown()->total, 10u);
    EXPECT_EQ(app().list_snapshot_shown()->conversation_total, 10u);

    Intent::ListTriage triage;
    triage.scope = app().list_scope();
    triage.account_id = "demo";
    triage.thread_ids = {"demo-1", "demo-2", "demo-3"};
    triage.focus = "demo-2";
    triage.list_generation = app().list_generation;
    const auto id = app().dispatch_json(
        "thread.triage",
        {{"accountId", "demo"}, {"threadIds", triage.thread_ids}, {"action", "archive"}}, triage);
    ASSERT_TRUE(id);
    app().selected = "demo-4";  // the triage moved the selection on
    respond(*id, json{{"accountId", "demo"},
                      {"revision", 3},
                      {"succeeded", {"demo-1", "demo-3"}},
                      {"failed", {"demo-2"}},
                      {"unchanged", json::array()},
                      {"undoId", nullptr}});
    EXPECT_FALSE(shows(app(), "demo-1"));
    EXPECT_TRUE(shows(app(), "demo-2")) << "the row that did not change is back";
    EXPECT_FALSE(shows(app(), "demo-3"));
    EXPECT_EQ(app().notices.status, "Some messages could not be updated");
    EXPECT_EQ(app().selected, std::optional<std::string>("demo-2"));
    EXPECT_TRUE(app().paging.window_recheck);
    ASSERT_TRUE(app().paging.reveal);
    EXPECT_EQ(*app().paging.reveal, 2u) << "the selected row's place among the shown rows";
    ASSERT_EQ(app().paging.list_triages.size(), 1u);
    EXPECT_TRUE(app().paging.list_triages[0].confirmed);
    EXPECT_EQ(app().paging.list_triages[0].revision, 3u);
}

TEST_F(ListPreview, AConfirmedTriageHidesItsRowsUntilASnapshotAsNewArrives) {
    hide({"demo-1"});
    app().paging.list_triages[0].scope.account_id = "demo";
    app().paging.list_triages[0].confirmed = true;
    app().paging.list_triages[0].revision = 41;
    install([](Snap& s) { s.revision = 40; });
    EXPECT_EQ(app().snapshot->revision, 40u);
    EXPECT_FALSE(shows(app(), "demo-1"));
    install([](Snap& s) { s.revision = 41; });
    EXPECT_TRUE(app().paging.list_triages.empty());
    EXPECT_TRUE(shows(app(), "demo-1"));
}

TEST_F(ListPreview, ATriageHidesRowsOnlyInTheViewItWasMadeIn) {
    hide({"demo-1"});
    EXPECT_FALSE(shows(app(), "demo-1"));
    app().list.folder = "All Mail";
    install([](Snap&) {}, "snapshot_all_mail");
    ASSERT_TRUE(std::any_of(app().snapshot->rows.begin(), app().snapshot->rows.end(),
                            [](const auto& r) { return r.id == "demo-1"; }));
    EXPECT_TRUE(shows(app(), "demo-1"));
    app().list.folder = "Inbox";
    install([](Snap&) {});
    EXPECT_FALSE(shows(app(), "demo-1")) << "still pending on return";
}

TEST_F(ListPreview, DiscardedDraftsLeaveTheirRowsAndTheDraftsCount) {
    struct Case {
        std::string name;
        std::string discarded;
        bool row_kept;
    };
    for (const auto& c : {Case{"a draft-only row", "d1", false},
                          Case{"a draft of a conversation with messages", "d2", true}}) {
        build();
        show_inbox();
        install([](Snap& s) {
            s.rows[0].id = "draft:d1";
            s.rows[0].draft_only = true;
            s.rows[0].draft = parvex_protocol::snapshot::RowDraft{"d1", 1, "Ann", "Hi"};
            s.rows[1].draft = parvex_protocol::snapshot::RowDraft{"d2", 1, "Bo", "Yes"};
            s.counts["Drafts"] = 2;
        });
        const std::string row = c.discarded == "d1" ? "draft:d1" : "demo-calendar";
        app().discard_later("demo", "demo", c.discarded, 1, std::nullopt);
        app().rebuild_list_preview();
        const auto* shown = app().list_snapshot_shown();
        ASSERT_NE(shown, app().snapshot.get()) << c.name;
        EXPECT_EQ(shows(app(), row), c.row_kept) << c.name;
        EXPECT_EQ(shown->counts.at("Drafts"), 1u) << c.name;
        EXPECT_EQ(shown->total, c.row_kept ? 13u : 12u) << c.name;
        for (const auto& r : shown->rows)
            EXPECT_FALSE(r.draft && r.draft->id == c.discarded) << c.name;
        EXPECT_EQ(app().snapshot->counts.at("Drafts"), 2u) << "the engine's snapshot stays";
    }
}

TEST_F(ListPreview, CorrectedTotalsNeverGoBelowZero) {
    install([](Snap& s) {
        s.total = 2;
        s.conversation_total = 1;
    });
    hide({"demo-1", "demo-2", "demo-3"});
    EXPECT_EQ(app().list_snapshot_shown()->total, 0u);
    EXPECT_EQ(app().list_snapshot_shown()->conversation_total, 0u);
    EXPECT_FALSE(app().list_snapshot_shown()->has_more);
}

TEST_F(ListPreview, APendingStarShowsAtOnceWhateverViewWasLastAskedFor) {
    app().snapshot_request = app().list_scope();
    app().snapshot_request->folder = "Archive";
    const auto id = app().dispatch_json(
        "thread.triage", {{"accountId", "demo"}, {"threadIds", {"demo-2"}}, {"action", "star"}},
        Intent::Mutation{});
    ASSERT_TRUE(id);
    ASSERT_TRUE(app().paging.preview);
    const auto& rows = app().rows_shown();
    auto row =
        std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.id == "demo-2"; });
    ASSERT_NE(row, rows.end());
    EXPECT_TRUE(row->starred);
    EXPECT_NE(std::find(row->labels.begin(), row->labels.end(), "STARRED"), row->labels.end());
    EXPECT_EQ(rows.size(), app().snapshot->rows.size());

    // A hidden row alone is not shown over a snapshot of another view.
    build();
    show_inbox();
    app().snapshot_request = app().list_scope();
    app().snapshot_request->folder = "Archive";
    hide({"demo-1"});
    EXPECT_FALSE(app().paging.preview);
}

TEST_F(ListPreview, APreviewLaysTheListOutAgain) {
    app().paging.retained_windows.push_back({});
    app().paging.list_layout.day_headings[0] = "Today";
    hide({"demo-1"});
    EXPECT_TRUE(app().paging.retained_windows.empty());
    EXPECT_TRUE(app().paging.list_layout.day_headings.empty());
    const auto resets = app().paging.list_layout.resets;
    app().paging.list_triages.clear();
    app().rebuild_list_preview();
    EXPECT_EQ(app().paging.list_layout.resets, resets + 1) << "the preview went away";
    app().rebuild_list_preview();
    EXPECT_EQ(app().paging.list_layout.resets, resets + 1) << "nothing changed";
}

TEST_F(ListPreview, RowsTakenOverByANewerCallFollowIt) {
    // Muting two rows hides them from the Inbox; a quick unmute of one takes it over.
    Intent::ListTriage triage;
    triage.scope = app().list_scope();
    triage.account_id = "demo";
    triage.thread_ids = {"demo-1", "demo-2"};
    const json params = {
        {"accountId", "demo"}, {"threadIds", triage.thread_ids}, {"action", "mute"}};
    const auto id = app().dispatch_json("thread.triage", params, triage);
    ASSERT_TRUE(id);
    hide({"demo-1", "demo-2"}, *id);
    deliver(rpc::Superseded{*id, {"demo-2"}, false});
    ASSERT_EQ(app().paging.list_triages.size(), 1u);
    EXPECT_EQ(app().paging.list_triages[0].thread_ids, (std::vector<std::string>{"demo-1"}));
    respond(*id, json{{"accountId", "demo"},
                      {"revision", 3},
                      {"succeeded", {"demo-1"}},
                      {"failed", json::array()},
                      {"unchanged", json::array()},
                      {"undoId", nullptr}});
    ASSERT_EQ(app().paging.list_triages.size(), 1u);
    EXPECT_TRUE(app().paging.list_triages[0].confirmed) << "the answer matches what is left";
    install([](Snap& s) { s.revision = 3; });
    EXPECT_TRUE(app().paging.list_triages.empty()) << "and a snapshot as new settles it";

    // A call that will never be sent hides nothing.
    const auto dropped = app().dispatch_json("thread.triage", params, triage);
    ASSERT_TRUE(dropped);
    hide({"demo-1", "demo-2"}, *dropped);
    deliver(rpc::Superseded{*dropped, {"demo-1", "demo-2"}, true});
    EXPECT_TRUE(app().paging.list_triages.empty());
}

TEST_F(ListPreview, LosingTheEngineDropsEveryListTriage) {
    hide({"demo-1", "demo-2"});
    deliver(rpc::Failed{"gone"});
    EXPECT_TRUE(app().paging.list_triages.empty());
    EXPECT_TRUE(shows(app(), "demo-1"));
}

// Destination lookups: where the list or the reader goes after a triage or a step.
class Destination : public PagingFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_view(1000);
    }
};

TEST_F(Destination, TheLookupFindsTheRightRowForEachTarget) {
    using Kind = AdvanceTarget::Kind;
    struct Case {
        std::string name;
        AdvanceTarget target;
        std::optional<std::string> previous, next;
        std::uint64_t index;
        std::set<std::string> provisional;
        bool reading;
        std::optional<std::string> selected;  // after
        bool opened;
    };
    const Case cases[] = {
        {"list: the row after", target_of(Kind::List), "a", "c", 1, {}, false, "c", false},
        {"list: all after are hidden",
         target_of(Kind::List),
         "a",
         "c",
         1,
         {"c", "d"},
         false,
         "b",
         false},
        {"nearest opens the row after",
         target_of(Kind::Nearest),
         "a",
         "c",
         1,
         {},
         false,
         "c",
         true},
        {"nearest wraps to the top",
         target_of(Kind::Nearest),
         "a",
         "c",
         1,
         {"c", "d"},
         false,
         "a",
         true},
        {"step forward", target_of(Kind::Step, true), "b", "c", 2, {}, false, "c", true},
        {"step backward", target_of(Kind::Step, false), "b", "c", 2, {}, false, "b", true},
        {"step backward by position",
         target_of(Kind::Step, false),
         "b",
         "gone",
         3,
         {},
         false,
         "c",
         true},
        {"successor before", target_of(Kind::Successor), "b", "c", 2, {}, false, "b", false},
        {"successor while reading", target_of(Kind::Successor), "b", "c", 2, {}, true, "b", true},
        {"successor named",
         target_of(Kind::Successor, true, "d"),
         "a",
         std::nullopt,
         1,
         {"a"},
         false,
         "d",
         false},
        {"by position", target_of(Kind::List), "x", "y", 3, {}, false, "d", false},
        {"never a draft row",
         target_of(Kind::Nearest),
         "a",
         "draft:d9",
         1,
         {"c", "d"},
         false,
         "a",
         true},
    };
    for (const auto& c : cases) {
        build();
        show_view(1000);
        app().list.provisional = c.provisional;
        parvex_client::triage::ConversationPosition position;
        position.previous_id = c.previous;
        position.next_id = c.next;
        position.index = 100 + c.index;
        app().resolve_triage_destination(position, c.target, c.reading);
        const auto lookups = bridge.sent("selection.ids");
        ASSERT_EQ(lookups.size(), 1u) << c.name;
        EXPECT_FALSE(lookups[0].params.contains("fromId")) << c.name;
        auto ids = std::vector<std::string>{"a", "b", "c", "d"};
        if (c.next && c.next->starts_with("draft:"))
            ids[1] = *c.next;
        respond(lookups[0].id, selection(ids, 1000, {100, 101, 102, 103}));
        EXPECT_EQ(app().selected, c.selected) << c.name;
        EXPECT_EQ(app().reader_shown, c.opened) << c.name;
        EXPECT_EQ(app().list.window_start, 100u) << c.name;
    }
}

TEST_F(Destination, AFoundRowLoadsTheWindowThatHoldsIt) {
    app().resolve_triage_destination({137, "x", "y"}, {AdvanceTarget::Kind::List});
    const auto snapshots = bridge.count("state.snapshot");
    respond_last("selection.ids", selection({"far"}, 1000, {137}));
    EXPECT_EQ(app().list.window_start, 100u);
    EXPECT_EQ(app().selected, std::optional<std::string>("far"));
    EXPECT_EQ(app().paging.reveal, std::optional<std::uint64_t>(137));
    EXPECT_EQ(bridge.count("state.snapshot"), snapshots + 1);
}

TEST_F(Destination, NothingLeftEndsTheReadingSessionOrClearsTheSelection) {
    using Kind = AdvanceTarget::Kind;
    struct Case {
        std::string name;
        AdvanceTarget target;
        bool reading;
        bool truncated;
        std::string status;
        bool session_complete;
        bool selected_after;
    };
    const Case cases[] = {
        {"nearest", target_of(Kind::Nearest), false, false,
         "Reading session complete. Your view is preserved below.", true, true},
        {"successor while reading", target_of(Kind::Successor), true, false,
         "Reading session complete. Your view is preserved below.", true, true},
        {"list", target_of(Kind::List), false, false, "before", false, false},
        {"step", target_of(Kind::Step), false, false, "before", false, true},
        {"cut short", target_of(Kind::List), false, true,
         "More conversations exist outside the engine selection limit. Refine the view to "
         "continue reading.",
         false, true},
    };
    for (const auto& c : cases) {
        build();
        show_view(1000);
        app().selected = "t3";
        app().notices.status = "before";
        app().resolve_triage_destination({4, "t3", "t4"}, c.target, c.reading);
        app().list.provisional = {"t3", "t4"};
        respond_last("selection.ids", selection({"t3", "t4"}, 1000, {3, 4}, c.truncated));
        EXPECT_EQ(app().notices.status, c.status) << c.name;
        EXPECT_EQ(app().paging.session_complete, c.session_complete) << c.name;
        EXPECT_EQ(app().selected.has_value(), c.selected_after) << c.name;
        EXPECT_FALSE(app().reader_shown) << c.name;
    }
}

TEST_F(Destination, AnAnswerAfterTheUserMovedChangesNothing) {
    struct Case {
        std::string name;
        std::function<void(app::MailApp&)> move;
    };
    const Case cases[] = {
        {"clicked another row", [](app::MailApp& a) { ++a.list_generation; }},
        {"opened a conversation", [](app::MailApp& a) { ++a.reader_generation; }},
        {"searched", [](app::MailApp& a) { a.search.query = "x"; }},
    };
    for (const auto& c : cases) {
        build();
        show_view(1000);
        app().selected = "t1";
        app().resolve_triage_destination({0, std::nullopt, "t5"}, {AdvanceTarget::Kind::List});
        const auto id = bridge.last("selection.ids").id;
        c.move(app());
        const auto calls = bridge.calls.size();
        respond(id, selection({"t5"}, 1000, {5}));
        EXPECT_EQ(app().selected, std::optional<std::string>("t1")) << c.name;
        EXPECT_EQ(bridge.calls.size(), calls) << c.name;
    }
    app().account_id.reset();
    const auto calls = bridge.calls.size();
    app().resolve_triage_destination({}, {});
    EXPECT_EQ(bridge.calls.size(), calls) << "no account: no lookup";
}

// Printing.
class Printing : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
        app().selected = "demo-1";
    }
    json text() { return json{{"accountId", "demo"}, {"revision", 1}, {"text", "Subject: Hi"}}; }
};

TEST_F(Printing, OnePrintAtATimeAndTheTextGoesToThePrintPanel) {
    app().start_print();
    app().start_print();
    ASSERT_EQ(bridge.count("thread.print"), 1u);
    EXPECT_EQ(bridge.last("thread.print").params,
              (json{{"accountId", "demo"}, {"threadId", "demo-1"}}));
    respond_last("thread.print", text());
    ASSERT_EQ(platform.native.size(), 1u);
    EXPECT_EQ(platform.native[0].first, "print");
    EXPECT_EQ(platform.native[0].second, (json{{"accountId", "demo"}, {"text", "Subject: Hi"}}));
    app().start_print();
    EXPECT_EQ(bridge.count("thread.print"), 2u) << "the first one is answered";
}

TEST_F(Printing, MovingOnBeforeTheTextArrivesPrintsNothing) {
    for (const bool open_other : {false, true}) {
        build();
        show_inbox();
        app().selected = "demo-1";
        app().start_print();
        if (open_other)
            app().show_thread_with("demo-2");
        else
            app().selected = "demo-3";
        respond_last("thread.print", text());
        EXPECT_TRUE(platform.native.empty()) << open_other;
    }
}

TEST_F(Printing, NothingToPrintOrNoAccountSendsNothingAndSaysNothing) {
    app().selected.reset();
    app().notices.status = "before";
    app().start_print();
    app().selected = "demo-1";
    app().account_id.reset();
    app().start_print();
    EXPECT_EQ(bridge.count("thread.print"), 0u);
    EXPECT_EQ(app().notices.status, "before");
}

TEST_F(Printing, AConversationTooLongToPrintIsSaidSo) {
    app().start_print();
    fail(bridge.last("thread.print").id,
         R"({"code":-32012,"message":"The answer is too large.","data":{"userFacing":false}})");
    EXPECT_EQ(app().notices.status, "This conversation is too long to print from Parvex.");
    EXPECT_EQ(app().notices.details, std::optional<std::string>("RPC -32012"));
    EXPECT_TRUE(platform.native.empty());
}

}  // namespace list_preview_test
