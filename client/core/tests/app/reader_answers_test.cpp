// Answers that feed the reader: the conversation, its bodies, documents, thumbnails, downloads.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_diagnostics/diagnostics.hpp"

namespace reader_answers_test {
using namespace client_test;
using app::Intent;

struct LogCapture final : parvex_diagnostics::LogSink {
    bool enabled(std::string_view, parvex_diagnostics::Level) override { return true; }
    void emit(std::string_view, parvex_diagnostics::Level, std::string_view, std::string_view event,
              std::string_view) override {
        events.emplace_back(event);
    }
    std::size_t count(std::string_view event) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
    std::vector<std::string> events;
};

class ReaderAnswers : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
        app().show_thread_with("demo-0");
    }
    // The captured conversation, its first message's body still to come.
    json deferred_thread() {
        json t = load("thread_read");
        t["thread"]["bodyHydrated"] = false;
        t["thread"]["messages"][0]["contentState"] = "deferred";
        return t;
    }
    std::uint64_t open_with(const json& thread) {
        respond_last("thread.read", thread);
        return app().reader_generation;
    }
};

TEST_F(ReaderAnswers, AnOlderConversationAnswerAsksAgain) {
    app().max_revision = 9;
    const auto reads = bridge.count("thread.read");
    json t = load("thread_read");
    t["revision"] = 4u;
    app().intents.clear();
    app().refresh_reader();
    respond_last("thread.read", t);
    EXPECT_FALSE(app().conversation.thread);
    EXPECT_EQ(bridge.count("thread.read"), reads + 2) << "the reread and the fresh ask";
}

TEST_F(ReaderAnswers, AnAnswerForAClosedConversationChangesNothing) {
    const auto id = bridge.last("thread.read").id;
    app().close_reader();
    app().selected = "demo-5";
    const auto calls = bridge.calls.size();
    respond(id, load("thread_read"));
    EXPECT_FALSE(app().conversation.thread);
    EXPECT_EQ(bridge.calls.size(), calls);
}

TEST_F(ReaderAnswers, AConversationAnswerFillsTheReaderAndAsksForMissingBodies) {
    open_with(deferred_thread());
    ASSERT_TRUE(app().conversation.thread);
    EXPECT_EQ(app().conversation.thread->thread.id, "demo-0");
    ASSERT_EQ(bridge.count("thread.read"), 2u);
    const auto& hydrate = bridge.last("thread.read");
    const auto* intent = app().intents.at(hydrate.id).get<Intent::Hydrate>();
    ASSERT_NE(intent, nullptr);
    EXPECT_EQ(intent->message_id, "msg-original");
}

TEST_F(ReaderAnswers, AHydrationThatLeavesTheBodyMissingStopsAskingAndLogsOnce) {
    auto sink = std::make_shared<LogCapture>();
    parvex_diagnostics::DiagnosticsLayer layer{
        sink, *parvex_diagnostics::TargetFilter::parse("info"), {"app", "rpc", "default"}, {}};
    parvex_diagnostics::ScopedSubscriber scope{layer};
    open_with(deferred_thread());
    const auto reads = bridge.count("thread.read");
    respond_last("thread.read", deferred_thread());
    EXPECT_TRUE(app().hydration_failed);
    EXPECT_EQ(sink->count("thread_body_hydration_incomplete_after_hydrate"), 1u);
    EXPECT_EQ(bridge.count("thread.read"), reads) << "no hydration loop";
    app().hydrate_open_thread();
    EXPECT_EQ(bridge.count("thread.read"), reads);
}

class DocumentAnswers : public ReaderAnswers {
  protected:
    void SetUp() override {
        ReaderAnswers::SetUp();
        open_with(load("thread_read"));
    }
    // Registers a document request of the open conversation's message as the reader does.
    Intent::Document request_document(const std::string& message, bool prefetch, bool expanded) {
        if (expanded)
            app().reader.expanded.insert(message);
        const auto number = ++app().reader.document_counter;
        app().reader.document_requests[message] = number;
        const auto* m = app().conversation.message(message);
        return Intent::Document{message,
                                m ? m->content_key : "",
                                app().reader_generation,
                                number,
                                parvex_client::reader::ImageChoice::None,
                                prefetch,
                                false};
    }
    json document_answer(const Intent::Document& d, std::optional<std::string> document) {
        json a = {{"accountId", "demo"}, {"contentKey", d.content_key}, {"trackers", 3u}};
        if (document)
            a["document"] = *document;
        return a;
    }
    std::uint64_t send(const Intent::Document& d) {
        return app().dispatch_json("thread.document", json::object(), d).value_or(0);
    }
};

TEST_F(DocumentAnswers, AnExpandedMessageGetsItsBody) {
    const auto d = request_document("msg-0", false, true);
    respond(send(d), document_answer(d, "<html>hi</html>"));
    ASSERT_EQ(bodies.created.size(), 1u);
    EXPECT_EQ(bodies.at(bodies.created[0]).document, "<html>hi</html>");
    ASSERT_TRUE(app().reader.bodies.contains("msg-0"));
    EXPECT_TRUE(app().reader.bodies.at("msg-0")->watching()) << "installed bodies are watched";
    EXPECT_EQ(app().conversation.message("msg-0")->trackers, 3u);
    EXPECT_EQ(app().conversation.message("msg-0")->document.value_or(""), "<html>hi</html>");
}

TEST_F(DocumentAnswers, OnlyTheLastRequestOfAMessageIsApplied) {
    const auto older = request_document("msg-0", false, true);
    const auto id = send(older);
    request_document("msg-0", false, true);  // a newer request for the same message
    respond(id, document_answer(older, "<html>old</html>"));
    EXPECT_TRUE(bodies.created.empty());
    EXPECT_FALSE(app().reader.bodies.contains("msg-0"));
}

TEST_F(DocumentAnswers, APrefetchNoLongerWantedIsDropped) {
    const auto d = request_document("msg-0", true, false);
    app().reader.expanded.erase("msg-0");
    const auto key = parvex_client::reader::document_request_key("msg-0", d.content_key, true);
    app().reader.pending_documents.insert(key);
    respond(send(d), document_answer(d, "<html>later</html>"));
    EXPECT_TRUE(bodies.created.empty()) << "the message has no HTML to prerender";
    EXPECT_FALSE(app().reader.pending_documents.contains(key)) << "asked again when wanted";
}

TEST_F(DocumentAnswers, NoDocumentFallsBackToPlainText) {
    const auto d = request_document("msg-0", false, true);
    respond(send(d), document_answer(d, std::nullopt));
    EXPECT_TRUE(app().reader.fallbacks.contains("msg-0"));
    EXPECT_EQ(app().conversation.message("msg-0")->trackers, 3u);
    EXPECT_FALSE(app().conversation.message("msg-0")->document);
}

TEST_F(DocumentAnswers, APrefetchWhoseBodyCannotBeMadeIsOnlyLogged) {
    auto sink = std::make_shared<LogCapture>();
    parvex_diagnostics::DiagnosticsLayer layer{
        sink, *parvex_diagnostics::TargetFilter::parse("info"), {"app", "rpc", "default"}, {}};
    parvex_diagnostics::ScopedSubscriber scope{layer};
    app().conversation.thread->thread.messages[0].has_html = true;  // a prerender target
    bodies.fail_create = true;
    const auto d = request_document("msg-original", true, false);
    respond(send(d), document_answer(d, "<html>x</html>"));
    EXPECT_FALSE(app().reader.bodies.contains("msg-original"));
    EXPECT_FALSE(app().reader.html_failures.contains("msg-original"));
    EXPECT_EQ(sink->count("html_prefetch_create_failed"), 1u);
}

// A download answered for an account the window no longer shows opens nothing on the desktop.
TEST_F(ReaderAnswers, ADownloadReachesTheNativeStepOnlyForTheShownAccount) {
    open_with(load("thread_read"));
    // The preview asked for when the message opened came back empty: a download may make one.
    respond_last("attachment.thumbnail", json{{"accountId", "demo"}, {"revision", 1u}});
    struct Case {
        std::string answered;
        std::size_t thumbnails;
        std::size_t native_calls;
    };
    for (const auto& c : {Case{"someone-else", 0, 0}, Case{"demo", 1, 1}}) {
        const auto before = bridge.count("attachment.thumbnail");
        const auto native = platform.native.size();
        auto id = app().dispatch_json("attachment.download", json::object(),
                                      Intent::Download{"demo", "msg-0:demo-image", "open"});
        respond(*id, json{{"accountId", c.answered}, {"revision", 1u}, {"path", "/tmp/a.pdf"}});
        EXPECT_EQ(bridge.count("attachment.thumbnail"), before + c.thumbnails) << c.answered;
        ASSERT_EQ(platform.native.size(), native + c.native_calls) << c.answered;
        if (c.native_calls > 0) {
            EXPECT_EQ(platform.native.back().first, "open");
        }
    }
}

TEST_F(ReaderAnswers, AThumbnailIsStoredOrAskedForAgain) {
    open_with(load("thread_read"));
    const std::string key = "msg-0:demo-image";
    ASSERT_EQ(bridge.last("attachment.thumbnail").params["attachmentId"], "demo-image")
        << "the open message's image attachment is asked for";
    // A download finishes while the preview is still being made: asked again once it answers.
    app().reload_downloaded_thumbnail("demo", key);
    EXPECT_TRUE(app().reader.thumbnail_reloads.contains(key));
    const auto asks = bridge.count("attachment.thumbnail");
    respond_last("attachment.thumbnail", json{{"accountId", "demo"}, {"revision", 1u}});
    EXPECT_EQ(bridge.count("attachment.thumbnail"), asks + 1) << "marked: asked again";
    EXPECT_FALSE(app().reader.thumbnail_reloads.contains(key));
    respond_last("attachment.thumbnail",
                 json{{"accountId", "demo"}, {"revision", 1u}, {"path", "/t/a1.png"}});
    EXPECT_EQ(app().reader.thumbnails.at(key), "/t/a1.png");
    EXPECT_EQ(bridge.count("attachment.thumbnail"), asks + 1);
    app().reload_downloaded_thumbnail("demo", key);
    EXPECT_EQ(bridge.count("attachment.thumbnail"), asks + 1) << "a stored preview is not asked";
}

}  // namespace reader_answers_test
