// Answers that change the list and its labels: snapshots, searches, triage, snoozes and labels.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_protocol/triage.hpp"

namespace list_answers_test {
using namespace client_test;
using app::Intent;
using Snap = parvex_protocol::snapshot::Snapshot;

class ListAnswers : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    json bulk_change(std::vector<std::string> succeeded, std::vector<std::string> failed = {}) {
        return json{{"accountId", "demo"},        {"revision", 30u},
                    {"succeeded", succeeded},     {"failed", failed},
                    {"unchanged", json::array()}, {"undoId", "u1"}};
    }
    std::uint64_t dispatch(const std::string& method, Intent intent, json params = json::object()) {
        auto id = app().dispatch_json(method, std::move(params), std::move(intent));
        EXPECT_TRUE(id);
        return id.value_or(0);
    }
};

TEST_F(ListAnswers, SnapshotsOfAnOlderRefreshOrDuringASwitchAreDropped) {
    app().refresh();  // nothing new: same view, no pending
    app().list.folder = "Starred";
    app().refresh();
    const auto older = bridge.last("state.snapshot").id;
    app().list.folder = "Inbox";
    app().refresh();
    const auto shown = app().snapshot;
    auto s = load_snapshot("snapshot_inbox");
    s.revision += 3;
    respond(older, snapshot_json(s));
    EXPECT_EQ(app().snapshot, shown) << "a newer refresh was sent";

    const auto latest = bridge.last("state.snapshot").id;
    app().connection.switch_transition = true;
    dispatch("account.switch", Intent::AccountSwitch{"work"});
    respond(latest, snapshot_json(s));
    EXPECT_EQ(app().snapshot, shown) << "the switch waits for its own answer";
}

TEST_F(ListAnswers, SearchPagesAreFetchedWhileTheyGrow) {
    const auto scope = app().list_scope();
    auto id = dispatch("search.run", Intent::Search{scope, app().search_generation, 100, 0});
    auto page = [](std::size_t n, bool more) {
        json ids = json::array();
        for (std::size_t i = 0; i < n; ++i)
            ids.push_back("t" + std::to_string(i));
        json state = {{"query", "x"}, {"status", "ready"}, {"ids", ids}};
        if (more)
            state["nextPageToken"] = "p";
        return json{{"accountId", "demo"}, {"revision", 1u}, {"searchState", state}};
    };
    respond(id, page(40, true));
    ASSERT_EQ(bridge.count("search.more"), 1u);
    const auto more = bridge.last("search.more");
    const auto* next = app().intents.at(more.id).get<Intent::Search>();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->held, 40u);
    const auto snapshots = bridge.count("state.snapshot");
    respond(more.id, page(40, true));
    EXPECT_EQ(bridge.count("search.more"), 1u) << "a page that adds nothing ends the paging";
    EXPECT_EQ(bridge.count("state.snapshot"), snapshots + 1);
}

TEST_F(ListAnswers, AListTriageAdvancesOnlyWhenEveryConversationChanged) {
    struct Case {
        std::vector<std::string> succeeded;
        bool advanced;
    };
    for (const Case& c : {Case{{"demo-1", "demo-2"}, true}, Case{{"demo-1"}, false}}) {
        build();
        show_inbox();
        app().list.provisional = {"demo-1", "demo-2"};
        Intent::ListTriage triage;
        triage.scope = app().list_scope();
        triage.account_id = "demo";
        triage.thread_ids = {"demo-1", "demo-2"};
        triage.focus = "demo-3";
        triage.list_generation = app().list_generation;
        parvex_client::triage::ListTriageAdvance advance;
        advance.position.previous_id = "demo-0";
        advance.position.next_id = "demo-3";
        advance.target.kind = parvex_client::triage::AdvanceTarget::Kind::List;
        advance.move_generation = app().list_generation;
        triage.advance = advance;
        app().selected.reset();
        auto id = dispatch("thread.triage", triage);
        const auto lookups = bridge.count("selection.ids");
        respond(id, bulk_change(c.succeeded, {"demo-2"}));
        EXPECT_EQ(bridge.count("selection.ids"), lookups + (c.advanced ? 1 : 0))
            << "only a triage that changed every row looks up where the list goes";
        if (c.advanced) {
            respond_last("selection.ids", load("selection_ids"));
        } else {
            EXPECT_EQ(app().notices.status, "Some messages could not be updated");
            EXPECT_FALSE(app().list.provisional.contains("demo-2")) << "the failed row is back";
        }
        EXPECT_EQ(app().selected, std::optional<std::string>("demo-3"))
            << "the destination, or the row that was to stay selected";
        EXPECT_EQ(app().max_revision, 30u);
    }
}

TEST_F(ListAnswers, AListTriageAnsweredAsAJobOrForAnotherAccountIsRefused) {
    Intent::ListTriage triage;
    triage.scope = app().list_scope();
    triage.account_id = "demo";
    triage.thread_ids = {"demo-1"};
    app().list.provisional = {"demo-1"};
    auto id = dispatch("thread.triage", triage);
    respond(id, json{{"accepted", true},
                     {"accountId", "demo"},
                     {"revision", 3u},
                     {"operationId", "o"},
                     {"total", 60u},
                     {"saved", 0u},
                     {"undoId", nullptr}});
    EXPECT_EQ(app().notices.status, "Something went wrong. Try again.");
    EXPECT_FALSE(app().list.provisional.contains("demo-1")) << "the failure rolls back";
}

TEST_F(ListAnswers, AReaderTriageThatDoesNotReadReportsAndStays) {
    app().show_thread_with("demo-0");
    Intent::ThreadTriage triage{{"demo-0"},
                                {0, {}, std::string("demo-1")},
                                std::string("demo-1"),
                                {},
                                app().reader_generation};
    auto id = dispatch("thread.triage", triage);
    respond(id, json{{"something", "else"}});
    EXPECT_EQ(app().notices.status, "Some messages could not be updated");
    EXPECT_EQ(app().selected, std::optional<std::string>("demo-0"));
    EXPECT_TRUE(app().reader_shown);
    Intent::ThreadTriage again = triage;
    again.reader_generation = app().reader_generation;
    id = dispatch("thread.triage", again);
    respond(id, bulk_change({"demo-0"}));
    EXPECT_EQ(app().selected, std::optional<std::string>("demo-1")) << "moves to the next one";
}

TEST_F(ListAnswers, ASnoozeThatWasNotDoneBringsTheConversationBack) {
    auto follow = Intent(Intent::ThreadTriage{{"demo-1"}, {}, {}, app().list_scope(), 0});
    app().list.provisional = {"demo-1"};
    Intent::RemindOrSnooze remind{"demo", "demo-1", app::Box<Intent>(follow)};
    auto id = dispatch("thread.remind", remind);
    respond(id, json{{"accountId", "demo"}, {"revision", 9u}, {"ok", false}, {"undoId", nullptr}});
    EXPECT_EQ(app().notices.status, "Some messages could not be updated");
    EXPECT_FALSE(app().list.provisional.contains("demo-1"));
}

TEST_F(ListAnswers, ASnoozeAnsweredWithTheEnginesBulkChangeIsApplied) {
    // "thread.snooze" answers as a triage does; the captured answer is read as that.
    auto follow = Intent(Intent::ThreadTriage{{"demo-1"}, {}, {}, app().list_scope(), 0});
    app().list.provisional = {"demo-1"};
    app().list.checked = {"demo-1"};
    Intent::RemindOrSnooze snooze{"demo", "demo-1", app::Box<Intent>(follow)};
    auto id = dispatch("thread.snooze", snooze);
    respond(id, load("snooze"));
    EXPECT_NE(app().notices.status, "Something went wrong. Try again.");
    // Done: it stays hidden until a snapshot at or past the answer's revision speaks for it.
    const auto& shown = app().rows_shown();
    EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](const auto& row) {
        return row.id == "demo-1";
    })) << "done: it stays hidden";
    EXPECT_FALSE(app().list.checked.contains("demo-1")) << "done: no longer checked";
}

TEST_F(ListAnswers, AnArchivedRowBroughtBackByUndoShowsAgainOnceTheEngineListsIt) {
    const auto listed = [&](const char* id) {
        const auto& shown = app().rows_shown();
        return std::any_of(shown.begin(), shown.end(),
                           [&](const auto& row) { return row.id == id; });
    };
    ASSERT_TRUE(listed("demo-1"));
    Intent::ListTriage from_list;
    from_list.scope = app().list_scope();
    from_list.account_id = "demo";
    from_list.thread_ids = {"demo-1"};
    struct Case {
        const char* name;
        Intent intent;
    };
    const std::vector<Case> cases = {
        {"a key on the selected conversation",
         Intent::ThreadTriage{{"demo-1"}, {}, {}, app().list_scope(), 0}},
        {"a triage of the list", from_list},
    };
    std::uint64_t revision = 30;
    for (const auto& c : cases) {
        app().list.provisional = {"demo-1"};
        auto id = dispatch("thread.triage", c.intent);
        auto answer = bulk_change({"demo-1"});
        answer["revision"] = revision;
        respond(id, answer);
        EXPECT_FALSE(listed("demo-1")) << c.name << ": archived, hidden while listed";

        // Undo put it back: the engine's next list, at a newer revision, holds it again.
        app().refresh();
        answer_snapshot([&](auto& s) { s.revision = revision + 1; });
        EXPECT_TRUE(listed("demo-1")) << c.name << ": the undone conversation stayed hidden";
        EXPECT_FALSE(app().list.provisional.contains("demo-1")) << c.name;
        revision += 10;
    }
}

// A triage answered for the list takes its done conversations out of the checked set; select
// mode ends only when that empties the set (a set that was already empty keeps it on).
TEST_F(ListAnswers, DoneConversationsLeaveTheCheckedSetAndAnEmptiedSetEndsSelectMode) {
    struct Case {
        const char* name;
        std::set<std::string> checked;
        std::vector<std::string> succeeded;
        std::set<std::string> checked_after;
        bool select_mode_after;
    };
    const std::vector<Case> cases = {
        {"all checked done", {"demo-1", "demo-2"}, {"demo-1", "demo-2"}, {}, false},
        {"some checked done",
         {"demo-1", "demo-2", "demo-3"},
         {"demo-1", "demo-2"},
         {"demo-3"},
         true},
        {"none done", {"demo-1", "demo-2"}, {}, {"demo-1", "demo-2"}, true},
        {"nothing checked", {}, {"demo-1", "demo-2"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app().list.checked = c.checked;
        app().list.check_mode = true;
        app().list.bulk_menu = std::uint8_t{1};  // the More menu
        const auto generation = app().list.selection_generation;
        auto id =
            dispatch("thread.triage",
                     Intent::ThreadTriage{{"demo-1", "demo-2"}, {}, {}, app().list_scope(), 0});
        respond(id, bulk_change(c.succeeded));
        EXPECT_EQ(app().list.checked, c.checked_after);
        EXPECT_EQ(app().list.check_mode, c.select_mode_after);
        if (c.select_mode_after) {
            EXPECT_EQ(app().list.bulk_menu, std::optional<std::uint8_t>(1));
            EXPECT_EQ(app().list.selection_generation, generation);
        } else {
            EXPECT_FALSE(app().list.bulk_menu.has_value());
            EXPECT_GT(app().list.selection_generation, generation);
        }
    }
}

class LabelRemovalAnswers : public ListAnswers {
  protected:
    Intent::LabelSelection selection(std::string thread, bool next) {
        Intent::LabelSelection s;
        s.removal.scope = app().list_scope();
        s.removal.targets = {thread};
        s.removal.labels = {"Label_1"};
        s.removal.list_generation = app().list_generation;
        s.account_id = "demo";
        s.reader_generation = app().reader_generation;
        s.list_generation = app().list_generation;
        s.thread_id = std::move(thread);
        s.next = next;
        return s;
    }
    json ids(std::vector<std::string> list, bool truncated,
             std::vector<std::uint64_t> positions = {}) {
        return json{{"accountId", "demo"},
                    {"revision", 2u},
                    {"ids", list},
                    {"positions", positions},
                    {"total", 500u},
                    {"truncated", truncated},
                    {"stats",
                     {{"unread", 0u},
                      {"starred", 0u},
                      {"important", 0u},
                      {"muted", 0u},
                      {"spam", 0u},
                      {"labelCounts", json::object()}}}};
    }
};

TEST_F(LabelRemovalAnswers, TheLastConversationOfACutSelectionCannotFindItsNext) {
    struct Case {
        bool next;
        bool truncated;
        bool sent;
    };
    for (const Case c :
         {Case{true, true, false}, Case{true, false, true}, Case{false, true, true}}) {
        const auto removals = bridge.count("thread.removeLabels");
        auto id = dispatch("selection.ids", selection("c", c.next));
        respond(id, ids({"a", "b", "c"}, c.truncated));
        EXPECT_EQ(bridge.count("thread.removeLabels"), removals + (c.sent ? 1 : 0));
    }
    const auto removals = bridge.count("thread.removeLabels");
    auto id = dispatch("selection.ids", selection("gone", true));
    respond(id, ids({"a", "b"}, false));
    EXPECT_EQ(bridge.count("thread.removeLabels"), removals) << "the conversation left the view";
}

TEST_F(LabelRemovalAnswers, TheNeighbourPlacesTheListWindow) {
    auto s = selection("demo-1", true);
    Intent::LabelNeighbors n;
    n.removal = s.removal;
    n.account_id = "demo";
    n.reader_generation = s.reader_generation;
    n.list_generation = s.list_generation;
    n.thread_id = "demo-1";
    n.neighbour = "demo-2";
    auto id = dispatch("selection.ids", n);
    respond(id, ids({"demo-1", "demo-2"}, false, {136, 137}));
    EXPECT_EQ(app().list.window_start, 100u);
    EXPECT_EQ(app().selected, std::optional<std::string>("demo-2"));
    EXPECT_TRUE(app().paging.window_recheck);
}

TEST_F(ListAnswers, LabelQueriesAreBoundedAndOnlyUserLabels) {
    auto picker = std::make_shared<parvex_client::commands::Picker>();
    picker->query = "re";
    app().picker = picker;
    auto labels = [](std::size_t n, std::string type) {
        json list = json::array();
        for (std::size_t i = 0; i < n; ++i)
            list.push_back({{"id", "L" + std::to_string(i)}, {"name", "n"}, {"type", type}});
        return json{{"accountId", "demo"}, {"revision", 1u}, {"labels", list}};
    };
    struct Case {
        json answer;
        std::size_t shown;
    };
    const Case cases[] = {
        {labels(1001, "user"), 0}, {labels(3, "system"), 0}, {labels(1000, "user"), 1000}};
    for (const auto& c : cases) {
        auto id = dispatch("label.query", Intent::LabelQuery{"demo", "re", picker, 0});
        respond(id, c.answer);
        EXPECT_EQ(picker->labels.size(), c.shown);
    }
    auto id = dispatch("label.query", Intent::LabelQuery{"demo", "re", picker, 0});
    app().picker.reset();
    picker.reset();
    respond(id, labels(1, "user"));  // the picker closed: nothing to update
}

TEST_F(ListAnswers, DeletingTheShownLabelReturnsToTheInbox) {
    app().list.folder = "label:L7";
    app().drawer.open = true;
    Intent::LabelName name{"demo", {app::LabelEdit::Kind::Delete, "Trips", "", {"L7"}}, {}};
    auto id = dispatch("label.delete", name);
    respond(id, json{{"accountId", "demo"}, {"revision", 5u}, {"deleted", {"L7"}}});
    EXPECT_EQ(app().list.folder, "Inbox");
    EXPECT_TRUE(app().drawer.open) << "the drawer keeps its state";
}

TEST_F(ListAnswers, ALabelCreatedThatAlreadyExistedIsReported) {
    Intent::LabelName name{
        "demo", {app::LabelEdit::Kind::Create, "Receipts", "", {}}, {"Receipts"}};
    auto id = dispatch("label.create", name);
    respond(id, load("label_create"));
    EXPECT_EQ(app().notices.status, "A label named Receipts already exists.");
}

TEST_F(ListAnswers, ALabelCreatedFromThePickerLabelsOrOpens) {
    struct Case {
        parvex_client::commands::Picker::Mode mode;
        std::string action;  // empty: nothing sent
    };
    using Mode = parvex_client::commands::Picker::Mode;
    for (const Case& c :
         {Case{Mode::Move, "move"}, Case{Mode::Label, "apply"}, Case{Mode::GoTo, ""}}) {
        build();
        show_inbox();
        auto picker = std::make_shared<parvex_client::commands::Picker>();
        picker->label_state = true;
        app().picker = picker;
        Intent::PickerLabelCreate create;
        create.account_id = "demo";
        create.thread_ids = {"demo-1", "demo-2"};
        create.picker = picker;
        create.mode = static_cast<std::uint8_t>(c.mode);
        create.follow_up = app::Box<Intent>(Intent::Mutation{});
        auto id = dispatch("label.create", create);
        respond(id, load("label_create"));
        const auto label = load("label_create")["label"]["id"].get<std::string>();
        if (c.action.empty()) {
            EXPECT_EQ(bridge.count("thread.label"), 0u);
            EXPECT_EQ(app().list.folder, "label:" + label);
        } else {
            ASSERT_EQ(bridge.count("thread.label"), 1u);
            EXPECT_EQ(bridge.last("thread.label").params, json({{"accountId", "demo"},
                                                                {"threadIds", {"demo-1", "demo-2"}},
                                                                {"labelId", label},
                                                                {"action", c.action}}));
        }
        EXPECT_FALSE(app().picker) << "the dialog closed";
    }
}

}  // namespace list_answers_test
