// The composer card's model: its sizes, the reply header's summary, the address rows, the status
// line's rules, and what the view's controls do to the composer.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/composer/composer_view.hpp"

namespace composer_view_test {
using namespace client_test;
using parvex_client::composer::BodyShows;
using parvex_client::composer::CardGeometry;
using parvex_client::composer::PendingAction;
using parvex_client::composer::RecipientField;
using parvex_client::composer::RecipientFields;
using parvex_client::composer::SyncState;
using parvex_client::model::Draft;
namespace cv = parvex_client::composer;

TEST(ComposerCard, WidthsAndHeightLimitsFollowTheColumnAndTheViewport) {
    struct Case {
        bool inline_card;
        double column;
        double composer;
        double content;
    };
    for (const auto& c : std::vector<Case>{{true, 1500, 960, 912},
                                           {true, 1200, 840, 792},
                                           {true, 900, 760, 712},
                                           {true, 1000, 760, 712},
                                           {true, 700, 760, 652},
                                           {false, 1500, 760, 712},
                                           {false, 600, 760, 552}}) {
        SCOPED_TRACE(c.column);
        EXPECT_DOUBLE_EQ(cv::composer_width(c.inline_card, c.column), c.composer);
        EXPECT_DOUBLE_EQ(cv::content_width(c.inline_card, c.column), c.content);
    }
    EXPECT_DOUBLE_EQ(cv::card_height_limit(1000), 770);
    EXPECT_DOUBLE_EQ(cv::card_height_limit(480), 300);

    struct Rows {
        bool inline_card;
        double viewport;
        int rows;
        double limit;
    };
    for (const auto& r : std::vector<Rows>{{false, 900, 1, 220},
                                           {false, 900, 3, 220.0 / 3},
                                           {false, 400, 1, 96},
                                           {false, 400, 3, 40},
                                           {true, 530, 2, 50},
                                           {true, 2000, 1, 120}}) {
        SCOPED_TRACE(r.viewport);
        EXPECT_DOUBLE_EQ(cv::field_height_limit(r.inline_card, r.viewport, r.rows), r.limit);
    }
}

TEST(ComposerCard, TheSummaryShowsOneOrTwoChipsAndCountsTheRest) {
    RecipientFields fields;
    fields[RecipientField::To].chips = {
        {"a", "Ann", "ann@example.com"}, {"b", "Bo", "bo@example.com"}, {"c", "", std::nullopt}};
    fields[RecipientField::Cc].chips = {{"d", "Di", "di@example.com"}};

    const auto wide = cv::recipient_summary(fields, 712);
    ASSERT_EQ(wide.shown.size(), 2u);
    EXPECT_EQ(wide.shown[0].text, "Ann");
    EXPECT_EQ(wide.more, 2u);

    const auto narrow = cv::recipient_summary(fields, 652);
    ASSERT_EQ(narrow.shown.size(), 1u);
    EXPECT_EQ(narrow.more, 3u);

    RecipientFields cc_only;
    cc_only[RecipientField::Cc].chips = {{"d", "Di", "di@example.com"}, {"x", "", std::nullopt}};
    const auto cc = cv::recipient_summary(cc_only, 712);
    ASSERT_EQ(cc.shown.size(), 2u);
    EXPECT_EQ(cc.shown[0].text, "Cc Di");
    EXPECT_EQ(cc.shown[0].tooltip, "Cc: " + cc_only[RecipientField::Cc].chips[0].detail());
    EXPECT_FALSE(cc.shown[1].valid) << "a chip without an address is drawn as invalid";
    EXPECT_EQ(cc.label, "Cc " + cc_only[RecipientField::Cc].chips[0].detail() + ", Cc " +
                            cc_only[RecipientField::Cc].chips[1].detail());

    EXPECT_EQ(cv::recipient_summary({}, 712).label, "No recipients");
}

TEST(ComposerCard, ADraftIsBlankOnlyWithNothingButItsSignature) {
    struct Case {
        const char* name;
        Draft draft;
        bool blank;
    };
    Draft signature_only;
    signature_only.body = "\n  -- \nAlex  ";
    signature_only.signature = "-- \nAlex";
    Draft subject;
    subject.subject = "Hi";
    Draft spaces;
    spaces.to = "  ";
    spaces.body = " \n ";
    Draft html;
    html.html = "<p></p>";
    Draft attached;
    attached.attachments.emplace();
    attached.attachments->emplace_back();
    for (const auto& c : std::vector<Case>{{"empty", Draft{}, true},
                                           {"signature only", signature_only, true},
                                           {"white space", spaces, true},
                                           {"subject", subject, false},
                                           {"html", html, false},
                                           {"attachment", attached, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cv::blank_draft(c.draft), c.blank);
    }
}

Draft saved_draft() {
    auto r = parvex_base::json::read<parvex_client::model::DraftResult>(load("draft_save"));
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->draft : Draft{};
}

class ComposerView : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    void open() { app().install_draft_in("demo", saved_draft(), false); }
    cv::ComposerView view() { return app().composer_view(CardGeometry{1000, 900, false}); }
};

TEST_F(ComposerView, NoComposerDrawsNothing) {
    EXPECT_EQ(view(), cv::ComposerView{});
}

TEST_F(ComposerView, TheStatusLineTakesTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        std::function<void(cv::Composer&, app::MailApp&)> setup;
        std::string text;
        bool attention;
    };
    const std::vector<Case> cases{
        {"saved in the demo mailbox", [](cv::Composer&, app::MailApp&) {}, "Demo · no delivery",
         false},
        {"saved elsewhere", [](cv::Composer&, app::MailApp& a) { a.snapshot->mode = "gmail"; },
         "Saved", false},
        {"unsaved edits", [](cv::Composer& c, app::MailApp&) { ++c.edits; }, "Unsaved changes",
         false},
        {"a stale settled text while saved",
         [](cv::Composer& c, app::MailApp& a) {
             a.snapshot->mode = "gmail";
             c.status = "Unsaved changes";
         },
         "Saved", false},
        {"an error text",
         [](cv::Composer& c, app::MailApp&) {
             c.status = "Message could not be queued. Review the mailbox notice.";
         },
         "Message could not be queued. Review the mailbox notice.", true},
        {"a save in flight", [](cv::Composer& c, app::MailApp&) { c.save_in_flight = true; },
         "Saving…", false},
        {"attach while a delivery exists",
         [](cv::Composer& c, app::MailApp&) {
             c.pending_action = PendingAction::Attach;
             c.delivery = cv::DeliveryRequest{};
         },
         "Attaching files…", false},
        {"a delivery shows its stored text",
         [](cv::Composer& c, app::MailApp&) {
             c.delivery = cv::DeliveryRequest{};
             c.status = "Delivery unconfirmed";
         },
         "Delivery unconfirmed", false},
        {"send waiting",
         [](cv::Composer& c, app::MailApp&) { c.pending_action = PendingAction::Send; }, "Sending…",
         false},
        {"deleting", [](cv::Composer& c, app::MailApp&) { c.deleting = true; }, "Deleting…", false},
        {"a conflict",
         [](cv::Composer& c, app::MailApp&) {
             c.sync = SyncState::Conflict;
             c.status = "Conflict. Your edits remain here; save a copy or reload saved.";
         },
         "Conflict. Your edits remain here; save a copy or reload saved.", true},
        {"the engine is gone",
         [](cv::Composer& c, app::MailApp& a) {
             a.connected = false;
             c.status = "Not saved until the mail engine restarts.";
         },
         "Not saved until the mail engine restarts.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        ASSERT_TRUE(app().composer);
        app().composer->status.clear();
        app().connected = true;
        app().snapshot->mode = "demo";
        c.setup(*app().composer, app());
        const auto status = view().status;
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.attention, c.attention);
        app().composer.reset();
    }
}

TEST_F(ComposerView, TheFullPageDrawsEveryRowWithChipsSuggestionsAndTheSender) {
    open();
    auto& c = *app().composer;
    c.set_recipient_value(RecipientField::To, "Ann <ann@example.com>, not an address");
    c.fields[RecipientField::To].selection.value = cv::ChipSelection::Chip{1};
    c.input(RecipientField::Cc).text = "bo";
    c.suggestions = cv::SuggestionList{
        RecipientField::Cc, "bo", {{"Bo", "bo@example.com", ""}, {"", "b2@example.com", ""}}};
    c.content.from = "SUPPORT@parvex.example";
    auto v = view();
    EXPECT_FALSE(v.inline_card);
    EXPECT_FALSE(v.reply_header);
    EXPECT_TRUE(v.rows);
    ASSERT_EQ(v.fields[0].chips.size(), 2u);
    EXPECT_TRUE(v.fields[0].chips[0].valid);
    EXPECT_FALSE(v.fields[0].chips[1].valid);
    EXPECT_TRUE(v.fields[0].chips[1].selected);
    EXPECT_EQ(v.fields[0].chips[1].accessible, v.fields[0].chips[1].detail + ", To, selected");
    EXPECT_FALSE(v.fields[1].shown) << "Cc stays hidden until revealed";
    EXPECT_TRUE(v.suggestions.empty()) << "a list of a hidden field is not drawn";
    EXPECT_EQ(v.from_address, "SUPPORT@parvex.example");
    EXPECT_EQ(v.from_name, "Parvex Support") << "identities match ignoring case";
    EXPECT_EQ(v.identities.size(), 4u);

    app().reveal_composer_field(RecipientField::Cc);
    v = view();
    ASSERT_TRUE(v.fields[1].shown);
    ASSERT_EQ(v.suggestions.size(), 2u);
    EXPECT_EQ(v.suggestions[0].label, "Bo <bo@example.com>");
    EXPECT_TRUE(v.suggestions[0].highlighted);
    EXPECT_EQ(v.suggestions[1].label, "b2@example.com");
    EXPECT_EQ(window.focused.back(), c.input(RecipientField::Cc).focus);

    c.input(RecipientField::Cc).text = "bob";
    EXPECT_TRUE(view().suggestions.empty()) << "a list for an older query is not drawn";
}

TEST_F(ComposerView, ALoadingBodyShowsItsPreviewAndDisablesTheToolbar) {
    open();
    auto v = view();
    EXPECT_FALSE(v.toolbar_enabled);
    EXPECT_EQ(v.body, BodyShows::Preview);
    EXPECT_EQ(v.preview, "Shall we meet at noon?");

    app().composer->body.preview.clear();
    EXPECT_EQ(view().body, BodyShows::Placeholder);
    app().dialog_open = true;
    EXPECT_EQ(view().body, BodyShows::Nothing) << "under a dialog the block stays empty";
    app().dialog_open = false;

    app().composer->body.preview = std::string(5999, 'a') + "é";
    EXPECT_EQ(view().preview.size(), 5999u) << "cut back to a character boundary";
}

TEST_F(ComposerView, DiscardDeletesOnceAndLocksTheCard) {
    open();
    ++app().composer->edits;
    app().discard_composer();
    ASSERT_TRUE(app().composer);
    EXPECT_TRUE(app().composer->deleting);
    const auto saves = bridge.count("draft.save");
    app().discard_composer();
    EXPECT_EQ(bridge.count("draft.save"), saves) << "a second click does nothing";
    const auto v = view();
    EXPECT_TRUE(v.locked);
    EXPECT_TRUE(v.busy);
    EXPECT_EQ(v.status.text, "Deleting…");
}

TEST_F(ComposerView, SendLaterSchedulesTheSavedDraftWithItsVersion) {
    open();
    app().schedule_composer(1'900'000'000'000);
    ASSERT_EQ(bridge.count("delivery.schedule"), 1u);
    const auto& call = bridge.last("delivery.schedule");
    EXPECT_EQ(call.params["at"], 1'900'000'000'000);
    EXPECT_EQ(call.params["expectedUpdatedAt"], saved_draft().version());
    EXPECT_TRUE(app().composer->delivery) << "the delivery waits for the engine's answer";
    EXPECT_TRUE(view().locked);
    app().schedule_composer(1'900'000'000'001);
    EXPECT_EQ(bridge.count("delivery.schedule"), 1u) << "one action at a time";
}

TEST_F(ComposerView, PickedFilesAttachOnlyToTheDraftThatAskedForThem) {
    open();
    app().pick_composer_files();
    ASSERT_EQ(platform.picks.size(), 1u);
    platform.picks[0].second({"/tmp/a.txt", "/tmp/b.txt"});
    ASSERT_EQ(bridge.count("draft.attach"), 1u);
    EXPECT_EQ(bridge.last("draft.attach").params["paths"],
              json::array({"/tmp/a.txt", "/tmp/b.txt"}));

    app().composer.reset();
    open();
    app().pick_composer_files();
    ASSERT_EQ(platform.picks.size(), 2u);
    auto answer = platform.picks[1].second;
    app().composer.reset();
    open();  // another composer now
    answer({"/tmp/c.txt"});
    EXPECT_EQ(bridge.count("draft.attach"), 1u) << "a late answer for a closed composer is dropped";
    EXPECT_FALSE(app().composer->pending_action);
}

TEST_F(ComposerView, ChoosingASenderSavesTheDraftWithIt) {
    open();
    app().set_composer_from_picker(true);
    EXPECT_TRUE(view().from_picker_open);
    app().choose_composer_from("receipts@parvex.example");
    EXPECT_FALSE(app().composer->from_picker_open);
    run_tasks();
    ASSERT_EQ(bridge.count("draft.save"), 1u);
    EXPECT_EQ(bridge.last("draft.save").params["draft"]["from"], "receipts@parvex.example");
}

}  // namespace composer_view_test

namespace composer_view_test {

TEST(ComposerBodyKeys, EachFormattingKeyNamesItsCommandAndOthersNone) {
    struct Case {
        const char* keys;
        std::optional<std::string_view> command;
    };
    for (const auto& c : std::vector<Case>{{"cmd-b", "bold"},
                                           {"cmd-shift-s", "strike"},
                                           {"cmd-k", "link"},
                                           {"cmd-shift-8", "bulletList"},
                                           {"cmd-shift-7", "orderedList"},
                                           {"cmd-]", "indentList"},
                                           {"cmd-'", "increaseQuote"},
                                           {"cmd-alt-'", "decreaseQuote"},
                                           {"cmd-s", std::nullopt},
                                           {"b", std::nullopt},
                                           {"cmd-enter", std::nullopt}}) {
        SCOPED_TRACE(c.keys);
        auto stroke = parvex_client::keys::parse_keystroke(c.keys);
        ASSERT_TRUE(stroke.ok());
        EXPECT_EQ(parvex_client::composer::body_key_command(stroke.value()), c.command);
    }
}

TEST(ComposerBodyKeys, TheFormatMenuChecksFollowTheCaret) {
    parvex_client::composer::Format f;
    f.bold = true;
    f.ordered_list = true;
    f.quote_level = 2;
    std::vector<std::string> checked;
    std::size_t separators = 0;
    for (const auto& item : parvex_client::composer::format_menu()) {
        separators += item.title.empty();
        if (parvex_client::composer::format_checked(f, item.command))
            checked.emplace_back(item.title);
    }
    EXPECT_EQ(checked, (std::vector<std::string>{"Bold", "Numbered List"}));
    EXPECT_EQ(separators, 3u);
}

}  // namespace composer_view_test

namespace composer_view_test {

TEST_F(ComposerView, AReplyFromTheMenuOpensWithAnEditorThatTheEngineDraftCompletes) {
    editor.make_editors = true;
    const std::string thread = app().snapshot->rows.front().id;
    app().show_thread_with(thread);
    app().compose_message("reply-all");
    ASSERT_TRUE(app().composer);
    EXPECT_TRUE(app().composer->body.editor.has_value()) << "the body can be typed at once";
    EXPECT_EQ(app().composer->sync, SyncState::Creating);
    EXPECT_EQ(app().composer->reply_mode, cv::ReplyMode::ReplyAll);
    ASSERT_EQ(bridge.count("draft.create"), 1u);
    EXPECT_EQ(bridge.last("draft.create").params["mode"], "reply-all");
    EXPECT_EQ(bridge.last("draft.create").params["threadId"], thread);

    auto answer = load("draft_create");
    answer["draft"]["to"] = "Maya <maya@example.com>";
    answer["draft"]["threadId"] = thread;
    respond(bridge.last("draft.create").id, answer, "draft.create");
    ASSERT_TRUE(app().composer);
    EXPECT_EQ(app().composer->sync, SyncState::Idle);
    EXPECT_EQ(app().composer->recipient_value(RecipientField::To), "Maya <maya@example.com>");
    EXPECT_EQ(app().composer->draft_id, answer["draft"]["id"]);
}

}  // namespace composer_view_test

namespace composer_view_test {

TEST_F(ComposerView, OpenFullPageTakesAnInlineReplyOutOfTheReaderAndBackToItAgain) {
    editor.make_editors = true;
    const std::string thread = app().snapshot->rows.front().id;
    app().show_thread_with(thread);
    app().compose_message("reply");
    auto answer = load("draft_create");
    answer["draft"]["threadId"] = thread;
    answer["draft"]["to"] = "Maya <maya@example.com>";
    respond(bridge.last("draft.create").id, answer, "draft.create");
    ASSERT_TRUE(app().composer_inline());
    auto v = view();
    EXPECT_TRUE(v.reply_header);
    EXPECT_FALSE(v.rows) << "the header's summary stands in for the rows";
    ASSERT_EQ(v.summary.shown.size(), 1u);
    EXPECT_EQ(v.summary.shown[0].text, "Maya");

    app().open_composer_full_page();
    EXPECT_FALSE(app().composer_inline());
    v = view();
    EXPECT_FALSE(v.reply_header);
    EXPECT_TRUE(v.rows);
    EXPECT_TRUE(v.can_return_to_reader);

    app().composer_back_to_conversation();
    EXPECT_TRUE(app().composer_inline());
}

}  // namespace composer_view_test
