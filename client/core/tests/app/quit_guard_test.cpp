// The quit guard waits for every request that would lose work if the client ended now, and lets
// the quit go once they are answered.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"

namespace quit_guard_test {
using namespace client_test;

class QuitWaits : public AppFixture {};

TEST_F(QuitWaits, WaitsForDraftRequestsAndMailboxWritesUntilTheyAreAnswered) {
    struct Case {
        const char* what;
        app::Intent intent;
        bool waits;
    };
    const std::vector<Case> cases = {
        {"a new draft", app::Intent::ComposeDraft{}, true},
        {"a quick reply's draft", app::Intent::QuickReply{}, true},
        {"a discard", app::Intent::DiscardDrafts{}, true},
        {"an unsubscribe draft", app::Intent::UnsubscribeDraft{}, true},
        {"a draft set aside", app::Intent::DetachDraft{}, true},
        {"a mailbox change", app::Intent::Mutation{}, true},
        {"a triage of the list", app::Intent::ListTriage{}, true},
        {"a label removal", app::Intent::LabelRemoval{}, true},
        {"a new label", app::Intent::LabelName{}, true},
        {"an undo of a send", app::Intent::UndoSend{}, true},
        {"a scheduled send edited", app::Intent::EditScheduled{}, true},
        {"a reminder or snooze", app::Intent::RemindOrSnooze{}, true},
        {"a conversation triage", app::Intent::ThreadTriage{}, true},
        {"a split saved", app::Intent::Split{}, true},
        {"a snapshot", app::Intent::Snapshot{}, false},
        {"a search", app::Intent::Search{}, false},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        const auto quits = platform.quits;
        app().intents.emplace(9'999, c.intent);
        EXPECT_EQ(app().quit_has_pending_work(), c.waits) << c.what;
        EXPECT_EQ(app().request_close(), !c.waits) << c.what;
        if (c.waits) {
            EXPECT_EQ(app().notices.status, "Saving changes before quitting…") << c.what;
            EXPECT_EQ(platform.quits, quits) << c.what;
            // Nothing else holds the quit: it goes once the request is answered.
            app().intents.erase(9'999);
            app().finish_pending_quit();
            EXPECT_EQ(platform.quits, quits + 1) << c.what;
        }
    }
}

TEST_F(QuitWaits, WaitsForUnsavedSettings) {
    show_inbox();
    app().settings_panel.unsaved = true;
    EXPECT_TRUE(app().quit_has_pending_work());
    app().settings_panel.unsaved = false;
    app().settings_panel.operation = "split.save";
    EXPECT_TRUE(app().quit_has_pending_work());
    app().settings_panel.operation.reset();
    EXPECT_FALSE(app().quit_has_pending_work());
}

}  // namespace quit_guard_test
