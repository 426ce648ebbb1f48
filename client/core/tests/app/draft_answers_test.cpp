// Draft answers: whether the engine's copy may replace what the user sees.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/model/draft.hpp"

namespace draft_answers_test {
using namespace client_test;
using app::Intent;
using parvex_client::model::Draft;

Draft captured(const std::string& name) {
    auto r = parvex_base::json::read<parvex_client::model::DraftResult>(load(name));
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->draft : Draft{};
}

class DraftAnswers : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    // A composer showing the captured saved draft, in step with the engine.
    void open_saved() {
        app().install_draft_in("demo", captured("draft_save"), false);
        app().composer->saved_edits = app().composer->edits;
    }
    std::uint64_t dispatch(const std::string& method, Intent intent) {
        return app().dispatch_json(method, json::object(), std::move(intent)).value_or(0);
    }
};

TEST_F(DraftAnswers, ACreatedDraftDoesNotReplaceAnotherDraftBeingEdited) {
    const auto number = ++app().draft_generation;
    const auto id =
        dispatch("draft.create", Intent::ComposeDraft{"demo", {}, {}, number, {}, true});
    open_saved();
    app().composer->body.set_html("<div>my words</div>");
    ++app().composer->edits;
    ++app().draft_generation;  // another draft was asked for since
    respond(id, load("draft_create"));
    EXPECT_EQ(app().composer->draft_id, captured("draft_save").id);
    EXPECT_EQ(app().composer->current_draft().body, "my words");
    EXPECT_EQ(app().notices.status,
              "The requested draft is in Drafts. Your current editor was preserved.");
}

TEST_F(DraftAnswers, ACreatedDraftWhoseDiscardWasCommittedIsIgnored) {
    const auto number = ++app().draft_generation;
    const auto id =
        dispatch("draft.create", Intent::ComposeDraft{"demo", {}, {}, number, {}, false});
    app().hidden_drafts[captured("draft_create").id] = 3;
    respond(id, load("draft_create"));
    EXPECT_FALSE(app().composer);
}

TEST_F(DraftAnswers, AReopenedDiscardChangedElsewhereShowsItsLatestVersion) {
    struct Case {
        std::int64_t recorded_offset;
        bool changed;
    };
    for (const auto& c : {Case{0, false}, Case{-1000, true}}) {
        build();
        show_inbox();
        const auto number = ++app().draft_generation;
        const Draft engine = captured("draft_create");
        app().reopened_discard =
            app::ReopenedDiscard{engine.id, number, engine.version() + c.recorded_offset, true};
        const auto id =
            dispatch("draft.create", Intent::ComposeDraft{"demo", {}, {}, number, {}, false});
        respond(id, load("draft_create"));
        ASSERT_TRUE(app().composer);
        EXPECT_FALSE(app().reopened_discard);
        EXPECT_EQ(app().composer->baseline.has_value(), !c.changed);
        if (c.changed) {
            EXPECT_EQ(app().composer->status,
                      "This draft changed on another device while discarded. This is its latest "
                      "version.");
        } else {
            EXPECT_EQ(app().composer->status, "Empty draft · saved after typing");
        }
    }
}

TEST_F(DraftAnswers, ASaveAnswerAfterMoreTypingSavesAgain) {
    open_saved();
    app().composer->body.set_html("<div>Shall we meet at noon? More.</div>");
    ++app().composer->edits;
    app().save_draft();
    const auto first = bridge.last("draft.save").id;
    app().composer->body.set_html("<div>Shall we meet at noon? More. Even more.</div>");
    ++app().composer->edits;
    respond(first, load("draft_save"));
    EXPECT_EQ(app().composer->status, "Saving…") << "the newer edits went out at once";
    EXPECT_EQ(bridge.count("draft.save"), 2u);
    EXPECT_EQ(bridge.last("draft.save").params["draft"]["html"],
              "<div>Shall we meet at noon? More. Even more.</div>");
    EXPECT_FALSE(bridge.last("draft.save").params["draft"].contains("body"))
        << "an HTML draft is saved from its HTML alone";
}

TEST_F(DraftAnswers, ASaveAnswerInStepShowsTheSavedStatus) {
    open_saved();
    app().composer->content.body += "!";
    ++app().composer->edits;
    app().save_draft();
    respond_last("draft.save", load("draft_save"));
    EXPECT_EQ(app().composer->status, "Saved");
    EXPECT_EQ(app().composer->saved_edits, app().composer->edits);
}

TEST_F(DraftAnswers, ASaveAnswerForAnotherDraftOrAccountIsIgnored) {
    open_saved();
    struct Before {
        std::string draft_id;
        std::uint64_t edits;
        parvex_client::model::Draft loaded;
        std::string status;
    };
    const Before before{app().composer->draft_id, app().composer->edits, app().composer->loaded,
                        app().composer->status};
    for (const auto& mutate : {std::function<void(json&)>([](json& a) { a["draft"]["id"] = "x"; }),
                               std::function<void(json&)>([](json& a) { a["accountId"] = "o"; })}) {
        json answer = load("draft_save");
        mutate(answer);
        const auto id = dispatch("draft.save", Intent::SaveDraft{before.draft_id, before.edits});
        respond(id, answer);
        EXPECT_EQ(app().composer->loaded, before.loaded);
        EXPECT_EQ(app().composer->status, before.status);
    }
}

TEST_F(DraftAnswers, AResumedDraftIsComparedWithWhatTheUserSees) {
    const Draft engine = captured("draft_resume");
    struct Case {
        std::string name;
        std::function<void(parvex_client::composer::Composer&)> setup;
        std::string answer;
        std::string status;
        bool saves;
        parvex_client::composer::SyncState sync;
    };
    using parvex_client::composer::SyncState;
    const Case cases[] = {
        {"equal", [&](auto&) {}, "draft_resume", "Saved · draft recovered", false, SyncState::Idle},
        {"local edits on the loaded copy",
         [&](auto& c) {
             c.loaded = engine;
             c.body.set_html("<div>Shall we meet at one?</div>");
             ++c.edits;
         },
         "draft_resume", "Unsaved changes · connection restored", true, SyncState::Idle},
        {"changed elsewhere", [&](auto& c) { c.body.set_html("<div>mine</div>"); }, "draft_resume",
         "Saved draft changed elsewhere. Your text is preserved below.", false,
         SyncState::Conflict},
        {"missing", [&](auto&) {}, "draft_resume_missing",
         "Saved draft is missing. Your text is preserved below.", false, SyncState::Failed},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        app().install_draft_in("demo", captured("draft_save"), false);
        app().composer->sync = SyncState::Checking;
        c.setup(*app().composer);
        const auto typed = app().composer->current_draft();
        const auto id = dispatch("draft.resume", Intent::ResumeDraft{engine.id});
        respond(id, load(c.answer));
        ASSERT_TRUE(app().composer) << c.name;
        // A recovery that finds newer edits saves them at once ("Saving…" follows its text).
        EXPECT_EQ(app().composer->status, c.saves ? std::string("Saving…") : c.status) << c.name;
        if (c.saves) {
            EXPECT_EQ(bridge.last("draft.save").params["expectedUpdatedAt"], engine.version())
                << c.name << ": the save names the engine's copy";
        }
        EXPECT_EQ(app().composer->sync, c.sync) << c.name;
        EXPECT_EQ(bridge.count("draft.save"), c.saves ? 1u : 0u) << c.name;
        auto now = app().composer->current_draft();
        now.updated_at = typed.updated_at;
        EXPECT_EQ(now, typed) << c.name << ": the user's text stays";
    }
}

TEST_F(DraftAnswers, AResumeAnsweredWithAnotherDraftIsRefused) {
    open_saved();
    json answer = load("draft_resume");
    answer["draft"]["id"] = "another";
    const auto id = dispatch("draft.resume", Intent::ResumeDraft{app().composer->draft_id});
    respond(id, answer);
    EXPECT_EQ(app().notices.status, "Something went wrong. Try again.");
}

TEST_F(DraftAnswers, UndoingASendThatIsGoneOrIntoAnOpenEditor) {
    auto id = dispatch("delivery.undo", Intent::UndoSend{"demo", "d1"});
    const auto snapshots = bridge.count("state.snapshot");
    respond(id, json{{"accountId", "demo"}, {"revision", 4u}, {"draft", nullptr}});
    EXPECT_EQ(app().notices.status, "The send can no longer be undone. Check Sent and Drafts.");
    EXPECT_EQ(bridge.count("state.snapshot"), snapshots + 1);

    open_saved();
    const auto shown = app().composer->draft_id;
    id = dispatch("delivery.undo", Intent::UndoSend{"demo", "d2"});
    json restored = load("draft_create");
    respond(id, restored);
    EXPECT_EQ(app().composer->draft_id, shown);
    EXPECT_EQ(app().notices.status, "Send cancelled. The restored message is in Drafts.");

    app().composer.reset();
    id = dispatch("delivery.undo", Intent::UndoSend{"demo", "d3"});
    respond(id, restored);
    ASSERT_TRUE(app().composer);
    EXPECT_EQ(app().composer->draft_id, captured("draft_create").id);
}

TEST_F(DraftAnswers, ADiscardAnswerStampsTheHiddenDraftWithItsRevision) {
    app().hidden_drafts["d1"] = std::nullopt;
    auto id = dispatch("draft.delete", Intent::DiscardDrafts{"d1", false});
    respond(id, load("draft_delete"));
    EXPECT_EQ(app().hidden_drafts.at("d1"),
              std::optional<std::uint64_t>(load("draft_delete")["revision"].get<std::uint64_t>()));
    app().hidden_drafts["d2"] = std::nullopt;
    id = dispatch("draft.delete", Intent::DiscardDrafts{"d2", true});
    respond(id, load("draft_delete"));
    EXPECT_FALSE(app().hidden_drafts.contains("d2")) << "an untouched draft is simply gone";
}

TEST_F(DraftAnswers, AnUnsubscribeDraftIsFilledWithEscapedHtml) {
    const auto number = ++app().draft_generation;
    auto id = dispatch("draft.create", Intent::UnsubscribeDraft{"list@example.com",
                                                                "unsubscribe",
                                                                "Remove me <now> & forever\nThanks",
                                                                number,
                                                                {},
                                                                {}});
    respond(id, load("draft_create"));
    ASSERT_TRUE(app().composer);
    EXPECT_EQ(app().composer->current_draft().to, "list@example.com");
    EXPECT_EQ(app().composer->current_draft().html,
              std::optional<std::string>(
                  "<div>Remove me &lt;now&gt; &amp; forever</div><div>Thanks</div>"));
    app().composer->body.set_html(app().composer->body.html);
    run_tasks();
    EXPECT_EQ(bridge.count("draft.save"), 1u) << "its autosave starts";
}

}  // namespace draft_answers_test
