// The close request: quitting at once when nothing is pending, otherwise waiting for sends and
// saves with a status line that says why, and finishing the quit when the work is done.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/model/draft.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace window_reports_test {
using namespace client_test;
using Snap = parvex_protocol::snapshot::Snapshot;

class Close : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    // A fresh snapshot of the shown view, changed by `change`.
    template <typename F>
    void next_snapshot(F&& change) {
        app().refresh();
        answer_snapshot(std::forward<F>(change));
    }
    // An open composer showing the captured saved draft, with one edit not saved yet.
    void edited_composer() {
        auto read = parvex_base::json::read<parvex_client::model::DraftResult>(load("draft_save"));
        ASSERT_TRUE(read.ok());
        app().install_draft_in("demo", read->draft, false);
        app().composer->saved_edits = app().composer->edits;
        app().composer->body.set_html("<div>Shall we meet at noon?!</div>");
        ++app().composer->edits;
    }
    // Answers every state.snapshot still owed, with `sending` as the engine's send state.
    void answer_snapshots(bool sending) {
        for (const auto& call : bridge.sent("state.snapshot")) {
            if (!app().intents.contains(call.id))
                continue;
            auto s = load_snapshot("snapshot_inbox");
            s.sending_in_flight = sending;
            respond(call.id, snapshot_json(s), "state.snapshot");
        }
    }
};

TEST_F(Close, NothingPendingQuitsAtOnce) {
    const std::string status = app().notices.status;
    const auto calls = bridge.calls.size();
    EXPECT_TRUE(app().request_close());
    EXPECT_FALSE(app().quit_pending);
    EXPECT_FALSE(app().bring_forward_pending);
    EXPECT_EQ(app().notices.status, status);
    EXPECT_EQ(bridge.calls.size(), calls);
}

TEST_F(Close, AQuitWaitsForWhatIsPendingAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* status;
        const char* request;  // what it sends to finish the work
    };
    const Case cases[] = {
        {"a send under way", [this] { next_snapshot([](Snap& s) { s.sending_in_flight = true; }); },
         "Finishing send before quitting…", "state.snapshot"},
        {"an edited draft", [this] { edited_composer(); }, "Saving changes before quitting…",
         "draft.save"},
        {"an unsent quick reply",
         [this] {
             app().quick_replies[{"demo", "demo-0"}].text = "On my way";
         },
         "Saving changes before quitting…", "draft.create"},
        {"a held send whose time has come",
         [this] {
             next_snapshot([&](Snap& s) {
                 s.next_undo_send_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                                           clock.wall.time_since_epoch())
                                           .count() -
                                       1;
             });
         },
         "Finishing send before quitting…", "state.snapshot"},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        c.arrange();
        const auto before = bridge.count(c.request);
        EXPECT_FALSE(app().request_close()) << c.what;
        EXPECT_TRUE(app().quit_pending) << c.what;
        EXPECT_TRUE(app().bring_forward_pending) << c.what;
        EXPECT_EQ(app().notices.status, c.status) << c.what;
        EXPECT_EQ(bridge.count(c.request), before + 1) << c.what;
        EXPECT_EQ(platform.quits, 0) << c.what;
    }
}

TEST_F(Close, AQuitWaitingForASendQuitsWhenTheSendIsDone) {
    next_snapshot([](Snap& s) { s.sending_in_flight = true; });
    ASSERT_FALSE(app().request_close());
    answer_snapshots(true);
    EXPECT_EQ(platform.quits, 0) << "still sending";
    app().refresh();
    answer_snapshots(false);
    EXPECT_EQ(platform.quits, 1);
}

TEST_F(Close, AnEditedDraftIsSavedReadOnlyAndTheQuitEndsWithTheSave) {
    edited_composer();
    ASSERT_FALSE(app().request_close());
    EXPECT_EQ(editor.editable, std::vector<bool>{false}) << "no more typing into a closing draft";
    EXPECT_EQ(bridge.last("draft.save").params["draft"]["html"],
              "<div>Shall we meet at noon?!</div>");
    respond_last("draft.save", load("draft_save"));
    EXPECT_EQ(platform.quits, 1) << app().notices.status;
}

TEST_F(Close, WithoutTheEngineTheQuitWaitsForARestart) {
    edited_composer();
    app().connected = false;
    EXPECT_FALSE(app().request_close());
    EXPECT_EQ(app().notices.status, "Restart the mail engine to save changes before quitting.");
    EXPECT_EQ(bridge.count("draft.save"), 0u);
}

TEST_F(Close, PendingDiscardsAreCommittedBeforeQuitting) {
    app().discard_later("demo", "demo", "d7", 3, std::nullopt);
    EXPECT_FALSE(app().request_close());
    ASSERT_EQ(bridge.count("draft.delete"), 1u);
    EXPECT_FALSE(app().notices.discard);
    respond_last("draft.delete", json{{"ok", true}, {"revision", 8}});
    EXPECT_EQ(platform.quits, 1);
}

}  // namespace window_reports_test
