// The composer's life in MailApp: autosave, safe close, the body's reads and page events, and
// recipient editing, driven through the fake bridge and a fake editor page.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/composer/body.hpp"

namespace composer_test {
using namespace client_test;
using parvex_client::composer::ReadState;
using parvex_client::composer::RecipientField;
using parvex_client::composer::SyncState;
using parvex_client::model::Draft;

Draft saved_draft() {
    auto r = parvex_base::json::read<parvex_client::model::DraftResult>(load("draft_save"));
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->draft : Draft{};
}

class Composer : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    // The captured saved draft in the composer; with a page that reported "ready" when `page`.
    void open(bool page = false) {
        editor.make_editors = page;
        app().install_draft_in("demo", saved_draft(), false);
        if (page)
            page_says({{"type", "ready"}, {"version", 1}});
    }
    void page_says(const json& event) {
        editor.last->events.push_back(event.dump());
        app().editor_events(app().composer->body.id);
    }
    // The page answers the newest "getHTML" with this HTML and version.
    void answer_read(const std::string& html, std::uint64_t version) {
        auto& shared = *editor.last;
        std::uint64_t number = 0;
        for (std::size_t i = 0; i < shared.commands.size(); ++i) {
            if (shared.commands[i]["type"] == "getHTML")
                number = shared.numbers[i];
        }
        page_says(
            {{"type", "reply"},
             {"id", number},
             {"result",
              {{"ok", true}, {"html", html}, {"version", version}, {"empty", html.empty()}}}});
    }
    std::size_t commands(const std::string& type) const {
        std::size_t n = 0;
        for (const auto& c : editor.last->commands)
            n += c["type"] == type;
        return n;
    }
};

TEST_F(Composer, ABurstOfEditsSavesOnceAfterTheLast) {
    open();
    for (int i = 0; i < 10; ++i) {
        app().composer->body.set_html("<div>" + std::string(static_cast<std::size_t>(i + 1), 'x') +
                                      "</div>");
        app().draft_changed();
    }
    EXPECT_EQ(app().composer->status, "Unsaved changes");
    EXPECT_EQ(bridge.count("draft.save"), 0u);
    run_tasks();
    ASSERT_EQ(bridge.count("draft.save"), 1u) << "only the task of the last edit saves";
    EXPECT_EQ(bridge.last("draft.save").params["draft"]["html"], "<div>xxxxxxxxxx</div>");
    EXPECT_EQ(bridge.last("draft.save").params["expectedUpdatedAt"], saved_draft().version());
    EXPECT_EQ(app().composer->status, "Saving…");
}

TEST_F(Composer, NothingSavesOutsideTheReadyState) {
    struct Case {
        SyncState state;
        const char* status;
    };
    const Case cases[] = {
        {SyncState::Creating, "Creating draft. Your edits remain in this window."},
        {SyncState::Checking, "Checking saved draft. Your edits remain in this window."},
        {SyncState::Interrupted, "Not saved until the mail engine restarts."},
        {SyncState::Conflict, "Conflict. Your edits remain here; save a copy or reload saved."},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        open();
        app().composer->sync = c.state;
        app().draft_changed();
        run_tasks();
        app().save_draft();
        EXPECT_EQ(app().composer->status, c.status);
        EXPECT_EQ(bridge.count("draft.save"), 0u) << c.status;
        EXPECT_EQ(app().composer->edits, 1u);
    }
}

TEST_F(Composer, TheBodySizeLimitIsInclusive) {
    for (std::size_t extra : {0u, 1u}) {
        build();
        show_inbox();
        open();
        // 204,800 bytes as a JSON string: 204,798 characters and the two quotation marks.
        app().composer->body.set_html(std::string(204'798 + extra, 'a'));
        ASSERT_EQ(app().composer->body.bytes, 204'800 + extra);
        app().draft_changed();
        run_tasks();
        EXPECT_EQ(bridge.count("draft.save"), extra == 0 ? 1u : 0u);
        if (extra) {
            EXPECT_EQ(app().composer->status,
                      "Too long to save. Shorten the message and it saves again.");
        }
    }
}

TEST_F(Composer, ASaveTaskForAnotherDraftDoesNothing) {
    open();
    app().draft_changed();
    Draft other = saved_draft();
    other.id = "other";
    app().install_draft_in("demo", other, false);
    run_tasks();
    EXPECT_EQ(bridge.count("draft.save"), 0u);
    EXPECT_EQ(app().composer->draft_id, "other");
}

TEST_F(Composer, ASaveReadsTheBodyFirstWhenThePageHasNewerTyping) {
    open(true);
    EXPECT_EQ(commands("load"), 1u) << "the ready page gets the client's copy";
    answer_read("<div>Shall we meet at noon?</div>", 0);
    EXPECT_EQ(app().composer->body.read_state, ReadState::Fresh);
    page_says(
        {{"type", "change"}, {"html", "<div>Noon works</div>"}, {"version", 3}, {"empty", false}});
    EXPECT_EQ(app().composer->edits, 1u);
    // More typing the page has not reported yet: the version it reports later is newer.
    page_says(
        {{"type", "change"}, {"html", "<div>Noon works</div>"}, {"version", 4}, {"empty", false}});
    EXPECT_FALSE(app().composer->body.current());
    run_tasks();
    EXPECT_EQ(bridge.count("draft.save"), 0u) << "the body is read before the save";
    EXPECT_EQ(commands("getHTML"), 2u);
    answer_read("<div>Noon works for me</div>", 5);
    ASSERT_EQ(bridge.count("draft.save"), 1u);
    EXPECT_EQ(bridge.last("draft.save").params["draft"]["html"], "<div>Noon works for me</div>");
}

TEST_F(Composer, ReadAnswersAreJudged) {
    struct Case {
        const char* name;
        bool quiet;
        bool outdated;
        std::uint64_t version;  // the page already reported version 4
        bool same_html;
        ReadState after;
        std::size_t reads;  // "getHTML" commands in the end
    };
    const Case cases[] = {
        {"wanted, current", false, false, 4, false, ReadState::Fresh, 1},
        {"wanted, older than a report", false, false, 3, false, ReadState::Pending, 2},
        {"wanted, outdated", false, true, 9, false, ReadState::Pending, 2},
        {"quiet, matching", true, false, 4, true, ReadState::Fresh, 1},
        {"quiet, older", true, false, 3, true, ReadState::Stale, 1},
        {"quiet, outdated", true, true, 9, true, ReadState::Pending, 2},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        open(true);
        page_says({{"type", "change"}, {"html", "<div>a</div>"}, {"version", 4}});
        auto& body = app().composer->body;
        ASSERT_EQ(body.read_state, ReadState::Pending) << "the quiet read of the load";
        body.read_quiet = c.quiet;
        body.read_outdated = c.outdated;
        answer_read(c.same_html ? "<div>a</div>" : "<div>ab</div>", c.version);
        EXPECT_EQ(app().composer->body.read_state, c.after) << c.name;
        EXPECT_EQ(commands("getHTML"), c.reads) << c.name;
    }
}

TEST_F(Composer, ARefusedWantedReadAbandonsWhatWaited) {
    open(true);
    app().quit_pending = true;
    app().composer->body.read();
    app().composer->body.read_quiet = false;
    auto& shared = *editor.last;
    page_says({{"type", "reply"},
               {"id", shared.numbers.back()},
               {"result", {{"ok", false}, {"error", "timeout"}}}});
    EXPECT_FALSE(app().quit_pending);
    EXPECT_EQ(app().composer->status,
              "Couldn't read the message, so nothing was sent or closed. Try again.");
}

TEST_F(Composer, CloseWaitsForTheSaveThenCloses) {
    open();
    app().composer->body.set_html("<div>typed</div>");
    app().draft_changed();
    app().close_composer();
    ASSERT_TRUE(app().composer) << "unsaved: the close waits";
    EXPECT_TRUE(app().composer->closing);
    ASSERT_EQ(bridge.count("draft.save"), 1u);
    json answer = load("draft_save");
    answer["draft"]["html"] = "<div>typed</div>";
    respond_last("draft.save", answer);
    EXPECT_FALSE(app().composer) << "closed once the save landed";
    EXPECT_EQ(bridge.count("draft.delete"), 0u);
}

TEST_F(Composer, ClosingPaths) {
    struct Case {
        const char* name;
        bool connected;
        bool edited;
        bool pristine;
        bool open_after;
        std::size_t deletes;
        const char* status;
    };
    const Case cases[] = {
        {"saved", true, false, false, false, 0, nullptr},
        {"untouched new draft", true, false, true, false, 1, nullptr},
        {"engine stopped, unsaved", false, true, false, true, 0,
         "Restart the mail engine to save before closing."},
        {"engine stopped, saved", false, false, false, false, 0, nullptr},
    };
    for (const auto& c : cases) {
        build();
        show_inbox();
        app().install_draft_in("demo", saved_draft(), c.pristine);
        if (c.edited)
            app().draft_changed();
        if (!c.connected)
            deliver(rpc::Failed{"gone"});
        app().close_composer();
        EXPECT_EQ(app().composer.has_value(), c.open_after) << c.name;
        EXPECT_EQ(bridge.count("draft.delete"), c.deletes) << c.name;
        if (c.status) {
            EXPECT_EQ(app().composer->status, c.status) << c.name;
            EXPECT_FALSE(app().composer->closing) << c.name;
        }
    }
}

TEST_F(Composer, DiscardSavesPendingEditsThenHandsTheDraftToTheUndoableDiscard) {
    open();
    app().composer->body.set_html("<div>last words</div>");
    app().draft_changed();
    app().delete_draft();
    ASSERT_TRUE(app().composer);
    respond_last("draft.save", load("draft_save"));
    EXPECT_FALSE(app().composer);
    ASSERT_TRUE(app().notices.discard);
    ASSERT_EQ(app().notices.discard->drafts.size(), 1u);
    EXPECT_EQ(app().notices.discard->drafts[0].draft_id, saved_draft().id);
    EXPECT_TRUE(app().notices.discard->drafts[0].untouched.has_value()) << "from the composer";
    EXPECT_TRUE(app().hidden_drafts.contains(saved_draft().id));
}

TEST_F(Composer, AFailedStaleSaveChecksTheEngineCopy) {
    open();
    app().draft_changed();
    run_tasks();
    fail(bridge.last("draft.save").id, load_error("error_draft_save_changed"));
    EXPECT_EQ(app().composer->sync, SyncState::Checking);
    EXPECT_EQ(app().composer->status, "Checking saved draft…");
    EXPECT_EQ(bridge.count("draft.resume"), 1u);
    EXPECT_FALSE(app().composer->save_in_flight);
}

TEST_F(Composer, PageEvents) {
    open(true);
    answer_read("<div>Shall we meet at noon?</div>", 0);
    page_says({{"type", "state"}, {"bold", true}, {"quoteLevel", 2}});
    EXPECT_TRUE(app().composer->body.format.bold);
    EXPECT_EQ(app().format_menu_updates, 1u);
    page_says({{"type", "state"}, {"bold", true}, {"quoteLevel", 1}});
    EXPECT_EQ(app().format_menu_updates, 1u) << "a quote level alone leaves the check marks";
    page_says({{"type", "state"}, {"quoteLevel", -1}});
    EXPECT_EQ(app().composer->body.format, parvex_client::composer::Format{});
    page_says({{"type", "height"}, {"height", 120.5}});
    EXPECT_EQ(app().composer->body.height, 120.5f);
    page_says({{"type", "fileDrag"}, {"active", true}});
    EXPECT_TRUE(app().composer->body.file_drag);
    page_says({{"type", "files"}, {"paths", json::array()}});
    EXPECT_FALSE(app().composer->body.file_drag);
    EXPECT_FALSE(app().composer->pending_action);
    page_says({{"type", "files"}, {"paths", {"/tmp/a.pdf"}}});
    EXPECT_EQ(bridge.count("draft.attach"), 1u);
    EXPECT_EQ(bridge.last("draft.attach").params["paths"], json({"/tmp/a.pdf"}));
}

TEST_F(Composer, ARestartedPageShowsTheNoticeAndReloadsTheCopy) {
    open(true);
    answer_read("<div>Shall we meet at noon?</div>", 0);
    page_says({{"type", "terminated"}});
    EXPECT_TRUE(app().composer->body.restarted);
    EXPECT_EQ(app().composer->status,
              "The editor restarted. The last moment of typing may be missing.");
    EXPECT_TRUE(app().composer) << "nothing was waiting: nothing abandoned";
    const auto loads = commands("load");
    page_says({{"type", "ready"}, {"version", 1}});
    EXPECT_EQ(commands("load"), loads + 1);
    EXPECT_EQ(editor.last->commands.back()["type"], "getHTML");
}

TEST_F(Composer, TheLinkFieldAppliesOrRemovesTheLink) {
    open(true);
    page_says({{"type", "state"}, {"link", "https://a.example/"}});
    page_says({{"type", "key"}, {"name", "link"}});
    ASSERT_TRUE(app().composer->link_field);
    EXPECT_EQ(app().composer->link_field->input.text, "https://a.example/");
    app().composer->link_field->input.text = "  ";
    app().apply_link();
    EXPECT_FALSE(app().composer->link_field);
    EXPECT_EQ(editor.last->commands.back(), json({{"type", "command"}, {"name", "unlink"}}));
    app().open_link_field(true);
    app().composer->link_field->input.text = "example.org";
    app().apply_link();
    EXPECT_EQ(editor.last->commands.back(), json({{"type", "setLink"}, {"href", "example.org"}}));
}

TEST_F(Composer, FormattingNeedsAReadyPage) {
    open();
    app().format_action("bold");
    EXPECT_FALSE(editor.last) << "no page: nothing sent";
    build();
    show_inbox();
    open(true);
    app().format_action("quote");
    EXPECT_EQ(editor.last->commands.back(), json({{"type", "command"}, {"name", "increaseQuote"}}));
    page_says({{"type", "state"}, {"quoteLevel", 1}});
    app().format_action("quote");
    EXPECT_EQ(editor.last->commands.back(), json({{"type", "command"}, {"name", "decreaseQuote"}}));
}

TEST_F(Composer, TypingAnAddressAndACommaMakesAChipUndoneInOneStep) {
    open();
    auto& c = *app().composer;
    app().set_window_focus(c.input(RecipientField::To).focus);
    auto type = [&](const std::string& text) {
        c.input(RecipientField::To).text = text;
        c.input(RecipientField::To).selection =
            parvex_client::composer::InputSelection::caret(text.size());
        app().recipient_input_changed(RecipientField::To);
    };
    type("a");
    type("a@x.org");
    type("a@x.org,");
    ASSERT_EQ(c.fields[RecipientField::To].chips.size(), 1u);
    EXPECT_EQ(c.input(RecipientField::To).text, "");
    EXPECT_EQ(c.recipient_value(RecipientField::To), "a@x.org");
    EXPECT_EQ(c.input(RecipientField::To).placeholder, "");
    EXPECT_TRUE(app().recipient_undo(false));
    EXPECT_TRUE(c.fields[RecipientField::To].chips.empty());
    EXPECT_EQ(c.input(RecipientField::To).text, "a@x.org");
    EXPECT_EQ(c.input(RecipientField::To).placeholder, "Recipients");
    EXPECT_EQ(bridge.last("composer.suggest").params["value"], "a@x.org");
}

TEST_F(Composer, CommittingAndBackspacing) {
    open();
    auto& c = *app().composer;
    auto& input = c.input(RecipientField::To);
    app().set_window_focus(input.focus);
    // White space: emptied, not an edit.
    input.text = "   ";
    EXPECT_FALSE(app().commit_pending_recipient(RecipientField::To));
    EXPECT_EQ(input.text, "");
    EXPECT_EQ(c.edits, 0u);
    input.text = "b@y.org";
    EXPECT_TRUE(app().commit_pending_recipient(RecipientField::To));
    EXPECT_EQ(c.edits, 1u);
    // The same address again: the input empties, no chip is added, and it is a change.
    input.text = "B@Y.ORG";
    EXPECT_TRUE(app().commit_pending_recipient(RecipientField::To));
    EXPECT_EQ(c.fields[RecipientField::To].chips.size(), 1u);
    EXPECT_EQ(input.text, "");
    // Backspace at the start selects the last chip, a second removes it; typed text stays.
    input.set_value("typed");
    input.selection = parvex_client::composer::InputSelection::caret(0);
    EXPECT_TRUE(app().recipient_backspace());
    EXPECT_TRUE(c.fields[RecipientField::To].selection.chip());
    EXPECT_TRUE(app().recipient_backspace());
    EXPECT_TRUE(c.fields[RecipientField::To].chips.empty());
    EXPECT_EQ(input.text, "typed");
}

TEST_F(Composer, SuggestionsOnlyShowForTheCurrentText) {
    open();
    auto& c = *app().composer;
    auto& input = c.input(RecipientField::To);
    app().set_window_focus(input.focus);
    std::vector<std::uint64_t> ids;
    for (const std::string text : {"a", "an", "ann"}) {
        input.text = text;
        input.selection = parvex_client::composer::InputSelection::caret(text.size());
        app().recipient_input_changed(RecipientField::To);
        ids.push_back(bridge.last("composer.suggest").id);
    }
    const json contacts = {{"accountId", "demo"},
                           {"contacts",
                            {{{"name", "Lee, Ann"}, {"email", "ann@x.org"}, {"completed", ""}},
                             {{"name", ""}, {"email", ""}, {"completed", "team@x.org"}}}}};
    respond(ids[2], contacts);
    respond(ids[0], contacts);  // an older text's answer arrives last
    ASSERT_TRUE(c.suggestions);
    EXPECT_EQ(c.suggestions->query, "ann");
    EXPECT_TRUE(app().active_recipient_suggestion());
    EXPECT_TRUE(app().move_recipient_suggestion(-1));
    EXPECT_EQ(c.highlighted_suggestion, 0u);
    app().choose_recipient(0);
    ASSERT_EQ(c.fields[RecipientField::To].chips.size(), 1u);
    EXPECT_EQ(c.fields[RecipientField::To].chips[0].raw, "\"Lee, Ann\" <ann@x.org>");
    EXPECT_EQ(c.fields[RecipientField::To].chips[0].label(), "Lee, Ann");
    EXPECT_EQ(input.text, "");
    EXPECT_FALSE(c.suggestions);
}

TEST_F(Composer, AReplyStartedLocallyKeepsWhatWasTyped) {
    app().begin_reply("t1", "reply-all");
    ASSERT_TRUE(app().composer);
    EXPECT_EQ(app().composer->sync, SyncState::Creating);
    EXPECT_FALSE(app().composer->saved()) << "no draft id yet";
    app().composer->input(RecipientField::To).set_value("me@x.org");
    app().composer->body.set_html("<div>Thanks</div>");
    app().draft_changed();
    run_tasks();
    EXPECT_EQ(bridge.count("draft.save"), 0u) << "nothing saves while creating";
    Draft engine = saved_draft();
    engine.to = "them@y.org";
    engine.cc = "cc@y.org";
    engine.html = "<div><br></div><blockquote type=\"cite\"><div>old</div></blockquote>";
    engine.format = "html";
    app().complete_reply(engine, true);
    const auto& c = *app().composer;
    EXPECT_EQ(c.sync, SyncState::Idle);
    EXPECT_EQ(c.reply_mode, parvex_client::composer::ReplyMode::ReplyAll);
    EXPECT_EQ(c.recipient_value(RecipientField::To), "me@x.org");
    EXPECT_EQ(c.recipient_value(RecipientField::Cc), "cc@y.org");
    EXPECT_TRUE(c.show_cc);
    EXPECT_EQ(c.body.html,
              "<div>Thanks</div><blockquote type=\"cite\"><div>old</div></blockquote>");
    EXPECT_EQ(c.subject.text, engine.subject);
    EXPECT_EQ(bridge.count("draft.save"), 1u);
}

TEST_F(Composer, InsertedTextWithoutAPageExtendsTheCopy) {
    open();
    app().insert_composer_text("a\nb");
    EXPECT_EQ(app().composer->body.html,
              "<div>Shall we meet at noon?</div><div>a</div><div>b</div>");
    EXPECT_EQ(app().composer->edits, 1u);
    EXPECT_TRUE(app().insert_composer_quote("q"));
    EXPECT_EQ(app().composer->body.html.substr(app().composer->body.html.size() - 49),
              "<blockquote type=\"cite\"><div>q</div></blockquote>");
    EXPECT_EQ(app().composer->edits, 2u);
}

}  // namespace composer_test
