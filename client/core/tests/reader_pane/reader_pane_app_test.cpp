// The reader pane's state on MailApp: attachment downloads and Download All batches, the
// conversation and message menus, plain text, folds and their scroll correction, invitation
// replies and what the pane draws for an open conversation.
#include <gtest/gtest.h>

#include "../support/bodies_fixture.hpp"

namespace reader_pane_app_test {
using namespace client_test;
using parvex_client::reader::ReaderMenuAction;

class ReaderPane : public BodiesFixture {
  protected:
    // m0 with three attachments a, b, c, and the last message m1.
    void open_with_attachments() {
        Msg first{"m0", false};
        first.attachments = {{"a", "a.pdf"}, {"b", "b.pdf"}, {"c", "c.pdf"}};
        open("demo-0", {first, {"m1", false}});
    }
    std::vector<Call> downloads() const { return bridge.sent("attachment.download"); }
    std::string account() { return app().account_id.value_or(""); }
};

TEST_F(ReaderPane, OneDownloadAtATimePerAttachmentAndOnlyPreviewsSayPreview) {
    open_with_attachments();
    struct Case {
        const char* attachment;
        const char* action;
        bool preview;
    };
    const std::vector<Case> cases = {
        {"a", "quick-look", true}, {"b", "open", false}, {"c", "download", false}};
    for (const auto& c : cases)
        app().attachment_action("m0", c.attachment, c.action);
    ASSERT_EQ(downloads().size(), 3u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(downloads()[i].params.value("attachmentId", ""), cases[i].attachment);
        EXPECT_EQ(downloads()[i].params.contains("purpose"), cases[i].preview) << cases[i].action;
    }
    // A second action on an attachment in flight does nothing, whatever it is.
    app().share_attachment("m0", "a", std::nullopt);
    app().attachment_action("m0", "b", "download");
    EXPECT_EQ(downloads().size(), 3u);
    EXPECT_TRUE(app().attachment_downloading("m0:a"));
    EXPECT_TRUE(app().reader.download_batches.empty());
    // The answer opens the file through the desktop.
    respond(downloads()[1].id, {{"accountId", account()}, {"revision", 1}, {"path", "/tmp/b.pdf"}});
    ASSERT_FALSE(platform.native.empty());
    EXPECT_EQ(platform.native.back().first, "open");
    EXPECT_EQ(platform.native.back().second.value("path", ""), "/tmp/b.pdf");
    EXPECT_FALSE(app().attachment_downloading("m0:b"));
}

TEST_F(ReaderPane, DownloadAllMakesABatchOfWhatIsNotDownloadingAndRevealsTheLastPath) {
    open_with_attachments();
    app().attachment_action("m0", "a", "open");
    app().download_all_attachments();
    ASSERT_EQ(downloads().size(), 3u) << "a batch of the two not yet downloading";
    ASSERT_EQ(app().reader.download_batches.size(), 1u);
    EXPECT_EQ(app().reader.download_batches.begin()->second.remaining, 2u);
    const auto b = downloads()[1].id;
    const auto c = downloads()[2].id;
    // c answers first with a path, then b fails: c's file is revealed once both answered.
    respond(c, {{"accountId", account()}, {"revision", 1}, {"path", "/tmp/c.pdf"}});
    EXPECT_TRUE(platform.native.empty()) << "the batch goes on";
    fail(b, "download failed");
    ASSERT_EQ(platform.native.size(), 1u);
    EXPECT_EQ(platform.native[0].first, "download");
    EXPECT_EQ(platform.native[0].second.value("path", ""), "/tmp/c.pdf");
    EXPECT_TRUE(app().reader.download_batches.empty());
}

TEST_F(ReaderPane, DownloadAllOfOneAttachmentIsAPlainDownloadAndABatchOfFailuresEndsSilently) {
    open_with_attachments();
    app().attachment_action("m0", "a", "open");
    app().attachment_action("m0", "b", "open");
    app().download_all_attachments();
    EXPECT_EQ(downloads().size(), 3u);
    EXPECT_TRUE(app().reader.download_batches.empty()) << "one left: no batch";

    build();
    show_inbox();
    open_with_attachments();
    app().download_all_attachments();
    ASSERT_EQ(downloads().size(), 3u);
    for (const auto& call : downloads())
        fail(call.id, "download failed");
    EXPECT_TRUE(app().reader.download_batches.empty());
    for (const auto& [action, answer] : platform.native)
        EXPECT_NE(action, "download") << "nothing revealed";
}

TEST_F(ReaderPane, TheConversationMenuListsFixedRowsThenUnsubscribeAndPerMessageRows) {
    Msg html{"m1", true};
    html.document = "<p>hi</p>";
    open("demo-0", {{"m0", false}, html});
    auto rows = app().conversation_menu_rows();
    std::vector<std::string> titles;
    for (const auto& r : rows)
        titles.push_back(r.title);
    ASSERT_GE(titles.size(), 7u);
    EXPECT_EQ(titles[1], "Apply Label");
    EXPECT_EQ(titles[6], "Trash Conversation");
    EXPECT_EQ(titles[titles.size() - 2], "Plain Text");
    EXPECT_EQ(titles.back(), "Load Remote Images");
    // Choosing Plain Text shows the message as text; its menu then offers the original back
    // and no remote-image row.
    app().reader_menu({10, 10, 1, 1}, false);
    ASSERT_TRUE(app().reader.menu);
    app().choose_reader_menu(titles.size() - 2, true);
    EXPECT_FALSE(app().reader.menu) << "choosing closes the menu";
    EXPECT_TRUE(app().reader.plain.contains("m1"));
    std::vector<std::string> after;
    for (const auto& r : app().message_menu_rows(app().conversation.open_thread()->messages[1]))
        after.push_back(r.title);
    EXPECT_EQ(after,
              (std::vector<std::string>{"Show Address Details", "Show Original", "Share\u2026"}));
    app().toggle_plain_message("m1");
    EXPECT_FALSE(app().reader.plain.contains("m1"));
}

TEST_F(ReaderPane, AMenuOfAnotherConversationHasEveryRowDisabledAndChoosingDoesNothing) {
    open("demo-0", {{"m0", false}, {"m1", false}});
    app().reader_menu({10, 10, 1, 1}, false);
    open("demo-1", {{"n0", false}});
    ASSERT_TRUE(app().reader.menu);
    for (bool on : app().reader_menu_enabled())
        EXPECT_FALSE(on);
    const auto sent = bridge.calls.size();
    app().choose_reader_menu(0, false);
    EXPECT_TRUE(app().reader.menu) << "a disabled row leaves the menu open";
    EXPECT_EQ(bridge.calls.size(), sent);
}

TEST_F(ReaderPane, FoldsOpenOnRequestAndACollapseIntoAFoldOpensItAndKeepsTheRowInPlace) {
    std::vector<Msg> msgs;
    for (int i = 0; i < 7; ++i)
        msgs.push_back({"m" + std::to_string(i), false});
    open("demo-0", msgs);
    const auto* thread = app().conversation.open_thread();
    ASSERT_TRUE(thread);
    EXPECT_EQ(app().reader_items(*thread).size(), 2u) << "a history group and the last message";
    // Open m3, then close it: its run of six would fold around it.
    app().toggle_message_with("m3");
    EXPECT_EQ(app().reader_items(*thread).size(), 4u);
    app().reader.scroll->offset = 500;
    app().toggle_message_with("m3");
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(app().reader.unfolded.contains("m" + std::to_string(i))) << i;
    EXPECT_FALSE(app().reader.unfolded.contains("m5")) << "only the fold's messages";
    // Before: [m0 m1 m2] 120 + 8 above m3; after: m3 is the fourth row of one group (120).
    EXPECT_FLOAT_EQ(app().reader.scroll->offset, 500 - (120 - 128));
    auto view = app().reader_pane_view();
    ASSERT_EQ(view.items.size(), 2u);
    EXPECT_EQ(view.items[0].rows.size(), 6u) << "the unfolded run shows row by row";

    app().unfold_history({"x"});
    EXPECT_TRUE(app().reader.unfolded.contains("x"));
}

TEST_F(ReaderPane, TheViewDrawsFailuresAsTextWithRetryAndCountsLoadedMessages) {
    Msg html{"m1", true};
    html.document = "<p>hi</p>";
    html.body = "First.\n\nSecond.";
    open("demo-0", {{"m0", false}, html});
    auto view = app().reader_pane_view();
    ASSERT_TRUE(view.has_thread);
    EXPECT_EQ(view.count, "2 messages");
    ASSERT_EQ(view.items.size(), 2u);
    ASSERT_TRUE(view.items[1].message);
    EXPECT_EQ(view.items[1].message->kind, parvex_client::reader::BodyKind::Html);
    app().fail_html_body("m1", parvex_client::reader::HtmlFailure::failed(), "broken");
    view = app().reader_pane_view();
    const auto& m = *view.items[1].message;
    EXPECT_EQ(m.kind, parvex_client::reader::BodyKind::Failed);
    EXPECT_EQ(m.notice, "Couldn't load the formatted message. Showing plain text.");
    EXPECT_TRUE(m.retry);
    EXPECT_EQ(m.paragraphs, (std::vector<std::string>{"First.", "Second."}));
}

TEST_F(ReaderPane, OnlyANonBlankSelectionOfAFormattedOpenMessageCanBeQuoted) {
    Msg html{"m1", true};
    html.document = "<p>hi</p>";
    open("demo-0", {{"m0", false}, html});
    auto b = body("m1");
    ASSERT_TRUE(b);
    struct Case {
        const char* what;
        std::string selection;
        bool dragging;
        bool plain;
        bool live;
    };
    const std::vector<Case> cases = {
        {"words", "quoted words", false, false, true},
        {"spaces only", "  \n ", false, false, false},
        {"still dragging", "quoted words", true, false, false},
        {"shown as plain text", "quoted words", false, true, false},
    };
    for (const auto& c : cases) {
        app().reader.html_selection = "m1";
        b->selection = c.selection;
        b->dragging = c.dragging;
        if (c.plain)
            app().reader.plain.insert("m1");
        else
            app().reader.plain.erase("m1");
        EXPECT_EQ(app().active_html_selection().has_value(), c.live) << c.what;
    }
    // Quoting a live selection starts one reply quoting it, for that message.
    app().reader.plain.erase("m1");
    b->selection = "quoted words";
    b->dragging = false;
    app().quote_selection("m1");
    ASSERT_EQ(bridge.count("draft.create"), 1u);
    const auto& params = bridge.last("draft.create").params;
    EXPECT_EQ(params.value("quote", ""), "quoted words");
    EXPECT_EQ(params.value("messageId", ""), "m1");
    EXPECT_EQ(params.value("mode", ""), "reply");
}

}  // namespace reader_pane_app_test
