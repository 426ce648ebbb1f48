// Triage targets and successor: which conversations an action applies to, the optimistic list
// change, and where the list or the reader goes afterwards.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace triage_targets_test {
using namespace client_test;
using app::Intent;
using parvex_client::triage::AdvanceTarget;
using parvex_client::triage::ConversationPosition;
using parvex_client::triage::TriageDestination;
using parvex_protocol::snapshot::AfterTriage;
using Ids = std::vector<std::string>;

class Triage : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    void prefer(AfterTriage preference) { app().snapshot->preferences.after_triage = preference; }
    // Replaces the loaded rows by r0 .. r(n-1), the window starting at `start`.
    void rows(std::size_t n, std::uint64_t start = 0, bool has_more = false) {
        auto& s = *app().snapshot;
        const auto model = s.rows.front();
        s.rows.clear();
        for (std::size_t i = 0; i < n; ++i) {
            s.rows.push_back(model);
            s.rows.back().id = "r" + std::to_string(i);
        }
        s.total = start + n + (has_more ? 50 : 0);
        s.has_more = has_more;
        app().list.window_start = start;
        app().rebuild_list_preview();
    }
    json bulk_change(Ids succeeded) {
        return json{{"accountId", "demo"},        {"revision", 30u},
                    {"succeeded", succeeded},     {"failed", json::array()},
                    {"unchanged", json::array()}, {"undoId", "u1"}};
    }
    const Intent& intent_of(const Call& call) { return app().intents.at(call.id); }
};

TEST_F(Triage, ArchivingTheOpenConversationFollowsTheAfterTriagePreference) {
    // demo-1, demo-2, demo-3 stand next to each other; the reader shows demo-2.
    struct Case {
        AfterTriage preference;
        bool reading;
        std::string lands_on;
    };
    for (const Case& c :
         {Case{AfterTriage::Next, true, "demo-3"}, Case{AfterTriage::Previous, true, "demo-1"},
          Case{AfterTriage::List, false, "demo-3"}}) {
        SCOPED_TRACE(std::string(parvex_protocol::snapshot::wire_name(c.preference)));
        build();
        show_inbox();
        prefer(c.preference);
        app().show_thread_with("demo-2");
        app().triage("archive");
        const auto& call = bridge.last("thread.triage");
        EXPECT_EQ(call.params,
                  (json{{"accountId", "demo"}, {"threadIds", {"demo-2"}}, {"action", "archive"}}));
        const auto* sent = intent_of(call).get<Intent::ThreadTriage>();
        ASSERT_NE(sent, nullptr);
        EXPECT_TRUE(sent->scope) << "the reader moved on at once";
        EXPECT_EQ(sent->successor, std::optional<std::string>("demo-3"));
        EXPECT_TRUE(app().list.provisional.contains("demo-2"));
        EXPECT_EQ(app().reader_shown, c.reading);
        EXPECT_EQ(app().selected, std::optional<std::string>(c.lands_on));
        if (c.reading) {
            EXPECT_EQ(bridge.last("thread.read").params["threadId"], c.lands_on);
        }
    }
}

TEST_F(Triage, ArchivingTheLastLoadedRowMovesOnlyWhenTheAnswerComes) {
    app().show_thread_with("demo-11");
    const auto reads = bridge.count("thread.read");
    app().triage("archive");
    EXPECT_EQ(app().selected, std::optional<std::string>("demo-11"));
    EXPECT_EQ(bridge.count("thread.read"), reads) << "no successor: nothing moves yet";
    const auto& call = bridge.last("thread.triage");
    const auto* sent = intent_of(call).get<Intent::ThreadTriage>();
    ASSERT_NE(sent, nullptr);
    EXPECT_FALSE(sent->scope);
    EXPECT_FALSE(sent->successor);

    respond(call.id, bulk_change({"demo-11"}));
    EXPECT_TRUE(app().list.provisional.contains("demo-11"));
    ASSERT_EQ(bridge.count("selection.ids"), 1u) << "the engine is asked for the nearest";
    const auto& lookup = bridge.last("selection.ids");
    EXPECT_EQ(lookup.params["folder"], "Inbox");
    const auto* paging = intent_of(lookup).get<Intent::Paging>();
    ASSERT_NE(paging, nullptr);
    ASSERT_EQ(paging->request.kind, parvex_client::paging::PagingKind::Destination);
    EXPECT_EQ(paging->request.target, AdvanceTarget::nearest());
    EXPECT_TRUE(paging->request.reading);
    EXPECT_EQ(paging->request.generation, app().reader_generation);
    EXPECT_EQ(paging->request.move_generation, app().list_generation);
    EXPECT_EQ(paging->request.view_key, app().view_key());
}

TEST_F(Triage, SeveralConversationsAlwaysMoveOnAsNext) {
    struct Case {
        Ids checked;
        AfterTriage preference;
        std::string selected_after;
    };
    for (const Case& c : {Case{{"demo-1"}, AfterTriage::Previous, "demo-calendar"},
                          Case{{"demo-1", "demo-2"}, AfterTriage::Previous, "demo-3"},
                          Case{{"demo-1", "demo-2"}, AfterTriage::List, "demo-3"},
                          Case{{"demo-1", "demo-2"}, AfterTriage::Next, "demo-3"}}) {
        SCOPED_TRACE(c.checked.size());
        build();
        show_inbox();
        prefer(c.preference);
        app().selected = "demo-1";
        for (const auto& id : c.checked)
            app().toggle_checked(id);
        app().triage("archive");
        EXPECT_EQ(app().selected, std::optional<std::string>(c.selected_after));
        EXPECT_FALSE(app().reader_shown);
        EXPECT_TRUE(app().list.checked.empty());
        EXPECT_FALSE(app().list.check_mode);
        ASSERT_EQ(app().paging.list_triages.size(), 1u);
        EXPECT_EQ(app().paging.list_triages[0].thread_ids, c.checked);
        const auto* sent = intent_of(bridge.last("thread.triage")).get<Intent::ListTriage>();
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->focus, std::optional<std::string>("demo-1"));
        EXPECT_FALSE(sent->advance) << "a destination in the loaded rows is applied now";
    }
}

TEST_F(Triage, OnlyUpToFiftyLoadedConversationsAreAListTriage) {
    struct Case {
        std::size_t checked;
        bool list_triage;
    };
    for (const Case& c : {Case{50, true}, Case{51, false}}) {
        SCOPED_TRACE(c.checked);
        build();
        show_inbox();
        rows(60);
        for (std::size_t i = 0; i < c.checked; ++i)
            app().toggle_checked("r" + std::to_string(i));
        app().list.pointer_command = true;
        app().triage("archive");
        const auto& intent = intent_of(bridge.last("thread.triage"));
        EXPECT_EQ(intent.is<Intent::ListTriage>(), c.list_triage) << intent.name();
        EXPECT_EQ(app().paging.list_triages.size(), c.list_triage ? 1u : 0u);
        EXPECT_EQ(app().list.exits.size(), c.list_triage ? c.checked : 0u)
            << "rows animate out only in a list triage";
    }
}

TEST_F(Triage, TargetsNeverIncludeDraftRows) {
    app().list.checked = {"draft:x", "demo-2", "demo-10"};
    EXPECT_EQ(app().target_ids(), (Ids{"demo-10", "demo-2"})) << "sorted by bytes, no drafts";
    app().list.checked.clear();
    app().toggle_checked("draft:y");
    EXPECT_TRUE(app().list.checked.empty());

    struct Case {
        const char* name;
        bool reading;
        std::set<std::string> checked;
        std::optional<std::string> command_row;
        std::optional<std::string> row;
        std::optional<std::string> thread;
    };
    using O = std::optional<std::string>;
    for (const Case& c : {
             Case{"one checked draft", false, {"draft:d1"}, {}, O("draft:d1"), {}},
             Case{"one checked", false, {"demo-2"}, {}, O("demo-2"), O("demo-2")},
             Case{"two checked", false, {"demo-2", "demo-3"}, {}, {}, {}},
             Case{"reading", true, {}, {}, O("demo-4"), O("demo-4")},
             Case{"reading, a row's command", true, {}, O("demo-6"), O("demo-6"), O("demo-6")},
             Case{"a draft row's command", true, {}, O("draft:d2"), O("draft:d2"), {}},
         }) {
        SCOPED_TRACE(c.name);
        app().reader_shown = c.reading;
        app().selected = "demo-4";
        app().list.checked = c.checked;
        app().list.command_row = c.command_row;
        EXPECT_EQ(app().action_row_id(), c.row);
        EXPECT_EQ(app().action_thread_id(), c.thread);
    }
}

TEST_F(Triage, AListTriageMovesTheSelectionOnlyWhenTheSelectedRowLeaves) {
    struct Case {
        std::string selected;
        std::string after;
    };
    for (const Case& c : {Case{"demo-5", "demo-5"}, Case{"demo-1", "demo-2"}}) {
        SCOPED_TRACE(c.selected);
        build();
        show_inbox();
        app().selected = c.selected;
        app().toggle_checked("demo-1");
        app().triage("archive");
        EXPECT_EQ(app().selected, std::optional<std::string>(c.after));
        EXPECT_TRUE(app().paging.window_recheck);
    }
}

TEST_F(Triage, ARefusedTriageChangesNothing) {
    app().selected = "demo-1";
    app().toggle_checked("demo-1");
    app().toggle_checked("demo-2");
    app().list.pointer_command = true;
    bridge.refuse = 1;
    app().triage("archive");
    EXPECT_TRUE(app().paging.list_triages.empty());
    EXPECT_TRUE(app().list.exits.empty());
    EXPECT_EQ(app().list.checked.size(), 2u);
    EXPECT_EQ(app().selected, std::optional<std::string>("demo-1"));
    EXPECT_EQ(app().notices.status, rpc::user_error_message(rpc::kRequestQueueFull));

    app().list.checked.clear();
    app().show_thread_with("demo-2");
    bridge.refuse = 1;
    app().triage("archive");
    EXPECT_EQ(app().selected, std::optional<std::string>("demo-2"));
    EXPECT_TRUE(app().list.provisional.empty());
}

TEST_F(Triage, DestinationsAtTheEdgesOfTheLoadedRows) {
    using O = std::optional<std::string>;
    struct Case {
        const char* name;
        AfterTriage preference;
        bool reading;
        std::uint64_t start;
        bool has_more;
        Ids ids;
        O successor;
        std::uint64_t index;
        std::set<std::string> provisional;
        TriageDestination expected;
    };
    const ConversationPosition at{50, {}, O("r1")};
    const auto resolve = [&](AdvanceTarget target, bool reading) {
        return TriageDestination::resolve(at, std::move(target), reading);
    };
    for (const Case& c : {
             Case{"previous at the window's top",
                  AfterTriage::Previous,
                  true,
                  50,
                  false,
                  {"r0"},
                  O("r1"),
                  50,
                  {},
                  resolve(AdvanceTarget::successor_or(O("r1")), true)},
             Case{"previous at the view's top",
                  AfterTriage::Previous,
                  true,
                  0,
                  false,
                  {"r0"},
                  O("r1"),
                  50,
                  {},
                  TriageDestination::row(O("r1"))},
             Case{"previous skips hidden rows",
                  AfterTriage::Previous,
                  true,
                  0,
                  false,
                  {"r3"},
                  O("r4"),
                  50,
                  {"r2"},
                  TriageDestination::row(O("r1"))},
             Case{"list at the last loaded row, more",
                  AfterTriage::List,
                  true,
                  0,
                  true,
                  {"r9"},
                  {},
                  50,
                  {},
                  resolve(AdvanceTarget::list(), true)},
             Case{"list at the last row of the view",
                  AfterTriage::List,
                  true,
                  0,
                  false,
                  {"r9"},
                  {},
                  50,
                  {},
                  TriageDestination::list(O("r8"))},
             Case{"list in the middle",
                  AfterTriage::List,
                  true,
                  0,
                  false,
                  {"r3"},
                  O("r4"),
                  50,
                  {},
                  TriageDestination::list(O("r4"))},
             Case{"next with the reader closed, more",
                  AfterTriage::Next,
                  false,
                  0,
                  true,
                  {"r9"},
                  {},
                  50,
                  {},
                  resolve(AdvanceTarget::list(), false)},
             Case{"next with the reader closed, the end",
                  AfterTriage::Next,
                  false,
                  0,
                  false,
                  {"r9"},
                  {},
                  50,
                  {},
                  TriageDestination::row(O("r8"))},
             Case{"next while reading, no successor",
                  AfterTriage::Next,
                  true,
                  0,
                  true,
                  {"r9"},
                  {},
                  50,
                  {},
                  TriageDestination::row({})},
             Case{"hidden rows count only while reading",
                  AfterTriage::Next,
                  false,
                  0,
                  false,
                  {"r3"},
                  O("r4"),
                  50,
                  {"r4"},
                  TriageDestination::row(O("r4"))},
             Case{"a target outside the window",
                  AfterTriage::Next,
                  false,
                  50,
                  false,
                  {"elsewhere"},
                  {},
                  53,
                  {},
                  TriageDestination::row(O("r3"))},
         }) {
        SCOPED_TRACE(c.name);
        app().list.provisional.clear();
        rows(10, c.start, c.has_more);
        prefer(c.preference);
        app().reader_shown = c.reading;
        app().selected = c.ids.front();
        app().list.provisional = c.provisional;
        ConversationPosition position = at;
        position.index = c.index;
        TriageDestination expected = c.expected;
        if (expected.kind == TriageDestination::Kind::Resolve)
            expected.position = position;
        EXPECT_EQ(app().triage_destination(c.ids, c.successor, position), expected);
    }
}

TEST_F(Triage, RowExitsKeepOnlyTheHeadingsThatLeaveWithThem) {
    using O = std::optional<std::string>;
    struct Exit {
        std::string id;
        O anchor;
        bool above;
        O heading;
        O following;
    };
    struct Case {
        const char* name;
        Ids ids;
        bool has_more;
        std::vector<Exit> exits;
    };
    for (const Case& c : {
             Case{"a whole day group",
                  {"r2", "r3"},
                  false,
                  {{"r2", O("r4"), false, O("Yesterday"), {}}, {"r3", O("r4"), false, {}, {}}}},
             Case{"part of a group", {"r2"}, false, {{"r2", O("r3"), false, {}, {}}}},
             Case{"the last group, the view's end",
                  {"r4", "r5"},
                  false,
                  {{"r4", O("r3"), true, O("Monday"), {}}, {"r5", O("r3"), true, {}, {}}}},
             Case{"the last group, more below",
                  {"r4", "r5"},
                  true,
                  {{"r4", O("r3"), true, {}, {}}, {"r5", O("r3"), true, {}, {}}}},
             Case{"the top rows",
                  {"r0", "r1"},
                  false,
                  {{"r0", O("r2"), false, {}, {}}, {"r1", O("r2"), false, {}, O("Yesterday")}}},
         }) {
        SCOPED_TRACE(c.name);
        rows(6, 0, c.has_more);
        app().paging.list_layout.day_headings = {{2, "Yesterday"}, {4, "Monday"}};
        const auto exits = app().row_exits(c.ids, app().list_scope());
        ASSERT_EQ(exits.size(), c.exits.size());
        for (std::size_t i = 0; i < exits.size(); ++i) {
            EXPECT_EQ(exits[i].row.id, c.exits[i].id);
            EXPECT_EQ(exits[i].anchor, c.exits[i].anchor) << c.exits[i].id;
            EXPECT_EQ(exits[i].anchor_above, c.exits[i].above) << c.exits[i].id;
            EXPECT_EQ(exits[i].heading, c.exits[i].heading) << c.exits[i].id;
            EXPECT_EQ(exits[i].following_heading, c.exits[i].following) << c.exits[i].id;
            EXPECT_EQ(exits[i].scope, app().list_scope());
        }
    }
}

TEST_F(Triage, RowsAnimateOutOnlyForPointerClicksWithMotionOn) {
    struct Case {
        bool pointer;
        bool reduce_motion;
        std::size_t exits;
    };
    for (const Case& c : {Case{true, false, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
        build();
        show_inbox();
        app().list.pointer_command = c.pointer;
        app().appearance.reduce_motion = c.reduce_motion;
        app().toggle_checked("demo-4");
        app().triage("archive");
        EXPECT_EQ(app().list.exits.size(), c.exits);
    }
    // A later triage drops the exits that have finished and keeps the running ones.
    app().list.pointer_command = true;
    app().toggle_checked("demo-5");
    app().triage("trash");
    clock.advance(std::chrono::milliseconds(60));
    app().toggle_checked("demo-6");
    app().triage("trash");
    EXPECT_EQ(app().list.exits.size(), 2u);
    clock.advance(std::chrono::milliseconds(120));
    app().toggle_checked("demo-7");
    app().triage("trash");
    ASSERT_EQ(app().list.exits.size(), 1u);
    EXPECT_EQ(app().list.exits[0].row.id, "demo-7");
}

TEST_F(Triage, CheckingTogglesAndAnEmptiedSetEndsCheckMode) {
    app().list.check_mode = true;
    app().toggle_checked("demo-1");
    EXPECT_EQ(app().list.checked, (std::set<std::string>{"demo-1"}));
    EXPECT_FALSE(app().list.check_mode);
    EXPECT_EQ(app().list.checked_summary.unread, 1u) << "demo-1 is unread";
    const auto selections = app().list.selection_generation;
    app().list.bulk_menu = 1;
    app().toggle_checked("demo-1");
    EXPECT_TRUE(app().list.checked.empty());
    EXPECT_EQ(app().list.checked_summary.unread, 0u);
    EXPECT_FALSE(app().list.bulk_menu);
    EXPECT_GT(app().list.selection_generation, selections);
}

TEST_F(Triage, AReaderTriageAnswerHidesTheChangedAndMovesOnlyAnOpenTarget) {
    struct Case {
        std::string open;
        std::string after;
    };
    for (const Case& c : {Case{"demo-2", "demo-3"}, Case{"demo-5", "demo-5"}}) {
        SCOPED_TRACE(c.open);
        build();
        show_inbox();
        app().toggle_checked("demo-2");
        app().toggle_checked("demo-3");
        app().show_thread_with(c.open);
        app().advance_after_triage({"demo-2"}, {"demo-2"}, std::string("demo-3"),
                                   ConversationPosition{3, std::string("demo-1"), {}});
        EXPECT_TRUE(app().list.provisional.contains("demo-2"));
        EXPECT_EQ(app().list.checked, (std::set<std::string>{"demo-3"}));
        EXPECT_EQ(app().selected, std::optional<std::string>(c.after));
        EXPECT_TRUE(app().reader_shown);
    }
}

TEST_F(Triage, RowActionsApplyOnlyToTheViewTheyWereMadeIn) {
    struct Case {
        const char* name;
        std::function<void(app::SnapshotScope&)> change;
        std::string id;
        bool current;
    };
    for (const Case& c : {
             Case{"same view", [](app::SnapshotScope&) {}, "demo-3", true},
             Case{"another window", [](app::SnapshotScope& s) { s.offset = 50; }, "demo-3", false},
             Case{"another folder", [](app::SnapshotScope& s) { s.folder = "Starred"; }, "demo-3",
                  false},
             Case{"not a loaded row", [](app::SnapshotScope&) {}, "elsewhere", false},
         }) {
        SCOPED_TRACE(c.name);
        auto scope = app().list_scope();
        c.change(scope);
        EXPECT_EQ(app().list_row_action_is_current(scope, c.id), c.current);
    }
    parvex_protocol::snapshot::DraftRow draft;
    draft.id = "d1";
    app().snapshot->drafts.push_back(draft);
    auto scope = app().list_scope();
    EXPECT_TRUE(app().list_draft_action_is_current(scope, "d1"));
    EXPECT_FALSE(app().list_draft_action_is_current(scope, "d2"));
    scope.split = "Other";
    EXPECT_FALSE(app().list_draft_action_is_current(scope, "d1"));
}

TEST_F(Triage, DiscardingADraftRow) {
    struct Case {
        const char* name;
        std::int64_t updated_at;
        bool already_pending;
        bool reply_saving;
        bool other_view;
        bool discarded;
        std::string status;
    };
    for (const Case& c : {
             Case{"as shown", 5, false, false, false, true, ""},
             Case{"changed since it was drawn", 4, false, false, false, false, ""},
             Case{"already waiting", 5, true, false, false, false, ""},
             Case{"a quick reply still saves it", 5, false, true, false, false,
                  "This reply is still saving. Try again in a moment."},
             Case{"another view", 5, false, false, true, false, ""},
         }) {
        SCOPED_TRACE(c.name);
        build();
        show_inbox();
        auto row = app().snapshot->rows.front();
        row.id = "draft:d1";
        row.draft_only = true;
        row.draft = parvex_protocol::snapshot::RowDraft{"d1", 5, "", ""};
        app().snapshot->rows.push_back(row);
        app().rebuild_list_preview();
        if (c.already_pending)
            app().discard_later("demo", "demo", "d1", 5, std::nullopt);
        if (c.reply_saving) {
            auto& reply = app().quick_replies[{"demo", "demo-1"}];
            reply.draft_id = "d1";
            reply.saving = true;
        }
        auto scope = app().list_scope();
        if (c.other_view)
            scope.folder = "Drafts";
        const auto status = app().notices.status;
        app().discard_list_draft(scope, "d1", c.updated_at);
        const auto held = app().notices.discard ? app().notices.discard->drafts.size() : 0u;
        EXPECT_EQ(held, c.discarded || c.already_pending ? 1u : 0u) << c.name;
        if (c.discarded) {
            EXPECT_EQ(app().notices.discard->drafts.at(0).expected_updated_at, 5);
        }
        EXPECT_EQ(app().notices.status, c.status.empty() ? status : c.status);
    }
}

TEST_F(Triage, WhichActionsTakeAConversationOutOfTheView) {
    struct Case {
        std::string action;
        std::string folder;
        std::string split;
        std::string search;
        bool starred_filter;
        bool drops;
    };
    for (const Case& c : {
             Case{"archive", "Inbox", "All", "", false, true},
             Case{"archive", "Inbox", "All", "invoice", false, false},
             Case{"archive", "Archive", "All", "", false, false},
             Case{"unstar", "Starred", "All", "", false, true},
             Case{"unstar", "Starred", "All", "invoice", false, false},
             Case{"unstar", "Inbox", "All", "invoice", true, true},
             Case{"spam", "Trash", "All", "", false, false},
             Case{"trash", "Spam", "All", "", false, true},
             Case{"other", "Inbox", "Important", "", false, true},
             Case{"other", "Inbox", "All", "", false, false},
             Case{"star", "Inbox", "All", "", false, false},
         }) {
        SCOPED_TRACE(c.action + " in " + c.folder);
        app().list.folder = c.folder;
        app().list.split = c.split;
        app().search.query = c.search;
        app().search.starred_only = c.starred_filter;
        EXPECT_EQ(app().view_drops_after(c.action), c.drops);
    }
}

}  // namespace triage_targets_test
