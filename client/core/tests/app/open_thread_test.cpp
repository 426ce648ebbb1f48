// Opening, closing and stepping through conversations; marking an opened conversation read.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/model/draft.hpp"

namespace open_thread_test {
using namespace client_test;
using app::Intent;
using parvex_client::triage::AdvanceTarget;
using parvex_protocol::snapshot::MarkRead;
using std::chrono::milliseconds;
using O = std::optional<std::string>;

class OpenThread : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    void mark_read(MarkRead preference) { app().snapshot->preferences.mark_read = preference; }
    std::size_t marks_of(const std::string& id) const {
        std::size_t n = 0;
        for (const auto& c : bridge.sent("thread.markRead"))
            n += c.params["threadId"] == id;
        return n;
    }
    // The destination lookup last sent, while it waits for its answer.
    const parvex_client::paging::PagingRequest* last_lookup() {
        if (bridge.count("selection.ids") == 0)
            return nullptr;
        const auto* paging =
            app().intents.at(bridge.last("selection.ids").id).get<Intent::Paging>();
        return paging && paging->request.kind == parvex_client::paging::PagingKind::Destination
                   ? &paging->request
                   : nullptr;
    }
};

TEST_F(OpenThread, OpeningTheOpenConversationReadsItAgainWithoutWaitingForASend) {
    app().show_thread_with("demo-2");
    const parvex_client::composer::QuickReplyKey key{"demo", "demo-9"};
    app().quick_replies[key].handing_over = true;
    const auto generation = app().reader_generation;
    const auto reads = bridge.count("thread.read");

    app().show_thread_with("demo-2");
    EXPECT_EQ(app().reader_generation, generation + 1);
    EXPECT_EQ(bridge.count("thread.read"), reads + 1);

    app().show_thread_with("demo-5");
    EXPECT_EQ(app().selected, O("demo-2")) << "another conversation waits for the hand-over";
    EXPECT_EQ(bridge.count("thread.read"), reads + 1);
    app().quick_reply_handed_over(key);
    EXPECT_EQ(app().selected, O("demo-5"));
    EXPECT_EQ(bridge.last("thread.read").params["threadId"], "demo-5");
}

TEST_F(OpenThread, DraftRowsNeverOpenInTheReader) {
    const auto reads = bridge.count("thread.read");
    app().show_thread_with("draft:abc");
    EXPECT_FALSE(app().reader_shown);
    EXPECT_EQ(bridge.count("thread.read"), reads);

    auto row = app().snapshot->rows.front();
    row.id = "draft:d1";
    row.draft_only = true;
    row.draft = parvex_protocol::snapshot::RowDraft{"d1", 5, "", ""};
    app().snapshot->rows.push_back(row);
    app().open_list_row_with("draft:d1", true);
    EXPECT_FALSE(app().reader_shown);
    EXPECT_EQ(bridge.last("draft.get").params["draftId"], "d1");
    respond_last("draft.get", load("draft_save"));
    ASSERT_TRUE(app().composer) << "its draft opens in the composer";

    app().open_list_row_with("demo-3", true);
    EXPECT_TRUE(app().reader_shown);
    EXPECT_EQ(app().selected, O("demo-3"));
}

TEST_F(OpenThread, TheReadAsksForWhatTheOpeningNeeds) {
    struct Case {
        const char* name;
        bool from_link;
        std::optional<int> cost;
        json attachments;  // null: the key is left out
    };
    for (const Case& c :
         {Case{"no network watcher", false, std::nullopt, "unmetered"},
          Case{"metered", false, 1, "metered"}, Case{"constrained", false, 2, "constrained"},
          Case{"cost not known yet", false, -1, nullptr}, Case{"from a link", true, 1, nullptr}}) {
        SCOPED_TRACE(c.name);
        platform.cost = c.cost;
        app().network_sent = 0;
        app().close_reader();
        app().show_thread_with("demo-4", c.from_link, false);
        const auto& params = bridge.last("thread.read").params;
        EXPECT_EQ(params["accountId"], "demo");
        EXPECT_EQ(params["deferDocuments"], true);
        EXPECT_FALSE(params.contains("limit"));
        EXPECT_FALSE(params.contains("cachedOnly"));
        EXPECT_EQ(params.contains("fetchMissing"), c.from_link);
        if (c.attachments.is_null()) {
            EXPECT_FALSE(params.contains("fetchAttachments"));
        } else {
            EXPECT_EQ(params["fetchAttachments"], c.attachments);
        }
        const bool told_other = c.cost.value_or(0) > 0;
        EXPECT_EQ(app().network_sent, told_other ? 255 : 0) << "a new class is told again";
        EXPECT_EQ(app().link_thread, c.from_link ? O("demo-4") : std::nullopt);
        const auto* intent = app().intents.at(bridge.last("thread.read").id).get<Intent::Thread>();
        ASSERT_NE(intent, nullptr);
        EXPECT_EQ(intent->from_link, c.from_link);
        EXPECT_EQ(intent->reader_generation, app().reader_generation);
    }
}

TEST_F(OpenThread, OpeningSetsTheReaderUp) {
    app().drawer.open = true;
    app().paging.session_complete = true;
    app().search.query = "  invoice ";
    app().show_thread_with("demo-4", false, true);
    EXPECT_TRUE(app().reader_shown);
    EXPECT_FALSE(app().drawer.open);
    EXPECT_FALSE(app().paging.session_complete);
    EXPECT_TRUE(app().conversation.scroll_to_top);
    EXPECT_EQ(app().conversation.opening_motion, std::optional(app().reader_generation))
        << "a click opened the closed reader";
    EXPECT_EQ(bridge.last("search.remember").params,
              (json{{"accountId", "demo"}, {"query", "invoice"}}));

    const auto remembered = bridge.count("search.remember");
    app().show_thread_with("demo-5", false, true);
    EXPECT_FALSE(app().conversation.opening_motion) << "the reader was open already";
    EXPECT_EQ(bridge.count("search.remember"), remembered) << "only when the reader opens";
}

TEST_F(OpenThread, ACachedConversationShowsAtOnce) {
    app().show_thread_with("demo-0");
    respond_last("thread.read", load("thread_read"));
    ASSERT_TRUE(app().conversation.thread);
    app().show_thread_with("demo-1");  // parks demo-0 in the cache
    EXPECT_FALSE(app().conversation.thread);
    app().show_thread_with("demo-0");
    ASSERT_TRUE(app().conversation.thread);
    EXPECT_EQ(app().conversation.thread->thread.id, "demo-0");
    EXPECT_EQ(bridge.last("thread.read").params["threadId"], "demo-0") << "and is read again";
}

TEST_F(OpenThread, StepsPastTheLoadedRowsAskTheEngineOnlyWhenRowsLieThere) {
    struct Case {
        const char* name;
        std::string open;
        std::int64_t step;
        std::uint64_t window_start;
        bool has_more;
        bool asks;
    };
    for (const Case& c : {Case{"forward, more below", "demo-11", +1, 0, true, true},
                          Case{"forward, the end", "demo-11", +1, 0, false, false},
                          Case{"back, rows above", "demo-0", -1, 50, false, true},
                          Case{"back, the top", "demo-0", -1, 0, false, false}}) {
        SCOPED_TRACE(c.name);
        build();
        show_inbox();
        app().snapshot->has_more = c.has_more;
        app().list.window_start = c.window_start;
        app().show_thread_with(c.open);
        const auto moves = app().list_generation;
        const auto reads = bridge.count("thread.read");
        app().navigate(c.step);
        EXPECT_EQ(app().selected, O(c.open));
        EXPECT_EQ(bridge.count("thread.read"), reads);
        const auto* lookup = last_lookup();
        ASSERT_EQ(lookup != nullptr, c.asks);
        if (!c.asks)
            continue;
        EXPECT_EQ(app().list_generation, moves + 1);
        EXPECT_EQ(lookup->target, AdvanceTarget::step(c.step > 0));
        EXPECT_TRUE(lookup->reading);
        EXPECT_EQ(lookup->position.previous_id, c.step > 0 ? O(c.open) : std::nullopt);
        EXPECT_EQ(lookup->position.next_id, c.step < 0 ? O(c.open) : std::nullopt);
        EXPECT_EQ(lookup->position.index, c.window_start + (c.step > 0 ? 12 : 0));
    }
}

TEST_F(OpenThread, StepsInTheListMoveTheSelectionWithinTheLoadedRows) {
    struct Case {
        const char* name;
        O selected;
        std::optional<std::uint64_t> cursor;
        std::uint64_t window_start;
        std::int64_t step;
        std::string lands_on;
    };
    for (const Case& c : {
             Case{"next", O("demo-1"), {}, 0, +1, "demo-2"},
             Case{"three on", O("demo-1"), {}, 0, +3, "demo-4"},
             Case{"clamped at the top", O("demo-1"), {}, 0, -100, "demo-0"},
             Case{"clamped at the bottom", O("demo-1"), {}, 0, +100, "demo-11"},
             Case{"first row, rows above", O("demo-0"), {}, 50, -1, "demo-0"},
             Case{"nothing selected", {}, {}, 0, +1, "demo-0"},
             Case{"from the remembered row", {}, 55, 50, +1, "demo-5"},
         }) {
        SCOPED_TRACE(c.name);
        app().list.window_start = c.window_start;
        app().selected = c.selected;
        app().paging.list_layout.remembered_index = c.cursor;
        app().paging.window_recheck = false;
        const auto moves = app().list_generation;
        app().navigate(c.step);
        EXPECT_EQ(app().selected, O(c.lands_on));
        EXPECT_FALSE(app().reader_shown);
        EXPECT_EQ(app().list_generation, moves + 1);
        EXPECT_TRUE(app().paging.window_recheck);
        EXPECT_EQ(bridge.count("selection.ids"), 0u);
    }
}

TEST_F(OpenThread, StepsWhileReadingSkipDraftRowsAndHiddenRows) {
    auto draft = app().snapshot->rows.front();
    draft.id = "draft:x";
    draft.draft_only = true;
    app().snapshot->rows.insert(app().snapshot->rows.begin() + 5, draft);  // after demo-3
    app().show_thread_with("demo-1");
    app().list.provisional = {"demo-2"};
    app().navigate(+1);
    EXPECT_EQ(app().selected, O("demo-3"));
    app().navigate(+1);
    EXPECT_EQ(app().selected, O("demo-4"));
}

TEST_F(OpenThread, StepsWaitForDialogsSwitchesAndAnInlineReplyNotYetQueued) {
    struct Case {
        const char* name;
        std::function<void(app::MailApp&)> setup;
        bool moves;
    };
    auto saved = parvex_base::json::read<parvex_client::model::DraftResult>(load("draft_save"));
    ASSERT_TRUE(saved.ok());
    auto inline_draft = saved->draft;
    inline_draft.thread_id = "demo-1";
    for (const Case& c : {
             Case{"nothing in the way", [](app::MailApp&) {}, true},
             Case{"a dialog",
                  [](app::MailApp& a) {
                      a.window_facts.open_layers = {std::string(parvex_client::kDialogLayer)};
                  },
                  false},
             Case{"an account switch",
                  [](app::MailApp& a) { a.connection.switch_transition = true; }, false},
             Case{"an inline reply",
                  [&](app::MailApp& a) { a.install_draft_in("demo", inline_draft, false); }, false},
             Case{"a queued inline reply",
                  [&](app::MailApp& a) {
                      a.install_draft_in("demo", inline_draft, false);
                      a.composer->queued = true;
                  },
                  true},
             Case{"a reply to another conversation",
                  [&](app::MailApp& a) {
                      auto other = inline_draft;
                      other.thread_id = "demo-7";
                      a.install_draft_in("demo", other, false);
                  },
                  true},
         }) {
        SCOPED_TRACE(c.name);
        build();
        show_inbox();
        app().show_thread_with("demo-1");
        c.setup(app());
        app().navigate(+1);
        EXPECT_EQ(app().selected, c.moves ? O("demo-2") : O("demo-1"));
    }
}

TEST_F(OpenThread, ClosingTheReaderKeepsTheConversationSelectedAndInView) {
    app().show_thread_with("demo-3");
    const auto moves = app().list_generation;
    app().paging.window_recheck = false;
    window.focused.clear();
    app().close_reader();
    EXPECT_FALSE(app().reader_shown);
    EXPECT_EQ(app().selected, O("demo-3"));
    EXPECT_EQ(app().paging.reveal, std::optional<std::uint64_t>(4));
    EXPECT_TRUE(app().paging.window_recheck);
    EXPECT_EQ(app().list_generation, moves + 1);
    ASSERT_FALSE(window.focused.empty());
    EXPECT_EQ(window.focused.back(), app().focus.main);
}

TEST_F(OpenThread, TheConversationTheUserStandsOn) {
    struct Case {
        const char* name;
        bool reading;
        O selected;
        std::optional<std::uint64_t> cursor;
        bool other_view;
        O expected;
    };
    for (const Case& c : {
             Case{"reading", true, O("elsewhere"), {}, false, O("elsewhere")},
             Case{"a selected row", false, O("demo-2"), 7, false, O("demo-2")},
             Case{"the remembered row", false, O("gone"), 7, false, O("demo-6")},
             Case{"remembered outside the window", false, {}, 13, false, {}},
             Case{"another view loading", false, O("demo-2"), {}, true, {}},
         }) {
        SCOPED_TRACE(c.name);
        app().reader_shown = c.reading;
        app().selected = c.selected;
        app().paging.list_layout.remembered_index = c.cursor;
        app().list.folder = c.other_view ? "Archive" : "Inbox";
        EXPECT_EQ(app().effective_thread_id(), c.expected);
    }
}

TEST_F(OpenThread, ClearingTheReaderDropsBodiesAndHidesTheNativeViews) {
    app().show_thread_with("demo-0");
    auto body = parvex_client::reader::HtmlBody::create(bodies, "<p>m1</p>");
    ASSERT_TRUE(body.ok());
    const auto view = (*body)->native_id();
    app().install_html_body("m1", std::move(body).value());
    app().reader.document_requests["m2"] = 3;
    app().reader.thumbnail_reloads.insert("m1:a");
    app().picker = std::make_shared<parvex_client::commands::Picker>();
    app().hide_html();
    EXPECT_TRUE(bodies.at(view).hidden);
    EXPECT_FALSE(app().reader.bodies.at("m1")->visible);

    auto saved = parvex_base::json::read<parvex_client::model::DraftResult>(load("draft_save"));
    editor.make_editors = true;
    app().install_draft_in("demo", saved->draft, false);
    app().clear_html();
    EXPECT_TRUE(app().reader.bodies.empty());
    EXPECT_TRUE(bodies.at(view).closed) << "nothing holds the body any more: its view closes";
    EXPECT_TRUE(app().reader.document_requests.empty());
    EXPECT_TRUE(app().reader.thumbnail_reloads.empty());
    EXPECT_FALSE(app().picker);
    ASSERT_TRUE(editor.last);
    EXPECT_EQ(editor.last->hide, 1) << "the composer's editor hides with the bodies";
}

TEST_F(OpenThread, MarkingReadFollowsTheAccountsPreference) {
    struct Case {
        const char* name;
        MarkRead preference;
        std::string id;
        bool marked_now;
        bool delayed;
    };
    // demo-1 is unread, demo-3 is read.
    for (const Case& c : {Case{"opened, unread", MarkRead::Opened, "demo-1", true, false},
                          Case{"opened, read", MarkRead::Opened, "demo-3", false, false},
                          Case{"manually", MarkRead::Manually, "demo-1", false, false},
                          Case{"delayed", MarkRead::Delayed, "demo-1", false, true}}) {
        SCOPED_TRACE(c.name);
        build();
        show_inbox();
        mark_read(c.preference);
        app().show_thread_with(c.id);
        EXPECT_EQ(marks_of(c.id), c.marked_now ? 1u : 0u);
        EXPECT_EQ(app().conversation.mark_read_task.has_value(), c.delayed);
    }
    build();
    show_inbox();
    mark_read(MarkRead::Opened);
    app().show_thread_with("demo-1", true, false);
    EXPECT_EQ(marks_of("demo-1"), 0u) << "a link's conversation is not marked";
}

TEST_F(OpenThread, ADelayedMarkWaitsThreeSecondsForTheSameConversation) {
    mark_read(MarkRead::Delayed);
    app().show_thread_with("demo-1");
    clock.advance(milliseconds(2900));
    app().tick();
    EXPECT_EQ(marks_of("demo-1"), 0u);
    clock.advance(milliseconds(100));
    app().tick();
    EXPECT_EQ(marks_of("demo-1"), 1u);
    EXPECT_FALSE(app().conversation.mark_read_task);

    // A second conversation opened within the 3 s cancels the first one's mark.
    app().show_thread_with("demo-2");
    clock.advance(milliseconds(1000));
    app().show_thread_with("demo-0");
    respond_last("thread.read", load("thread_read"));  // loaded: its UNREAD label decides
    clock.advance(milliseconds(2500));
    app().tick();
    EXPECT_EQ(marks_of("demo-2"), 0u);
    EXPECT_EQ(marks_of("demo-0"), 0u);
    clock.advance(milliseconds(500));
    app().tick();
    EXPECT_EQ(marks_of("demo-2"), 0u);
    EXPECT_EQ(marks_of("demo-0"), 1u);

    // The preference turned away from delayed within the 3 s keeps the conversation unread.
    app().show_thread_with("demo-4");
    mark_read(MarkRead::Manually);
    clock.advance(milliseconds(3000));
    app().tick();
    EXPECT_EQ(marks_of("demo-4"), 0u);
}

}  // namespace open_thread_test
