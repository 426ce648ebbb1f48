// The quick reply under the open conversation: saving after the quiet period, the engine's
// answers, refused saves and conflicts, Send and "Open in Composer", closing and leaving.
#include <gtest/gtest.h>

#include <cstring>
#include "../support/app_fixture.hpp"

#include "parvex_client/composer/body.hpp"

namespace quick_reply_test {
using namespace client_test;
using parvex_client::composer::QuickReplyKey;
using parvex_client::composer::QuickReplyState;
using parvex_client::composer::QuickSubmit;
using parvex_client::composer::RecipientField;

constexpr const char* kQuote =
    "<div><br></div><blockquote type=\"cite\"><div>old</div></blockquote>";

class QuickReplies : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
        app().show_thread_with("demo-0");
        respond_last("thread.read", load("thread_read"));
        ASSERT_EQ(app().quick_reply_key(), std::optional<QuickReplyKey>(key));
        app().prepare_quick_reply();
        ASSERT_TRUE(app().quick_replies.contains(key));
    }
    parvex_client::composer::QuickReply& reply() { return app().quick_replies.at(key); }
    void type(const std::string& text) { app().quick_reply_text_changed(key, text); }
    // The engine's copy of the quick reply's draft as an answer.
    json draft_answer(const std::string& id, const std::string& html, double updated_at) {
        return {{"accountId", "demo"},
                {"revision", 40},
                {"draft",
                 {{"id", id},
                  {"to", "\"Maya Lindqvist\" <maya@lindqvist-studio.example>"},
                  {"subject", "Re: A little more room to breathe"},
                  {"body", ""},
                  {"html", html},
                  {"format", "html"},
                  {"threadId", "demo-0"},
                  {"updatedAt", updated_at}}}};
    }
    // Types, lets the quiet period pass and answers the create; returns the draft id.
    std::string saved_with(const std::string& text) {
        type(text);
        run_tasks();
        const auto& create = bridge.last("draft.create");
        const std::string id = create.params["draftId"];
        respond(create.id, draft_answer(id, kQuote, 1000));
        const auto& save = bridge.last("draft.save");
        respond(save.id, draft_answer(id, save.params["draft"]["html"], 1001));
        EXPECT_EQ(reply().state, QuickReplyState::Saved);
        EXPECT_EQ(reply().saved_text, text);
        return id;
    }
    const QuickReplyKey key{"demo", "demo-0"};
};

TEST_F(QuickReplies, TheFirstTextCreatesTheReplyDraftAndTheCreateAnswerSavesTheText) {
    type("Sounds good");
    EXPECT_EQ(reply().answered_id, std::optional<std::string>("msg-0"))
        << "the latest message not from the user's own addresses";
    EXPECT_EQ(reply().mode, std::optional<bool>(false));
    EXPECT_EQ(reply().subject, std::optional<std::string>("Re: A little more room to breathe"));
    EXPECT_EQ(bridge.count("draft.create"), 0u) << "nothing before the quiet period";
    type("Sounds good!");
    run_tasks();
    ASSERT_EQ(bridge.count("draft.create"), 1u) << "one request for two quick edits";
    const auto create = bridge.last("draft.create");
    EXPECT_EQ(create.params["threadId"], "demo-0");
    EXPECT_EQ(create.params["messageId"], "msg-0");
    EXPECT_EQ(create.params["mode"], "reply");
    EXPECT_EQ(create.params["format"], "html");
    const std::string id = create.params["draftId"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(reply().state, QuickReplyState::Creating);

    type("Sounds good! See you");  // typed while the create is out
    run_tasks();
    EXPECT_EQ(bridge.count("draft.create"), 1u);
    EXPECT_EQ(bridge.count("draft.save"), 0u);

    respond(create.id, draft_answer(id, kQuote, 1000));
    ASSERT_EQ(bridge.count("draft.save"), 1u) << "the answer saves the current text at once";
    const auto save = bridge.last("draft.save");
    EXPECT_EQ(save.params["expectedUpdatedAt"], 1000);
    EXPECT_EQ(save.params["draft"]["id"], id);
    EXPECT_EQ(save.params["draft"]["html"],
              parvex_client::composer::text_html("Sounds good! See you") + kQuote);
    respond(save.id, draft_answer(id, save.params["draft"]["html"], 1001));
    EXPECT_EQ(reply().state, QuickReplyState::Saved);
    EXPECT_EQ(reply().saved_text, "Sounds good! See you");
    EXPECT_FALSE(reply().has_unsaved_or_inflight());
    ASSERT_TRUE(app().paging.reader_draft);
    EXPECT_EQ(app().paging.reader_draft->preview, "Sounds good! See you");
    EXPECT_EQ(app().paging.reader_draft->recipients, "Maya Lindqvist");
}

TEST_F(QuickReplies, TypingAndErasingWithinTheQuietPeriodSendsNothing) {
    type("x");
    type("");
    run_tasks();
    EXPECT_EQ(bridge.count("draft.create"), 0u);
    EXPECT_EQ(reply().state, QuickReplyState::NoDraft);
}

TEST_F(QuickReplies, FlushesOfASavedReply) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<bool> mode;
        const char* request;  // none: nothing is sent
    };
    for (const Case& c : {Case{"unchanged", "Hello", {}, nullptr},
                          Case{"trailing spaces count", "Hello  ", {}, "draft.save"},
                          Case{"white space only deletes", " \n ", {}, "draft.delete"},
                          Case{"another mode saves", "Hello", true, "draft.save"}}) {
        SetUp();
        const std::string id = saved_with("Hello");
        const auto calls = bridge.calls.size();
        if (c.mode)
            app().set_quick_reply_mode(*c.mode);
        if (c.text != "Hello")
            type(c.text);
        run_tasks();
        if (!c.request) {
            EXPECT_EQ(bridge.calls.size(), calls) << c.name;
            continue;
        }
        ASSERT_EQ(bridge.calls.size(), calls + 1) << c.name;
        EXPECT_EQ(bridge.calls.back().method, c.request) << c.name;
        if (std::string(c.request) == "draft.delete") {
            EXPECT_EQ(bridge.calls.back().params["draftId"], id);
            EXPECT_FALSE(app().paging.reader_draft) << "the row's draft goes at once";
        }
    }
}

TEST_F(QuickReplies, TheHtmlLimitIsInclusive) {
    saved_with("Hello");
    const std::size_t overhead =
        parvex_client::composer::text_html("a").size() - 1 + std::strlen(kQuote);
    const std::string fits(parvex_client::composer::kQuickReplyHtmlLimit - overhead, 'a');
    type(fits);
    run_tasks();
    ASSERT_EQ(parvex_client::composer::text_html(fits).size() + std::strlen(kQuote),
              parvex_client::composer::kQuickReplyHtmlLimit);
    ASSERT_EQ(std::strlen(kQuote), std::string(kQuote).size());
    ASSERT_EQ(bridge.count("draft.save"), 2u) << "exactly the limit is saved";
    const auto save = bridge.last("draft.save");
    respond(save.id, draft_answer(reply().engine_copy->id, save.params["draft"]["html"], 1002));
    type(fits + "a");
    run_tasks();
    EXPECT_EQ(bridge.count("draft.save"), 2u) << "one byte more is refused";
    EXPECT_EQ(reply().text, fits + "a") << "the text stays";
    EXPECT_EQ(reply().state, QuickReplyState::Saved);
}

TEST_F(QuickReplies, ARefusedSaveWhoseEngineCopyIsUnchangedSavesAgain) {
    const std::string id = saved_with("Hello");
    const auto engine = reply().engine_copy;
    type("Hello again");
    run_tasks();
    fail(bridge.last("draft.save").id, load_error("error_draft_save_changed"));
    ASSERT_EQ(reply().state, QuickReplyState::Checking);
    const auto check = bridge.last("draft.resume");
    EXPECT_EQ(check.params["draftId"], id);
    json remote = draft_answer(id, engine->html.value_or(""), 1500);
    respond(check.id, remote);
    ASSERT_EQ(bridge.count("draft.save"), 3u) << "saved again over the engine's copy";
    EXPECT_EQ(bridge.last("draft.save").params["expectedUpdatedAt"], 1500);
    EXPECT_FALSE(app().composer);
}

TEST_F(QuickReplies, AConflictMovesTheTextIntoTheComposer) {
    struct Case {
        const char* name;
        bool missing;
        const char* status;
    };
    for (const Case c :
         {Case{"changed elsewhere", false,
               "Saved draft changed elsewhere. Your text is preserved below."},
          Case{"missing", true, "Saved draft is missing. Your text is preserved below."}}) {
        SetUp();
        const std::string id = saved_with("Hello");
        type("Hello, my edit");
        run_tasks();
        fail(bridge.last("draft.save").id, load_error("error_draft_save_changed"));
        json remote = c.missing ? json{{"accountId", "demo"}, {"revision", 41}, {"draft", nullptr}}
                                : draft_answer(id, "<div>Someone else</div>", 1600);
        respond(bridge.last("draft.resume").id, remote);
        ASSERT_TRUE(app().composer) << c.name;
        const auto& composer = *app().composer;
        EXPECT_EQ(composer.status, c.status) << c.name;
        EXPECT_TRUE(composer.recovering()) << c.name;
        EXPECT_EQ(composer.body.html, parvex_client::composer::text_html("Hello, my edit") + kQuote)
            << c.name;
        EXPECT_EQ(composer.recipient_value(RecipientField::To),
                  "\"Maya Lindqvist\" <maya@lindqvist-studio.example>")
            << c.name;
        EXPECT_EQ(composer.subject.text, "Re: A little more room to breathe") << c.name;
        EXPECT_EQ(reply().text, "") << c.name << ": the quick reply is cleared";
        EXPECT_EQ(reply().state, QuickReplyState::NoDraft) << c.name;
        app().composer.reset();
    }
}

TEST_F(QuickReplies, ACreateAnswerAfterTheReplyWasClearedChangesNothing) {
    type("Hi");
    run_tasks();
    const auto create = bridge.last("draft.create");
    app().reset_quick_reply(key);
    const auto calls = bridge.calls.size();
    respond(create.id, draft_answer(create.params["draftId"], kQuote, 1000));
    EXPECT_EQ(reply().state, QuickReplyState::NoDraft);
    EXPECT_EQ(bridge.calls.size(), calls);
}

TEST_F(QuickReplies, OpenInComposerCarriesTheUnsavedTextAndTheOtherModesRecipients) {
    const std::string id = saved_with("Hello");
    // The answered message has a separate reply-all set.
    app().conversation.thread->thread.messages.back().reply_all =
        parvex_protocol::reader::ReplyTargets{"all@x.org", std::string("cc@x.org"), {}};
    app().set_quick_reply_mode(true);
    type("Hello all");
    const auto saves = bridge.count("draft.save");
    app().submit_quick_reply(false);
    ASSERT_TRUE(app().composer) << "a saved, idle quick reply expands at once";
    const auto& composer = *app().composer;
    EXPECT_EQ(composer.draft_id, id);
    EXPECT_FALSE(composer.full_page);
    EXPECT_EQ(composer.body.html, parvex_client::composer::text_html("Hello all") + kQuote);
    EXPECT_EQ(composer.recipient_value(RecipientField::To), "all@x.org");
    EXPECT_EQ(composer.recipient_value(RecipientField::Cc), "cc@x.org");
    EXPECT_TRUE(composer.show_cc);
    EXPECT_EQ(composer.reply_mode, parvex_client::composer::ReplyMode::ReplyAll);
    EXPECT_FALSE(composer.baseline) << "edited: never dropped as untouched";
    EXPECT_GT(composer.edits, composer.saved_edits) << "the carried edit is the composer's to save";
    EXPECT_EQ(reply().text, "");
    EXPECT_EQ(reply().state, QuickReplyState::NoDraft);
    run_tasks();
    EXPECT_EQ(bridge.count("draft.save"), saves + 1) << "the composer saves it, once";
    EXPECT_EQ(bridge.last("draft.save").params["draft"]["to"], "all@x.org");
}

TEST_F(QuickReplies, OpenInComposerOnAnEmptyReplyStartsAnOrdinaryReply) {
    app().submit_quick_reply(false);
    ASSERT_EQ(bridge.count("draft.create"), 1u);
    EXPECT_EQ(bridge.last("draft.create").params["mode"], "reply");
    EXPECT_FALSE(bridge.last("draft.create").params.contains("draftId"));
    EXPECT_TRUE(app().composer) << "the reply opens at once";
}

TEST_F(QuickReplies, SendRightAfterTypingSavesFirstThenSendsThroughTheComposer) {
    const std::string id = saved_with("Hello");
    type("Hello, sent");
    app().submit_quick_reply(true);
    EXPECT_EQ(reply().submit, QuickSubmit::Send);
    EXPECT_FALSE(app().composer);
    EXPECT_EQ(app().quick_reply_view().status, std::optional<std::string>("Sending…"));
    EXPECT_TRUE(app().quick_reply_view().read_only) << "no typing while the send waits";
    const auto save = bridge.last("draft.save");
    EXPECT_FALSE(save.params["draft"].contains("body")) << "an HTML draft carries no body";
    respond(save.id, draft_answer(id, save.params["draft"]["html"], 1800));
    ASSERT_TRUE(app().composer);
    EXPECT_EQ(app().composer->quick_reply, std::optional<QuickReplyKey>(key));
    ASSERT_EQ(bridge.count("delivery.queue"), 1u) << "the saved draft is queued at once";
    EXPECT_EQ(bridge.last("delivery.queue").params["draftId"], id);
    EXPECT_TRUE(app().quick_reply_view().card) << "the card stays while the composer sends";
    EXPECT_EQ(app().quick_reply_view().status, std::optional<std::string>(app().composer->status))
        << "the composer carrying it speaks for it";
}

TEST_F(QuickReplies, ReplyAllOnTheConversationTakesTheTypedQuickReplyIntoTheComposer) {
    type("Typed here first");
    app().compose_message("reply-all");
    ASSERT_EQ(bridge.count("draft.create"), 1u);
    const auto create = bridge.last("draft.create");
    EXPECT_TRUE(create.params.contains("draftId")) << "the quick reply's own draft, not a new one";
    EXPECT_EQ(create.params["mode"], "reply-all") << "the mode that was pressed";
    EXPECT_FALSE(app().composer);
    respond(create.id, draft_answer(create.params["draftId"], kQuote, 1000));
    ASSERT_TRUE(app().composer);
    EXPECT_EQ(app().composer->body.html,
              parvex_client::composer::text_html("Typed here first") + kQuote);
    EXPECT_EQ(app().composer->reply_mode, parvex_client::composer::ReplyMode::ReplyAll);
    EXPECT_EQ(reply().text, "");
}

TEST_F(QuickReplies, SendWithBlankTextDoesNothing) {
    type("   ");
    app().submit_quick_reply(true);
    EXPECT_EQ(reply().submit, QuickSubmit::None);
    EXPECT_EQ(bridge.count("draft.create"), 0u);
}

TEST_F(QuickReplies, ClosingAndLeaving) {
    app().open_quick_reply_with(false);
    EXPECT_TRUE(app().quick_reply_view().card);
    app().close_quick_reply();
    EXPECT_FALSE(app().quick_reply_view().card) << "nothing to save: the bar is back at once";
    EXPECT_EQ(bridge.count("draft.create"), 0u);

    const std::string id = saved_with("Kept");
    app().open_quick_reply_with(false);
    type("Kept, changed");
    app().close_quick_reply();
    EXPECT_TRUE(reply().closing);
    const auto save = bridge.last("draft.save");
    respond(save.id, draft_answer(id, save.params["draft"]["html"], 1900));
    EXPECT_EQ(reply().text, "") << "settled into the conversation's draft";
    EXPECT_EQ(reply().state, QuickReplyState::NoDraft);
    ASSERT_TRUE(app().paging.reader_draft);
    EXPECT_EQ(app().paging.reader_draft->id, id);
    EXPECT_EQ(app().quick_reply_resumes()->id, id);
    EXPECT_EQ(app().quick_reply_view().open_label, "Continue Draft");
    EXPECT_EQ(app().quick_reply_menu_rows().front().label, "Continue Draft");
}

TEST_F(QuickReplies, OpeningAnotherConversationDropsAPendingExpandAndSavesTheText) {
    type("Draft text");
    app().submit_quick_reply(false);
    EXPECT_EQ(reply().submit, QuickSubmit::Expand);
    app().show_thread_with("demo-2");
    EXPECT_EQ(reply().submit, QuickSubmit::None);
    EXPECT_TRUE(reply().closing);
    const auto create = bridge.last("draft.create");
    respond(create.id, draft_answer(create.params["draftId"], kQuote, 1000));
    EXPECT_FALSE(app().composer) << "the dropped expand opens nothing";
    EXPECT_EQ(bridge.count("draft.save"), 1u) << "the text is saved";
}

TEST_F(QuickReplies, TheBarsTexts) {
    auto v = app().quick_reply_view();
    ASSERT_TRUE(v.shown);
    EXPECT_FALSE(v.card);
    EXPECT_EQ(v.preview, "Reply to Maya Lindqvist…");
    EXPECT_FALSE(v.send_enabled);
    type("a\nb");
    v = app().quick_reply_view();
    EXPECT_EQ(v.preview, "a");
    EXPECT_TRUE(v.send_enabled);
    app().open_quick_reply_with(false);
    v = app().quick_reply_view();
    EXPECT_TRUE(v.card);
    EXPECT_EQ(v.recipients, "To Maya Lindqvist");
    EXPECT_EQ(v.text_height, 78);
    type(std::string(11, '\n'));
    EXPECT_EQ(app().quick_reply_view().text_height, 208);
}

}  // namespace quick_reply_test
