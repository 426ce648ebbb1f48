// The one toast of the mailbox: which notice it shows, its texts and buttons, Undo of actions
// before and after their answers, Dismiss, discarded drafts held for their undo window, and the
// timers that count only unpaused, drawn time.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/notices/notices.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/triage.hpp"

namespace toasts_test {
using namespace client_test;
using parvex_client::notices::NoticeKind;
using parvex_client::toast::ToastActionKind;
using parvex_protocol::triage::TriageParams;
using Snap = parvex_protocol::snapshot::Snapshot;
using std::chrono::seconds;

class Toasts : public AppFixture {
  public:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
        app().window_active = true;
        app().sync_toast_pause();
    }
    // A triage of `ids` from the list; its request id.
    std::uint64_t triage(std::string action, std::vector<std::string> ids = {"demo-1"}) {
        auto id = app().dispatch_request("thread.triage",
                                         TriageParams{"demo", std::move(ids), std::move(action)},
                                         app::Intent::Mutation{});
        EXPECT_TRUE(id);
        return id.value_or(0);
    }
    // The toast as the frame would draw it now.
    std::optional<parvex_client::toast::ToastModel> drawn() {
        if (!app().notice_drawn())
            return std::nullopt;
        auto [actions, model] = app().toast_presentation(true);
        app().notices.actions = std::move(actions);
        return model;
    }
    std::vector<ToastActionKind> buttons() {
        std::vector<ToastActionKind> out;
        if (auto m = drawn()) {
            for (const auto& a : m->actions)
                out.push_back(a.kind);
        }
        return out;
    }
    // A click on the toast's button as the frame drew it.
    void click(ToastActionKind kind) {
        (void)drawn();
        (void)app().toast_action_for(app().notice_key(), kind);
    }
    void tick() {
        clock.advance(seconds(1));
        app().tick();
    }
    static json full_answer(std::uint64_t revision, std::string undo_id = "u1") {
        return json{{"accountId", "demo"},        {"revision", revision},
                    {"succeeded", {"demo-1"}},    {"failed", json::array()},
                    {"unchanged", json::array()}, {"undoId", undo_id}};
    }
};

TEST(ActionCopy, EveryUndoableTriageHasItsPastTenseText) {
    struct Case {
        const char* method;
        const char* action;
        std::size_t count;
        bool restore;
        std::optional<std::string_view> text;
    };
    const Case cases[] = {
        {"thread.triage", "archive", 1, false, "Marked Done"},
        {"thread.triage", "trash", 3, false, "Moved to Trash"},
        {"thread.triage", "spam", 1, false, "Marked as Spam"},
        {"thread.triage", "not-spam", 1, false, "Marked as Not Spam"},
        {"thread.triage", "not-done", 1, false, "Marked Not Done"},
        {"thread.triage", "restore", 1, true, "Moved to Inbox"},
        {"thread.triage", "restore", 1, false, "Marked Not Done"},
        {"thread.triage", "read", 1, false, "Marked as read"},
        {"thread.triage", "unread", 1, false, "Marked as unread"},
        {"thread.triage", "star", 1, false, "Starred"},
        {"thread.triage", "unstar", 1, false, "Unstarred"},
        {"thread.triage", "mute", 1, false, "Conversation muted"},
        {"thread.triage", "mute", 2, false, "Conversations muted"},
        {"thread.triage", "unmute", 1, false, "Conversation unmuted"},
        {"thread.triage", "unmute", 4, false, "Conversations unmuted"},
        {"thread.triage", "important", 1, false, "Moved to Important"},
        {"thread.triage", "other", 1, false, "Moved to Other"},
        {"thread.triage", "snooze", 1, false, std::nullopt},
        {"thread.label", "move", 1, false, "Conversation moved"},
        {"thread.label", "move", 2, false, "Conversations moved"},
        {"thread.label", "apply", 1, false, "Labels updated"},
        {"thread.label", "remove", 5, false, "Labels updated"},
        {"thread.removeLabels", "", 1, false, "Labels removed"},
        {"thread.markRead", "", 1, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parvex_client::notices::action_copy(c.method, c.action, c.count, c.restore),
                  c.text)
            << c.method << " " << c.action << " " << c.count;
    }
}

TEST_F(Toasts, AnActionToastShowsItsOwnTextAndOnlyUpToFiftyConversations) {
    struct Case {
        std::size_t count;
        bool toast;
    };
    for (const Case& c : {Case{1, true}, Case{50, true}, Case{51, false}, Case{0, false}}) {
        app().notices.action.reset();
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < c.count; ++i)
            ids.push_back("demo-" + std::to_string(i));
        const auto before = bridge.count("thread.triage") + bridge.count("operation.start");
        auto params = json{{"accountId", "demo"}, {"threadIds", ids}, {"action", "star"}};
        EXPECT_EQ(app().begin_action_notice(before + 100, "thread.triage", params), c.toast)
            << c.count;
        if (!c.toast)
            continue;
        auto m = drawn();
        ASSERT_TRUE(m) << c.count;
        EXPECT_EQ(m->text, "Starred");
        EXPECT_EQ(m->show_count, c.count > 1);
        EXPECT_EQ(m->count, c.count);
        EXPECT_EQ(buttons(), (std::vector{ToastActionKind::Undo, ToastActionKind::Dismiss}));
        EXPECT_EQ(*m->key, "action:demo:" + std::to_string(app().notices.action->sequence));
    }
}

TEST_F(Toasts, RestoreReadsMovedToInboxInTrashAndMarkedNotDoneElsewhere) {
    triage("restore");
    ASSERT_TRUE(drawn());
    EXPECT_EQ(drawn()->text, "Marked Not Done") << "the conversation carries neither label";
    app().list.folder = "Trash";
    triage("restore");
    EXPECT_EQ(drawn()->text, "Moved to Inbox");
}

TEST_F(Toasts, WhichToastIsShownFollowsTheFixedPrecedence) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        NoticeKind kind;
    };
    const auto send = [this] {
        app().refresh();
        answer_snapshot([](Snap& s) {
            s.undo_send = parvex_protocol::snapshot::ScheduledSend{};
            s.undo_send->account_id = "demo";
            s.undo_send->draft_id = "d5";
        });
    };
    const auto discard = [this] { app().discard_later("demo", "demo", "d1", 1, {}); };
    const auto archive = [this] { triage("archive"); };
    const Case cases[] = {
        {"nothing: the engine's (empty) notice", [] {}, NoticeKind::Engine},
        {"an action", archive, NoticeKind::Action},
        {"a discard", discard, NoticeKind::Discard},
        {"the newer of an action and a discard: the discard",
         [&] {
             archive();
             discard();
         },
         NoticeKind::Discard},
        {"the newer of a discard and an action: the action",
         [&] {
             discard();
             archive();
         },
         NoticeKind::Action},
        {"a send outranks an action",
         [&] {
             archive();
             send();
         },
         NoticeKind::Send},
        {"a local error outranks a send",
         [&] {
             send();
             app().report_error("Disk full");
         },
         NoticeKind::Local},
        {"a lost engine outranks everything",
         [&] {
             app().report_error("Disk full");
             deliver(rpc::Stopped{"gone"});
         },
         NoticeKind::Disconnected},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        c.setup();
        EXPECT_EQ(app().shown_notice(), c.kind) << c.what;
    }
}

TEST_F(Toasts, TheSendToastCountsDownAndReturnsAfterALocalErrorIsDismissed) {
    const auto wall_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch())
            .count();
    struct Case {
        std::int64_t ahead_ms;
        const char* mode;
        std::string text;
    };
    const Case cases[] = {
        {45'000, "gmail", "Sending in 20s"},
        {4'200, "gmail", "Sending in 5s"},
        {4'200, "demo", "Demo message saves to Sent in 5s"},
        {0, "gmail", "Waiting to send…"},
    };
    for (const auto& c : cases) {
        app().refresh();
        answer_snapshot([&](Snap& s) {
            s.mode = c.mode;
            s.undo_send = parvex_protocol::snapshot::ScheduledSend{};
            s.undo_send->account_id = "demo";
            s.undo_send->draft_id = "d5";
            s.undo_send->at = wall_ms + c.ahead_ms;
        });
        auto m = drawn();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->text, c.text);
        EXPECT_EQ(m->tone, parvex_client::toast::ToastTone::Progress);
        EXPECT_EQ(buttons(), std::vector{ToastActionKind::Undo}) << "only UNDO SEND";
        EXPECT_EQ(m->actions[0].label, "UNDO SEND");
    }
    app().report_error("Disk full");
    EXPECT_EQ(drawn()->text, "Disk full");
    click(ToastActionKind::Dismiss);
    EXPECT_EQ(app().shown_notice(), NoticeKind::Send);
    click(ToastActionKind::Undo);
    ASSERT_EQ(bridge.count("delivery.undo"), 1u);
    EXPECT_EQ(bridge.last("delivery.undo").params["draftId"], "d5");
    click(ToastActionKind::Undo);
    EXPECT_EQ(bridge.count("delivery.undo"), 1u) << "one Undo Send of the account at a time";
}

TEST_F(Toasts, UndoBeforeTheAnswerWaitsForItsUndoId) {
    const auto id = triage("archive");
    ASSERT_TRUE(drawn());
    click(ToastActionKind::Undo);
    EXPECT_EQ(drawn()->text, "Undoing…");
    EXPECT_EQ(buttons(), std::vector{ToastActionKind::Dismiss});
    EXPECT_EQ(bridge.count("mail.undo"), 0u);

    const auto triages = bridge.count("thread.triage");
    EXPECT_FALSE(app().dispatch_request("thread.triage", TriageParams{"demo", {{"demo-2"}}, "star"},
                                        app::Intent::Mutation{}));
    EXPECT_EQ(bridge.count("thread.triage"), triages);
    EXPECT_EQ(app().notices.status, "Wait for Undo to finish.");

    respond(id, full_answer(app().snapshot->revision + 1, "u9"), "thread.triage");
    ASSERT_EQ(bridge.count("mail.undo"), 1u);
    EXPECT_EQ(bridge.last("mail.undo").params, (json{{"accountId", "demo"}, {"undoId", "u9"}}));
    app().clear_local_notice();
    EXPECT_EQ(drawn()->text, "Undoing…");
}

TEST_F(Toasts, TheAnswerDecidesWhatBecomesOfTheActionToast) {
    struct Case {
        const char* what;
        json answer;  // null: the request failed
        bool kept;
    };
    const Case cases[] = {
        {"full success", full_answer(900), true},
        {"a failed conversation",
         json{{"accountId", "demo"},
              {"revision", 900},
              {"succeeded", json::array()},
              {"failed", {"demo-1"}},
              {"unchanged", json::array()}},
         false},
        {"a background job",
         json{{"accountId", "demo"}, {"operationId", "op1"}, {"failed", json::array()}}, false},
        {"an error", nullptr, false},
    };
    for (const auto& c : cases) {
        const auto id = triage("archive");
        if (c.answer.is_null())
            fail(id, "Gmail refused", "thread.triage");
        else
            respond(id, c.answer, "thread.triage");
        EXPECT_EQ(app().notices.action.has_value(), c.kept) << c.what;
        if (c.kept) {
            EXPECT_TRUE(app().notices.action->answered()) << c.what;
            EXPECT_EQ(drawn()->text, "Marked Done") << c.what;
        }
        app().clear_local_notice();
    }
}

TEST_F(Toasts, AnAnsweredActionUndoesWithItsUndoIdAndEndsAtTheUndosRevision) {
    const auto id = triage("star");
    const auto revision = app().snapshot->revision;
    respond(id, full_answer(revision + 1, "u3"), "thread.triage");
    click(ToastActionKind::Undo);
    ASSERT_EQ(bridge.count("mail.undo"), 1u);
    EXPECT_EQ(bridge.last("mail.undo").params["undoId"], "u3");
    EXPECT_EQ(drawn()->text, "Undoing…");
    respond_last("mail.undo", json{{"ok", true}, {"revision", revision + 2}});
    ASSERT_TRUE(app().notices.action) << "until a snapshot reaches the undo's revision";
    app().refresh();
    answer_snapshot([&](Snap& s) { s.revision = revision + 2; });
    EXPECT_FALSE(app().notices.action);
}

TEST_F(Toasts, AnUndoTheEngineRefusesSaysSo) {
    const auto id = triage("star");
    respond(id, full_answer(app().snapshot->revision + 1), "thread.triage");
    click(ToastActionKind::Undo);
    respond_last("mail.undo", json{{"ok", false}});
    EXPECT_FALSE(app().notices.action);
    EXPECT_EQ(app().notices.status, "This Undo is no longer available.");
}

TEST_F(Toasts, TheActionToastBecomesTheEnginesNoticeAndADismissedOneStaysHidden) {
    for (const bool dismissed : {false, true}) {
        build();
        show_inbox();
        const auto id = triage("archive");
        const auto revision = app().snapshot->revision;
        respond(id, full_answer(revision + 1, "u4"), "thread.triage");
        ASSERT_TRUE(drawn());
        if (dismissed)
            click(ToastActionKind::Dismiss);
        const auto clears = bridge.count("mail.notice.clear");
        app().refresh();
        answer_snapshot([&](Snap& s) {
            s.revision = revision + 1;
            s.notice = "Conversation archived";
            s.notice_id = "n8";
            s.notice_count = 1;
            s.notice_can_undo = true;
            s.current_undo_id = "u4";
        });
        ASSERT_TRUE(app().notices.action) << dismissed;
        const auto* answered = app().notices.action->answered();
        ASSERT_NE(answered, nullptr);
        EXPECT_EQ(answered->notice_id, std::optional<std::string>("n8"));
        if (dismissed) {
            ASSERT_EQ(bridge.count("mail.notice.clear"), clears + 1);
            EXPECT_EQ(bridge.last("mail.notice.clear").params["noticeId"], "n8");
            EXPECT_FALSE(drawn()) << "nothing is shown";
        } else {
            EXPECT_EQ(bridge.count("mail.notice.clear"), clears);
            EXPECT_EQ(drawn()->text, "Conversation archived");
        }
    }
}

TEST_F(Toasts, AButtonOfAToastThatChangedSinceItWasDrawnDoesNothing) {
    triage("archive");
    ASSERT_TRUE(drawn());
    const auto old_key = app().notice_key();
    app().discard_later("demo", "demo", "d1", 1, {});
    (void)app().toast_action_for(old_key, ToastActionKind::Undo);
    ASSERT_TRUE(app().notices.action);
    const auto* pending = app().notices.action->pending();
    ASSERT_NE(pending, nullptr);
    EXPECT_FALSE(pending->undo_requested) << "no undo was asked for";
    EXPECT_TRUE(app().notices.discard) << "and the discard stays held";
}

TEST_F(Toasts, DiscardedDraftsAreHeldThenDeletedTogether) {
    app().discard_later("demo", "demo", "d1", 10, {});
    app().discard_later("demo", "demo", "d2", 20, {});
    app().discard_later("demo", "demo", "d1", 15, {});
    auto m = drawn();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "Drafts discarded");
    EXPECT_TRUE(m->show_count);
    EXPECT_EQ(m->count, 2u);
    EXPECT_EQ(app().notices.discard->drafts.at(0).expected_updated_at, 15) << "the larger time";
    EXPECT_TRUE(app().hidden_drafts.contains("d1"));

    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(bridge.count("draft.delete"), 0u);
    tick();
    ASSERT_EQ(bridge.count("draft.delete"), 2u);
    EXPECT_EQ(bridge.sent("draft.delete")[0].params,
              (json{{"accountId", "demo"}, {"draftId", "d1"}, {"expectedUpdatedAt", 15}}));
    EXPECT_FALSE(app().notices.discard);
    EXPECT_TRUE(app().hidden_drafts.contains("d2")) << "hidden until the delete is answered";
}

TEST_F(Toasts, ADiscardBehindADialogOrTheDrawerDoesNotRunOut) {
    app().discard_later("demo", "demo", "d1", 10, {});
    ASSERT_TRUE(drawn());
    app().window_facts.open_layers = {std::string(parvex_client::kDialogLayer)};
    EXPECT_FALSE(drawn()) << "a discard toast hides while an overlay is open";
    for (int i = 0; i < 12; ++i)
        tick();
    EXPECT_EQ(bridge.count("draft.delete"), 0u);
    EXPECT_TRUE(app().notices.discard);

    // An action toast made while the dialog is open is new to it and shows.
    triage("star");
    EXPECT_TRUE(drawn());
}

TEST_F(Toasts, UndoOfADiscardShowsTheDraftsAgainAndReopensOneFromTheComposer) {
    app().discard_later("demo", "demo", "d1", 10, std::nullopt);
    ASSERT_TRUE(drawn());
    click(ToastActionKind::Undo);
    EXPECT_FALSE(app().notices.discard);
    EXPECT_FALSE(app().hidden_drafts.contains("d1"));
    EXPECT_EQ(bridge.count("draft.get"), 0u) << "a list discard only shows the row again";

    app().discard_later("demo", "demo", "d2", 10, true);
    ASSERT_TRUE(drawn());
    click(ToastActionKind::Undo);
    ASSERT_EQ(bridge.count("draft.get"), 1u) << "the composer's draft is reopened";
    EXPECT_EQ(bridge.last("draft.get").params["draftId"], "d2");
    ASSERT_TRUE(app().reopened_discard);
    EXPECT_EQ(app().reopened_discard->draft_id, "d2");
}

TEST_F(Toasts, DiscardsCommittedWhileDisconnectedComeBack) {
    app().discard_later("demo", "demo", "d1", 10, {});
    app().connected = false;
    EXPECT_FALSE(app().commit_discards());
    EXPECT_EQ(bridge.count("draft.delete"), 0u);
    EXPECT_FALSE(app().hidden_drafts.contains("d1"));
}

TEST_F(Toasts, APausedToastDoesNotAge) {
    struct Case {
        const char* what;
        bool active;
        bool hovered;
        bool gone;
    };
    const Case cases[] = {
        {"counting", true, false, true},
        {"window inactive", false, false, false},
        {"pointer on the toast", true, true, false},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        app().window_active = c.active;
        app().notices.hovered = c.hovered;
        app().sync_toast_pause();
        const auto id = triage("star");
        respond(id, full_answer(app().snapshot->revision + 100), "thread.triage");
        for (int i = 0; i < 8; ++i)
            tick();
        EXPECT_EQ(!app().notices.action, c.gone) << c.what;
    }
}

}  // namespace toasts_test
