// Installing the bodies of a conversation, their failures and Retry, and the documents and
// thumbnails the reader asks for.
#include <gtest/gtest.h>

#include "../support/bodies_fixture.hpp"

namespace bodies_test {
using namespace client_test;
using parvex_client::reader::HtmlFailure;
using parvex_client::reader::ImageChoice;

class Bodies : public BodiesFixture {};

TEST_F(Bodies, AOneMessageConversationOpensItsOnlyMessage) {
    struct Case {
        bool html;
        std::optional<std::string> document;
        std::size_t bodies_made;
        std::size_t requests;
    };
    for (const auto& c : {Case{true, std::string("<p>doc</p>"), 1, 0},
                          Case{true, std::nullopt, 0, 1}, Case{false, std::nullopt, 0, 0}}) {
        build();
        show_inbox();
        const auto made = bodies.created.size();
        open("demo-0", {{"only", c.html, c.document}});
        EXPECT_TRUE(app().reader.expanded.contains("only"));
        EXPECT_EQ(bodies.created.size() - made, c.bodies_made);
        EXPECT_EQ(documents().size(), c.requests);
        if (c.requests == 1) {
            EXPECT_FALSE(documents()[0].params.contains("prefetch"));
            EXPECT_FALSE(documents()[0].params.contains("loadRemoteImages"));
        }
        if (c.bodies_made == 1) {
            EXPECT_TRUE(body("only")->watching()) << "installed bodies watch their page";
            EXPECT_EQ(bodies.at(body("only")->native_id()).document, "<p>doc</p>");
        }
    }
}

TEST_F(Bodies, OnlyTheSixNewestCollapsedHtmlMessagesAreRenderedAhead) {
    for (const bool with_documents : {false, true}) {
        build();
        show_inbox();
        std::vector<Msg> messages;
        for (int i = 0; i < 8; ++i) {
            Msg m{"old" + std::to_string(i)};
            if (with_documents)
                m.document = "<p>" + m.id + "</p>";
            messages.push_back(m);
        }
        messages.push_back({"newest", false});
        open("demo-0", messages);
        std::set<std::string> ahead;
        if (with_documents) {
            for (const auto& [key, b] : app().reader.bodies) {
                if (key == "newest")
                    continue;
                ahead.insert(key);
                EXPECT_FALSE(b->visible) << "kept hidden";
                EXPECT_EQ(bodies.at(b->native_id()).body_rect.width, app().reader_body_width())
                    << "laid out at the reader's width";
            }
        } else {
            for (const auto& call : documents()) {
                ahead.insert(call.params["messageId"]);
                EXPECT_EQ(call.params["prefetch"], true);
                EXPECT_EQ(call.params["loadRemoteImages"], false);
            }
        }
        EXPECT_EQ(ahead, (std::set<std::string>{"old2", "old3", "old4", "old5", "old6", "old7"}))
            << with_documents;
    }
}

TEST_F(Bodies, ACollapsedMessageWithRemoteImagesIsRenderedAheadWithoutThem) {
    open("demo-0", {{"remote", true, "<p>with images</p>", true}, {"newest", false}});
    EXPECT_FALSE(body("remote")) << "its own document may load images: not rendered ahead";
    ASSERT_EQ(documents().size(), 1u);
    EXPECT_EQ(documents()[0].params["prefetch"], true);
    EXPECT_EQ(documents()[0].params["loadRemoteImages"], false);
    answer_document("remote", "<p>no images</p>", false);
    ASSERT_TRUE(body("remote"));
    EXPECT_EQ(bodies.at(body("remote")->native_id()).document, "<p>no images</p>");
    EXPECT_TRUE(app().reader.swaps.contains("remote")) << "its own document comes when opened";
    // A body rendered ahead is dropped once the message turns out to load remote images.
    build();
    show_inbox();
    open("demo-0", {{"later", true, "<p>x</p>"}, {"newest", false}});
    ASSERT_TRUE(body("later"));
    const auto id = body("later")->native_id();
    app().refresh_reader();
    respond_last("thread.read",
                 thread_json("demo-0", {{"later", true, "<p>x</p>", true}, {"newest", false}}));
    EXPECT_TRUE(bodies.at(id).closed);
    EXPECT_FALSE(body("later"));
    ASSERT_NE(document_call("later"), nullptr);
    EXPECT_EQ(document_call("later")->params["loadRemoteImages"], false);
}

TEST_F(Bodies, ANewContentVersionKeepsTheShownBodyUntilTheNewDocumentIsReady) {
    open("demo-0", {{"m", true, "<p>v1</p>"}});
    ready("m");
    const auto first = body("m");
    ASSERT_TRUE(first);
    first->set_visible(true);
    app().refresh_reader();
    respond_last("thread.read",
                 thread_json("demo-0", {{"m", true, "<p>v2</p>", false, "x", "m:2"}}));
    bodies.tasks_.run_due();
    EXPECT_EQ(body("m"), first) << "kept until the new document is in";
    ASSERT_TRUE(app().reader.swaps.contains("m"));
    ASSERT_TRUE(app().reader.swaps.at("m"));
    auto next = app().reader.swaps.at("m")->body;
    EXPECT_EQ(bodies.at(next->native_id()).document, "<p>v2</p>");
    EXPECT_FALSE(next->visible) << "prepared hidden";
    bodies.ready(next->native_id(), 300);
    bodies.tasks_.run_due();
    EXPECT_EQ(body("m"), next) << "the new body takes the old one's place";
    EXPECT_EQ(next->beneath.lock(), first) << "the old one shows beneath until the new is opaque";
    EXPECT_EQ(app().reader.retired_bodies, std::vector<parvex_client::reader::BodyRef>{first});
    bodies.at(next->native_id()).opaque = true;
    bodies.tasks_.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(app().reader.retired_bodies.empty());
    EXPECT_FALSE(first->visible);
}

TEST_F(Bodies, ANewContentVersionDropsTheBodyOfAnExplicitImageChoice) {
    open("demo-0", {{"m", true, "<p>v1</p>"}});
    const auto id = body("m")->native_id();
    app().reader.image_choices["m"] = true;
    app().refresh_reader();
    respond_last("thread.read",
                 thread_json("demo-0", {{"m", true, std::nullopt, false, "x", "m:2"}}));
    EXPECT_TRUE(bodies.at(id).closed);
    EXPECT_FALSE(app().reader.image_choices.contains("m")) << "the choice is forgotten";
    ASSERT_NE(document_call("m"), nullptr);
    EXPECT_FALSE(document_call("m")->params.contains("loadRemoteImages"));
}

TEST_F(Bodies, CollapsingTheMessageThatHoldsTheSelectionClearsIt) {
    open("demo-0", {{"older", true, "<p>a</p>"}, {"newer", true, "<p>b</p>"}});
    app().toggle_message_with("older");
    ready("older");
    auto& page = bodies.at(body("older")->native_id());
    page.selection = "chosen words";
    bodies.signal(body("older")->native_id());
    bodies.tasks_.run_due();
    ASSERT_EQ(app().reader.html_selection, std::optional<std::string>("older"));
    app().toggle_message_with("older");
    EXPECT_FALSE(app().reader.html_selection);
    EXPECT_EQ(page.selection_clears, 1);
}

TEST_F(Bodies, SelectingInAnotherBodyClearsTheFirst) {
    open("demo-0", {{"older", true, "<p>a</p>"}, {"newer", true, "<p>b</p>"}});
    app().toggle_message_with("older");
    ready("older");
    ready("newer");
    auto select = [&](const std::string& key) {
        bodies.at(body(key)->native_id()).selection = "text of " + key;
        bodies.signal(body(key)->native_id());
        bodies.tasks_.run_due();
    };
    select("older");
    select("newer");
    EXPECT_EQ(app().reader.html_selection, std::optional<std::string>("newer"));
    EXPECT_EQ(bodies.at(body("older")->native_id()).selection_clears, 1);
    EXPECT_TRUE(body("older")->selection.empty());
    EXPECT_EQ(body("newer")->selection, "text of newer");
}

TEST_F(Bodies, AQuoteFromABodyGoesToTheReplyOnlyWhileItMayStillBelongThere) {
    enum class Setting { Open, Collapsed, OtherAccount, DialogOpen };
    struct Case {
        Setting setting;
        bool taken;
    };
    for (const auto& c : {Case{Setting::Open, true}, Case{Setting::Collapsed, false},
                          Case{Setting::OtherAccount, false}, Case{Setting::DialogOpen, false}}) {
        build();
        show_inbox();
        open("demo-0", {{"older", true, "<p>a</p>"}, {"newer", true, "<p>b</p>"}});
        app().toggle_message_with("older");
        auto older = body("older");
        ASSERT_TRUE(older);
        if (c.setting == Setting::Collapsed)
            app().reader.expanded.erase("older");
        if (c.setting == Setting::OtherAccount)
            app().account_id = "someone-else";
        if (c.setting == Setting::DialogOpen)
            app().reader.dialog_open = true;
        bodies.at(older->native_id()).quote = "quoted words";
        bodies.signal(older->native_id());
        bodies.tasks_.run_due();
        EXPECT_EQ(app().reader.quote_requests.size(), c.taken ? 1u : 0u)
            << static_cast<int>(c.setting);
        EXPECT_TRUE(bodies.at(older->native_id()).quote.empty()) << "taken from the page anyway";
    }
}

TEST_F(Bodies, RetryRebuildsFromTheDocumentItHasOrAsksAgainWithTheSameChoice) {
    // A body whose page failed, its document cached: rebuilt without asking the engine.
    open("demo-0", {{"m", true, "<p>cached</p>"}});
    const auto id = body("m")->native_id();
    bodies.fail(id, "The HTML renderer stopped.");
    bodies.tasks_.run_due();
    ASSERT_TRUE(body("m")->load.failed_now());
    const auto asked = documents().size();
    app().retry_html_body("m");
    EXPECT_EQ(documents().size(), asked);
    EXPECT_EQ(bodies.at(id).loads, std::vector<std::string>{"<p>cached</p>"}) << "same view";
    EXPECT_TRUE(body("m")->load.loading_now());

    // A request with the choice "load" that failed: asked again with it, no choice recorded.
    build();
    show_inbox();
    open("demo-0", {{"m", true}});
    app().request_message_document("demo-0", *app().conversation.message("m"), ImageChoice::Allow);
    fail(bridge.last("thread.document").id, "Mail engine unavailable");
    ASSERT_EQ(app().reader.html_failures.at("m"), HtmlFailure::interrupted(ImageChoice::Allow));
    ASSERT_FALSE(app().reader.image_choices.contains("m"));
    const auto before = documents().size();
    app().retry_html_body("m");
    ASSERT_EQ(documents().size(), before + 1);
    EXPECT_EQ(documents().back().params["loadRemoteImages"], true);
    EXPECT_FALSE(app().reader.html_failures.contains("m"));

    // Retry while the same message's request is under way does nothing at all.
    app().retry_html_body("m");
    EXPECT_EQ(documents().size(), before + 1);
}

TEST_F(Bodies, AnEngineRestartTurnsShownDocumentsInFlightIntoFailuresRetryCanRepeat) {
    open("demo-0", {{"ahead", true}, {"shown", true}});
    ASSERT_EQ(documents().size(), 2u) << "the shown message and one rendered ahead";
    deliver(rpc::Failed{"gone"});
    EXPECT_EQ(app().reader.html_failures,
              (std::map<std::string, HtmlFailure>{
                  {"shown", HtmlFailure::interrupted(ImageChoice::None)}}))
        << "a prefetch in flight leaves no failure";
}

TEST_F(Bodies, AFailedMessageGetsNoNewBodyUntilItsContentChanges) {
    open("demo-0", {{"m", true}});
    fail(document_call("m")->id, "Mail engine unavailable");
    ASSERT_TRUE(app().reader.html_failures.contains("m"));
    const auto asked = documents().size();
    app().refresh_reader();
    respond_last("thread.read", thread_json("demo-0", {{"m", true, std::string("<p>d</p>")}}));
    EXPECT_EQ(documents().size(), asked);
    EXPECT_FALSE(body("m")) << "the reader shows the plain text with Retry";
    app().refresh_reader();
    respond_last("thread.read",
                 thread_json("demo-0", {{"m", true, std::nullopt, false, "x", "m:2"}}));
    EXPECT_FALSE(app().reader.html_failures.contains("m"));
    EXPECT_EQ(documents().size(), asked + 1) << "a new content version is asked for";
}

TEST_F(Bodies, IdenticalRequestsGoOnceAndAnExplicitChoiceGoesAlways) {
    open("demo-0", {{"m", true}});
    ASSERT_EQ(documents().size(), 1u);
    const auto numbers = app().reader.document_counter;
    const auto& m = *app().conversation.message("m");
    app().request_document("demo-0", m, ImageChoice::None, false);
    EXPECT_EQ(documents().size(), 1u);
    EXPECT_EQ(app().reader.document_counter, numbers) << "no request number taken";
    const auto older = document_call("m")->id;
    app().request_message_document("demo-0", m, ImageChoice::Block);
    ASSERT_EQ(documents().size(), 2u);
    EXPECT_EQ(documents().back().params["loadRemoteImages"], false);
    respond(older, json{{"accountId", "demo"}, {"contentKey", "m:1"}, {"document", "<p>old</p>"}});
    EXPECT_FALSE(body("m")) << "the older answer is stale";
    answer_document("m", "<p>blocked</p>");
    ASSERT_TRUE(body("m"));
    EXPECT_EQ(app().reader.image_choices.at("m"), false) << "the choice is remembered";
}

TEST_F(Bodies, AHeldConversationAsksForItsDocumentsWithoutRemoteImages) {
    app().show_thread_with("demo-0", true, false);  // opened from a link
    respond_last("thread.read", thread_json("demo-0", {{"m", true}}));
    ASSERT_EQ(documents().size(), 1u);
    EXPECT_EQ(documents()[0].params["loadRemoteImages"], false);
    app().request_message_document("demo-0", *app().conversation.message("m"), ImageChoice::Allow);
    EXPECT_EQ(documents().back().params["loadRemoteImages"], true);
}

TEST_F(Bodies, ThumbnailsAreAskedOncePerOpenMessageAndKeysWithoutAColonAreIgnored) {
    open(
        "demo-0",
        {{"older", true, std::nullopt, false, "x", "", {{"a1", "photo.JPG"}}},
         {"newer", false, std::nullopt, false, "x", "", {{"a2", "pic.png"}, {"a3", "notes.pdf"}}}});
    const auto asked = bridge.sent("attachment.thumbnail");
    ASSERT_EQ(asked.size(), 1u) << "only the open message's image";
    EXPECT_EQ(asked[0].params["attachmentId"], "a2");
    app().toggle_message_with("older");
    EXPECT_EQ(bridge.count("attachment.thumbnail"), 2u);
    app().reload_downloaded_thumbnail("demo", "older-a1");
    EXPECT_EQ(bridge.count("attachment.thumbnail"), 2u);
    EXPECT_TRUE(app().reader.thumbnail_reloads.empty());
}

}  // namespace bodies_test

namespace bodies_test {

TEST_F(Bodies, AMenuShownThroughTheBodiesCountsAsAnOpenedNativeMenu) {
    const auto opened = app().native_menus_opened;
    std::vector<std::optional<std::int32_t>> answers;
    ASSERT_TRUE(app()
                    .show_native_menu({10, 10, 0, 0}, {{"Copy", 1, true, false}},
                                      [&](app::MailApp&, std::optional<std::int32_t> answer) {
                                          answers.push_back(answer);
                                      })
                    .ok());
    EXPECT_EQ(app().native_menus_opened, opened + 1) << "hover armed before it is void";
    bodies.menus.back().finished(1);
    EXPECT_EQ(answers, (std::vector<std::optional<std::int32_t>>{1}));
    EXPECT_FALSE(app().show_native_menu({}, {}, {}).ok()) << "no rows";
}

}  // namespace bodies_test
